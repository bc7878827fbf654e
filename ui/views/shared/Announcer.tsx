import { announcement } from "./announcer";
import { useStore } from "./use-store";

/** The page's live region: present from the start, so every message is heard, a repeated one too. */
export function Announcer() {
  const { text, count } = useStore(announcement);
  return (
    <div class="ka-sr-only" role="status" data-live-region>
      <span key={count}>{text}</span>
    </div>
  );
}
