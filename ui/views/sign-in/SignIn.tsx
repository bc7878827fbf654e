import { useState } from "preact/hooks";
import { signIn } from "../../api/auth";
import { forgotPasswordUrl } from "../../api/config";
import type { AuthSession } from "../../api/types";
import { errorText } from "../../core/text";
import { Logo, Wordmark } from "../../style/icons";
import { openExternal } from "../shared/open-external";

export function SignIn({ onLogin }: { onLogin: (session: AuthSession) => void }) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  async function submit(event: Event) {
    event.preventDefault();
    setError("");
    setBusy(true);
    try {
      onLogin(await signIn(email, password));
    } catch (failure) {
      setError(errorText(failure) || "Login failed");
    } finally {
      setBusy(false);
    }
  }

  return (
    <main class="ka-signin">
      <div class="ka-signin-grid bg-grid" aria-hidden="true" />
      <div class="ka-signin-column">
        <div class="ka-signin-brand">
          <Logo size="3rem" />
          <Wordmark variant="signin" />
        </div>
        <section class="glass ka-signin-panel" aria-labelledby="ka-signin-heading">
          <h1 id="ka-signin-heading" class="ka-signin-heading">
            Sign in
          </h1>
          <p class="ka-signin-sub">Sign in with your Kestrune account to get your downloads.</p>
          <form class="ka-form" onSubmit={submit}>
            <div class="ka-form-row">
              <label class="field-label" for="ka-email">
                Email
              </label>
              <input
                id="ka-email"
                class="field"
                type="email"
                required
                autocomplete="email"
                value={email}
                onInput={(event) => setEmail((event.currentTarget as HTMLInputElement).value)}
              />
            </div>
            <div class="ka-form-row">
              <label class="field-label" for="ka-password">
                Password
              </label>
              <input
                id="ka-password"
                class="field"
                type="password"
                required
                autocomplete="current-password"
                value={password}
                onInput={(event) => setPassword((event.currentTarget as HTMLInputElement).value)}
              />
            </div>
            {error !== "" && (
              <div class="notice notice-red" role="alert">
                {error}
              </div>
            )}
            <button type="submit" class="btn btn-primary btn-block" disabled={busy}>
              {busy ? "Signing in…" : "Sign In"}
            </button>
            <div class="ka-form-footer">
              <button type="button" class="btn-text" onClick={() => void openExternal(forgotPasswordUrl)}>
                Forgot password?
              </button>
            </div>
          </form>
        </section>
      </div>
    </main>
  );
}
