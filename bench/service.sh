#!/usr/bin/env bash
# Serving a 1 GiB package on loopback: kestrune-service against python3 -m http.server, same
# file, same run. Prints throughput (curl -o /dev/null) and each server's peak RSS (VmHWM).
#   bench/service.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size_mib=${2:-1024}
service="$build/service/kestrune-service"
[[ -x "$service" ]] || { echo "bench: build first (make build)" >&2; exit 1; }

work=$(mktemp -d -t ka-bench-service.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$service" --data "$work/data" seed >/dev/null
# One seeded package grows to the benchmark size; the service streams whatever is on disk.
file=tape-echo-1.4.0-macos-arm64.zip
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/data/packages/$file"

"$service" --data "$work/data" --port 0 --quiet >"$work/service.out" 2>&1 &
service_pid=$!
pids+=("$service_pid")
until grep -q '^listening on' "$work/service.out"; do sleep 0.05; done
base=$(sed -n 's/^listening on //p' "$work/service.out")

token=$(curl -s -X POST "$base/api/auth/login" -d '{"email":"demo@kestrune.audio","password":"kestrune-demo"}' |
  python3 -c 'import sys, json; print(json.load(sys.stdin)["accessToken"])')
url=$(curl -s -X POST "$base/api/downloads/request" -H "Authorization: Bearer $token" \
  -d '{"productId":"prod-tape-echo","platform":"macos-arm64","betaOnly":false}' |
  python3 -c 'import sys, json; print(json.load(sys.stdin)["url"])')

python_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$python_port" --bind 127.0.0.1 --directory "$work/data/packages" >/dev/null 2>&1 &
python_pid=$!
pids+=("$python_pid")
until curl -s -o /dev/null "http://127.0.0.1:$python_port/"; do sleep 0.05; done

rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }
fetch() { curl -s -o /dev/null -w '%{size_download} %{time_total}' "$1"; }

cat "$work/data/packages/$file" >/dev/null  # both read from a warm page cache
printf '%-22s %10s %10s %12s %14s\n' server MiB seconds MiB/s "peak RSS MiB"
for round in 1 2; do
  for name in kestrune-service python-http.server; do
    if [[ $name == kestrune-service ]]; then pid=$service_pid target=$url; else pid=$python_pid target="http://127.0.0.1:$python_port/$file"; fi
    before=$(rss_kib "$pid")
    result=$(fetch "$target")
    read -r bytes seconds <<<"$result"
    [[ "$bytes" == "$((size_mib * 1024 * 1024))" ]] || { echo "bench: $name sent $bytes bytes" >&2; exit 1; }
    awk -v n="$name" -v b="$bytes" -v s="$seconds" -v r0="$before" -v h="$(hwm_kib "$pid")" -v round="$round" \
      'BEGIN { printf "%-22s %10.0f %10.2f %12.0f %14.1f   (round %d, RSS before %.1f MiB)\n",
               n, b / 1048576, s, b / 1048576 / s, h / 1024, round, r0 / 1024 }'
  done
done
