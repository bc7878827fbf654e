// Content-area notices and header controls of the install and update flows.
import { installAllCandidates, myPluginsSet } from "../library/derived";
import { dawDialogText, dawDialogTitle } from "../flows/daw-guard";
import { failedHeading, installAllLabel, installAllTooltip } from "../flows/install-all";
import { locationWarning } from "../flows/install-location";
import { barWidth, managerUpdateText, percentText, updateButtonLabel } from "../flows/manager-update";
import { setupText, showSetupNotice } from "../flows/setup-notice";
import { showStartAtLoginPrompt, startAtLoginText } from "../flows/start-at-login";
import { useMemo } from "preact/hooks";
import { useFlows } from "./flows-context";
import { useFrame } from "./frame-context";
import { ConfirmDialog } from "./Modal";
import { useStore } from "./use-store";

function useCandidates() {
  const frame = useFrame();
  const library = useStore(frame.library.state);
  const preferences = useStore(frame.preferences.state);
  return useMemo(
    () => installAllCandidates(library.entries, library.platform, preferences),
    [library.entries, library.platform, preferences],
  );
}

function Dismiss({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" class="notice-dismiss" aria-label="Dismiss" onClick={onClick}>
      ✕
    </button>
  );
}

export function DawDialog() {
  const { dawGuard } = useFlows();
  const pending = useStore(dawGuard.pending);
  if (!pending) return null;
  return (
    <ConfirmDialog
      title={dawDialogTitle(pending.daws)}
      body={dawDialogText.body}
      confirmLabel={dawDialogText.confirm}
      onConfirm={() => dawGuard.proceed()}
      onCancel={() => dawGuard.cancel()}
    />
  );
}

export function InstallAllButton() {
  const frame = useFrame();
  const flows = useFlows();
  const library = useStore(frame.library.state);
  const { running, progress } = useStore(flows.installAll.state);
  const candidates = useCandidates();
  const n = candidates.length;
  const disabled = running || library.loading || library.refreshing || library.offlineAt !== null || n === 0;
  return (
    <button
      type="button"
      class="btn btn-primary"
      title={installAllTooltip(n)}
      disabled={disabled}
      onClick={() => flows.installAllGuarded(candidates)}
    >
      {installAllLabel(running, progress, n)}
    </button>
  );
}

export function SetupNotice() {
  const frame = useFrame();
  const flows = useFlows();
  const library = useStore(frame.library.state);
  const preferences = useStore(frame.preferences.state);
  const { running } = useStore(flows.installAll.state);
  const candidates = useCandidates();
  const shown = showSetupNotice({
    loading: library.loading,
    offline: library.offlineAt !== null,
    setupDismissed: preferences.setupDismissed === true,
    candidates: candidates.length,
    myPlugins: myPluginsSet(library.entries),
  });
  if (!shown) return null;
  return (
    <div class="notice notice-teal notice-row" role="region" aria-label={setupText.heading}>
      <div class="notice-text">
        <div class="notice-heading">{setupText.heading}</div>
        <div>{setupText.line(candidates.length)}</div>
      </div>
      <button type="button" class="btn btn-primary" disabled={running} onClick={() => flows.installAllGuarded(candidates)}>
        {setupText.button}
      </button>
      <Dismiss onClick={() => frame.preferences.update({ setupDismissed: true })} />
    </div>
  );
}

export function StartAtLoginPrompt() {
  const frame = useFrame();
  const flows = useFlows();
  const { view } = useStore(frame.state);
  const library = useStore(frame.library.state);
  const preferences = useStore(frame.preferences.state);
  const enabled = useStore(flows.startAtLogin.enabled);
  const shown = showStartAtLoginPrompt({
    startAtLoginAsked: preferences.startAtLoginAsked === true,
    enabled,
    loading: library.loading,
    onMyPlugins: view === "my-plugins",
    myPlugins: myPluginsSet(library.entries),
  });
  if (!shown) return null;
  const answer = () => frame.preferences.update({ startAtLoginAsked: true });
  return (
    <div class="notice notice-neutral notice-row" role="region" aria-label="Start at login">
      <span class="notice-text">{startAtLoginText.prompt}</span>
      <button
        type="button"
        class="btn btn-outline"
        onClick={() => {
          void flows.startAtLogin.set(true);
          answer();
        }}
      >
        {startAtLoginText.turnOn}
      </button>
      <button type="button" class="btn btn-ghost" onClick={answer}>
        {startAtLoginText.noThanks}
      </button>
    </div>
  );
}

export function FailedInstallsNotice() {
  const flows = useFlows();
  const { failures, running } = useStore(flows.installAll.state);
  if (failures.length === 0) return null;
  return (
    <div class="notice notice-red" role="alert">
      <div class="notice-row">
        <span class="notice-text notice-heading">{failedHeading(failures.length)}</span>
        <button
          type="button"
          class="btn btn-ghost"
          disabled={running}
          onClick={() => flows.installAllGuarded(failures.map((failure) => failure.entry))}
        >
          Try again
        </button>
        <Dismiss onClick={() => flows.installAll.dismissFailures()} />
      </div>
      <ul class="ka-failure-list">
        {failures.map((failure) => (
          <li key={failure.entry.product.slug}>
            <strong>{failure.entry.product.name}:</strong> {failure.error}
          </li>
        ))}
      </ul>
    </div>
  );
}

export function ManagerUpdateBanner() {
  const frame = useFrame();
  const { managerUpdate } = useFlows();
  const state = useStore(managerUpdate.state);
  const info = state.banner;
  if (!info || state.dismissed) return null;
  const notes = typeof info.releaseNotes === "string" && info.releaseNotes !== "" ? info.releaseNotes : null;
  return (
    <div class="notice notice-teal" role="region" aria-label="Manager update">
      <div class="notice-row">
        <div class="notice-text">
          <div class="notice-heading">{managerUpdateText.heading(info.version)}</div>
          {notes && <div class="ka-preline">{notes}</div>}
          {state.error !== "" && <div class="ka-text-red">{state.error}</div>}
          {state.installed && <div class="ka-text-teal">{managerUpdateText.installedLine}</div>}
        </div>
        {info.canAutoInstall === true ? (
          <button
            type="button"
            class="btn btn-outline"
            disabled={state.installing || state.installed}
            onClick={() => void managerUpdate.updateNow()}
          >
            {updateButtonLabel(state)}
          </button>
        ) : (
          <button type="button" class="btn btn-outline" onClick={() => void frame.openExternal(info.downloadUrl)}>
            {managerUpdateText.download}
          </button>
        )}
        <Dismiss onClick={() => managerUpdate.dismiss()} />
      </div>
      {state.installing && state.progress !== null && (
        <div class="progress-track progress-track-thin ka-banner-progress">
          <div class="progress-bar" style={{ width: `${barWidth(state.progress)}%` }} />
        </div>
      )}
    </div>
  );
}

export function InstallLocationWarning() {
  const frame = useFrame();
  const flows = useFlows();
  const { appInstallInfo } = useStore(frame.library.state);
  const dismissed = useStore(flows.locationDismissed);
  const warning = locationWarning(appInstallInfo);
  if (!warning || dismissed) return null;
  return (
    <div class="notice notice-amber notice-row" role="region" aria-label="Install location">
      <div class="notice-text">
        <div class="notice-heading">{warning.heading}</div>
        <div>{warning.line}</div>
      </div>
      <Dismiss onClick={() => flows.locationDismissed.set(true)} />
    </div>
  );
}

export function UpdateOverlay() {
  const { managerUpdate } = useFlows();
  const { overlay } = useStore(managerUpdate.state);
  if (!overlay) return null;
  return (
    <div class="ka-update-overlay" role="dialog" aria-modal="true" aria-label={managerUpdateText.overlayTitle}>
      <div class="glass ka-update-panel">
        <div class="ka-update-title">{managerUpdateText.overlayTitle}</div>
        <p class="ka-update-line">{managerUpdateText.overlayLine(overlay.version)}</p>
        <div class="progress-track">
          <div class="progress-bar" style={{ width: `${barWidth(overlay.progress)}%` }} />
        </div>
        <div class="ka-update-percent">{percentText(overlay.progress)}</div>
      </div>
    </div>
  );
}
