// Which rows of a long list are drawn: those near the visible part, plus any the caller keeps
// (the row that holds focus). The rest stand as gaps of their known or estimated height.

/** Drawn rows from..to (inclusive), or a gap of that height standing for rows from..to. */
export type Segment = { kind: "rows"; from: number; to: number } | { kind: "gap"; from: number; to: number; height: number };

export interface Span {
  top: number;
  bottom: number;
}

/** Index range [first, last] of the rows that overlap the span; last < first when none do. */
export function rowsIn(heights: readonly number[], gap: number, span: Span): { first: number; last: number } {
  let first = -1;
  let last = -2;
  let top = 0;
  for (let i = 0; i < heights.length; i++) {
    const bottom = top + heights[i];
    // A row of no height (nothing laid out yet) counts as inside when its place is.
    if (bottom >= span.top && top <= span.bottom) {
      if (first < 0) first = i;
      last = i;
    } else if (top > span.bottom) {
      break;
    }
    top = bottom + gap;
  }
  return first < 0 ? { first: 0, last: -1 } : { first, last };
}

/** The rows in order as drawn runs and gaps; a gap's height includes the spacing inside it. */
export function segments(heights: readonly number[], gap: number, drawn: (index: number) => boolean): Segment[] {
  const out: Segment[] = [];
  let i = 0;
  while (i < heights.length) {
    const start = i;
    const draw = drawn(i);
    let height = 0;
    while (i < heights.length && drawn(i) === draw) {
      height += heights[i] + (i > start ? gap : 0);
      i++;
    }
    out.push(draw ? { kind: "rows", from: start, to: i - 1 } : { kind: "gap", from: start, to: i - 1, height });
  }
  return out;
}

/** Top of row index within the list. */
export function rowTop(heights: readonly number[], gap: number, index: number): number {
  let top = 0;
  for (let i = 0; i < index && i < heights.length; i++) top += heights[i] + gap;
  return top;
}
