// The plain library list the frame shows until a richer view is registered for the slot.
import { memo } from "./memo";
import { browseSet, myPluginsSet } from "../library/derived";
import type { LibraryEntry } from "../library/types";
import { latestVersion } from "../library/versions";
import { filterEntries } from "./filter";
import { FilterBar } from "./FilterBar";
import { useFrame, type ViewId } from "./frame-context";
import { ProgressiveList } from "./ProgressiveList";
import { useStore } from "./use-store";

const Row = memo(function Row({ entry, platform }: { entry: LibraryEntry; platform: string }) {
  const latest = latestVersion(entry, platform);
  return (
    <article class="card ka-basic-row" data-slug={entry.product.slug}>
      <span class="ka-basic-name">{entry.product.name}</span>
      {entry.installed && <span class="badge badge-green">Installed {entry.installed.version}</span>}
      {latest !== "" && <span class="badge badge-muted">Latest {latest}</span>}
    </article>
  );
});

export function BasicList({ view }: { view: ViewId }) {
  const frame = useFrame();
  const { search, chip } = useStore(frame.state);
  const library = useStore(frame.library.state);
  if (view !== "my-plugins" && view !== "browse") return null;
  const set = view === "my-plugins" ? myPluginsSet(library.entries) : browseSet(library.entries);
  const shown = filterEntries(set, search, chip, library.platform);
  return (
    <section class="ka-basic-list" aria-label={view === "my-plugins" ? "Your plugins" : "All plugins"}>
      <FilterBar />
      <ProgressiveList
        items={shown}
        keyOf={(entry) => entry.product.slug}
        render={(entry) => <Row entry={entry} platform={library.platform} />}
      />
    </section>
  );
}
