// What the signed-in frame gives every view, notice and flow plugged into it.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { ServiceClient } from "../../api/client";
import type { AuthSession } from "../../api/types";
import type { Store } from "../../core/store";
import type { Library } from "../../library/library";
import type { PreferencesStore } from "../../library/preferences";
import type { FilterChip } from "../plugins/filter";

export type ViewId = "my-plugins" | "browse" | "support" | "settings";

export interface FrameState {
  view: ViewId;
  search: string;
  chip: FilterChip;
  /** The red error line; keeps its last message while signed in. */
  error: string;
  /** Counts every error shown, so the line comes into view again for a repeated message. */
  errorCount: number;
  /** The "Installed. If your DAW is open…" notice. */
  installedNotice: boolean;
  /** Install All's progress text; shown as the My Plugins subtitle while non-empty. */
  installAllProgress: string;
}

export interface Frame {
  /** The current session; follows every token refresh. */
  session(): AuthSession;
  /** The signed-in service client: tokens, authedFetch, requests. */
  api: ServiceClient;
  library: Library;
  preferences: PreferencesStore;
  state: Store<FrameState>;
  setView(view: ViewId): void;
  setSearch(text: string): void;
  setChip(chip: FilterChip): void;
  showError(text: string): void;
  dismissInstalledNotice(): void;
  setInstallAllProgress(text: string): void;
  openExternal(url: string): Promise<void>;
  /** Sign-out: clears the stored session and closes the frame. */
  signOut(): void;
}

export const FrameContext = createContext<Frame | null>(null);

export function useFrame(): Frame {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error("useFrame outside the signed-in frame");
  return frame;
}
