import { useStore } from "../shared/use-store";
import { useFrame } from "./frame-context";

export function InstalledNotice() {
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
