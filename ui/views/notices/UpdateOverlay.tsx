import { useRef } from "preact/hooks";
import { managerUpdateText, percentText } from "../../flows/manager-update";
import { useFlows } from "../shared/flows-context";
import { useModalFocus } from "../shared/modal-focus";
import { ProgressBar } from "../shared/ProgressBar";
import { useStore } from "../shared/use-store";

export function UpdateOverlay() {
  const { managerUpdate } = useFlows();
  const { overlay } = useStore(managerUpdate.state);
  if (!overlay) return null;
  return <OverlayPanel version={overlay.version} progress={overlay.progress} />;
}

function OverlayPanel({ version, progress }: { version: string; progress: number | null }) {
  const panel = useRef<HTMLDivElement>(null);
  useModalFocus(panel);
  return (
    <div class="ka-update-overlay">
      <div
        ref={panel}
        class="glass ka-update-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="ka-update-title"
        aria-describedby="ka-update-line"
        tabIndex={-1}
      >
        <h2 id="ka-update-title" class="ka-update-title">
          {managerUpdateText.overlayTitle}
        </h2>
        <p id="ka-update-line" class="ka-update-line">
          {managerUpdateText.overlayLine(version)}
        </p>
        <ProgressBar value={progress} label={managerUpdateText.overlayTitle} />
        {/* Read on demand, not announced: the bar carries the value. */}
        <div class="ka-update-percent">{percentText(progress)}</div>
      </div>
    </div>
  );
}
