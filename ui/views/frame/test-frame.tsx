// A signed-in frame for view tests: real stores and service client over the fake core and fetch.
import type { ComponentChildren } from "preact";
import { createServiceClient } from "../../api/client";
import type { AuthSession } from "../../api/types";
import { createStore } from "../../core/store";
import { createLibrary, type LibraryState } from "../../library/library";
import { createPreferencesStore, defaultPreferences, type Preferences } from "../../library/preferences";
import type { LibraryEntry } from "../../library/types";
import { FlowsProvider } from "../shared/flows-context";
import { FrameContext, type Frame, type FrameState } from "./frame-context";

export const testApiBase = "https://api.test";

export interface TestFrameOptions {
  entries?: LibraryEntry[];
  library?: Partial<LibraryState>;
  preferences?: Partial<Preferences>;
}

export function createTestFrame(options: TestFrameOptions = {}): Frame {
  const session: AuthSession = { accessToken: "a", refreshToken: "r", user: { id: "u1", email: "ada@example.com" } };
  const state = createStore<FrameState>({
    view: "my-plugins",
    search: "",
    chip: "all",
    error: "",
    errorCount: 0,
    installedNotice: false,
    installAllProgress: "",
  });
  const patch = (change: Partial<FrameState>) => state.update((current) => ({ ...current, ...change }));
  const showError = (error: string) => state.update((current) => ({ ...current, error, errorCount: current.errorCount + 1 }));
  const api = createServiceClient({ session, onAuthChange: () => undefined, baseUrl: testApiBase });
  const library = createLibrary({
    loadCatalogue: () => api.loadCatalogue(),
    userId: "u1",
    onUnauthorised: () => undefined,
    showError,
    onInstalled: () => patch({ installedNotice: true }),
  });
  library.state.update((current) => ({
    ...current,
    loading: false,
    entries: options.entries ?? [],
    installPaths: { vst3: ["/Users/ana/Library/Audio/Plug-Ins/VST3"], au: ["/Users/ana/Library/Audio/Plug-Ins/Components"] },
    ...options.library,
  }));
  return {
    session: () => session,
    api,
    library,
    preferences: createPreferencesStore({ ...defaultPreferences(), ...options.preferences }),
    state,
    setView: (view) => patch({ view }),
    setSearch: (search) => patch({ search }),
    setChip: (chip) => patch({ chip }),
    showError,
    dismissInstalledNotice: () => patch({ installedNotice: false }),
    setInstallAllProgress: (installAllProgress) => patch({ installAllProgress }),
    openExternal: async () => undefined,
    signOut: () => undefined,
  };
}

export function InFrame({ frame, children }: { frame: Frame; children: ComponentChildren }) {
  return (
    <FrameContext.Provider value={frame}>
      <FlowsProvider>{children}</FlowsProvider>
    </FrameContext.Provider>
  );
}
