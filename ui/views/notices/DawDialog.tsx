import { dawDialogText, dawDialogTitle } from "../../flows/daw-guard";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";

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
