// Talks to the stand-in service directly, to learn what the page should show.
import { servicePort } from './harness.mjs';

export const base = `http://127.0.0.1:${servicePort}`;
export const demo = {
  email: process.env.KA_DEMO_EMAIL || 'demo@kestrune.audio',
  password: process.env.KA_DEMO_PASSWORD || 'kestrune-demo',
};

export async function login(email = demo.email, password = demo.password) {
  const response = await fetch(`${base}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  });
  return { status: response.status, body: await response.json() };
}

export async function catalogue() {
  const { body } = await login();
  const response = await fetch(`${base}/api/plugins/versions`, {
    headers: { Authorization: `Bearer ${body.accessToken}` },
  });
  return (await response.json()).plugins;
}

// Products a user can install here: a release for macos_arm64 that is not a beta build.
export async function installable() {
  return (await catalogue()).filter((p) => p.platforms?.macos_arm64?.version && !p.platforms.macos_arm64.betaOnly && !p.betaOnly);
}

// A product's version history as the versions dialog asks for it.
export async function versionHistory(productId) {
  const { body } = await login();
  const response = await fetch(`${base}/api/downloads/history?productId=${encodeURIComponent(productId)}&platform=macos-arm64`, {
    headers: { Authorization: `Bearer ${body.accessToken}` },
  });
  return (await response.json()).versions;
}
