import { afterEach, describe, expect, it, vi } from "vitest";
import { signIn } from "./auth";
import { createServiceClient } from "./client";
import { Unauthorised, type AuthSession } from "./types";
import { installFakeFetch } from "../test/fake-fetch";

const base = "http://127.0.0.1:47820";
const user = { id: "u1", email: "ada@example.com" };
const session = (over: Partial<AuthSession> = {}): AuthSession => ({
  accessToken: "old-access",
  refreshToken: "old-refresh",
  user,
  ...over,
});

afterEach(() => vi.unstubAllGlobals());

describe("signIn", () => {
  it.each([
    ["the body's error", { status: 401, json: { error: "Wrong password" } }, "Wrong password"],
    ["Login failed without an error field", { status: 403, json: {} }, "Login failed"],
    ["the connection message for a body that is not JSON", { status: 500, text: "<html>" }, "Could not connect to Kestrune servers. Check your internet connection."],
    ["the connection message without a network", "network-error" as const, "Could not connect to Kestrune servers. Check your internet connection."],
  ])("fails with %s", async (_name, reply, message) => {
    installFakeFetch().route("POST", "/api/auth/login", reply);
    await expect(signIn("ada@example.com", "pw", base)).rejects.toThrow(message);
  });

  it("returns the session and sends the fields as typed", async () => {
    const fetch = installFakeFetch().route("POST", "/api/auth/login", {
      json: { accessToken: "a", refreshToken: "r", user },
    });
    await expect(signIn("ada@example.com", " pw ", base)).resolves.toEqual({ accessToken: "a", refreshToken: "r", user });
    expect(fetch.requests[0].body).toEqual({ email: "ada@example.com", password: " pw " });
    expect(fetch.requests[0].headers.get("Content-Type")).toBe("application/json");
  });
});

describe("refreshAccess", () => {
  it("gives false without a request when the refresh token is empty", async () => {
    const fetch = installFakeFetch();
    const client = createServiceClient({ session: session({ refreshToken: "" }), onAuthChange: vi.fn(), baseUrl: base });
    await expect(client.refreshAccess()).resolves.toBe(false);
    expect(fetch.requests).toHaveLength(0);
  });

  it("keeps the old refresh token and user when the reply lacks them", async () => {
    installFakeFetch().route("POST", "/api/auth/refresh", { json: { accessToken: "new-access" } });
    const onAuthChange = vi.fn();
    const client = createServiceClient({ session: session(), onAuthChange, baseUrl: base });
    await expect(client.refreshAccess()).resolves.toBe(true);
    expect(client.tokens).toEqual({ access: "new-access", refresh: "old-refresh" });
    expect(onAuthChange).toHaveBeenCalledWith({ accessToken: "new-access", refreshToken: "old-refresh", user });
  });

  it.each([
    ["no accessToken", { json: { refreshToken: "x" } }],
    ["a failure status", { status: 500, json: {} }],
    ["no network", "network-error" as const],
    ["an unreadable body", { text: "not json" }],
  ])("gives false and changes nothing on %s", async (_name, reply) => {
    installFakeFetch().route("POST", "/api/auth/refresh", reply);
    const onAuthChange = vi.fn();
    const client = createServiceClient({ session: session(), onAuthChange, baseUrl: base });
    await expect(client.refreshAccess()).resolves.toBe(false);
    expect(client.tokens).toEqual({ access: "old-access", refresh: "old-refresh" });
    expect(onAuthChange).not.toHaveBeenCalled();
  });

  it("starts a fresh refresh once the previous one settled", async () => {
    const fetch = installFakeFetch().route("POST", "/api/auth/refresh", { status: 500 }, { json: { accessToken: "b" } });
    const client = createServiceClient({ session: session(), onAuthChange: vi.fn(), baseUrl: base });
    await expect(client.refreshAccess()).resolves.toBe(false);
    await expect(client.refreshAccess()).resolves.toBe(true);
    expect(fetch.requestsTo("POST", "/api/auth/refresh")).toHaveLength(2);
  });
});

describe("authedFetch", () => {
  it("turns two concurrent 401s into one refresh and two retries with the new token", async () => {
    const fetch = installFakeFetch()
      .route("GET", "/api/support", (r) => (r.headers.get("Authorization") === "Bearer new" ? { json: { tickets: [] } } : { status: 401 }))
      .route("POST", "/api/auth/refresh", { json: { accessToken: "new", refreshToken: "new-r" } });
    const client = createServiceClient({ session: session(), onAuthChange: vi.fn(), baseUrl: base });
    const [a, b] = await Promise.all([client.authedFetch("/api/support"), client.authedFetch("/api/support")]);
    expect([a.status, b.status]).toEqual([200, 200]);
    expect(fetch.requestsTo("POST", "/api/auth/refresh")).toHaveLength(1);
    expect(fetch.requestsTo("POST", "/api/auth/refresh")[0].body).toEqual({ refreshToken: "old-refresh" });
    expect(fetch.requestsTo("GET", "/api/support").map((r) => r.headers.get("Authorization"))).toEqual([
      "Bearer old-access",
      "Bearer old-access",
      "Bearer new",
      "Bearer new",
    ]);
  });

  it("returns a second 401 to the caller without a second refresh", async () => {
    const fetch = installFakeFetch()
      .route("GET", "/api/support", { status: 401 })
      .route("POST", "/api/auth/refresh", { json: { accessToken: "new" } });
    const client = createServiceClient({ session: session(), onAuthChange: vi.fn(), baseUrl: base });
    expect((await client.authedFetch("/api/support")).status).toBe(401);
    expect(fetch.requestsTo("POST", "/api/auth/refresh")).toHaveLength(1);
    expect(fetch.requestsTo("GET", "/api/support")).toHaveLength(2);
  });

  it("recovers an offline session with an empty access token: 401, refresh, retry", async () => {
    installFakeFetch()
      .route("GET", "/api/plugins/versions", (r) =>
        r.headers.get("Authorization") === "Bearer fresh" ? { json: { plugins: [{ slug: "a" }] } } : { status: 401 },
      )
      .route("POST", "/api/auth/refresh", { json: { accessToken: "fresh" } });
    const client = createServiceClient({ session: session({ accessToken: "" }), onAuthChange: vi.fn(), baseUrl: base });
    await expect(client.loadCatalogue()).resolves.toEqual([{ slug: "a" }]);
  });

  it("overrides the caller's Authorization header and keeps its other options", async () => {
    const fetch = installFakeFetch().route("POST", "/api/x", { json: {} });
    const client = createServiceClient({ session: session(), onAuthChange: vi.fn(), baseUrl: base });
    await client.authedFetch("/api/x", { method: "POST", headers: { Authorization: "Bearer mine", "X-Y": "1" }, body: "{}" });
    expect(fetch.requests[0].headers.get("Authorization")).toBe("Bearer old-access");
    expect(fetch.requests[0].headers.get("X-Y")).toBe("1");
  });
});

describe("requests", () => {
  const client = () => createServiceClient({ session: session(), onAuthChange: vi.fn(), baseUrl: base });

  it("loadCatalogue: Unauthorised after a failed refresh, a status message, an absent list", async () => {
    installFakeFetch().route("GET", "/api/plugins/versions", { status: 401 }).route("POST", "/api/auth/refresh", { status: 401 });
    await expect(client().loadCatalogue()).rejects.toBeInstanceOf(Unauthorised);
    installFakeFetch().route("GET", "/api/plugins/versions", { status: 503 });
    await expect(client().loadCatalogue()).rejects.toThrow("Failed to load plugins (503)");
    installFakeFetch().route("GET", "/api/plugins/versions", { json: {} });
    await expect(client().loadCatalogue()).resolves.toEqual([]);
  });

  it.each([
    ["an HTML page", { text: "<html><body>Sign in to the Wi-Fi</body></html>" }, { text: "<html></html>" }],
    ["an empty body", { text: "" }, { text: "" }],
    ["a JSON list", { json: [] }, { json: [] }],
    ["a list field that is not a list", { json: { plugins: "none" } }, { json: { versions: {} } }],
  ])("a success reply with %s fails the catalogue and the version history", async (_name, catalogue, history) => {
    installFakeFetch().route("GET", "/api/plugins/versions", catalogue).route("GET", "/api/downloads/history", history);
    await expect(client().loadCatalogue()).rejects.toThrow("Failed to load plugins (200)");
    await expect(client().loadVersionHistory("p", "macos-arm64")).rejects.toThrow("Server returned 200");
  });

  it.each([
    ["the body's error", { status: 403, json: { error: "No licence" } }, "No licence"],
    ["the status without one", { status: 502, text: "gateway" }, "Server returned 502"],
    ["a missing checksum even with a URL", { json: { url: "http://127.0.0.1/p.zip" } }, "Missing download URL or checksum"],
    ["a missing URL", { json: { sha256: "ab" } }, "Missing download URL or checksum"],
  ])("requestDownload fails with %s", async (_name, reply, message) => {
    installFakeFetch().route("POST", "/api/downloads/request", reply);
    await expect(client().requestDownload({ productId: "p", platform: "macos-arm64", betaOnly: false })).rejects.toThrow(message);
  });

  it("requestDownload sends version only when wanted and does not retry a 401", async () => {
    const fetch = installFakeFetch().route("POST", "/api/downloads/request", { json: { url: "u", sha256: "s", version: "1.2.0" } });
    await expect(client().requestDownload({ productId: "p", platform: "macos-arm64", betaOnly: true })).resolves.toEqual({
      url: "u",
      sha256: "s",
      version: "1.2.0",
    });
    await client().requestDownload({ productId: "p", platform: "macos-arm64", betaOnly: false, version: "1.0.0" });
    expect(fetch.requests.map((r) => r.body)).toEqual([
      { productId: "p", platform: "macos-arm64", betaOnly: true },
      { productId: "p", platform: "macos-arm64", betaOnly: false, version: "1.0.0" },
    ]);
    installFakeFetch().route("POST", "/api/downloads/request", { status: 401, json: {} });
    await expect(client().requestDownload({ productId: "p", platform: "macos-arm64", betaOnly: false })).rejects.toThrow("Server returned 401");
  });

  it("history query, ticket list kept on failure, trimmed reply, ticket without empty fields", async () => {
    const fetch = installFakeFetch()
      .route("GET", "/api/downloads/history", { json: { versions: [{ version: "1.0.0", releasedAt: "2025-01-01T00:00:00Z" }] } })
      .route("GET", "/api/support", { status: 500 })
      .route("POST", "/api/support/7/reply", { status: 204 })
      .route("POST", "/api/support", { status: 201, json: {} });
    const c = client();
    await expect(c.loadVersionHistory("p 1", "macos-arm64")).resolves.toHaveLength(1);
    expect(new URL(fetch.requests[0].url).searchParams.get("productId")).toBe("p 1");
    await expect(c.loadTickets()).resolves.toBeNull();
    await c.sendReply(7, "  thanks \n");
    expect(fetch.requestsTo("POST", "/api/support/7/reply")[0].body).toEqual({ body: "thanks" });
    await c.sendTicket({ category: "bug", subject: "s", message: "m", email: "e", appVersion: "", platform: "macos-arm64", company: "" });
    expect(fetch.requestsTo("POST", "/api/support")[0].body).toEqual({ category: "bug", subject: "s", message: "m", email: "e", platform: "macos-arm64" });
  });

  it("sendTicket without an access token sends no Authorization header", async () => {
    const fetch = installFakeFetch().route("POST", "/api/support", { status: 400, json: { error: "Subject is required" } });
    const c = createServiceClient({ session: session({ accessToken: "" }), onAuthChange: vi.fn(), baseUrl: base });
    await expect(c.sendTicket({ category: "bug", subject: "", message: "m", email: "e", platform: "macos-arm64" })).rejects.toThrow("Subject is required");
    expect(fetch.requests[0].headers.has("Authorization")).toBe(false);
  });
});
