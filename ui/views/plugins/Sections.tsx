// The filtered library as sections of cards.
import type { Section } from "./list-sections";
import { PluginCard, type CardStates } from "./PluginCard";
import { VirtualList } from "./VirtualList";

export function Sections({ sections, states }: { sections: Section[]; states: CardStates }) {
  return (
    <div class="ka-sections">
      {sections.map((section) => (
        <section key={section.title ?? "all"} class="ka-section" aria-label={section.title ?? undefined}>
          {section.title !== null && (
            <h2 class="eyebrow ka-section-heading tabular">
              {section.title} ({section.entries.length})
            </h2>
          )}
          <VirtualList
            class="ka-cards"
            items={section.entries}
            keyOf={(entry) => entry.product.slug}
            render={(entry) => <PluginCard entry={entry} states={states} />}
          />
        </section>
      ))}
    </div>
  );
}
