import { useEffect, useMemo, useRef } from "preact/hooks";
import { createServiceClient } from "../../api/client";
import type { AuthSession } from "../../api/types";
import { periodMs } from "../../core/periods";
import { createStore } from "../../core/store";
import { createLibrary } from "../../library/library";
import { createPreferencesStore } from "../../library/preferences";
import { openExternal } from "../shared/open-external";
import { Content } from "./Content";
import { FrameContext, type Frame, type FrameState } from "./frame-context";
import { Header } from "./Header";
import { Many } from "./Many";
import { Providers } from "./Providers";
import { Sidebar } from "./Sidebar";
import { slots } from "./slots";

export const tokenRefreshMs = 3_000_000;
export const libraryReloadMs = 21_600_000;

export interface FrameProps {
  session: AuthSession;
  onAuthChange: (session: AuthSession) => void;
  onLogout: () => void;
}

function initialFrameState(): FrameState {
  return { view: "my-plugins", search: "", chip: "all", error: "", errorCount: 0, installedNotice: false, installAllProgress: "" };
}

/** Builds the frame's state once per sign-in; later sessions only replace what session() gives. */
function useFrameModel(props: FrameProps): Frame {
  const latest = useRef(props);
  latest.current = props;
  // A refresh or library load that settles after sign-out must not bring the session back.
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );
  return useMemo(() => {
    const state = createStore(initialFrameState());
    const patch = (change: Partial<FrameState>) => state.update((current) => ({ ...current, ...change }));
    const showError = (error: string) => state.update((current) => ({ ...current, error, errorCount: current.errorCount + 1 }));
    const api = createServiceClient({
      session: props.session,
      onAuthChange: (session) => {
        if (open.current) latest.current.onAuthChange(session);
      },
    });
    const library = createLibrary({
      loadCatalogue: () => api.loadCatalogue(),
      userId: props.session.user.id,
      onUnauthorised: () => {
        if (open.current) latest.current.onLogout();
      },
      showError,
      onInstalled: () => patch({ installedNotice: true }),
    });
    return {
      session: () => latest.current.session,
      api,
      library,
      preferences: createPreferencesStore(),
      state,
      setView: (view) => patch({ view }),
      setSearch: (search) => patch({ search }),
      setChip: (chip) => patch({ chip }),
      showError,
      dismissInstalledNotice: () => patch({ installedNotice: false }),
      setInstallAllProgress: (installAllProgress) => patch({ installAllProgress }),
      openExternal,
      signOut: () => latest.current.onLogout(),
    };
    // One model per mounted frame: sign-out unmounts it.
  }, []);
}

export function SignedInFrame(props: FrameProps) {
  const frame = useFrameModel(props);

  useEffect(() => {
    void frame.library.init(false);
    const refresh = setInterval(() => void frame.api.refreshAccess(), periodMs(tokenRefreshMs));
    const reload = setInterval(() => void frame.library.init(true), periodMs(libraryReloadMs));
    return () => {
      clearInterval(refresh);
      clearInterval(reload);
    };
  }, [frame]);

  return (
    <FrameContext.Provider value={frame}>
      <Providers>
        <div class="ka-frame">
          <Sidebar />
          <div class="ka-main">
            <Header />
            <Content />
          </div>
        </div>
        <Many components={slots.overlays} />
      </Providers>
    </FrameContext.Provider>
  );
}
