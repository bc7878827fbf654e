import { beforeEach, describe, expect, it } from "vitest";
import { createPreferencesStore, defaultPreferences, isPaused, loadPreferences, pauseMs, preferencesKey } from "./preferences";

describe("preferences", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["nothing stored", null, defaultPreferences()],
    ["only autoUpdate", '{"autoUpdate":true}', { ...defaultPreferences(), autoUpdate: true }],
    ["text that is not JSON", "{nope", defaultPreferences()],
    ["a JSON array", "[1]", defaultPreferences()],
    ["an unknown key and a damaged held map", '{"extra":1,"held":"x"}', { ...defaultPreferences(), extra: 1 }],
  ])("%s", (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(preferencesKey, stored);
    expect(loadPreferences()).toEqual(expected);
  });

  it("writes a complete record on the next change after bad JSON", () => {
    localStorage.setItem(preferencesKey, "{nope");
    const store = createPreferencesStore();
    store.update({ notify: false });
    expect(JSON.parse(localStorage.getItem(preferencesKey)!)).toEqual({ ...defaultPreferences(), notify: false });
  });

  it("hold and release touch only that slug; pause then resume ends at 0", () => {
    const store = createPreferencesStore();
    store.setHold("drive", "1.0.0");
    store.setHold("echo", "2.0.0");
    store.setHold("drive", null);
    expect(store.state.get().held).toEqual({ echo: "2.0.0" });
    store.pause(1000);
    expect(store.state.get().autoUpdatePausedUntil).toBe(1000 + pauseMs);
    expect(isPaused(store.state.get(), 1000)).toBe(true);
    store.resume();
    expect(loadPreferences().autoUpdatePausedUntil).toBe(0);
    expect(isPaused(store.state.get(), 1000)).toBe(false);
  });
});
