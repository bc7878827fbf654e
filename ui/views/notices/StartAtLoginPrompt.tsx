import { showStartAtLoginPrompt, startAtLoginText } from "../../flows/start-at-login";
import { myPluginsSet } from "../../library/derived";
import { useFrame } from "../frame/frame-context";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";

export function StartAtLoginPrompt() {
  const frame = useFrame();
  const flows = useFlows();
  const { view } = useStore(frame.state);
  const library = useStore(frame.library.state);
  const preferences = useStore(frame.preferences.state);
  const enabled = useStore(flows.startAtLogin.enabled);
  const shown = showStartAtLoginPrompt({
    startAtLoginAsked: preferences.startAtLoginAsked === true,
    enabled,
    loading: library.loading,
    onMyPlugins: view === "my-plugins",
    myPlugins: myPluginsSet(library.entries),
  });
  if (!shown) return null;
  const answer = () => frame.preferences.update({ startAtLoginAsked: true });
  return (
    <div class="notice notice-neutral notice-row" role="region" aria-label="Start at login">
      <span class="notice-text">{startAtLoginText.prompt}</span>
      <button
        type="button"
        class="btn btn-outline"
        onClick={() => {
          void flows.startAtLogin.set(true);
          answer();
        }}
      >
        {startAtLoginText.turnOn}
      </button>
      <button type="button" class="btn btn-ghost" onClick={answer}>
        {startAtLoginText.noThanks}
      </button>
    </div>
  );
}
