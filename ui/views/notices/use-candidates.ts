import { useMemo } from "preact/hooks";
import { installAllCandidates } from "../../library/derived";
import { useFrame } from "../frame/frame-context";
import { useStore } from "../shared/use-store";

export function useCandidates() {
  const frame = useFrame();
  const library = useStore(frame.library.state);
  const preferences = useStore(frame.preferences.state);
  return useMemo(
    () => installAllCandidates(library.entries, library.platform, preferences),
    [library.entries, library.platform, preferences],
  );
}
