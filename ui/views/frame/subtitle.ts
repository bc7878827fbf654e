import { plural } from "../../core/text";
import type { ViewId } from "./frame-context";

/** The header's second line, on the two plug-in lists only. */
export function headerSubtitle(view: ViewId, myPluginsCount: number, libraryCount: number, installAllProgress: string): string {
  if (view === "my-plugins") return installAllProgress !== "" ? installAllProgress : `${plural(myPluginsCount, "plugin")} in your library`;
  if (view === "browse") return `${libraryCount} plugins available`;
  return "";
}

export const headerTitles: Record<ViewId, string> = {
  "my-plugins": "My Plugins",
  browse: "Browse All Plugins",
  support: "Support",
  settings: "Settings",
};
