// The signed-in conversation with the service: tokens, retrying requests and every call.
import { requestRefresh } from "./auth";
import { serviceBaseUrl } from "./config";
import { messages } from "./messages";
import {
  Unauthorised,
  type AuthSession,
  type CatalogueProduct,
  type DownloadGrant,
  type NewTicket,
  type SupportTicket,
  type TokenRecord,
  type VersionHistoryEntry,
} from "./types";

export type AuthedFetch = (path: string, init?: RequestInit) => Promise<Response>;

export interface ServiceClientOptions {
  session: AuthSession;
  /** Told of every new session a refresh brings (the frame saves it). */
  onAuthChange: (session: AuthSession) => void;
  baseUrl?: string;
}

export interface DownloadRequest {
  productId: string;
  platform: string;
  betaOnly: boolean;
  version?: string;
}

export interface ServiceClient {
  tokens: TokenRecord;
  refreshAccess(): Promise<boolean>;
  authedFetch: AuthedFetch;
  loadCatalogue(): Promise<CatalogueProduct[]>;
  requestDownload(request: DownloadRequest): Promise<DownloadGrant>;
  loadVersionHistory(productId: string, platform: string): Promise<VersionHistoryEntry[]>;
  /** Gives null when the list could not be loaded; the caller keeps what it shows. */
  loadTickets(): Promise<SupportTicket[] | null>;
  sendReply(ticketId: string | number, body: string): Promise<void>;
  sendTicket(ticket: NewTicket): Promise<void>;
}

/** A reply's body as an object; null when it is not one (a portal's or a proxy's page). */
async function objectBody(response: Response): Promise<Record<string, unknown> | null> {
  try {
    const body: unknown = await response.json();
    return typeof body === "object" && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Any reply's body as an object; an unreadable one counts as empty. */
async function bodyObject(response: Response): Promise<Record<string, unknown>> {
  return (await objectBody(response)) ?? {};
}

async function failureText(response: Response): Promise<string> {
  const body = await bodyObject(response);
  return typeof body.error === "string" && body.error !== "" ? body.error : messages.serverReturned(response.status);
}

function withHeaders(init: RequestInit | undefined, extra: Record<string, string>): RequestInit {
  const headers = new Headers(init?.headers);
  for (const [name, value] of Object.entries(extra)) headers.set(name, value);
  return { ...init, headers };
}

const json = (value: unknown): RequestInit => ({
  body: JSON.stringify(value),
  headers: { "Content-Type": "application/json" },
});

export function createServiceClient(options: ServiceClientOptions): ServiceClient {
  const baseUrl = options.baseUrl ?? serviceBaseUrl;
  const tokens: TokenRecord = { access: options.session.accessToken, refresh: options.session.refreshToken };
  let user = options.session.user;
  let inFlight: Promise<boolean> | null = null;

  async function refreshOnce(): Promise<boolean> {
    const refreshToken = tokens.refresh;
    if (refreshToken === "") return false;
    const outcome = await requestRefresh(refreshToken, baseUrl);
    if (outcome.kind !== "ok") return false;
    tokens.access = outcome.accessToken;
    tokens.refresh = outcome.refreshToken ?? refreshToken;
    user = outcome.user ?? user;
    try {
      options.onAuthChange({ accessToken: tokens.access, refreshToken: tokens.refresh, user });
    } catch {
      // The tokens are stored already; a failing listener must not undo the refresh.
    }
    return true;
  }

  function refreshAccess(): Promise<boolean> {
    if (inFlight) return inFlight;
    const pending = refreshOnce()
      .catch(() => false)
      .finally(() => {
        inFlight = null;
      });
    inFlight = pending;
    return pending;
  }

  const send = (path: string, init?: RequestInit) =>
    fetch(`${baseUrl}${path}`, withHeaders(init, { Authorization: `Bearer ${tokens.access}` }));

  const authedFetch: AuthedFetch = async (path, init) => {
    const first = await send(path, init);
    if (first.status !== 401) return first;
    if (!(await refreshAccess())) return first;
    return send(path, init);
  };

  return {
    tokens,
    refreshAccess,
    authedFetch,

    async loadCatalogue() {
      const response = await authedFetch("/api/plugins/versions");
      if (response.status === 401) throw new Unauthorised();
      if (!response.ok) throw new Error(messages.catalogueFailed(response.status));
      // An unreadable body fails like a network error, so the library keeps its offline cache.
      const body = await objectBody(response);
      if (body === null || (body.plugins !== undefined && !Array.isArray(body.plugins))) {
        throw new Error(messages.catalogueFailed(response.status));
      }
      return (body.plugins as CatalogueProduct[] | undefined) ?? [];
    },

    async requestDownload(request) {
      const payload: Record<string, unknown> = {
        productId: request.productId,
        platform: request.platform,
        betaOnly: request.betaOnly,
      };
      if (request.version !== undefined) payload.version = request.version;
      const response = await send("/api/downloads/request", { method: "POST", ...json(payload) });
      if (!response.ok) throw new Error(await failureText(response));
      const body = await bodyObject(response);
      const url = typeof body.url === "string" ? body.url : "";
      const sha256 = typeof body.sha256 === "string" ? body.sha256 : "";
      if (url === "" || sha256 === "") throw new Error(messages.missingDownload);
      const grant: DownloadGrant = { url, sha256 };
      if (typeof body.version === "string" && body.version !== "") grant.version = body.version;
      return grant;
    },

    async loadVersionHistory(productId, platform) {
      const query = new URLSearchParams({ productId, platform });
      const response = await authedFetch(`/api/downloads/history?${query}`);
      const body = response.ok ? await objectBody(response) : null;
      if (body === null || (body.versions !== undefined && !Array.isArray(body.versions))) {
        throw new Error(messages.serverReturned(response.status));
      }
      return (body.versions as VersionHistoryEntry[] | undefined) ?? [];
    },

    async loadTickets() {
      try {
        const response = await authedFetch("/api/support");
        if (!response.ok) return null;
        const body = await bodyObject(response);
        return Array.isArray(body.tickets) ? (body.tickets as SupportTicket[]) : null;
      } catch {
        return null;
      }
    },

    async sendReply(ticketId, body) {
      const path = `/api/support/${encodeURIComponent(String(ticketId))}/reply`;
      const response = await authedFetch(path, { method: "POST", ...json({ body: body.trim() }) });
      if (!response.ok) throw new Error(messages.serverReturned(response.status));
    },

    async sendTicket(ticket) {
      const payload: Record<string, unknown> = {
        category: ticket.category,
        subject: ticket.subject,
        message: ticket.message,
        email: ticket.email,
      };
      if (ticket.appVersion) payload.appVersion = ticket.appVersion;
      payload.platform = ticket.platform;
      if (ticket.company) payload.company = ticket.company;
      const init: RequestInit = { method: "POST", ...json(payload) };
      const response =
        tokens.access !== ""
          ? await send("/api/support", init)
          : await fetch(`${baseUrl}/api/support`, init);
      if (!response.ok) throw new Error(await failureText(response));
    },
  };
}
