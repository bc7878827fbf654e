import { failedHeading } from "../../flows/install-all";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";
import { Dismiss } from "./Dismiss";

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
