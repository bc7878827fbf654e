import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Unauthorised, type CatalogueProduct } from "../api/types";
import { createServiceClient } from "../api/client";
import { installFakeCore, type FakeCore } from "../core/fake-core";
import { installFakeFetch } from "../test/fake-fetch";
import { buildLibrary } from "./build";
import { cacheKey } from "./cache";
import { browseSet, installAllCandidates, updateCount } from "./derived";
import { createLibrary, type LibraryDeps } from "./library";
import type { InstalledPluginRecord } from "../core/commands";
import { compareVersions, hasUpdate } from "./versions";

const product = (slug: string, version?: string, extra: Partial<CatalogueProduct> = {}): CatalogueProduct => ({
  productId: `p-${slug}`,
  slug,
  name: slug,
  platforms: version === undefined ? {} : { macos_arm64: { version } },
  ...extra,
});
const record = (slug: string, version = "1.0.0", extra: Partial<InstalledPluginRecord> = {}): InstalledPluginRecord => ({
  plugin_slug: slug,
  version,
  installed_at: "2025-01-01T00:00:00.000Z",
  install_paths: [],
  package_path: "",
  ...extra,
});

describe("compareVersions", () => {
  it.each([
    ["1.10.0", "1.9.9", 1],
    ["1.2", "1.2.0", 0],
    ["1.2.3.9", "1.2.3", 0],
    ["2.0.0-beta", "2.0.0", 0],
    ["2.0.0", "2.0.1", -1],
    ["", "0.0.0", 0],
    ["1.x.5", "1.0.4", 1],
    ["10.0.0", "9.99.99", 1],
    ["1..1", "1.0.1", 0],
  ])("%s vs %s gives %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(expected === 0 ? 0 : -expected);
  });
});

describe("building the library", () => {
  it("makes orphans with their names and ids, and the later of two records wins", () => {
    const entries = buildLibrary(
      [product("tape-echo", "1.0.0"), product("drive", "2.0.0")],
      [
        record("tape-echo-beta", "0.9.0"),
        record("drive", "1.0.0"),
        record("granular", "3.0.0", { beta_only: true }),
        record("drive", "1.5.0"),
        record("old-verb"),
      ],
    );
    expect(entries.map((e) => [e.product.slug, e.product.name, e.installed?.version, e.orphan ?? false])).toEqual([
      ["tape-echo", "tape-echo", undefined, false],
      ["drive", "drive", "1.5.0", false],
      ["tape-echo-beta", "Tape Echo (Beta)", "0.9.0", true],
      ["granular", "Granular (Beta)", "3.0.0", true],
      ["old-verb", "Old Verb", "1.0.0", true],
    ]);
    expect(entries[2].product).toMatchObject({ productId: "installed:tape-echo-beta", betaOnly: true, platforms: {} });
    expect(entries[4].product.betaOnly).toBe(false);
    expect(browseSet(entries).map((e) => e.product.slug)).toEqual(["tape-echo", "drive"]);
  });

  it("derives updates and install-all candidates, holds counted only for updates", () => {
    const entries = buildLibrary(
      [product("new", "1.0.0"), product("behind", "2.0.0"), product("held", "2.0.0"), product("none"), product("blank", "1.0.0"), product("current", "1.0.0")],
      [record("behind", "1.0.0"), record("held", "1.0.0"), record("none"), record("blank", ""), record("current", "1.0.0"), record("gone")],
    );
    const held = { held: "1.0.0", new: "0.1.0" };
    expect(entries.filter((e) => hasUpdate(e, "macos-arm64")).map((e) => e.product.slug)).toEqual(["behind", "held"]);
    expect(updateCount(entries, "macos-arm64")).toBe(2);
    // blank: installed with an empty version and a release that compares newer.
    expect(installAllCandidates(entries, "macos-arm64", { held }).map((e) => e.product.slug)).toEqual(["new", "behind", "blank"]);
    expect(updateCount(entries, "linux-x64")).toBe(0);
  });
});

describe("init", () => {
  let core: FakeCore;
  const catalogue = [product("tape-echo", "1.1.0"), product("drive", "2.0.0")];

  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    core = installFakeCore({
      get_current_platform: "macos-arm64",
      get_installed_manifest: [record("tape-echo", "1.0.0"), record("orphaned")],
      get_default_install_paths: { vst3: ["/v1", "/v2"], au: [] },
      get_manager_version: "0.4.3",
      get_app_install_info: { inApplications: true },
      frontend_log: null,
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const make = (loadCatalogue: LibraryDeps["loadCatalogue"]) => {
    const deps = {
      loadCatalogue,
      userId: "u1",
      onUnauthorised: vi.fn(),
      showError: vi.fn(),
      onInstalled: vi.fn(),
      now: () => new Date("2025-06-01T12:00:00.000Z"),
    };
    return { deps, library: createLibrary(deps) };
  };
  const logged = () => core.callsOf("frontend_log").map((c) => `${c.args.level}: ${c.args.message}`);

  it("online: builds the library, writes the cache, fills paths and tells listeners", async () => {
    const { library } = make(async () => catalogue);
    const loaded = vi.fn();
    library.onLoaded(loaded);
    expect(library.state.get().loading).toBe(true);
    await library.init(false);
    const state = library.state.get();
    expect(state.entries.map((e) => e.product.slug)).toEqual(["tape-echo", "drive", "orphaned"]);
    expect(state).toMatchObject({ offlineAt: null, loading: false, refreshing: false, platform: "macos-arm64" });
    expect(library.pathFields.get()).toEqual({ vst3: "/v1", au: "" });
    expect(JSON.parse(localStorage.getItem(cacheKey("u1"))!)).toEqual({ products: catalogue, at: "2025-06-01T12:00:00.000Z" });
    await vi.waitFor(() => expect(library.state.get().managerVersion).toBe("0.4.3"));
    expect(loaded).toHaveBeenCalledWith(expect.objectContaining({ online: true, isRefresh: false, platform: "macos-arm64" }));
    expect(logged()[0]).toBe("info: init: start isRefresh=false");
  });

  it("offline with a cache: products and date from the cache", async () => {
    localStorage.setItem(cacheKey("u1"), JSON.stringify({ products: catalogue, at: "2025-05-01T08:00:00.000Z" }));
    const { library, deps } = make(async () => {
      throw new TypeError("Load failed");
    });
    await library.init(true);
    expect(library.state.get().entries).toHaveLength(3);
    expect(library.state.get().offlineAt).toBe("2025-05-01T08:00:00.000Z");
    expect(deps.showError).not.toHaveBeenCalled();
    expect(logged()).toContain("warn: init: offline, using cached library");
  });

  it("a success reply that is not JSON goes offline from the cache and keeps it", async () => {
    const cached = JSON.stringify({ products: catalogue, at: "2025-05-01T08:00:00.000Z" });
    localStorage.setItem(cacheKey("u1"), cached);
    installFakeFetch().route("GET", "/api/plugins/versions", { text: "<html><title>Hotel Wi-Fi</title></html>" });
    const api = createServiceClient({
      session: { accessToken: "a", refreshToken: "r", user: { id: "u1", email: "ada@example.com" } },
      onAuthChange: vi.fn(),
      baseUrl: "http://127.0.0.1:47820",
    });
    const { library, deps } = make(() => api.loadCatalogue());
    await library.init(false);
    vi.unstubAllGlobals();
    expect(library.state.get().offlineAt).toBe("2025-05-01T08:00:00.000Z");
    expect(library.state.get().entries.map((e) => e.product.slug)).toEqual(["tape-echo", "drive", "orphaned"]);
    expect(localStorage.getItem(cacheKey("u1"))).toBe(cached);
    expect(deps.showError).not.toHaveBeenCalled();
  });

  it.each([["no cache", null], ["an unreadable cache", "{oops"]])("offline with %s: only orphans, dated now", async (_n, stored) => {
    if (stored) localStorage.setItem(cacheKey("u1"), stored);
    const { library } = make(async () => {
      throw new Error("Failed to load plugins (500)");
    });
    await library.init(false);
    expect(library.state.get().entries.map((e) => [e.product.slug, e.orphan])).toEqual([
      ["tape-echo", true],
      ["orphaned", true],
    ]);
    expect(library.state.get().offlineAt).toBe("2025-06-01T12:00:00.000Z");
    expect(logged()).toContain("warn: init: offline, using empty library");
  });

  it("Unauthorised signs out and builds nothing", async () => {
    const { library, deps } = make(async () => {
      throw new Unauthorised();
    });
    const loaded = vi.fn();
    library.onLoaded(loaded);
    await library.init(false);
    expect(deps.onUnauthorised).toHaveBeenCalledOnce();
    expect(library.state.get()).toMatchObject({ entries: [], loading: false });
    expect(loaded).not.toHaveBeenCalled();
    expect(localStorage.getItem(cacheKey("u1"))).toBeNull();
  });

  it("failing core commands fall back; a broken catalogue shows the error line and keeps the library", async () => {
    core.fail("get_current_platform", "x").fail("get_installed_manifest", "manifest unreadable").fail("get_default_install_paths", "HOME is not set");
    let reply: unknown[] = catalogue;
    const { library, deps } = make(async () => reply as CatalogueProduct[]);
    await library.init(false);
    expect(library.state.get()).toMatchObject({ platform: "macos-arm64", installPaths: { vst3: [], au: [] } });
    expect(library.state.get().entries).toHaveLength(2);
    reply = [null];
    await library.init(true);
    expect(deps.showError).toHaveBeenCalledWith("Could not load plugins. Are you connected?");
    expect(library.state.get().entries).toHaveLength(2);
    expect(library.state.get().refreshing).toBe(false);
    expect(logged().some((l) => l.startsWith("error: init: failed: "))).toBe(true);
  });

  it("setInstalled raises the notice; clearInstalled keeps the entry", async () => {
    const { library, deps } = make(async () => catalogue);
    await library.init(false);
    library.setInstalled("drive", record("drive", "2.0.0"));
    expect(deps.onInstalled).toHaveBeenCalledOnce();
    expect(library.state.get().entries[1].installed?.version).toBe("2.0.0");
    library.clearInstalled("orphaned");
    expect(library.state.get().entries[2].installed).toBeUndefined();
    expect(library.state.get().entries[2].orphan).toBe(true);
    expect(library.state.get().entries).toHaveLength(3);
  });
});
