export { useFrame, FrameContext, type Frame, type FrameState, type ViewId } from "./frame-context";
export { registerView, registerNotice, registerHeaderAction, registerOverlay, registerFrameProvider, type NoticeSlot } from "./slots";
export { Modal, ConfirmDialog, type ModalProps, type ConfirmDialogProps } from "./Modal";
export { FilterBar } from "./FilterBar";
export { filterChips, passesFilter, filterEntries, type FilterChip } from "./filter";
export { openExternal } from "./open-external";
export { useStore } from "./use-store";
export { plural, headerSubtitle, headerTitles } from "./subtitle";
export { LoadingRows } from "./Frame";
