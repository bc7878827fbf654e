import { Fragment, type ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";

export interface ProgressiveListProps<T> {
  items: T[];
  keyOf: (item: T) => string;
  render: (item: T) => ComponentChildren;
  /** Rows added each time the end of the list comes near. */
  step?: number;
}

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

/**
 * Renders the first rows at once and the rest as the user scrolls toward them, so a long
 * library costs only the visible rows on every keystroke of the search box.
 */
export function ProgressiveList<T>({ items, keyOf, render, step = 40 }: ProgressiveListProps<T>) {
  const canObserve = typeof IntersectionObserver !== "undefined";
  const [count, setCount] = useState(canObserve ? step : Number.POSITIVE_INFINITY);
  const sentinel = useRef<HTMLDivElement>(null);
  const more = items.length > count;

  useEffect(() => {
    const element = sentinel.current;
    if (!element || !more) return;
    // A fresh observer per batch: it reports at once if the end is still in reach.
    const observer = new IntersectionObserver(
      (seen) => {
        if (seen.some((entry) => entry.isIntersecting)) setCount((current) => current + step);
      },
      { root: scrollParent(element), rootMargin: "0px 0px 800px 0px" },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [count, more, step]);

  return (
    <>
      {items.slice(0, count).map((item) => (
        <Fragment key={keyOf(item)}>{render(item)}</Fragment>
      ))}
      {more && <div ref={sentinel} class="ka-list-more" aria-hidden="true" />}
    </>
  );
}
