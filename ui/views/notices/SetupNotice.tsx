import { setupText, showSetupNotice } from "../../flows/setup-notice";
import { myPluginsSet } from "../../library/derived";
import { useFrame } from "../frame/frame-context";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";
import { Dismiss } from "./Dismiss";
import { useCandidates } from "./use-candidates";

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
