// Creates the flows once per signed-in frame and hands them to the views and notices.
import { createContext, type ComponentChildren } from "preact";
import { useContext, useEffect, useMemo } from "preact/hooks";
import { createFrameFlows, type FrameFlows } from "../../flows/frame-flows";
import { useFrame } from "../frame/frame-context";
import { failedHeading } from "../../flows/install-all";
import { installedNoticeText } from "../frame/InstalledNotice";
import { announce } from "./announcer";
import { useStore } from "./use-store";

export const FlowsContext = createContext<FrameFlows | null>(null);

export function useFlows(): FrameFlows {
  const flows = useContext(FlowsContext);
  if (!flows) throw new Error("useFlows outside the signed-in frame");
  return flows;
}

export function FlowsProvider({ children }: { children: ComponentChildren }) {
  const frame = useFrame();
  const flows = useMemo(
    () =>
      createFrameFlows({
        api: frame.api,
        library: frame.library,
        preferences: frame.preferences,
        showError: frame.showError,
        setInstallAllProgress: frame.setInstallAllProgress,
      }),
    [frame],
  );
  useEffect(() => () => flows.dispose(), [flows]);
  useEffect(() => announceInstallAll(flows), [flows]);

  // The manager check every 10 minutes, set afresh whenever the platform tag changes.
  const { platform } = useStore(frame.library.state);
  useEffect(() => flows.startPeriodicCheck(platform), [flows, platform]);

  return <FlowsContext.Provider value={flows}>{children}</FlowsContext.Provider>;
}

/** Install All is heard when it starts and when it ends, not at every plug-in in between. */
function announceInstallAll(flows: FrameFlows): () => void {
  let running = flows.installAll.state.get().running;
  let started = false;
  return flows.installAll.state.subscribe((state) => {
    if (state.running && !started && state.progress !== "") {
      started = true;
      announce(state.progress);
    }
    if (running && !state.running) {
      started = false;
      announce(state.failures.length > 0 ? failedHeading(state.failures.length) : installedNoticeText);
    }
    running = state.running;
  });
}
