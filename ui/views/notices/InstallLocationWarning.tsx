import { locationWarning } from "../../flows/install-location";
import { useFrame } from "../frame/frame-context";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";
import { Dismiss } from "./Dismiss";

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
