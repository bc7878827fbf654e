import { describe, expect, it } from "vitest";
import { headerSubtitle } from "./subtitle";

describe("header subtitle", () => {
  it.each([
    ["my-plugins", 1, 1, "", "1 plugin in your library"],
    ["my-plugins", 0, 0, "", "0 plugins in your library"],
    ["my-plugins", 3, 3, "", "3 plugins in your library"],
    ["my-plugins", 3, 3, "Installing 1 of 3…", "Installing 1 of 3…"],
    ["browse", 1, 1, "Installing 1 of 3…", "1 plugins available"],
    ["settings", 3, 3, "", ""],
  ] as const)("%s with %i entries", (view, mine, all, progress, expected) => {
    expect(headerSubtitle(view, mine, all, progress)).toBe(expected);
  });
});
