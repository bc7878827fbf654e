// The one install routine: a download grant from the service, the core's install command,
// then the manifest record.
import type { DownloadGrant } from "../api/types";
import type { DownloadRequest } from "../api/client";
import { Channel } from "../core/bridge";
import { downloadAndInstallPlugin, upsertInstalledPlugin, type InstalledPluginRecord, type InstallResult, type ProgressMessage } from "../core/commands";
import { stripBetaSuffix } from "../library/slugs";
import type { LibraryEntry } from "../library/types";

export const installStatus = {
  requesting: "Requesting download URL…",
  downloading: "Downloading…",
};

export interface InstallService {
  requestDownload(request: DownloadRequest): Promise<DownloadGrant>;
}

export interface InstallOptions {
  platform: string;
  onStatus?: (status: string) => void;
  onProgress?: (percent: number | null) => void;
  /** A particular version; none means the latest. */
  version?: string;
  now?: () => Date;
}

export function packageFileName(packageSlug: string, grant: DownloadGrant, platform: string): string {
  return `${packageSlug}-${grant.version ?? "latest"}-${platform}.zip`;
}

export async function installEntry(
  service: InstallService,
  entry: LibraryEntry,
  options: InstallOptions,
): Promise<InstalledPluginRecord> {
  const { platform, onStatus, onProgress, version } = options;
  const now = options.now ?? (() => new Date());
  onStatus?.(installStatus.requesting);

  const betaOnly = entry.product.betaOnly === true;
  const packageSlug = stripBetaSuffix(entry.product.slug);
  const recordSlug = entry.product.slug;

  const request: DownloadRequest = { productId: entry.product.productId, platform, betaOnly };
  if (version !== undefined) request.version = version;
  const grant = await service.requestDownload(request);

  onStatus?.(installStatus.downloading);
  const filename = packageFileName(packageSlug, grant, platform);
  const channel = new Channel<ProgressMessage>((message) => {
    const percent = message?.percent;
    onProgress?.(typeof percent === "number" ? percent : null);
  });
  let result: InstallResult;
  try {
    result = await downloadAndInstallPlugin({
      url: grant.url,
      expectedSha256: grant.sha256,
      filename,
      pluginSlug: packageSlug,
      onProgress: channel,
    });
  } finally {
    channel.close();
  }

  const record: InstalledPluginRecord = {
    plugin_slug: recordSlug,
    version: grant.version ?? "unknown",
    installed_at: now().toISOString(),
    install_paths: Array.isArray(result?.installed_paths) ? result.installed_paths : [],
    package_path: typeof result?.downloaded_path === "string" ? result.downloaded_path : "",
    beta_only: betaOnly,
  };
  await upsertInstalledPlugin(record);
  return record;
}
