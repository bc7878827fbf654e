// The manager as a desktop sees it: its window on the X display and its tray menu on the bus.
import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { build } from './harness.mjs';

export const windowTitle = 'Kestrune Audio Download Manager';
const windowTool = path.join(build, 'tests', 'ka-x11-window');

// 'shown', 'hidden' or 'missing'.
export function windowState() {
  const { status } = spawnSync(windowTool, ['viewable', windowTitle]);
  return status === 0 ? 'shown' : status === 1 ? 'hidden' : 'missing';
}

export function requestClose() {
  execFileSync(windowTool, ['close', windowTitle]);
}

function gdbus(args) {
  const result = spawnSync('gdbus', ['call', '--session', ...args], { encoding: 'utf8' });
  return result.status === 0 ? result.stdout : '';
}

// The tray menu's owner and layout, or null while no tray menu is exported.
export function trayMenu() {
  const names = gdbus(['--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
  for (const name of names.match(/:1\.[0-9]+/g) || []) {
    const layout = gdbus(['--dest', name, '--object-path', '/org/ayatana/NotificationItem/main/Menu', '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]']);
    if (layout.includes("'Quit'")) return { owner: name, layout };
  }
  return null;
}

// Clicks a tray menu item the way a status-notifier host does.
export function clickTray(label) {
  const menu = trayMenu();
  if (!menu) throw new Error('no tray menu');
  const match = menu.layout.match(new RegExp(`\\((\\d+), \\{'label': <'${label}'>`));
  if (!match) throw new Error(`no tray item ${label}: ${menu.layout}`);
  gdbus(['--dest', menu.owner, '--object-path', '/org/ayatana/NotificationItem/main/Menu', '--method', 'com.canonical.dbusmenu.Event', '--', match[1], 'clicked', '<int32 0>', '0']);
}
