import { describe, expect, it } from "vitest";
import { periodMs } from "./periods";

describe("periodic check intervals", () => {
  it.each<[string, string, number]>([
    ["no query", "", 600_000],
    ["the benchmark's divisor", "?period-divisor=600", 1_000],
    ["a divisor among other parameters", "?a=1&period-divisor=60&b=2", 10_000],
    ["a divisor below one", "?period-divisor=0.5", 600_000],
    ["a negative divisor", "?period-divisor=-5", 600_000],
    ["not a number", "?period-divisor=soon", 600_000],
    ["an endless divisor", "?period-divisor=Infinity", 600_000],
    ["an empty divisor", "?period-divisor=", 600_000],
  ])("%s", (_name, search, expected) => {
    expect(periodMs(600_000, search)).toBe(expected);
  });

  it("never reaches zero", () => {
    expect(periodMs(600_000, "?period-divisor=1e12")).toBe(1);
  });

  it("reads the page's own address by default", () => {
    expect(periodMs(3_000_000)).toBe(3_000_000);
  });
});
