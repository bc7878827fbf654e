import type { ComponentChildren, ComponentType } from "preact";
import { useEffect, useMemo, useRef } from "preact/hooks";
import { createServiceClient } from "../api/client";
import type { AuthSession } from "../api/types";
import { createStore } from "../core/store";
import { updateCount, myPluginsSet } from "../library/derived";
import { createLibrary } from "../library/library";
import { createPreferencesStore } from "../library/preferences";
import { Icon, Logo, Wordmark, type IconName } from "../style/icons";
import { BasicList } from "./BasicList";
import { FrameContext, useFrame, type Frame, type FrameState, type ViewId } from "./frame-context";
import { openExternal } from "./open-external";
import { slots, type NoticeSlot } from "./slots";
import { headerSubtitle, headerTitles, plural } from "./subtitle";
import { useStore } from "./use-store";

export const tokenRefreshMs = 3_000_000;
export const libraryReloadMs = 21_600_000;

const navItems: { id: ViewId; label: string; icon: IconName }[] = [
  { id: "my-plugins", label: "My Plugins", icon: "plugins" },
  { id: "browse", label: "Browse All", icon: "browse" },
  { id: "support", label: "Support", icon: "support" },
  { id: "settings", label: "Settings", icon: "settings" },
];

export interface FrameProps {
  session: AuthSession;
  onAuthChange: (session: AuthSession) => void;
  onLogout: () => void;
}

function initialFrameState(): FrameState {
  return { view: "my-plugins", search: "", chip: "all", error: "", installedNotice: false, installAllProgress: "" };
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
      showError: (error) => patch({ error }),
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
      showError: (error) => patch({ error }),
      dismissInstalledNotice: () => patch({ installedNotice: false }),
      setInstallAllProgress: (installAllProgress) => patch({ installAllProgress }),
      openExternal,
      signOut: () => latest.current.onLogout(),
    };
    // One model per mounted frame: sign-out unmounts it.
  }, []);
}

function Providers({ children }: { children: ComponentChildren }) {
  return slots.providers.reduceRight<ComponentChildren>((inner, Provider) => <Provider>{inner}</Provider>, children);
}

function Many({ components }: { components?: ComponentType[] }) {
  return <>{(components ?? []).map((Component, index) => <Component key={index} />)}</>;
}

function Notices({ slot }: { slot: NoticeSlot }) {
  return <Many components={slots.notices[slot]} />;
}

export function SignedInFrame(props: FrameProps) {
  const frame = useFrameModel(props);

  useEffect(() => {
    void frame.library.init(false);
    const refresh = setInterval(() => void frame.api.refreshAccess(), tokenRefreshMs);
    const reload = setInterval(() => void frame.library.init(true), libraryReloadMs);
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

function Sidebar() {
  const frame = useFrame();
  const { view } = useStore(frame.state);
  const library = useStore(frame.library.state);
  const updates = updateCount(library.entries, library.platform);
  const email = frame.session().user.email;
  return (
    <aside class="ka-sidebar">
      <div class="ka-sidebar-brand">
        <Logo size="2rem" />
        <Wordmark variant="sidebar" />
      </div>
      <nav class="ka-nav" aria-label="Main">
        {navItems.map((item) => (
          <button
            key={item.id}
            type="button"
            class="ka-nav-item"
            aria-current={view === item.id ? "page" : undefined}
            onClick={() => frame.setView(item.id)}
          >
            <Icon name={item.icon} />
            <span class="ka-nav-label">{item.label}</span>
            {item.id === "my-plugins" && updates > 0 && (
              <span class="ka-nav-count" aria-label={plural(updates, "update")}>
                {updates}
              </span>
            )}
          </button>
        ))}
      </nav>
      <div class="ka-sidebar-user">
        <div class="ka-user-email" title={email}>
          {email}
        </div>
        <button type="button" class="btn-text ka-signout" onClick={() => frame.signOut()}>
          <Icon name="logout" />
          Sign out
        </button>
      </div>
    </aside>
  );
}

function Header() {
  const frame = useFrame();
  const { view, installAllProgress } = useStore(frame.state);
  const library = useStore(frame.library.state);
  const lists = view === "my-plugins" || view === "browse";
  const subtitle = headerSubtitle(view, myPluginsSet(library.entries).length, library.entries.length, installAllProgress);
  const busy = library.loading || library.refreshing;
  return (
    <header class="ka-header">
      <div class="ka-header-titles">
        <h1 class="ka-title">{headerTitles[view]}</h1>
        {lists && <p class="ka-subtitle">{subtitle}</p>}
      </div>
      {lists && (
        <div class="ka-header-actions">
          <Many components={slots.headerActions[view]} />
          <button type="button" class="btn btn-ghost" disabled={busy} onClick={() => void frame.library.init(true)}>
            <Icon name="refresh" />
            {library.refreshing ? "Refreshing…" : "Refresh"}
          </button>
        </div>
      )}
    </header>
  );
}

function OfflineNotice() {
  const frame = useFrame();
  const library = useStore(frame.library.state);
  if (library.offlineAt === null) return null;
  const date = new Date(library.offlineAt);
  const shown = Number.isNaN(date.getTime()) ? library.offlineAt : date.toLocaleDateString();
  return (
    <div class="notice notice-neutral notice-row" role="status">
      <span class="notice-text">
        You're offline, so this is your library from {shown}. Installing needs a connection.
      </span>
      <button type="button" class="btn btn-ghost" disabled={library.refreshing} onClick={() => void frame.library.init(true)}>
        Try again
      </button>
    </div>
  );
}

function InstalledNotice() {
  const frame = useFrame();
  const { view, installedNotice } = useStore(frame.state);
  if (!installedNotice || view !== "my-plugins") return null;
  return (
    <div class="notice notice-teal notice-row" role="status">
      <span class="notice-text">Installed. If your DAW is open, rescan your plugins or restart it to see the new ones.</span>
      <button type="button" class="notice-dismiss" aria-label="Dismiss" onClick={() => frame.dismissInstalledNotice()}>
        ✕
      </button>
    </div>
  );
}

export function LoadingRows() {
  return (
    <div class="ka-skeletons" role="status" aria-label="Loading your plugins">
      {[0, 1, 2, 3].map((row) => (
        <div key={row} class="skeleton pulse">
          <div class="skeleton-block" />
          <div class="skeleton-lines">
            <div class="skeleton-bar" style={{ width: "40%" }} />
            <div class="skeleton-bar" style={{ width: "70%" }} />
          </div>
        </div>
      ))}
    </div>
  );
}

function Content() {
  const frame = useFrame();
  const { view, error } = useStore(frame.state);
  const { loading } = useStore(frame.library.state);
  const View = slots.views[view];
  return (
    <main class="ka-content" aria-label={headerTitles[view]}>
      <Notices slot="daw-dialog" />
      <OfflineNotice />
      <Notices slot="setup" />
      <Notices slot="start-at-login" />
      <Notices slot="failed-installs" />
      <InstalledNotice />
      <Notices slot="manager-update" />
      {error !== "" && (
        <p class="error-line" role="alert">
          {error}
        </p>
      )}
      {loading ? <LoadingRows /> : View ? <View /> : <BasicList view={view} />}
    </main>
  );
}
