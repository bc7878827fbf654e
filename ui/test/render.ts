// Renders a Preact tree into the test document and helps find and drive its parts.
import { render, type ComponentChild } from "preact";
import { act } from "preact/test-utils";

export interface Mounted {
  root: HTMLElement;
  text(): string;
  byText(text: string, selector?: string): HTMLElement;
  queryText(text: string, selector?: string): HTMLElement | null;
  unmount(): void;
}

export function mount(tree: ComponentChild): Mounted {
  const root = document.createElement("div");
  document.body.appendChild(root);
  act(() => render(tree, root));
  const queryText = (text: string, selector = "*") =>
    [...root.querySelectorAll<HTMLElement>(selector)].reverse().find((el) => el.textContent?.trim() === text) ?? null;
  return {
    root,
    text: () => root.textContent ?? "",
    queryText,
    byText(text, selector) {
      const found = queryText(text, selector);
      if (!found) throw new Error(`no element with text "${text}" in: ${root.textContent}`);
      return found;
    },
    unmount() {
      act(() => render(null, root));
      root.remove();
    },
  };
}

/** Lets promises and the re-renders they cause settle. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

export async function until(check: () => boolean, what = "condition"): Promise<void> {
  for (let i = 0; i < 50; i++) {
    if (check()) return;
    await settle(1);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export async function click(element: Element): Promise<void> {
  await act(() => {
    (element as HTMLElement).click();
  });
}

export async function type(input: Element, value: string): Promise<void> {
  await act(() => {
    (input as HTMLInputElement).value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
