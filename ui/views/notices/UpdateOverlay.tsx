import { barWidth, managerUpdateText, percentText } from "../../flows/manager-update";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";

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
