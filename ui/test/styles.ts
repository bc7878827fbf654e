// The page's style sheets in the test document, so tests can read computed styles.
import base from "../style/base.css?raw";
import components from "../style/components.css?raw";
import frame from "../style/frame.css?raw";
import tokens from "../style/tokens.css?raw";
import views from "../style/views.css?raw";

export function installPageStyles(): () => void {
  const style = document.createElement("style");
  style.textContent = [tokens, base, components, frame, views].join("\n");
  document.head.appendChild(style);
  return () => style.remove();
}

/** Whether an element shows tabular figures: the property is inherited, so any ancestor counts. */
export function hasTabularFigures(element: Element): boolean {
  for (let node: Element | null = element; node; node = node.parentElement) {
    if (getComputedStyle(node).fontVariantNumeric.includes("tabular-nums")) return true;
  }
  return false;
}
