import type { ComponentChildren } from "preact";
import { useEffect, useRef } from "preact/hooks";

export interface ModalProps {
  onClose: () => void;
  /** The panel's maximum width, such as "24rem". */
  maxWidth?: string;
  /** Id of the element that names the dialog. */
  labelledBy?: string;
  label?: string;
  children: ComponentChildren;
}

/** A full-window layer; Escape anywhere or a mouse-down on the backdrop closes it. */
export function Modal({ onClose, maxWidth = "28rem", labelledBy, label, children }: ModalProps) {
  const panel = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        close.current();
      }
    };
    window.addEventListener("keydown", onKey);
    const before = document.activeElement as HTMLElement | null;
    // Focus the first control so keyboard users land inside the dialog.
    const first = panel.current?.querySelector<HTMLElement>("button, input, select, textarea, a[href], [tabindex]");
    (first ?? panel.current)?.focus();
    return () => {
      window.removeEventListener("keydown", onKey);
      before?.focus?.();
    };
  }, []);

  return (
    <div
      class="ka-modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close.current();
      }}
    >
      <div
        ref={panel}
        class="ka-modal-panel"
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
