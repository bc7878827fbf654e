#!/usr/bin/env bash
# Builds the Debian package and checks it: the desktop entry and the AppStream file validate,
# lintian finds no errors, and the package unpacked into a temporary root works from there: the
# CLI names the Linux platform and the manager starts from its desktop entry's Exec line.
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/kestrune-manager_*.deb | head -1)
root=$(mktemp -d "${TMPDIR:-/tmp}/ka-package-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop=$(ls "$root"/usr/share/applications/*.desktop)

desktop-file-validate "$desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null
lintian --fail-on error --suppress-tags no-manual-page "$deb" 2> >(grep -v 'root privileges' >&2)

platform=$(env -u KESTRUNE_PROFILE HOME="$root/home" "$root/usr/bin/kestrune-cli" invoke get_current_platform)
[[ "$platform" == '"linux-x64"' ]] || { echo "package: get_current_platform printed $platform" >&2; exit 1; }

# The Exec line, run the way a desktop does, with the package's bin folder on PATH.
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
mkdir -p "$root/home"
log="$root/manager.log"
env -u KESTRUNE_PROFILE HOME="$root/home" PATH="$root/usr/bin:$PATH" NO_AT_BRIDGE=1 \
  timeout 60 xvfb-run -a dbus-run-session -- sh -c "$exec_line & pid=\$!; \
    for i in \$(seq 100); do grep -q 'manager starting' '$log' && break; sleep 0.2; done; kill \$pid; wait \$pid" \
  >"$log" 2>&1 || true
grep -q 'manager starting | version=.* | platform=linux' "$log" || { cat "$log" >&2; echo "package: the manager did not start" >&2; exit 1; }
echo "package: $(basename "$deb") checked"
