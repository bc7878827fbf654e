// My Plugins and Browse All: the filtered library as sections of cards.
import { browseSet, myPluginsSet } from "../library/derived";
import type { LibraryEntry } from "../library/types";
import { hasUpdate } from "../library/versions";
import { useMemo } from "preact/hooks";
import { filterEntries } from "./filter";
import { FilterBar } from "./FilterBar";
import { useFrame } from "./frame-context";
import { PluginCard, type CardStates } from "./PluginCard";
import { ProgressiveList } from "./ProgressiveList";
import { useStore } from "./use-store";

export interface Section {
  title: string | null;
  entries: LibraryEntry[];
}

/** My Plugins: updates first, then installed, then not installed; empty sections left out. */
export function myPluginsSections(entries: LibraryEntry[], platform: string): Section[] {
  const sections: Section[] = [
    { title: "Updates available", entries: entries.filter((e) => hasUpdate(e, platform)) },
    { title: "Installed", entries: entries.filter((e) => e.installed !== undefined && !hasUpdate(e, platform)) },
    { title: "Not installed", entries: entries.filter((e) => e.installed === undefined) },
  ];
  return sections.filter((section) => section.entries.length > 0);
}

function Sections({ sections, states }: { sections: Section[]; states: CardStates }) {
  return (
    <div class="ka-sections">
      {sections.map((section) => (
        <section key={section.title ?? "all"} class="ka-section" aria-label={section.title ?? undefined}>
          {section.title !== null && (
            <h2 class="eyebrow ka-section-heading">
              {section.title} ({section.entries.length})
            </h2>
          )}
          <div class="ka-cards">
            <ProgressiveList
              items={section.entries}
              step={12}
              keyOf={(entry) => entry.product.slug}
              render={(entry) => <PluginCard entry={entry} states={states} />}
            />
          </div>
        </section>
      ))}
    </div>
  );
}

function useFiltered(set: LibraryEntry[]) {
  const frame = useFrame();
  const { search, chip } = useStore(frame.state);
  const { platform } = useStore(frame.library.state);
  return { shown: filterEntries(set, search, chip, platform), platform };
}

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
