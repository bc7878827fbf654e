import type { PlatformRelease } from "../api/types";
import type { LibraryEntry } from "./types";

export const defaultPlatform = "macos-arm64";

function field(parts: string[], index: number): number {
  const text = parts[index] ?? "";
  // Only plain digits count; "0-beta" and "" are 0.
  return /^\d+$/.test(text) ? Number(text) : 0;
}

/** Compares the first three dot-separated numeric fields: 1, 0 or -1. */
export function compareVersions(a: string, b: string): 1 | 0 | -1 {
  const left = a.split(".");
  const right = b.split(".");
  for (let i = 0; i < 3; i++) {
    const x = field(left, i);
    const y = field(right, i);
    if (x > y) return 1;
    if (x < y) return -1;
  }
  return 0;
}

export function platformKey(platform: string): string {
  return platform.replaceAll("-", "_");
}

export function releaseOf(entry: LibraryEntry, platform: string = defaultPlatform): PlatformRelease | undefined {
  const platforms = entry.product.platforms;
  if (!platforms || typeof platforms !== "object") return undefined;
  return Object.prototype.hasOwnProperty.call(platforms, platformKey(platform))
    ? platforms[platformKey(platform)]
    : undefined;
}

export function latestVersion(entry: LibraryEntry, platform: string = defaultPlatform): string {
  const version = releaseOf(entry, platform)?.version;
  return typeof version === "string" ? version : "";
}

/** Installed here and the platform's release is newer; holds do not change this. */
export function hasUpdate(entry: LibraryEntry, platform: string = defaultPlatform): boolean {
  const latest = latestVersion(entry, platform);
  const installed = entry.installed?.version ?? "";
  return latest !== "" && installed !== "" && compareVersions(latest, installed) === 1;
}
