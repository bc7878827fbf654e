import { managerUpdateText, updateButtonLabel } from "../../flows/manager-update";
import { useFrame } from "../frame/frame-context";
import { useFlows } from "../shared/flows-context";
import { ProgressBar } from "../shared/ProgressBar";
import { useStore } from "../shared/use-store";
import { Dismiss } from "./Dismiss";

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
          {/* Present from the start so the end and a failure are announced. */}
          <div role="status">
            {state.installing && <span class="ka-sr-only">{managerUpdateText.overlayLine(info.version)}</span>}
            {state.error !== "" && <div class="ka-text-red">{state.error}</div>}
            {state.installed && <div class="ka-text-teal">{managerUpdateText.installedLine}</div>}
          </div>
        </div>
        {info.canAutoInstall === true ? (
          <button
            type="button"
            class="btn btn-outline tabular"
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
        <ProgressBar value={state.progress} label={managerUpdateText.heading(info.version)} thin class="ka-banner-progress" />
      )}
    </div>
  );
}
