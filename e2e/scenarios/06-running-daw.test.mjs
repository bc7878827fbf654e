import assert from 'node:assert/strict';
import { test } from 'node:test';
import { freshServiceAndManager, screenshot, waitFor, waitGone } from '../lib/harness.mjs';
import { fakePs } from '../lib/fake_tools.mjs';
import { manifest } from '../lib/flows.mjs';
import { installable } from '../lib/service_api.mjs';
import { cardButton, cardText, dialogButton, dialogText, signInAndWait } from '../lib/ui.mjs';

const context = freshServiceAndManager({
  manager: () => ({ env: fakePs(['/Applications/Logic Pro X.app/Contents/MacOS/Logic Pro X']).env }),
});

test('a running DAW asks first: Cancel installs nothing, Install anyway installs', async () => {
  const { driver, home } = context.manager;
  const [product] = await installable();
  const version = product.platforms.macos_arm64.version;
  await signInAndWait(driver);

  await (await cardButton(driver, product.name, 'Install')).click();
  const text = await dialogText(driver);
  assert.match(text, /Logic Pro is open/);
  assert.match(text, /Close it first if you can: replacing a plugin while it's in use can crash your session\. Save your work if you carry on\./);
  await screenshot(driver, 'daw-dialog');
  await (await dialogButton(driver, 'Cancel')).click();
  await waitGone(driver, 'Logic Pro is open');
  assert.equal(manifest(home).length, 0);

  await (await cardButton(driver, product.name, 'Install')).click();
  await (await dialogButton(driver, 'Install anyway')).click();
  await waitFor(async () => (await cardText(driver, product.name)).includes(`Installed v${version}`), 60000, 'installed');
  assert.equal(manifest(home).find((r) => r.plugin_slug === product.slug)?.version, version);
});
