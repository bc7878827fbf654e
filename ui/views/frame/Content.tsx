import { useEffect, useRef } from "preact/hooks";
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
  const { view, error, errorCount } = useStore(frame.state);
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
      {error !== "" && <ErrorLine key={errorCount} text={error} />}
      {loading ? <LoadingRows /> : View ? <View /> : <BasicList view={view} />}
    </main>
  );
}

/**
 * The line stands at the top of the content, but an error can come from far below it (Save
 * Paths): each new one is brought into view, and mounting afresh announces a repeated message.
 */
function ErrorLine({ text }: { text: string }) {
  const line = useRef<HTMLParagraphElement>(null);
  useEffect(() => line.current?.scrollIntoView?.({ block: "nearest" }), []);
  return (
    <p ref={line} class="error-line" role="alert">
      {text}
    </p>
  );
}
