// The session round trip with the core's session store, and restore at page load.
import { requestRefresh } from "../api/auth";
import type { AuthSession, ServiceUser } from "../api/types";
import * as core from "../core/commands";
import { readStoredJson, removeStored, writeStored } from "../core/storage";

export const lastUserKey = "ka.lastUser";

async function storedToken(): Promise<string | null> {
  try {
    const token = await core.loadSession();
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    return null;
  }
}

function storedUser(): ServiceUser | null {
  const user = readStoredJson<ServiceUser>(lastUserKey);
  return typeof user === "object" && user !== null && !Array.isArray(user) ? user : null;
}

/** Stores the refresh token through the core and the user for an offline start. */
export function saveSession(session: AuthSession): void {
  core.saveSession(session.refreshToken).catch(() => undefined);
  writeStored(lastUserKey, JSON.stringify(session.user));
}

export function forgetSession(): void {
  core.clearSession().catch(() => undefined);
  removeStored(lastUserKey);
}

/** The session to start with, or null for the sign-in screen. Saves a refreshed session. */
export async function restoreSession(baseUrl?: string): Promise<AuthSession | null> {
  const token = await storedToken();
  if (token === null) return null;

  const outcome = await requestRefresh(token, baseUrl);
  if (outcome.kind === "ok") {
    const user = outcome.user ?? storedUser();
    if (!user) return null;
    const session: AuthSession = { accessToken: outcome.accessToken, refreshToken: outcome.refreshToken ?? token, user };
    saveSession(session);
    return session;
  }
  if (outcome.kind === "status") {
    if (outcome.status === 401) await core.clearSession().catch(() => undefined);
    return null;
  }

  // No answer: start offline when both the token and the user are still there.
  const again = await storedToken();
  const user = storedUser();
  return again !== null && user !== null ? { accessToken: "", refreshToken: again, user } : null;
}
