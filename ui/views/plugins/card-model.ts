// What a plug-in card shows and which controls it offers, derived from its entry alone.
import type { PlatformRelease } from "../../api/types";
import { folderOf, shortenHome } from "../../flows/card-actions";
import type { CardState } from "../../flows/card-actions";
import type { InstallPaths } from "../../core/commands";
import type { LibraryEntry } from "../../library/types";
import { compareVersions, releaseOf } from "../../library/versions";

export type Tone = "teal" | "green" | "muted" | "amber";
export type ButtonVariant = "primary" | "ghost";

export interface CardInputs {
  entry: LibraryEntry;
  platform: string;
  installPaths: InstallPaths;
  held: Record<string, string>;
  offline: boolean;
}

export interface CardModel {
  release: PlatformRelease | undefined;
  latest: string;
  beta: boolean;
  installedVersion: string;
  installed: boolean;
  update: boolean;
  formats: string[];
  /** The folder "Show Folder" reveals; empty when none. */
  folder: string;
  pathShown: string;
  stateBadge: { label: string; tone: Tone };
  versionLine: string;
  holdLine: string | null;
  releaseNotes: string | null;
  showVersions: boolean;
  showFolder: boolean;
  showUninstall: boolean;
  showMain: boolean;
}

export function cardModel({ entry, platform, installPaths, held, offline }: CardInputs): CardModel {
  const release = releaseOf(entry, platform);
  const latest = typeof release?.version === "string" ? release.version : "";
  const beta = release?.betaOnly === true;
  const installedVersion = entry.installed?.version ?? "";
  const installed = installedVersion !== "";
  const update = installed && latest !== "" && compareVersions(latest, installedVersion) === 1;
  const formats = platform.startsWith("macos") ? ["VST3", "AU"] : ["VST3"];
  const firstInstalled = entry.installed?.install_paths?.[0];
  const path = firstInstalled ?? installPaths.vst3[0] ?? "";
  // Without a recorded bundle, reveal the VST3 folder the path line names.
  const folder = firstInstalled !== undefined ? folderOf(firstInstalled) : path;
  const heldVersion = Object.prototype.hasOwnProperty.call(held, entry.product.slug) ? held[entry.product.slug] : "";

  let versionLine: string;
  if (installed) versionLine = `v${installedVersion}` + (update ? ` → v${latest} available` : " · Up to date");
  else versionLine = latest !== "" ? `v${latest} available` : "No release for this platform yet";

  const notes = release?.releaseNotes;
  return {
    release,
    latest,
    beta,
    installedVersion,
    installed,
    update,
    formats,
    folder,
    pathShown: shortenHome(path),
    stateBadge: update
      ? { label: "Update Available", tone: "teal" }
      : installed
        ? { label: "Installed", tone: "green" }
        : { label: "Not Installed", tone: "muted" },
    versionLine,
    holdLine: heldVersion ? `Held at v${heldVersion}: updates are skipped until you press Update.` : null,
    releaseNotes: update && typeof notes === "string" && notes !== "" ? notes : null,
    showVersions: entry.orphan !== true && installed && !beta && !offline,
    showFolder: installed,
    showUninstall: installed,
    showMain: entry.orphan !== true,
  };
}

export interface MainAction {
  label: string;
  variant: ButtonVariant;
  /** False for the inactive "Installing…" form. */
  active: boolean;
}

export function mainAction(model: CardModel, card: Pick<CardState, "installing">): MainAction {
  if (card.installing) return { label: "Installing…", variant: "primary", active: false };
  if (model.update) return { label: "Update", variant: "primary", active: true };
  if (model.installed) return { label: "Reinstall", variant: "ghost", active: true };
  return { label: "Install", variant: "primary", active: true };
}

/** The red error, or else the teal status; while installing, the progress apart from it. */
export function statusLine(card: CardState): { text: string; tone: "error" | "status"; percent: string } | null {
  const percent = card.installing && card.progress !== null ? ` (${Math.round(card.progress)}%)` : "";
  if (card.error !== "") return { text: card.error, tone: "error", percent };
  if (card.status !== "") return { text: card.status, tone: "status", percent };
  return null;
}

/** Element ids inside a card; a slug never holds white space, but an id must not either. */
export function cardIds(slug: string): { name: string; notes: string } {
  const key = slug.replace(/\s/g, "_");
  return { name: `ka-card-${key}-name`, notes: `ka-card-${key}-notes` };
}

export function uninstallBody(name: string, orphan: boolean): string {
  return orphan
    ? `This removes ${name} from this computer. It is no longer in the catalogue, so it may not be possible to install it again.`
    : `This removes ${name} from this computer. You can install it again at any time.`;
}
