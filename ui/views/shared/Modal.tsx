import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { useModalFocus } from "./modal-focus";

export interface ModalProps {
  onClose: () => void;
  /** The panel's maximum width, such as "24rem". */
  maxWidth?: string;
  /** Extra class of the panel (the versions dialog caps its height there). */
  panelClass?: string;
  /** Id of the element that names the dialog. */
  labelledBy?: string;
  label?: string;
  children: ComponentChildren;
}

/** A full-window layer; Escape anywhere or a mouse-down on the backdrop closes it. */
export function Modal({ onClose, maxWidth = "28rem", panelClass, labelledBy, label, children }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useModalFocus(panel);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        close.current();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    // The backdrop is a mouse convenience; Escape and the dialog's buttons serve the keyboard.
    // eslint-disable-next-line jsx-a11y/no-static-element-interactions
    <div
      class="ka-modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close.current();
      }}
    >
      <div
        ref={panel}
        class={panelClass ? `ka-modal-panel ${panelClass}` : "ka-modal-panel"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-label={labelledBy ? undefined : label}
        tabIndex={-1}
        style={{ maxWidth }}
      >
        {children}
      </div>
    </div>
  );
}
