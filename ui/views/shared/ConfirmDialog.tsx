import type { ComponentChildren } from "preact";
import { useRef } from "preact/hooks";
import { Modal } from "./Modal";

export interface ConfirmDialogProps {
  title: string;
  body: ComponentChildren;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

let nextTitleId = 1;

export function ConfirmDialog({ title, body, confirmLabel, onConfirm, onCancel }: ConfirmDialogProps) {
  const titleId = useRef(`ka-confirm-title-${nextTitleId++}`).current;
  return (
    <Modal onClose={onCancel} maxWidth="24rem" labelledBy={titleId}>
      <h2 id={titleId} class="ka-confirm-title">
        {title}
      </h2>
      <div class="ka-confirm-body">{body}</div>
      <div class="ka-confirm-actions">
        <button type="button" class="btn btn-ghost" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" class="btn btn-danger" onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
