// Fake host tools put on the manager's PATH for one scenario.
import fs from 'node:fs';
import path from 'node:path';
import { tempDir } from './harness.mjs';

// A `ps` that lists the given process names as well as the real processes.
export function fakePs(names) {
  const dir = tempDir('ka-e2e-tools-');
  const script = ['#!/bin/sh', ...names.map((n) => `printf '%s\\n' ${JSON.stringify(n)}`), 'exec /bin/ps "$@"', ''].join('\n');
  fs.writeFileSync(path.join(dir, 'ps'), script, { mode: 0o755 });
  return { dir, env: { PATH: `${dir}:${process.env.PATH}` } };
}
