import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { entry } from "../../flows/test-fixtures";
import type { FakeFetch } from "../../test/fake-fetch";
import { click, mount, settle, until, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { FailedInstallsNotice } from "./FailedInstallsNotice";
import { InstallAllButton } from "./InstallAllButton";
import { SetupNotice } from "./SetupNotice";
import { installNoticeFakes } from "./test-notices";
import { announcement } from "../shared/announcer";

let fetch: FakeFetch;
let page: Mounted | null = null;

beforeEach(() => {
  fetch = installNoticeFakes();
});
afterEach(() => {
  page?.unmount();
  page = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

test("set-up notice runs Install All; failures get their own notice with Try again", async () => {
  const frame = createTestFrame({ entries: [entry("prism", "1.0.0"), entry("silk-eq", "1.0.0")] });
  page = mount(
    <InFrame frame={frame}>
      <SetupNotice />
      <FailedInstallsNotice />
      <InstallAllButton />
    </InFrame>,
  );
  expect(page.text()).toContain("Set up this computer");
  expect(page.text()).toContain("Install all 2 of your plugins in one go.");
  const button = page.byText("Install All (2)", "button");
  expect(button.getAttribute("title")).toBe("Install 2 plugins/updates");

  const heard: string[] = [];
  announcement.subscribe(({ text }) => heard.push(text));
  await click(page.byText("Install everything", "button"));
  await until(() => page!.text().includes("1 plugin didn't install"), "failure notice");
  // Heard at the start and the end, not at each plug-in.
  expect(heard).toEqual(["Installing 0 of 2…", "1 plugin didn't install"]);
  expect(page.text()).toContain("Silk Eq: Server returned 500");
  expect(page.text()).not.toContain("Set up this computer");
  expect(page.byText("Install All (1)", "button").getAttribute("title")).toBe("Install 1 plugin/update");
  expect(frame.state.get().installAllProgress).toBe("");

  await click(page.byText("Try again", "button"));
  await until(() => fetch.requestsTo("POST", "/api/downloads/request").length === 3, "retry");
  expect(fetch.requestsTo("POST", "/api/downloads/request")[2].body).toMatchObject({ productId: "p-silk-eq" });
  await settle();
  await click(page.root.querySelector('.notice-red button[aria-label="Dismiss"]')!);
  expect(page.text()).not.toContain("didn't install");
});

test("set-up notice: not for one candidate, and dismissed for good", async () => {
  const one = createTestFrame({ entries: [entry("prism", "1.0.0")] });
  page = mount(
    <InFrame frame={one}>
      <SetupNotice />
    </InFrame>,
  );
  expect(page.text()).toBe("");
  page.unmount();

  const two = createTestFrame({ entries: [entry("prism", "1.0.0"), entry("air-lift", "1.0.0")] });
  page = mount(
    <InFrame frame={two}>
      <SetupNotice />
    </InFrame>,
  );
  await click(page.root.querySelector('button[aria-label="Dismiss"]')!);
  expect(page.text()).toBe("");
  expect(JSON.parse(localStorage.getItem("ka.preferences")!).setupDismissed).toBe(true);
});
