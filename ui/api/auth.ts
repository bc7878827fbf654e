// Requests that need no session: sign-in and the plain token refresh used by session restore.
import { serviceBaseUrl } from "./config";
import { messages } from "./messages";
import type { AuthSession, ServiceUser } from "./types";

const jsonHeaders = { "Content-Type": "application/json" };

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Signs in; rejects with an Error whose message is the text to show in the form. */
export async function signIn(email: string, password: string, baseUrl = serviceBaseUrl): Promise<AuthSession> {
  let response: Response;
  let body: unknown;
  try {
    response = await fetch(`${baseUrl}/api/auth/login`, {
      method: "POST",
      headers: jsonHeaders,
      body: JSON.stringify({ email, password }),
    });
    body = await response.json();
  } catch {
    throw new Error(messages.cannotConnect);
  }
  const data = isObject(body) ? body : {};
  if (!response.ok) {
    const error = typeof data.error === "string" && data.error !== "" ? data.error : messages.loginFailed;
    throw new Error(error);
  }
  if (typeof data.accessToken !== "string" || typeof data.refreshToken !== "string" || !isObject(data.user)) {
    // A success that lacks the session is as useless as no answer.
    throw new Error(messages.cannotConnect);
  }
  return { accessToken: data.accessToken, refreshToken: data.refreshToken, user: data.user as ServiceUser };
}

export type RefreshOutcome =
  | { kind: "ok"; accessToken: string; refreshToken?: string; user?: ServiceUser }
  | { kind: "status"; status: number }
  | { kind: "unreachable" };

/** One refresh request, with its outcome told apart: a status, no answer, or new tokens. */
export async function requestRefresh(refreshToken: string, baseUrl = serviceBaseUrl): Promise<RefreshOutcome> {
  let response: Response;
  try {
    response = await fetch(`${baseUrl}/api/auth/refresh`, {
      method: "POST",
      headers: jsonHeaders,
      body: JSON.stringify({ refreshToken }),
    });
  } catch {
    return { kind: "unreachable" };
  }
  if (!response.ok) return { kind: "status", status: response.status };
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    return { kind: "unreachable" };
  }
  const data = isObject(body) ? body : {};
  if (typeof data.accessToken !== "string" || data.accessToken === "") return { kind: "status", status: response.status };
  return {
    kind: "ok",
    accessToken: data.accessToken,
    refreshToken: typeof data.refreshToken === "string" && data.refreshToken !== "" ? data.refreshToken : undefined,
    user: isObject(data.user) ? (data.user as ServiceUser) : undefined,
  };
}
