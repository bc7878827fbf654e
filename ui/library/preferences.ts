// The user's update choices, one record in local storage.
import { createStore, type Store } from "../core/store";
import { readStored, writeStored } from "../core/storage";

export const preferencesKey = "ka.preferences";
export const dayMs = 86_400_000;
export const pauseMs = 7 * dayMs;

export interface Preferences {
  notify: boolean;
  autoUpdate: boolean;
  autoUpdatePausedUntil: number;
  held: Record<string, string>;
  setupDismissed: boolean;
  startAtLoginAsked: boolean;
  [key: string]: unknown;
}

export function defaultPreferences(): Preferences {
  return {
    notify: true,
    autoUpdate: false,
    autoUpdatePausedUntil: 0,
    held: {},
    setupDismissed: false,
    startAtLoginAsked: false,
  };
}

/** Defaults overlaid key by key with what is stored; unreadable storage gives the defaults. */
export function loadPreferences(): Preferences {
  const text = readStored(preferencesKey);
  if (text === null) return defaultPreferences();
  try {
    const stored: unknown = JSON.parse(text);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return defaultPreferences();
    const merged = { ...defaultPreferences(), ...(stored as Record<string, unknown>) } as Preferences;
    // Holds are looked up by slug everywhere; a damaged map must not break that.
    if (typeof merged.held !== "object" || merged.held === null || Array.isArray(merged.held)) merged.held = {};
    return merged;
  } catch {
    return defaultPreferences();
  }
}

export function isPaused(preferences: Pick<Preferences, "autoUpdatePausedUntil">, now = Date.now()): boolean {
  return preferences.autoUpdatePausedUntil > now;
}

export interface PreferencesStore {
  state: Store<Preferences>;
  update(change: Partial<Preferences>): Preferences;
  /** Holds a slug at a version, or releases it with null. */
  setHold(slug: string, version: string | null): Preferences;
  pause(now?: number): Preferences;
  resume(): Preferences;
}

export function createPreferencesStore(initial: Preferences = loadPreferences()): PreferencesStore {
  const state = createStore(initial);
  const update = (change: Partial<Preferences>): Preferences => {
    const next = { ...state.get(), ...change } as Preferences;
    writeStored(preferencesKey, JSON.stringify(next));
    state.set(next);
    return next;
  };
  return {
    state,
    update,
    setHold(slug, version) {
      const held = { ...state.get().held };
      if (version === null) delete held[slug];
      else held[slug] = version;
      return update({ held });
    },
    pause: (now = Date.now()) => update({ autoUpdatePausedUntil: now + pauseMs }),
    resume: () => update({ autoUpdatePausedUntil: 0 }),
  };
}
