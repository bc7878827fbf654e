// What the page's one live region says next: the start, the end and the failure of long work,
// never each step of it (a percentage is read from its progress bar on demand).
import { createStore, type Store } from "../../core/store";

export const announcement = createStore({ text: "", count: 0 });

export function announce(text: string): void {
  if (text !== "") announcement.update((current) => ({ text, count: current.count + 1 }));
}

/** Announces the text a store's value gives, each time it changes to a new non-empty one. */
export function announceChanges<T>(store: Store<T>, textOf: (value: T) => string): () => void {
  let last = textOf(store.get());
  return store.subscribe((value) => {
    const text = textOf(value);
    if (text === last) return;
    last = text;
    announce(text);
  });
}
