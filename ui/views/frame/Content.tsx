import { BasicList } from "../plugins/BasicList";
import { useStore } from "../shared/use-store";
import { useFrame } from "./frame-context";
import { InstalledNotice } from "./InstalledNotice";
import { LoadingRows } from "./LoadingRows";
import { OfflineNotice } from "./OfflineNotice";
import { SlotNotices } from "./SlotNotices";
import { slots } from "./slots";
import { headerTitles } from "./subtitle";

export function Content() {
  const frame = useFrame();
  const { view, error } = useStore(frame.state);
  const { loading } = useStore(frame.library.state);
  const View = slots.views[view];
  return (
    <main class="ka-content" aria-label={headerTitles[view]}>
      <SlotNotices slot="daw-dialog" />
      <OfflineNotice />
      <SlotNotices slot="setup" />
      <SlotNotices slot="start-at-login" />
      <SlotNotices slot="failed-installs" />
      <InstalledNotice />
      <SlotNotices slot="manager-update" />
      {error !== "" && (
        <p class="error-line" role="alert">
          {error}
        </p>
      )}
      {loading ? <LoadingRows /> : View ? <View /> : <BasicList view={view} />}
    </main>
  );
}
