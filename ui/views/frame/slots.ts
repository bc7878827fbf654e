// Where other parts of the page plug into the frame. They register from ui/extensions.ts,
// which main.tsx imports before the first render.
import type { ComponentChildren, ComponentType } from "preact";
import type { ViewId } from "./frame-context";

/** Content-area notices that others own, named by where they stand (top to bottom). */
export type NoticeSlot = "daw-dialog" | "setup" | "start-at-login" | "failed-installs" | "manager-update";

export interface Slots {
  views: Partial<Record<ViewId, ComponentType>>;
  notices: Partial<Record<NoticeSlot, ComponentType[]>>;
  /** Header actions before Refresh, per view (Install All on My Plugins). */
  headerActions: Partial<Record<ViewId, ComponentType[]>>;
  /** Layers above the whole frame (the manager update overlay). */
  overlays: ComponentType[];
  /** Mounted once per signed-in frame around everything: state, timers, library listeners. */
  providers: ComponentType<{ children: ComponentChildren }>[];
}

export const slots: Slots = { views: {}, notices: {}, headerActions: {}, overlays: [], providers: [] };

export function registerView(id: ViewId, component: ComponentType): void {
  slots.views[id] = component;
}

export function registerNotice(slot: NoticeSlot, component: ComponentType): void {
  (slots.notices[slot] ??= []).push(component);
}

export function registerHeaderAction(view: ViewId, component: ComponentType): void {
  (slots.headerActions[view] ??= []).push(component);
}

export function registerOverlay(component: ComponentType): void {
  slots.overlays.push(component);
}

export function registerFrameProvider(component: ComponentType<{ children: ComponentChildren }>): void {
  slots.providers.push(component);
}
