// A private view of the machine's root for one process tree: an overlay of "/" in its own mount
// namespace, so the manager can install itself into /Applications without touching the real
// root. Whatever is written there lands in upper/.
import fs from 'node:fs';
import path from 'node:path';
import { tempDir } from './harness.mjs';

export function privateRoot() {
  const dir = tempDir('ka-e2e-root-');
  for (const sub of ['upper', 'work', 'root']) fs.mkdirSync(path.join(dir, sub));
  const root = path.join(dir, 'root');
  const setup = [
    'set -e',
    `mount -t overlay overlay -o lowerdir=/,upperdir=${dir}/upper,workdir=${dir}/work ${root}`,
    // Other file systems are not part of the overlay: bind them in as they are.
    `for d in proc sys dev run tmp; do mount --rbind /$d ${root}/$d; done`,
    `mkdir -p ${root}/Applications`,
    `exec chroot ${root} "$@"`,
  ].join('\n');
  return {
    upper: path.join(dir, 'upper'),
    wrap: (command) => ['unshare', '--mount', '--propagation', 'private', 'sh', '-c', setup, 'private-root', ...command],
  };
}
