import { useMemo } from "preact/hooks";
import { PluginArtwork } from "../../artwork/PluginArtwork";
import type { Store } from "../../core/store";
import {
  cardInstall,
  cardUninstall,
  createCardState,
  openVersions,
  showFolder,
  type CardState,
} from "../../flows/card-actions";
import { stripBetaSuffix } from "../../library/slugs";
import type { LibraryEntry } from "../../library/types";
import { useFrame } from "../frame/frame-context";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { useFlows } from "../shared/flows-context";
import { memo } from "../shared/memo";
import { announceChanges } from "../shared/announcer";
import { ProgressBar } from "../shared/ProgressBar";
import { useStore } from "../shared/use-store";
import { cardIds, cardModel, mainAction, statusLine, uninstallBody } from "./card-model";
import { VersionsDialog } from "./VersionsDialog";

/** Card states of one list view, by slug: a card that moves to another section keeps its texts. */
export type CardStates = Map<string, Store<CardState>>;

export const PluginCard = memo(function PluginCard({ entry, states }: { entry: LibraryEntry; states?: CardStates }) {
  const frame = useFrame();
  const flows = useFlows();
  const library = useStore(frame.library.state);
  const { held } = useStore(frame.preferences.state);
  const slug = entry.product.slug;
  const cardStore = useMemo(() => {
    const existing = states?.get(slug);
    if (existing) return existing;
    const created = createCardState();
    // Tied to the state, not the element: a card that moves to another section keeps speaking.
    announceChanges(created, (state) => {
      const status = statusLine(state);
      return status ? `${entry.product.name}: ${status.text}` : "";
    });
    states?.set(slug, created);
    return created;
  }, [states, slug]);
  const card = useStore(cardStore);
  const offline = library.offlineAt !== null;
  const model = cardModel({ entry, platform: library.platform, installPaths: library.installPaths, held, offline });
  const main = mainAction(model, card);
  const busy = card.installing || card.uninstalling;
  const line = statusLine(card);
  const name = entry.product.name;
  const ids = cardIds(slug);

  const install = (version?: string) => {
    cardStore.update((s) => ({ ...s, versionsOpen: false }));
    void flows.dawGuard.guardInstall(() => void cardInstall(flows.card, cardStore, entry, version));
  };
  const patch = (change: Partial<CardState>) => cardStore.update((s) => ({ ...s, ...change }));

  return (
    <article class={model.beta ? "card ka-plugin-card ka-plugin-card-beta" : "card ka-plugin-card"} data-slug={entry.product.slug}>
      <div class={model.beta ? "ka-artwork ka-artwork-beta" : "ka-artwork"}>
        <PluginArtwork slug={stripBetaSuffix(entry.product.slug)} height={220} grid={false} />
      </div>
      <div class="ka-card-text">
        <div class="ka-card-title-row">
          <h3 id={ids.name} class="ka-plugin-name">
            {name}
          </h3>
          {model.beta && <span class="badge badge-amber">Beta Build</span>}
          <span class={`badge badge-${model.stateBadge.tone}`}>{model.stateBadge.label}</span>
          {model.formats.map((format) => (
            <span key={format} class="badge badge-muted">
              {format}
            </span>
          ))}
        </div>
        <div class="ka-card-version">{model.versionLine}</div>
        {model.holdLine && <div class="ka-card-hold">{model.holdLine}</div>}
        {model.releaseNotes && (
          <div class="ka-card-notes">
            <button
              type="button"
              class="btn-text ka-notes-toggle"
              aria-expanded={card.notesOpen}
              aria-controls={ids.notes}
              aria-describedby={ids.name}
              onClick={() => patch({ notesOpen: !card.notesOpen })}
            >
              {card.notesOpen ? "Hide what's new" : "What's new"}
            </button>
            <div id={ids.notes} class="ka-notes-box ka-preline" hidden={!card.notesOpen}>
              {model.releaseNotes}
            </div>
          </div>
        )}
        {model.installed && model.pathShown !== "" && (
          <div class="ka-card-path" title={model.pathShown}>
            {model.pathShown}
          </div>
        )}
        {card.installing && card.progress !== null && (
          <ProgressBar value={card.progress} label={`${name} download`} thin class="ka-card-progress" />
        )}
        {line && (
          <div class={line.tone === "error" ? "ka-card-line ka-text-red" : "ka-card-line ka-text-teal"}>
            {line.text}
            {line.percent}
          </div>
        )}
      </div>
      <div class="ka-card-buttons">
        {model.showVersions && (
          <button
            type="button"
            class="btn btn-ghost"
            disabled={busy}
            aria-describedby={ids.name}
            onClick={() => void openVersions(frame.api.loadVersionHistory, cardStore, entry, library.platform)}
          >
            Versions
          </button>
        )}
        {model.showFolder && (
          <button type="button" class="btn btn-ghost" disabled={busy} aria-describedby={ids.name} onClick={() => void showFolder(model.folder)}>
            Show Folder
          </button>
        )}
        {model.showUninstall && (
          <button type="button" class="btn btn-danger" disabled={busy} aria-describedby={ids.name} onClick={() => patch({ confirmOpen: true })}>
            {card.uninstalling ? "Uninstalling…" : "Uninstall"}
          </button>
        )}
        {model.showMain && (
          <button
            type="button"
            class={`btn btn-${main.variant}`}
            disabled={busy || offline}
            aria-describedby={ids.name}
            onClick={main.active ? () => install() : undefined}
          >
            {main.label}
          </button>
        )}
      </div>
      {card.confirmOpen && (
        <ConfirmDialog
          title={`Uninstall ${name}?`}
          body={uninstallBody(name, entry.orphan === true)}
          confirmLabel="Uninstall"
          onConfirm={() => void cardUninstall(flows.card, cardStore, entry)}
          onCancel={() => patch({ confirmOpen: false })}
        />
      )}
      {card.versionsOpen && (
        <VersionsDialog
          name={name}
          versions={card.versions}
          installedVersion={model.installedVersion}
          onInstall={(version) => install(version)}
          onClose={() => patch({ versionsOpen: false })}
        />
      )}
    </article>
  );
});
