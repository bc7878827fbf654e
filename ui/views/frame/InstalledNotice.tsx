import { useStore } from "../shared/use-store";
import { useFrame } from "./frame-context";

export const installedNoticeText = "Installed. If your DAW is open, rescan your plugins or restart it to see the new ones.";

export function InstalledNotice() {
  const frame = useFrame();
  const { view, installedNotice } = useStore(frame.state);
  if (!installedNotice || view !== "my-plugins") return null;
  return (
    <div class="notice notice-teal notice-row">
      <span class="notice-text">{installedNoticeText}</span>
      <button type="button" class="notice-dismiss" aria-label="Dismiss" onClick={() => frame.dismissInstalledNotice()}>
        ✕
      </button>
    </div>
  );
}
