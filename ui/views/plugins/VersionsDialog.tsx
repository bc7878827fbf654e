import type { VersionHistoryEntry } from "../../api/types";
import { localDate } from "../../core/text";
import { Modal } from "../shared/Modal";

export interface VersionsDialogProps {
  name: string;
  /** null while loading. */
  versions: VersionHistoryEntry[] | null;
  installedVersion: string;
  onInstall(version: string): void;
  onClose(): void;
}

export function VersionsDialog({ name, versions, installedVersion, onInstall, onClose }: VersionsDialogProps) {
  return (
    <Modal onClose={onClose} maxWidth="28rem" panelClass="ka-versions-panel" labelledBy="ka-versions-title">
      <div class="ka-versions">
        <h2 id="ka-versions-title" class="ka-confirm-title">
          {name} versions
        </h2>
        <p class="ka-versions-intro">Go back if an update causes trouble. It stays there until you press Update.</p>
        {versions === null ? (
          <p class="ka-versions-note">Loading…</p>
        ) : versions.length === 0 ? (
          <p class="ka-versions-note">No other versions are available.</p>
        ) : (
          <ul class="ka-versions-list">
            {versions.map((item) => {
              const current = item.version === installedVersion;
              return (
                <li key={item.version} class="ka-version-row">
                  <div class="ka-version-text">
                    <div class="ka-version-name">
                      v{item.version}
                      {current ? " (installed)" : ""}
                    </div>
                    <div class="ka-version-date">{localDate(item.releasedAt)}</div>
                    {item.releaseNotes && <div class="ka-version-notes">{item.releaseNotes}</div>}
                  </div>
                  {!current && (
                    <button type="button" class="btn btn-ghost" onClick={() => onInstall(item.version)}>
                      Install
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        <div class="ka-confirm-actions">
          <button type="button" class="btn btn-ghost" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </Modal>
  );
}
