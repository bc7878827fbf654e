import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeCore } from "../../core/fake-core";
import { installFakeFetch, type FakeFetch } from "../../test/fake-fetch";
import { click, mount, settle, type, until, type Mounted } from "../../test/render";
import { createTestFrame, InFrame } from "../frame/test-frame";
import { SupportView } from "./SupportView";

let fetch: FakeFetch;
let page: Mounted | null = null;

beforeEach(() => {
  localStorage.clear();
  for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
  installFakeCore({
    frontend_log: null,
    set_custom_install_paths: null,
    get_default_install_paths: { vst3: ["/Users/ana/Library/Audio/Plug-Ins/VST3"], au: ["/Users/ana/Library/Audio/Plug-Ins/Components"] },
    "autostart.enable": null,
    "autostart.disable": null,
  });
  fetch = installFakeFetch().route("GET", "/api/support", { json: { tickets: [] } });
});
afterEach(() => {
  page?.unmount();
  page = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("Support", () => {
  function mountSupport(managerVersion: string | null = "0.4.3") {
    const frame = createTestFrame({ library: { managerVersion, platform: "macos-arm64" } });
    page = mount(
      <InFrame frame={frame}>
        <SupportView />
      </InFrame>,
    );
    return page;
  }
  const submit = async () => {
    page!.root.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
  };

  test("a subject of spaces is refused without a request", async () => {
    mountSupport();
    await type(page!.root.querySelector("#ka-subject")!, "   ");
    await type(page!.root.querySelector("#ka-message")!, "It crashed");
    await submit();
    expect(page!.text()).toContain("Please add a subject and a message.");
    expect(fetch.requestsTo("POST", "/api/support")).toHaveLength(0);
  });

  test("a message goes out trimmed with the attached fields, then Send another returns to an empty form", async () => {
    fetch.route("POST", "/api/support", { status: 201, json: {} });
    mountSupport(null);
    expect(page!.text()).toContain("Unknown");
    const subject = page!.root.querySelector<HTMLInputElement>("#ka-subject")!;
    expect(subject.maxLength).toBe(150);
    expect(page!.root.querySelector<HTMLTextAreaElement>("#ka-message")!.maxLength).toBe(5000);
    const hidden = page!.root.querySelector<HTMLInputElement>('input[name="company"]')!;
    expect([hidden.tabIndex, hidden.getAttribute("aria-hidden"), hidden.getAttribute("autocomplete")]).toEqual([-1, "true", "off"]);

    const topic = page!.root.querySelector<HTMLSelectElement>("#ka-topic")!;
    topic.value = "question";
    topic.dispatchEvent(new Event("change", { bubbles: true }));
    await type(subject, "  Crash on load ");
    await type(page!.root.querySelector("#ka-message")!, " It crashed\n");
    await submit();
    await until(() => page!.text().includes("Thanks — your message was sent."), "sent");
    expect(fetch.requestsTo("POST", "/api/support")[0].body).toEqual({
      category: "question",
      subject: "Crash on load",
      message: "It crashed",
      email: "ada@example.com",
      platform: "macos-arm64",
    });
    expect(page!.text()).toContain("We've received your message and will get back to you at ada@example.com.");
    await click(page!.byText("Send another message", "button"));
    await settle();
    expect(page!.root.querySelector<HTMLSelectElement>("#ka-topic")!.value).toBe("bug");
    expect(page!.root.querySelector<HTMLInputElement>("#ka-subject")!.value).toBe("");
    // Loaded on open, after the send and after "Send another message".
    expect(fetch.requestsTo("GET", "/api/support").length).toBe(3);
  });

  test("tickets open one at a time and a reply is sent and reloaded", async () => {
    const tickets = [
      { id: 1, subject: "First", status: "waiting", message: "Hello", replies: [{ id: 9, fromYou: false, createdAt: "2026-02-01T00:00:00Z", body: "Hi there" }] },
      { id: 2, subject: "Second", status: "closed", message: "Bye", replies: [] },
    ];
    fetch.route("GET", "/api/support", { json: { tickets } }).route("POST", "/api/support/1/reply", { json: {} });
    mountSupport();
    await until(() => page!.queryText("First") !== null, "tickets");
    expect(page!.queryText("Replied")).not.toBeNull();
    expect(page!.queryText("Closed")).not.toBeNull();
    await click(page!.byText("First").closest("button")!);
    expect(page!.text()).toContain("Hi there");
    expect(page!.text()).toContain("Kestrune Audio · ");
    await click(page!.byText("Second").closest("button")!);
    expect(page!.text()).not.toContain("Hi there");
    await click(page!.byText("First").closest("button")!);
    const send = page!.byText("Send", "button") as HTMLButtonElement;
    expect(send.disabled).toBe(true);
    await type(page!.root.querySelector('textarea[aria-label="Reply"]')!, "  Thanks! ");
    await click(page!.byText("Send", "button"));
    await settle();
    expect(fetch.requestsTo("POST", "/api/support/1/reply")[0].body).toEqual({ body: "Thanks!" });
    expect(page!.root.querySelector<HTMLTextAreaElement>('textarea[aria-label="Reply"]')!.value).toBe("");
  });
});
