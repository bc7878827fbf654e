import { describe, expect, it } from "vitest";
import { errorText, localDate, plural } from "./text";

describe("page texts", () => {
  it.each<[string, unknown, string]>([
    ["a core message", "plugin 'x' is being installed", "plugin 'x' is being installed"],
    ["an Error", new Error("Wrong email or password"), "Wrong email or password"],
    ["nothing", undefined, ""],
    ["null", null, ""],
    ["an object", { code: 7 }, '{"code":7}'],
    ["a number", 404, "404"],
    ["a BigInt", 5n, "5"],
  ])("error text of %s", (_name, error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it("error text of a cycle is its plain form", () => {
    const cycle: Record<string, unknown> = {};
    cycle.self = cycle;
    expect(errorText(cycle)).toBe("[object Object]");
  });

  it("local date: the day of a date, anything else as it came", () => {
    const at = "2026-01-31T14:05:09.000Z";
    expect(localDate(at)).toBe(new Date(at).toLocaleDateString());
    expect(localDate(Date.parse(at))).toBe(new Date(at).toLocaleDateString());
    expect(localDate("soon")).toBe("soon");
    expect(localDate("")).toBe("");
  });

  it.each<[number, string, string | undefined, string]>([
    [0, "plugin", undefined, "0 plugins"],
    [1, "plugin", undefined, "1 plugin"],
    [2, "update", undefined, "2 updates"],
    [1, "plugin/update", "plugins/updates", "1 plugin/update"],
    [3, "plugin/update", "plugins/updates", "3 plugins/updates"],
  ])("plural %i %s", (count, one, many, text) => {
    expect(plural(count, one, many)).toBe(text);
  });
});
