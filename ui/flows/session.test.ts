import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../core/fake-core";
import { installFakeFetch, type Reply } from "../test/fake-fetch";
import { lastUserKey, restoreSession } from "./session";

const user = { id: 7, email: "ada@example.com" };
const base = "http://127.0.0.1:47820";

describe("session restore", () => {
  let core: FakeCore;
  beforeEach(() => {
    localStorage.clear();
    core = installFakeCore({ load_session: "stored-r", save_session: null, clear_session: null });
  });
  afterEach(() => vi.unstubAllGlobals());

  it("with no stored token asks the service nothing", async () => {
    core.answer("load_session", null);
    const fetch = installFakeFetch();
    await expect(restoreSession(base)).resolves.toBeNull();
    expect(fetch.requests).toHaveLength(0);
  });

  it("a failed load_session counts as no token", async () => {
    core.fail("load_session", "boom");
    installFakeFetch();
    await expect(restoreSession(base)).resolves.toBeNull();
  });

  it("refreshes and saves the new session", async () => {
    const fetch = installFakeFetch().route("POST", "/api/auth/refresh", { json: { accessToken: "a", refreshToken: "r2", user } });
    await expect(restoreSession(base)).resolves.toEqual({ accessToken: "a", refreshToken: "r2", user });
    expect(fetch.requests[0].body).toEqual({ refreshToken: "stored-r" });
    expect(core.callsOf("save_session")[0].args).toEqual({ refreshToken: "r2" });
    expect(JSON.parse(localStorage.getItem(lastUserKey)!)).toEqual(user);
  });

  it.each<[string, Reply, boolean]>([
    ["401 clears the stored token", { status: 401, json: {} }, true],
    ["500 keeps it", { status: 500, json: {} }, false],
  ])("%s", async (_name, reply, cleared) => {
    localStorage.setItem(lastUserKey, JSON.stringify(user));
    installFakeFetch().route("POST", "/api/auth/refresh", reply);
    await expect(restoreSession(base)).resolves.toBeNull();
    expect(core.callsOf("clear_session")).toHaveLength(cleared ? 1 : 0);
  });

  it.each([
    ["with a stored user: offline session with an empty access token", true],
    ["without one: signed out", false],
  ])("no network %s", async (_name, withUser) => {
    if (withUser) localStorage.setItem(lastUserKey, JSON.stringify(user));
    installFakeFetch().route("POST", "/api/auth/refresh", "network-error");
    const restored = await restoreSession(base);
    expect(restored).toEqual(withUser ? { accessToken: "", refreshToken: "stored-r", user } : null);
    expect(core.callsOf("load_session")).toHaveLength(2);
    expect(core.callsOf("clear_session")).toHaveLength(0);
  });
});
