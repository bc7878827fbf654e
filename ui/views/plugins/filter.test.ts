import { describe, expect, it } from "vitest";
import type { LibraryEntry } from "../../library/types";
import { filterEntries, type FilterChip } from "./filter";

const entry = (slug: string, name: string, description: string | undefined, installed?: string, latest?: string): LibraryEntry => ({
  product: { productId: slug, slug, name, description, platforms: latest ? { macos_arm64: { version: latest } } : {} },
  installed: installed
    ? { plugin_slug: slug, version: installed, installed_at: "", install_paths: [], package_path: "" }
    : undefined,
});

const library = [
  entry("echo", "Tape Echo", "Warm DELAY with wow", "1.0.0", "1.1.0"),
  entry("drive", "Drive", undefined, "2.0.0", "2.0.0"),
  entry("verb", "Plate Verb", "A plate reverb", undefined, "1.0.0"),
];

describe("filter bar", () => {
  it.each<[string, FilterChip, string[]]>([
    ["", "all", ["echo", "drive", "verb"]],
    ["   ", "all", ["echo", "drive", "verb"]],
    ["  delay ", "all", ["echo"]],
    ["plate", "all", ["verb"]],
    ["echo delay", "all", []],
    ["tape echo warm", "all", ["echo"]],
    ["", "updates", ["echo"]],
    ["", "installed", ["echo", "drive"]],
    ["", "not-installed", ["verb"]],
    ["verb", "installed", []],
    ["undefined", "all", []],
  ])("search %j with chip %s", (search, chip, slugs) => {
    expect(filterEntries(library, search, chip, "macos-arm64").map((e) => e.product.slug)).toEqual(slugs);
  });
});
