import { useEffect, useRef, useState } from "preact/hooks";
import { localDate } from "../../core/text";
import { compatibleDaws, defaultAuHint, defaultVst3Hint, isMac, savePaths } from "../../flows/settings";
import { isPaused } from "../../library/preferences";
import { titleFromSlug } from "../../library/slugs";
import { useFrame } from "../frame/frame-context";
import { useFlows } from "../shared/flows-context";
import { useStore } from "../shared/use-store";
import { CheckRow } from "./CheckRow";

export function SettingsView() {
  const frame = useFrame();
  const flows = useFlows();
  const preferences = useStore(frame.preferences.state);
  const startAtLogin = useStore(flows.startAtLogin.enabled);
  const fields = useStore(frame.library.pathFields);
  const { platform } = useStore(frame.library.state);
  const [saved, setSaved] = useState(false);
  const [saving, setSaving] = useState(false);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const paused = isPaused(preferences);
  const heldSlugs = Object.keys(preferences.held ?? {});
  const setField = (key: "vst3" | "au", value: string) => frame.library.pathFields.update((f) => ({ ...f, [key]: value }));

  const save = async () => {
    setSaving(true);
    await savePaths(fields, {
      setInstallPaths: (installPaths) => frame.library.state.update((s) => ({ ...s, installPaths })),
      showError: frame.showError,
      setSaved: (value) => mounted.current && setSaved(value),
    });
    if (mounted.current) setSaving(false);
  };

  return (
    <div class="ka-column ka-settings">
      <section class="ka-settings-section">
        <h2 class="eyebrow">General</h2>
        <div class="ka-check-list">
          <CheckRow
            id="ka-start-at-login"
            label="Start with my computer"
            description={`Runs quietly in the background; closing the window keeps it running. Quit it from its icon in the ${isMac(platform) ? "menu bar" : "system tray"}.`}
            checked={startAtLogin}
            onChange={(on) => void flows.startAtLogin.set(on)}
          />
          <CheckRow
            id="ka-notify"
            label="Tell me about updates"
            description="A notification when a plugin has a new version."
            checked={preferences.notify === true}
            onChange={(notify) => frame.preferences.update({ notify })}
          />
          <CheckRow
            id="ka-auto-update"
            label="Update plugins automatically"
            description="Installs new versions by itself, never while a DAW is open. Beta builds and plugins you held back are left alone."
            checked={preferences.autoUpdate === true}
            onChange={(autoUpdate) => frame.preferences.update({ autoUpdate })}
          />
        </div>
        {preferences.autoUpdate === true && (
          <div class="ka-pause-row">
            <button
              type="button"
              class="btn btn-ghost"
              onClick={() => (paused ? frame.preferences.resume() : frame.preferences.pause())}
            >
              {paused ? "Resume updates" : "Pause for 7 days"}
            </button>
            {paused && (
              <span class="ka-pause-note">
                Paused until {localDate(preferences.autoUpdatePausedUntil)}
              </span>
            )}
          </div>
        )}
        {heldSlugs.length > 0 && (
          <p class="ka-held-note">
            Held back: {heldSlugs.map(titleFromSlug).join(", ")}. Press Update on a plugin to release it.
          </p>
        )}
      </section>

      <section class="ka-settings-section">
        <h2 class="eyebrow">Install Locations</h2>
        <p class="ka-settings-text">
          Plugins are installed here. Most DAWs scan the default system paths automatically. Leave blank to use the
          default.
        </p>
        <div class="ka-form-row">
          <label class="field-label" for="ka-vst3-path">
            VST3 Location
          </label>
          <div class="ka-field-hint">Default: {defaultVst3Hint(platform)}</div>
          <input
            id="ka-vst3-path"
            class="field ka-mono"
            type="text"
            spellcheck={false}
            placeholder={defaultVst3Hint(platform)}
            value={fields.vst3}
            onInput={(event) => setField("vst3", (event.currentTarget as HTMLInputElement).value)}
          />
        </div>
        {isMac(platform) && (
          <div class="ka-form-row">
            <label class="field-label" for="ka-au-path">
              Audio Unit (AU) Location
            </label>
            <div class="ka-field-hint">Default: {defaultAuHint}</div>
            <input
              id="ka-au-path"
              class="field ka-mono"
              type="text"
              spellcheck={false}
              placeholder={defaultAuHint}
              value={fields.au}
              onInput={(event) => setField("au", (event.currentTarget as HTMLInputElement).value)}
            />
          </div>
        )}
        <div class="ka-save-row">
          <button type="button" class="btn btn-primary" disabled={saving} onClick={() => void save()}>
            Save Paths
          </button>
          {saved && <span class="ka-text-teal">Saved ✓</span>}
        </div>
      </section>

      <section class="card ka-daw-card" aria-labelledby="ka-daws-title">
        <h2 id="ka-daws-title" class="ka-daw-title">
          Compatible DAWs
        </h2>
        <ul class="ka-daw-list">
          {compatibleDaws
            .filter((daw) => !daw.macOnly || isMac(platform))
            .map((daw) => (
              <li key={daw.name} class="ka-daw-row">
                <span>{daw.name}</span>
                <span class="ka-daw-formats">{daw.formats}</span>
              </li>
            ))}
        </ul>
      </section>
    </div>
  );
}
