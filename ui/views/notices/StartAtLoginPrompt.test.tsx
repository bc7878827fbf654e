import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { FrameFlows } from "../../flows/frame-flows";
import { entry } from "../../flows/test-fixtures";
import { click, mount, settle, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { useFlows } from "../shared/flows-context";
import { StartAtLoginPrompt } from "./StartAtLoginPrompt";
import { installNoticeFakes } from "./test-notices";

let page: Mounted | null = null;
let flows: FrameFlows;

function Grab() {
  flows = useFlows();
  return null;
}

beforeEach(() => void installNoticeFakes());
afterEach(() => {
  page?.unmount();
  page = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test("start-at-login prompt shows once something is installed and goes after an answer", async () => {
  const frame = createTestFrame({ entries: [entry("prism", "1.0.0", "1.0.0")] });
  page = mount(
    <InFrame frame={frame}>
      <Grab />
      <StartAtLoginPrompt />
    </InFrame>,
  );
  await click(page.byText("Turn on", "button"));
  await settle();
  expect(flows.startAtLogin.enabled.get()).toBe(true);
  expect(frame.preferences.state.get().startAtLoginAsked).toBe(true);
  expect(page.text()).toBe("");
});
