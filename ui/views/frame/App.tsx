import { useCallback, useEffect, useState } from "preact/hooks";
import type { AuthSession } from "../../api/types";
import { forgetSession, restoreSession, saveSession } from "../../flows/session";
import { Logo } from "../../style/icons";
import { Announcer } from "../shared/Announcer";
import { SignIn } from "../sign-in/SignIn";
import { SignedInFrame } from "./SignedInFrame";

export function App() {
  const [restoring, setRestoring] = useState(true);
  const [session, setSession] = useState<AuthSession | null>(null);

  useEffect(() => {
    let live = true;
    restoreSession()
      .catch(() => null)
      .then((restored) => {
        if (!live) return;
        setSession(restored);
        setRestoring(false);
      });
    return () => {
      live = false;
    };
  }, []);

  const onAuthChange = useCallback((next: AuthSession) => {
    saveSession(next);
    setSession(next);
  }, []);

  const onLogout = useCallback(() => {
    forgetSession();
    setSession(null);
  }, []);

  return (
    <>
      {restoring ? (
        <div class="ka-restoring" role="status" aria-label="Starting">
          <Logo size="3rem" class="pulse" />
        </div>
      ) : !session ? (
        <SignIn onLogin={onAuthChange} />
      ) : (
        <SignedInFrame session={session} onAuthChange={onAuthChange} onLogout={onLogout} />
      )}
      <Announcer />
    </>
  );
}
