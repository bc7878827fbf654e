// Steps several scenarios share.
import path from 'node:path';
import { dataDir, readJson, waitFor } from './harness.mjs';
import { cardButton, cardText } from './ui.mjs';

export function manifest(home) {
  try {
    return readJson(path.join(dataDir(home), 'installed.json'));
  } catch {
    return [];
  }
}

export async function installFromCard(driver, product, version, label = 'Install') {
  await (await cardButton(driver, product.name, label)).click();
  await waitFor(async () => (await cardText(driver, product.name)).includes(`Installed v${version}`), 60000, `${product.name} installed v${version}`);
}
