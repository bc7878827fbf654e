import { shell } from "../../core/commands";

/** Opens a link in the user's default application, or else in a new webview window. */
export async function openExternal(url: string): Promise<void> {
  try {
    await shell.open(url);
  } catch {
    try {
      window.open(url, "_blank", "noopener");
    } catch {
      // Nothing more to try.
    }
  }
}
