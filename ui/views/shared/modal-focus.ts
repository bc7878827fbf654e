// Keyboard focus for a modal layer: it moves in on open, Tab wraps inside, the page behind is
// inert, and focus goes back to where it was on close.
import type { RefObject } from "preact";
import { useLayoutEffect } from "preact/hooks";

const focusableSelector = [
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "a[href]",
  "[tabindex]:not([tabindex='-1'])",
].join(", ");

/** The controls Tab reaches inside a container, in document order. */
export function tabbables(container: Element): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (element) => element.tabIndex >= 0 && !element.closest("[inert], [hidden]"),
  );
}

/**
 * Makes everything outside the layer inert: each sibling of the layer and of its ancestors up to
 * the body. Gives the undo, which touches only what it changed, so stacked layers unwind cleanly.
 */
export function inertOutside(layer: Element): () => void {
  const changed: Element[] = [];
  for (let node: Element | null = layer; node && node !== document.body; node = node.parentElement) {
    for (const sibling of node.parentElement?.children ?? []) {
      // The live region keeps speaking while a dialog is open.
      if (sibling === node || sibling.hasAttribute("inert") || sibling.hasAttribute("data-live-region")) continue;
      sibling.setAttribute("inert", "");
      changed.push(sibling);
    }
  }
  return () => {
    for (const element of changed) element.removeAttribute("inert");
  };
}

/** Tab and Shift+Tab wrap around the layer's controls; focus that escaped comes back. */
export function trapTab(layer: HTMLElement, event: KeyboardEvent): void {
  if (event.key !== "Tab") return;
  const controls = tabbables(layer);
  if (controls.length === 0) {
    event.preventDefault();
    layer.focus();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  const inside = active instanceof Node && layer.contains(active);
  if (event.shiftKey && (!inside || active === first || active === layer)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

/**
 * Runs the modal focus rules for the layer while the calling component is mounted. A layout
 * effect: its undo runs as the layer leaves, not a frame later, so the page is usable at once.
 */
export function useModalFocus(layer: RefObject<HTMLElement | null>): void {
  useLayoutEffect(() => {
    const element = layer.current;
    if (!element) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const restore = inertOutside(element);
    (tabbables(element)[0] ?? element).focus();
    const onKey = (event: KeyboardEvent) => trapTab(element, event);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      restore();
      if (opener) returnFocus(opener);
    };
  }, []);
}

/**
 * Focus back to the control that opened the layer. A button that its own action disabled (an
 * install now running) takes it back once enabled, unless the user has moved on; a control that
 * is gone leaves focus where it falls.
 */
function returnFocus(opener: HTMLElement): void {
  if (!opener.isConnected) return;
  opener.focus();
  if (document.activeElement === opener || !(opener as HTMLButtonElement).disabled) return;
  const observer = new MutationObserver(() => {
    if (!opener.isConnected) return observer.disconnect();
    if ((opener as HTMLButtonElement).disabled) return;
    observer.disconnect();
    if (document.activeElement === null || document.activeElement === document.body) opener.focus();
  });
  observer.observe(opener, { attributes: true, attributeFilter: ["disabled"] });
}
