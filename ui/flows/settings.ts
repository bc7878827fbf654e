// Saving the install folders from the Settings view.
import { setCustomInstallPaths, type InstallPaths } from "../core/commands";
import { loadInstallPaths } from "../library/library";
import { errorText } from "../core/text";

export const savedFlagMs = 2_500;

export const compatibleDaws: { name: string; formats: string; macOnly?: boolean }[] = [
  { name: "Ableton Live", formats: "VST3, AU" },
  { name: "Logic Pro", formats: "AU", macOnly: true },
  { name: "Cubase / Nuendo", formats: "VST3" },
  { name: "Studio One", formats: "VST3, AU" },
  { name: "Reaper", formats: "VST3, AU" },
  { name: "FL Studio", formats: "VST3" },
  { name: "Bitwig Studio", formats: "VST3" },
  { name: "Pro Tools", formats: "AAX (coming soon)" },
];

export const isMac = (platform: string) => platform.startsWith("macos");

/** The default VST3 folder of the core's platform: Linux hosts scan ~/.vst3. */
export const defaultVst3Hint = (platform: string) => (isMac(platform) ? "~/Library/Audio/Plug-Ins/VST3" : "~/.vst3");
export const defaultAuHint = "~/Library/Audio/Plug-Ins/Components";

export interface SavePathsDeps {
  setInstallPaths(paths: InstallPaths): void;
  showError(text: string): void;
  setSaved(saved: boolean): void;
  schedule?: (run: () => void, ms: number) => void;
}

/** An empty field sends null: the default folder. Gives whether the save went through. */
export async function savePaths(fields: { vst3: string; au: string }, deps: SavePathsDeps): Promise<boolean> {
  try {
    await setCustomInstallPaths(fields.vst3 === "" ? null : fields.vst3, fields.au === "" ? null : fields.au);
  } catch (error) {
    deps.showError(`Failed to save paths: ${errorText(error)}`);
    return false;
  }
  deps.setInstallPaths(await loadInstallPaths());
  deps.setSaved(true);
  (deps.schedule ?? ((run, ms) => void setTimeout(run, ms)))(() => deps.setSaved(false), savedFlagMs);
  return true;
}
