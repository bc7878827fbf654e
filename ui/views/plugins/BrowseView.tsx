import { useMemo } from "preact/hooks";
import { browseSet } from "../../library/derived";
import { useFrame } from "../frame/frame-context";
import { useStore } from "../shared/use-store";
import { FilterBar } from "./FilterBar";
import type { CardStates } from "./PluginCard";
import { Sections } from "./Sections";
import { useFiltered } from "./use-filtered";

export function BrowseView() {
  const frame = useFrame();
  const library = useStore(frame.library.state);
  const set = browseSet(library.entries);
  const { shown } = useFiltered(set);
  const states = useMemo<CardStates>(() => new Map(), []);
  if (set.length === 0) return null;
  return (
    <div class="ka-list">
      <FilterBar />
      {shown.length === 0 ? <p class="ka-empty-filter">Nothing matches that.</p> : <Sections sections={[{ title: null, entries: shown }]} states={states} />}
    </div>
  );
}
