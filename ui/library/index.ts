export * from "./types";
export { compareVersions, hasUpdate, platformKey, releaseOf, latestVersion, defaultPlatform } from "./versions";
export { stripBetaSuffix, titleFromSlug, orphanProduct } from "./slugs";
export { buildLibrary } from "./build";
export { myPluginsSet, browseSet, installAllCandidates, updateCount } from "./derived";
export { readLibraryCache, writeLibraryCache, cacheKey } from "./cache";
export {
  createLibrary,
  loadFailedMessage,
  type Library,
  type LibraryDeps,
  type LibraryState,
  type LoadedEvent,
  type PathFields,
} from "./library";
export {
  createPreferencesStore,
  loadPreferences,
  defaultPreferences,
  isPaused,
  preferencesKey,
  dayMs,
  pauseMs,
  type Preferences,
  type PreferencesStore,
} from "./preferences";
