// The plain library list the frame shows until a richer view is registered for the slot.
import { browseSet, myPluginsSet } from "../library/derived";
import { latestVersion } from "../library/versions";
import { filterEntries } from "./filter";
import { FilterBar } from "./FilterBar";
import { useFrame, type ViewId } from "./frame-context";
import { useStore } from "./use-store";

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
      {shown.map((entry) => (
        <article key={entry.product.slug} class="card ka-basic-row" data-slug={entry.product.slug}>
          <span class="ka-basic-name">{entry.product.name}</span>
          {entry.installed && <span class="badge badge-green">Installed {entry.installed.version}</span>}
          {latestVersion(entry, library.platform) !== "" && (
            <span class="badge badge-muted">Latest {latestVersion(entry, library.platform)}</span>
          )}
        </article>
      ))}
    </section>
  );
}
