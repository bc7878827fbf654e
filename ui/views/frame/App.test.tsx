import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../core/fake-core";
import { installFakeFetch, type FakeFetch } from "../../test/fake-fetch";
import { click, mount, settle, type, until, type Mounted } from "../../test/render";
import { App } from "./App";

const user = { id: "u1", email: "ada@example.com" };
const catalogue = {
  plugins: [
    { productId: "p1", slug: "tape-echo", name: "Tape Echo", description: "Delay", platforms: { macos_arm64: { version: "1.1.0" } } },
    { productId: "p2", slug: "drive", name: "Drive", platforms: { macos_arm64: { version: "2.0.0" } } },
  ],
};
const manifest = [{ plugin_slug: "tape-echo", version: "1.0.0", installed_at: "", install_paths: [], package_path: "" }];

describe("the page", () => {
  let core: FakeCore;
  let fetch: FakeFetch;
  let page: Mounted | null = null;

  beforeEach(() => {
    localStorage.clear();
    for (const level of ["info", "warn", "error", "debug"] as const) vi.spyOn(console, level).mockImplementation(() => undefined);
    core = installFakeCore({
      load_session: null,
      save_session: null,
      clear_session: null,
      frontend_log: null,
      get_current_platform: "macos-arm64",
      get_installed_manifest: manifest,
      get_default_install_paths: { vst3: ["/v"], au: ["/a"] },
      get_manager_version: "0.4.3",
      get_app_install_info: {},
      "shell.open": null,
    });
    fetch = installFakeFetch()
      .route("POST", "/api/auth/login", (r) =>
        (r.body as { password: string }).password === "right"
          ? { json: { accessToken: "a", refreshToken: "r", user } }
          : { status: 401, json: { error: "Wrong email or password" } },
      )
      .route("GET", "/api/plugins/versions", { json: catalogue });
  });
  afterEach(() => {
    page?.unmount();
    page = null;
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  async function signIn(password = "right") {
    await until(() => page!.root.querySelector("form") !== null, "sign-in form");
    await type(page!.root.querySelector("#ka-email")!, "ada@example.com");
    await type(page!.root.querySelector("#ka-password")!, password);
    await settle(1);
    page!.root.querySelector("form")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
    await settle();
  }

  it("signs in, shows the library, signs out and starts afresh on the next sign-in", async () => {
    page = mount(<App />);
    await signIn("wrong");
    expect(page.byText("Wrong email or password")).toBeTruthy();
    expect((page.root.querySelector("#ka-email") as HTMLInputElement).value).toBe("ada@example.com");

    await signIn();
    await until(() => page!.text().includes("2 plugins in your library"), "library");
    expect(core.callsOf("save_session")[0].args).toEqual({ refreshToken: "r" });
    expect(fetch.requestsTo("GET", "/api/plugins/versions")[0].headers.get("Authorization")).toBe("Bearer a");
    const nav = page.byText("My Plugins", ".ka-nav-label").closest("button")!;
    expect(nav.getAttribute("aria-current")).toBe("page");
    expect(nav.querySelector(".ka-nav-count")?.textContent).toBe("1");
    expect(page.text()).toContain("ada@example.com");

    await click(page.byText("Browse All", ".ka-nav-label"));
    expect(page.byText("Browse All Plugins")).toBeTruthy();
    expect(page.text()).toContain("2 plugins available");
    await type(page.root.querySelector('input[type="search"]')!, "delay");
    expect(page.queryText("Drive", ".ka-basic-name")).toBeNull();
    expect(page.byText("Tape Echo", ".ka-basic-name")).toBeTruthy();

    await click(page.byText("Sign out", "button"));
    expect(core.callsOf("clear_session")).toHaveLength(1);
    expect(localStorage.getItem("ka.lastUser")).toBeNull();
    expect(page.byText("Sign in", "h1")).toBeTruthy();

    await signIn();
    await until(() => page!.text().includes("in your library"), "frame again");
    expect(page.byText("My Plugins", ".ka-nav-label").closest("button")!.getAttribute("aria-current")).toBe("page");
    expect((page.root.querySelector('input[type="search"]') as HTMLInputElement).value).toBe("");
    expect(page.byText("All", "button").getAttribute("aria-pressed")).toBe("true");
  });

  it("restores offline from the stored user and shows the offline notice; Try again recovers", async () => {
    core.answer("load_session", "stored-r");
    localStorage.setItem("ka.lastUser", JSON.stringify(user));
    localStorage.setItem("ka.library.u1", JSON.stringify({ products: catalogue.plugins, at: "2025-05-01T08:00:00.000Z" }));
    fetch.route("POST", "/api/auth/refresh", "network-error").route("GET", "/api/plugins/versions", "network-error");
    page = mount(<App />);
    await until(() => page!.text().includes("You're offline"), "offline notice");
    expect(page.text()).toContain(`this is your library from ${new Date("2025-05-01T08:00:00.000Z").toLocaleDateString()}. Installing needs a connection.`);
    expect(page.text()).toContain("2 plugins in your library");

    fetch
      .route("GET", "/api/plugins/versions", (r) => (r.headers.get("Authorization") === "Bearer fresh" ? { json: catalogue } : { status: 401 }))
      .route("POST", "/api/auth/refresh", { json: { accessToken: "fresh" } });
    await click(page.byText("Try again", "button"));
    await until(() => !page!.text().includes("You're offline"), "online again");
    // The refresh kept the stored refresh token and saved it again.
    expect(core.callsOf("save_session").at(-1)!.args).toEqual({ refreshToken: "stored-r" });
  });

  it("a catalogue that still says 401 after the refresh signs out", async () => {
    core.answer("load_session", "stored-r");
    fetch
      .route("POST", "/api/auth/refresh", { json: { accessToken: "a", refreshToken: "r", user } }, { status: 401, json: {} })
      .route("GET", "/api/plugins/versions", { status: 401, json: {} });
    page = mount(<App />);
    await until(() => page!.queryText("Sign in", "h1") !== null, "sign-in after 401");
    expect(core.callsOf("clear_session")).toHaveLength(1);
  });

  it("refreshes the token every 50 minutes and reloads the library every 6 hours until sign-out", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      fetch.route("POST", "/api/auth/refresh", { json: { accessToken: "a2" } });
      page = mount(<App />);
      await signIn();
      await until(() => page!.text().includes("2 plugins in your library"), "library");
      const refreshes = () => fetch.requestsTo("POST", "/api/auth/refresh").length;
      const loads = () => fetch.requestsTo("GET", "/api/plugins/versions").length;
      expect([refreshes(), loads()]).toEqual([0, 1]);
      for (let i = 0; i < 7; i++) {
        vi.advanceTimersByTime(3_000_000);
        await settle();
      }
      expect([refreshes(), loads()]).toEqual([7, 1]);
      vi.advanceTimersByTime(600_000);
      await settle();
      expect([refreshes(), loads()]).toEqual([7, 2]);
      expect(fetch.requestsTo("GET", "/api/plugins/versions")[1].headers.get("Authorization")).toBe("Bearer a2");
      await click(page.byText("Sign out", "button"));
      vi.advanceTimersByTime(21_600_000);
      await settle();
      expect([refreshes(), loads()]).toEqual([7, 2]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a token refresh that settles after sign-out does not sign back in", async () => {
    let release: (reply: { json: unknown }) => void = () => undefined;
    fetch.route("POST", "/api/auth/refresh", () => new Promise((resolve) => (release = resolve)));
    fetch.route("GET", "/api/plugins/versions", { json: catalogue }, { status: 401 });
    page = mount(<App />);
    await signIn();
    await until(() => page!.text().includes("2 plugins in your library"), "library");
    await click(page.byText("Refresh", "button"));
    await until(() => fetch.requestsTo("POST", "/api/auth/refresh").length === 1, "refresh request");
    await click(page.byText("Sign out", "button"));
    release({ json: { accessToken: "late", refreshToken: "late-r", user } });
    await settle();
    expect(page.byText("Sign in", "h1")).toBeTruthy();
    expect(core.callsOf("save_session").map((c) => c.args.refreshToken)).toEqual(["r"]);
  });

  it("Forgot password? opens the website's reset page", async () => {
    page = mount(<App />);
    await until(() => page!.queryText("Forgot password?") !== null, "form");
    await click(page.byText("Forgot password?", "button"));
    await settle(1);
    expect(core.callsOf("shell.open")[0].args).toEqual({ url: "http://127.0.0.1:47820/account?forgot=1" });
  });
});
