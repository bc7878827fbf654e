import type { LibraryEntry } from "../../library/types";
import { latestVersion } from "../../library/versions";
import { memo } from "../shared/memo";

export const BasicRow = memo(function BasicRow({ entry, platform }: { entry: LibraryEntry; platform: string }) {
  const latest = latestVersion(entry, platform);
  return (
    <article class="card ka-basic-row" data-slug={entry.product.slug}>
      <span class="ka-basic-name">{entry.product.name}</span>
      {entry.installed && <span class="badge badge-green">Installed {entry.installed.version}</span>}
      {latest !== "" && <span class="badge badge-muted">Latest {latest}</span>}
    </article>
  );
});
