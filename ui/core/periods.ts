// How often the page's periodic checks run. The window benchmark opens the page with
// ?period-divisor=N to run hours of checks in minutes; the window itself never sets it.
export function periodDivisor(search: string): number {
  const value = Number(new URLSearchParams(search).get("period-divisor"));
  return Number.isFinite(value) && value >= 1 ? value : 1;
}

export function periodMs(ms: number, search: string = globalThis.location?.search ?? ""): number {
  return Math.max(1, Math.round(ms / periodDivisor(search)));
}
