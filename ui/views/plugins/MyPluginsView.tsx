import { useMemo } from "preact/hooks";
import { myPluginsSet } from "../../library/derived";
import { useFrame } from "../frame/frame-context";
import { useStore } from "../shared/use-store";
import { FilterBar } from "./FilterBar";
import { myPluginsSections } from "./list-sections";
import type { CardStates } from "./PluginCard";
import { Sections } from "./Sections";
import { useFiltered } from "./use-filtered";

export function MyPluginsView() {
  const frame = useFrame();
  const library = useStore(frame.library.state);
  const set = myPluginsSet(library.entries);
  const { shown, platform } = useFiltered(set);
  const states = useMemo<CardStates>(() => new Map(), []);
  if (set.length === 0) {
    return (
      <div class="ka-empty">
        <p>No plugins in your library yet.</p>
        <button type="button" class="btn-text ka-text-teal" onClick={() => frame.setView("browse")}>
          Browse available plugins →
        </button>
      </div>
    );
  }
  return (
    <div class="ka-list">
      <FilterBar />
      {shown.length === 0 ? <p class="ka-empty-filter">Nothing matches that.</p> : <Sections sections={myPluginsSections(shown, platform)} states={states} />}
    </div>
  );
}
