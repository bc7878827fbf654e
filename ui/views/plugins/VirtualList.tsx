import { Fragment, type ComponentChildren } from "preact";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { rowsIn, segments, type Span } from "./list-window";

export interface VirtualListProps<T> {
  items: T[];
  keyOf: (item: T) => string;
  /** Exactly one element per item. */
  render: (item: T) => ComponentChildren;
  class?: string;
  /** Height of a row before any row has been measured. */
  estimate?: number;
}

/** Pixels drawn beyond the visible part, above and below. */
const MARGIN = 1200;
const FOCUSABLE =
  "button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex='-1'])";

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

function focusables(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
}

/** The element Tab would reach from `from` in document order (the page sets no positive tabindex). */
function nextInOrder(from: Element, forward: boolean): HTMLElement | null {
  const all = focusables(document.body);
  if (forward) return all.find((e) => !from.contains(e) && from.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_FOLLOWING) ?? null;
  for (let i = all.length - 1; i >= 0; i--) {
    if (from.compareDocumentPosition(all[i]) & Node.DOCUMENT_POSITION_PRECEDING && !all[i].contains(from)) return all[i];
  }
  return null;
}

const before = (a: Node, b: Node) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;

/**
 * A column of rows of which only those near the visible part of the scrolling parent are in
 * the page; the others stand as gaps of their height, so the scroll bar and the order stay as
 * they would be. The row holding focus stays drawn, and Tab and Shift+Tab draw the next row
 * hidden in a gap and move into it, so the keyboard reaches every row in order.
 */
export function VirtualList<T>({ items, keyOf, render, class: className, estimate = 100 }: VirtualListProps<T>) {
  const list = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLElement | null>(null);
  const measured = useRef(new Map<string, number>());
  const average = useRef(0);
  const gap = useRef(0);
  // The span (relative to the list's top) whose rows are drawn; set afresh when the visible
  // part comes within half a margin of its edge. Unknown until the list is laid out: the first
  // pass draws only a gap, and the rows follow before anything is painted.
  const drawnSpan = useRef<Span>({ top: 0, bottom: -1 });
  const [held, setHeld] = useState<string | null>(null);
  const seek = useRef<{ index: number; step: 1 | -1 } | null>(null);
  const [, redraw] = useState(0);

  const keys = items.map(keyOf);
  const rowHeight = () => (average.current > 0 ? average.current : estimate);
  const heights = keys.map((key) => measured.current.get(key) ?? rowHeight());
  const drawnRows = rowsIn(heights, gap.current, drawnSpan.current);
  const seekIndex = seek.current?.index ?? -1;
  const drawn = (i: number) => (i >= drawnRows.first && i <= drawnRows.last) || i === seekIndex || keys[i] === held;
  const layout = segments(heights, gap.current, drawn);
  const drawnKeys: string[] = [];
  for (const segment of layout) if (segment.kind === "rows") for (let i = segment.from; i <= segment.to; i++) drawnKeys.push(keys[i]);
  const state = useRef({ keys, drawnKeys, layout });
  state.current = { keys, drawnKeys, layout };

  const visibleSpan = (): Span | null => {
    const element = list.current;
    if (!element) return null;
    const top = element.getBoundingClientRect().top;
    const view = scroller.current?.getBoundingClientRect() ?? { top: 0, bottom: window.innerHeight };
    return { top: view.top - top, bottom: view.bottom - top };
  };

  // Redraws when the visible part nears the edge of what is drawn.
  const follow = () => {
    const span = visibleSpan();
    if (!span) return;
    const current = drawnSpan.current;
    if (span.top - MARGIN / 2 >= current.top && span.bottom + MARGIN / 2 <= current.bottom) return;
    drawnSpan.current = { top: span.top - MARGIN, bottom: span.bottom + MARGIN };
    redraw((n) => n + 1);
  };

  const rowElements = () => [...(list.current?.children ?? [])].filter((child) => !child.hasAttribute("data-gap")) as HTMLElement[];

  // Measures the drawn rows; a row above the visible part that turns out taller or shorter
  // than reckoned moves the scroll position with it, so what is on screen stays put.
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    gap.current = parseFloat(getComputedStyle(element).rowGap) || 0;
    const viewTop = scroller.current?.getBoundingClientRect().top ?? 0;
    let shift = 0;
    const rows = rowElements();
    rows.forEach((row, i) => {
      const key = state.current.drawnKeys[i];
      const height = row.offsetHeight;
      const known = measured.current.get(key) ?? rowHeight();
      if (height === known && measured.current.has(key)) return;
      measured.current.set(key, height);
      if (row.getBoundingClientRect().bottom <= viewTop) shift += height - known;
    });
    if (average.current === 0 && rows.length > 0) {
      const total = rows.reduce((sum, row) => sum + row.offsetHeight, 0);
      // Fixed once: a reckoning that kept changing would move every gap on each measurement.
      if (total > 0) average.current = total / rows.length;
    }
    if (shift !== 0 && scroller.current) scroller.current.scrollTop += shift;

    const wanted = seek.current;
    if (wanted) {
      const at = state.current.drawnKeys.indexOf(state.current.keys[wanted.index]);
      const row = at >= 0 ? rows[at] : undefined;
      const targets = row ? focusables(row) : [];
      if (targets.length > 0) {
        seek.current = null;
        (wanted.step > 0 ? targets[0] : targets[targets.length - 1]).focus();
      } else if (row) {
        const next = wanted.index + wanted.step;
        if (next >= 0 && next < state.current.keys.length) {
          seek.current = { index: next, step: wanted.step };
          redraw((n) => n + 1);
        } else {
          seek.current = null;
          nextInOrder(row, wanted.step > 0)?.focus();
        }
      }
    }
    follow();
  });

  useEffect(() => {
    const element = list.current;
    if (!element) return;
    scroller.current = scrollParent(element);
    const target: HTMLElement | Window = scroller.current ?? window;
    target.addEventListener("scroll", follow, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => redraw((n) => n + 1));
    resized?.observe(element);

    // Tab toward a row hidden in a gap: draw it and move into it instead of jumping the gap.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Tab" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
      const active = document.activeElement;
      if (!active || active === document.body || active.closest("[aria-modal='true']")) return;
      const forward = !event.shiftKey;
      const natural = nextInOrder(active, forward);
      // Of every list's gaps the one nearest in the direction of travel is drawn from.
      const crossed = [...document.querySelectorAll("[data-gap]")].filter((g) =>
        forward ? before(active, g) && (!natural || before(g, natural)) : before(g, active) && (!natural || before(natural, g)),
      );
      const gapElement = forward ? crossed[0] : crossed[crossed.length - 1];
      if (!gapElement || gapElement.parentElement !== element) return;
      const index = Number(gapElement.getAttribute(forward ? "data-from" : "data-to"));
      event.preventDefault();
      seek.current = { index, step: forward ? 1 : -1 };
      redraw((n) => n + 1);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      target.removeEventListener("scroll", follow);
      resized?.disconnect();
      window.removeEventListener("keydown", onKey);
    };
  }, []);

  // One flat keyed list, so a row keeps its element when the gaps around it change.
  const children: ComponentChildren[] = [];
  for (const segment of layout) {
    if (segment.kind === "gap") {
      children.push(
        <div
          key={`gap:${keys[segment.from]}`}
          data-gap=""
          data-from={segment.from}
          data-to={segment.to}
          aria-hidden="true"
          style={{ height: `${segment.height}px`, flex: "none" }}
        />,
      );
    } else {
      for (let i = segment.from; i <= segment.to; i++) children.push(<Fragment key={keys[i]}>{render(items[i])}</Fragment>);
    }
  }

  const rowOf = (target: EventTarget | null): string | null => {
    const rows = rowElements();
    const at = rows.findIndex((row) => target instanceof Node && row.contains(target));
    return at >= 0 ? state.current.drawnKeys[at] : null;
  };

  return (
    <div
      ref={list}
      class={className}
      onFocusIn={(event) => setHeld(rowOf(event.target))}
      onFocusOut={(event) => {
        if (!rowOf(event.relatedTarget)) setHeld(null);
      }}
    >
      {children}
    </div>
  );
}
