import { localDate } from "../../core/text";
import { useStore } from "../shared/use-store";
import { useFrame } from "./frame-context";

export function OfflineNotice() {
  const frame = useFrame();
  const library = useStore(frame.library.state);
  if (library.offlineAt === null) return null;
  return (
    <div class="notice notice-neutral notice-row" role="status">
      <span class="notice-text">
        You're offline, so this is your library from {localDate(library.offlineAt)}. Installing needs a connection.
      </span>
      <button type="button" class="btn btn-ghost" disabled={library.refreshing} onClick={() => void frame.library.init(true)}>
        Try again
      </button>
    </div>
  );
}
