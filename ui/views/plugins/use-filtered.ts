import type { LibraryEntry } from "../../library/types";
import { useFrame } from "../frame/frame-context";
import { useStore } from "../shared/use-store";
import { filterEntries } from "./filter";

export function useFiltered(set: LibraryEntry[]) {
  const frame = useFrame();
  const { search, chip } = useStore(frame.state);
  const { platform } = useStore(frame.library.state);
  return { shown: filterEntries(set, search, chip, platform), platform };
}
