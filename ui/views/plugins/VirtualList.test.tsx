import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { mount, settle, type Mounted } from "../../test/render";
import { rowsIn, segments } from "./list-window";
import { VirtualList } from "./VirtualList";

describe("rows drawn", () => {
  const tens = Array.from({ length: 10 }, () => 10);

  test.each([
    ["the top", { top: 0, bottom: 25 }, { first: 0, last: 2 }],
    ["the middle, edges touching", { top: 24, bottom: 36 }, { first: 2, last: 3 }],
    ["past the end", { top: 500, bottom: 600 }, { first: 0, last: -1 }],
    ["above the start", { top: -300, bottom: -100 }, { first: 0, last: -1 }],
  ])("a span at %s", (_, span, expected) => {
    // Rows of 10 with 2 between: row i spans 12i to 12i + 10.
    expect(rowsIn(tens, 2, span)).toEqual(expected);
  });

  test("gaps stand for the rows they replace, spacing inside included", () => {
    const drawn = new Set([3, 4, 8]);
    expect(segments(tens, 2, (i) => drawn.has(i))).toEqual([
      { kind: "gap", from: 0, to: 2, height: 34 },
      { kind: "rows", from: 3, to: 4 },
      { kind: "gap", from: 5, to: 7, height: 34 },
      { kind: "rows", from: 8, to: 8 },
      { kind: "gap", from: 9, to: 9, height: 10 },
    ]);
    expect(segments([], 2, () => true)).toEqual([]);
  });
});

// A laid-out page for happy-dom, which lays nothing out: rows 100 px high without spacing,
// a scrolling parent 500 px high at the top of the window.
const ROW = 100;
let restore: (() => void)[] = [];

function fakeLayout() {
  const proto = HTMLElement.prototype;
  const height = Object.getOwnPropertyDescriptor(proto, "offsetHeight");
  const rect = proto.getBoundingClientRect;
  Object.defineProperty(proto, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.hasAttribute("data-row") ? ROW : 0;
    },
  });
  proto.getBoundingClientRect = function (this: HTMLElement) {
    const scroller = this.closest<HTMLElement>(".scroller");
    const scrolled = scroller?.scrollTop ?? 0;
    let top = 0;
    let bottom = 0;
    if (this.classList.contains("scroller")) bottom = 500;
    else if (this.classList.contains("rows")) top = -scrolled;
    else if (this.hasAttribute("data-row")) {
      top = Number(this.getAttribute("data-row")) * ROW - scrolled;
      bottom = top + ROW;
    }
    return { top, bottom, left: 0, right: 0, width: 0, height: bottom - top, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
  };
  restore.push(() => {
    if (height) Object.defineProperty(proto, "offsetHeight", height);
    proto.getBoundingClientRect = rect;
  });
}

const ITEMS = Array.from({ length: 200 }, (_, i) => i);
// Row 42 has nothing to focus.
const row = (i: number) => (
  <div data-row={i}>
    {i !== 42 && <button type="button">Row {i}</button>}
  </div>
);

function mountList(): Mounted {
  return mount(
    <div>
      <button type="button">Before</button>
      <div class="scroller" style={{ overflowY: "auto" }}>
        <VirtualList class="rows" items={ITEMS} keyOf={String} render={row} />
      </div>
      <button type="button">After</button>
    </div>,
  );
}

const drawnRows = (page: Mounted) => [...page.root.querySelectorAll("[data-row]")].map((e) => Number(e.getAttribute("data-row")));
const focused = () => document.activeElement?.textContent ?? "";

async function tab(shift = false) {
  const active = document.activeElement as HTMLElement;
  const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey: shift, bubbles: true, cancelable: true });
  active.dispatchEvent(event);
  await settle();
  return event.defaultPrevented;
}

describe("long list", () => {
  let page: Mounted;
  beforeEach(async () => {
    fakeLayout();
    page = mountList();
    await settle();
  });
  afterEach(() => {
    page.unmount();
    for (const undo of restore) undo();
    restore = [];
  });

  test("draws the visible rows and a margin; gaps keep the full height", async () => {
    // 500 px visible and at least 1200 px below (the first drawing guesses from the window).
    const drawn = drawnRows(page);
    expect(drawn).toEqual(Array.from({ length: drawn.length }, (_, i) => i));
    expect(drawn.length).toBeGreaterThanOrEqual(18);
    expect(drawn.length).toBeLessThan(30);
    const gap = page.root.querySelector<HTMLElement>("[data-gap]")!;
    expect(gap.style.height).toBe(`${(200 - drawn.length) * ROW}px`);

    const scroller = page.root.querySelector<HTMLElement>(".scroller")!;
    scroller.scrollTop = 10000;
    scroller.dispatchEvent(new Event("scroll"));
    await settle();
    // Rows touching 8800 to 11700 (10000 - 1200 to 10500 + 1200), order kept, gaps above and below.
    expect(drawnRows(page)).toEqual(Array.from({ length: 31 }, (_, i) => 87 + i));
    const gaps = [...page.root.querySelectorAll<HTMLElement>("[data-gap]")].map((g) => g.style.height);
    expect(gaps).toEqual([`${87 * ROW}px`, `${(200 - 118) * ROW}px`]);
  });

  test("Tab and Shift+Tab reach the rows hidden in the gaps, in order, skipping a row with nothing to focus", async () => {
    const scroller = page.root.querySelector<HTMLElement>(".scroller")!;
    const last = Math.max(...drawnRows(page));
    page.byText(`Row ${last}`, "button").focus();
    expect(await tab()).toBe(true);
    expect(focused()).toBe(`Row ${last + 1}`);

    // Between drawn rows Tab is the browser's own.
    page.byText("Row 5", "button").focus();
    expect(await tab()).toBe(false);

    // Backwards from "After", over the gap at the end: the last row.
    page.byText("After", "button").focus();
    expect(await tab(true)).toBe(true);
    expect(focused()).toBe("Row 199");

    // Backwards from the first row drawn, over the gap at the top.
    scroller.scrollTop = 0;
    scroller.dispatchEvent(new Event("scroll"));
    await settle();
    scroller.scrollTop = 4300;
    scroller.dispatchEvent(new Event("scroll"));
    await settle();
    const first = Math.min(...drawnRows(page).filter((i) => i > 0 && i < 199));
    page.byText(`Row ${first}`, "button").focus();
    expect(await tab(true)).toBe(true);
    expect(focused()).toBe(`Row ${first - 1}`);

    // Row 41 drawn last, row 42 with nothing to focus in the gap: Tab lands on 43.
    scroller.scrollTop = 2450;
    scroller.dispatchEvent(new Event("scroll"));
    await settle();
    expect(Math.max(...drawnRows(page).filter((i) => i < 199))).toBe(41);
    page.byText("Row 41", "button").focus();
    expect(await tab()).toBe(true);
    expect(focused()).toBe("Row 43");
  });

  test("the row holding focus stays drawn when it scrolls far away", async () => {
    page.byText("Row 3", "button").focus();
    await settle();
    const scroller = page.root.querySelector<HTMLElement>(".scroller")!;
    scroller.scrollTop = 15000;
    scroller.dispatchEvent(new Event("scroll"));
    await settle();
    expect(drawnRows(page)).toContain(3);
    expect(drawnRows(page)).toContain(150);
    expect(focused()).toBe("Row 3");
    // Its neighbours are gaps again.
    expect(drawnRows(page)).not.toContain(4);
  });
});
