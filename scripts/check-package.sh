#!/usr/bin/env bash
# Builds the Debian package and checks it: the desktop entry and the AppStream file validate,
# lintian finds no errors, and the package unpacked into a temporary root works from there: the
# CLI names the Linux platform and installs a product from the stand-in service into ~/.vst3, and
# the manager starts from its desktop entry's Exec line.
#   scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/kestrune-manager_*.deb | head -1)
root=$(mktemp -d "${TMPDIR:-/tmp}/ka-package-XXXXXX")
service_pid=
trap '[[ -n "$service_pid" ]] && kill "$service_pid" 2>/dev/null; rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop=$(ls "$root"/usr/share/applications/*.desktop)

desktop-file-validate "$desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null
lintian --fail-on error --suppress-tags no-manual-page "$deb" 2> >(grep -v 'root privileges' >&2)

platform=$(env -u KESTRUNE_PROFILE HOME="$root/home" "$root/usr/bin/kestrune-cli" invoke get_current_platform)
[[ "$platform" == '"linux-x64"' ]] || { echo "package: get_current_platform printed $platform" >&2; exit 1; }

# The packaged CLI installs the Linux build of a product into ~/.vst3 (a stand-in service of the
# build folder on a free port; the service is not part of the package).
"$build/service/kestrune-service" --data "$root/service" --port 0 --quiet >"$root/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q '^listening on' "$root/service.out" && break; sleep 0.1; done
base=$(sed -n 's/^listening on //p' "$root/service.out")
token=$(curl -s -X POST "$base/api/auth/login" -d '{"email":"demo@kestrune.audio","password":"kestrune-demo"}' |
  python3 -c 'import sys, json; print(json.load(sys.stdin)["accessToken"])')
grant=$(curl -s -X POST "$base/api/downloads/request" -H "Authorization: Bearer $token" \
  -d '{"productId":"prod-tape-echo","platform":"linux-x64","betaOnly":false}')
args=$(python3 -c 'import sys, json; g = json.load(sys.stdin); print(json.dumps({"url": g["url"],
  "expectedSha256": g["sha256"], "filename": "tape-echo-linux-x64.zip", "pluginSlug": "tape-echo", "onProgress": None}))' <<<"$grant")
env -u KESTRUNE_PROFILE HOME="$root/home" TMPDIR="$root" "$root/usr/bin/kestrune-cli" invoke download_and_install_plugin "$args" \
  >/dev/null 2>"$root/install.err" || true
[[ -f "$root/home/.vst3/Tape Echo.vst3/Contents/x86_64-linux/Tape Echo.so" ]] ||
  { grep -v '^progress: ' "$root/install.err" >&2; echo "package: the packaged CLI did not install into ~/.vst3" >&2; exit 1; }
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=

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
