import { installAllLabel, installAllTooltip } from "../../flows/install-all";
import { useFrame } from "../frame/frame-context";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";
import { useCandidates } from "./use-candidates";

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
      class="btn btn-primary tabular"
      title={installAllTooltip(n)}
      disabled={disabled}
      onClick={() => flows.installAllGuarded(candidates)}
    >
      {installAllLabel(running, progress, n)}
    </button>
  );
}
