// The plain library list the frame shows until a richer view is registered for the slot.
import { browseSet, myPluginsSet } from "../../library/derived";
import { useFrame, type ViewId } from "../frame/frame-context";
import { useStore } from "../shared/use-store";
import { BasicRow } from "./BasicRow";
import { filterEntries } from "./filter";
import { FilterBar } from "./FilterBar";
import { VirtualList } from "./VirtualList";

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
      <VirtualList
        class="ka-basic-rows"
        estimate={58}
        items={shown}
        keyOf={(entry) => entry.product.slug}
        render={(entry) => <BasicRow entry={entry} platform={library.platform} />}
      />
    </section>
  );
}
