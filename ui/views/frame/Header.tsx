import { myPluginsSet } from "../../library/derived";
import { Icon } from "../../style/icons";
import { useStore } from "../shared/use-store";
import { useFrame } from "./frame-context";
import { Many } from "./Many";
import { slots } from "./slots";
import { headerSubtitle, headerTitles } from "./subtitle";

export function Header() {
  const frame = useFrame();
  const { view, installAllProgress } = useStore(frame.state);
  const library = useStore(frame.library.state);
  const lists = view === "my-plugins" || view === "browse";
  const subtitle = headerSubtitle(view, myPluginsSet(library.entries).length, library.entries.length, installAllProgress);
  const busy = library.loading || library.refreshing;
  return (
    <header class="ka-header">
      <div class="ka-header-titles">
        <h1 class="ka-title">{headerTitles[view]}</h1>
        {lists && <p class="ka-subtitle">{subtitle}</p>}
      </div>
      {lists && (
        <div class="ka-header-actions">
          <Many components={slots.headerActions[view]} />
          <button type="button" class="btn btn-ghost" disabled={busy} onClick={() => void frame.library.init(true)}>
            <Icon name="refresh" />
            {library.refreshing ? "Refreshing…" : "Refresh"}
          </button>
        </div>
      )}
    </header>
  );
}
