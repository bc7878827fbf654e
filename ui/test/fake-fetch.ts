// A fake fetch for tests: records each request and answers from a list of routes.
import { vi } from "vitest";

export interface SeenRequest {
  method: string;
  url: string;
  path: string;
  headers: Headers;
  body: unknown;
}

export type Reply =
  | { status?: number; json?: unknown; text?: string }
  | "network-error"
  | ((request: SeenRequest) => Reply | Promise<Reply>);

export interface FakeFetch {
  requests: SeenRequest[];
  /** Replies are used in order; the last one repeats. */
  route(method: string, path: string, ...replies: Reply[]): FakeFetch;
  requestsTo(method: string, path: string): SeenRequest[];
}

export function installFakeFetch(): FakeFetch {
  const routes = new Map<string, Reply[]>();
  const fake: FakeFetch = {
    requests: [],
    route(method, path, ...replies) {
      routes.set(`${method} ${path}`, replies);
      return fake;
    },
    requestsTo(method, path) {
      return fake.requests.filter((r) => r.method === method && r.path === path);
    },
  };
  async function answer(reply: Reply, request: SeenRequest): Promise<Response> {
    if (typeof reply === "function") return answer(await reply(request), request);
    if (reply === "network-error") throw new TypeError("Load failed");
    const status = reply.status ?? 200;
    const text = reply.text ?? (reply.json === undefined ? "" : JSON.stringify(reply.json));
    return new Response(status === 204 ? null : text, { status, headers: { "Content-Type": "application/json" } });
  }
  vi.stubGlobal("fetch", async (input: string | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const method = (init.method ?? "GET").toUpperCase();
    const text = typeof init.body === "string" ? init.body : undefined;
    const request: SeenRequest = {
      method,
      url: url.href,
      path: url.pathname,
      headers: new Headers(init.headers),
      body: text === undefined ? undefined : JSON.parse(text),
    };
    fake.requests.push(request);
    const replies = routes.get(`${method} ${url.pathname}`);
    if (!replies || replies.length === 0) return answer("network-error", request);
    const reply = replies.length > 1 ? replies.shift()! : replies[0];
    return answer(reply, request);
  });
  return fake;
}
