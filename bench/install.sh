#!/usr/bin/env bash
# Install-engine benchmark: the product against the shell pipeline a user would write and
# against the floor stages (the least this machine needs for each step, in the install's
# order), side by side in one run, on all cores and pinned to two. See bench/README.md.
#   bench/install.sh [BUILD_DIR]
#   BENCH_SIZES  package sizes in MiB before compression (default "128 512 2048"; "128" for a quick look)
#   BENCH_FILES  files in the package (default 2000)
#   BENCH_ROUNDS interleaved rounds (default 9)
#   BENCH_CPUS   CPU sets, "all" or a taskset list (default "all 0,1")
set -euo pipefail
cd "$(dirname "$0")/.."
# The references copy a VST3 and an Audio Unit bundle, as the macos profile's install does.
export KESTRUNE_PROFILE=macos
root=$PWD
build=$(cd "${1:-build}" && pwd)
sizes=${BENCH_SIZES:-128 512 2048}
files=${BENCH_FILES:-2000}
rounds=${BENCH_ROUNDS:-9}
cpu_sets=${BENCH_CPUS:-all 0,1}
cli=$build/kestrune-cli
helper=$build/bench/kestrune-bench
for tool in "$cli" "$helper"; do
  [[ -x "$tool" ]] || { echo "bench: $tool is missing; run make build first" >&2; exit 1; }
done
for tool in curl sha256sum unzip python3 taskset; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

results=$root/bench/results
work=$results/work
mkdir -p "$results"
servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null; done' EXIT

start_server() {  # FILE [chunked]: sets server_url
  local port_file
  port_file=$(mktemp)
  "$helper" serve "$@" >"$port_file" &
  servers+=($!)
  for _ in $(seq 100); do [[ -s "$port_file" ]] && break; sleep 0.05; done
  server_url="http://127.0.0.1:$(cat "$port_file")/pkg.zip"
  rm -f "$port_file"
}

# Runs a command under the helper's timer (and the round's CPU set); prints "seconds rss_kib".
# Dirty pages of the previous step are flushed first, so one contender's writes are not
# charged to the next.
pin=()
timed() {
  local log=$work/timed.log
  sync
  "$helper" time "${pin[@]}" "$@" 2>"$log" >/dev/null || { echo "bench: failed: $*" >&2; tail -5 "$log" >&2; exit 1; }
  tail -1 "$log"
}

product() {  # URL
  rm -rf "$work/home" "$work/tmp" && mkdir -p "$work/home" "$work/tmp"
  local args
  args=$(printf '{"url":"%s","expectedSha256":"%s","filename":"bench.zip","pluginSlug":"bench","onProgress":null}' "$1" "$digest")
  HOME=$work/home TMPDIR=$work/tmp PATH=$root/tools:$PATH timed "$cli" invoke download_and_install_plugin "$args"
}

pipeline() {
  rm -rf "$work/pipe" && mkdir -p "$work/pipe/DEST"
  timed bash -c "cd '$work/pipe' && curl -s -o pkg.zip '$url' && sha256sum pkg.zip && unzip -q pkg.zip -d x && cp -a x/*.vst3 x/*.component DEST/"
}

# The floor stages in order; prints "download extract copy" seconds.
floor() {
  rm -rf "$work/floor" && mkdir -p "$work/floor/DEST"
  local d e c
  d=$(timed "$helper" floor-download "$url" "$digest" "$work/floor/pkg.zip" | cut -d' ' -f1)
  e=$(timed "$helper" floor-extract "$work/floor/pkg.zip" "$work/floor/x" | cut -d' ' -f1)
  c=$(timed "$helper" floor-copy "$work/floor/x/Bench.vst3" "$work/floor/x/Bench.component" "$work/floor/DEST" | cut -d' ' -f1)
  echo "$d $e $c"
}

product_extract() { rm -rf "$work/ex" && timed "$helper" extract "$package" "$work/ex"; }
unzip_extract() { rm -rf "$work/ex" && timed unzip -q "$package" -d "$work/ex"; }
fresh_copy() { rm -rf "$work/copy" && mkdir -p "$work/copy"; }
product_copy() { fresh_copy && timed "$helper" copy "$work/copysrc/Bench.vst3" "$work/copysrc/Bench.component" "$work/copy"; }
cp_copy() { fresh_copy && timed cp -a "$work/copysrc/Bench.vst3" "$work/copysrc/Bench.component" "$work/copy"; }
staged_copy() { fresh_copy && PATH=$root/tools:$PATH timed "$helper" stage "$work/copysrc/Bench.vst3" "$work/copysrc/Bench.component" "$work/copy"; }
floor_copy() { fresh_copy && timed "$helper" floor-copy "$work/copysrc/Bench.vst3" "$work/copysrc/Bench.component" "$work/copy"; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
col() { awk -v n="$1" -v k="$2" '$1 == n {print $k}' "$work/rows"; }
med() { col "$1" "${2:-2}" | median; }
# The median over rounds of A's seconds over B's seconds, both from the same round.
ratio() {
  awk -v a="$1" -v b="$2" '$1 == a {x[$NF] = $2} $1 == b {y[$NF] = $2} END {for (r in x) if (y[r] > 0) print x[r] / y[r]}' "$work/rows" | median
}

contenders=(product product_chunked pipeline floor extract unzip floorx copy cp floorcopy staged)
run_one() {  # NAME ROUND: appends "NAME seconds rss ROUND" rows
  local name=$1 r=$2 out
  case $name in
    product) out=$(product "$url") ;;
    product_chunked) out=$(product "$chunked_url") ;;
    pipeline) out=$(pipeline) ;;
    floor)
      read -r d e c < <(floor)
      echo "floor_download $d 0 $r" >>"$work/rows"
      echo "floor_extract $e 0 $r" >>"$work/rows"
      echo "floor_copy_stage $c 0 $r" >>"$work/rows"
      out="$(awk -v d="$d" -v e="$e" -v c="$c" 'BEGIN {print d + e + c}') 0" ;;
    extract) out=$(product_extract) ;;
    unzip) out=$(unzip_extract) ;;
    floorx) rm -rf "$work/ex" && out=$(timed "$helper" floor-extract "$package" "$work/ex") ;;
    copy) out=$(product_copy) ;;
    cp) out=$(cp_copy) ;;
    floorcopy) out=$(floor_copy) ;;
    staged) out=$(staged_copy) ;;
  esac
  echo "$name $out $r" >>"$work/rows"
}

report() {  # SIZE CPUS
  local zipped=$((size / 1048576))
  local rss_cl rss_ch
  rss_cl=$(col product 3 | sort -n | tail -1)
  rss_ch=$(col product_chunked 3 | sort -n | tail -1)
  printf '\n== %s MiB package (%s MiB zipped, %s files), CPUs: %s, %s rounds\n' "$1" "$zipped" "$files" "$2" "$rounds"
  printf '%-44s %9s %9s %8s %10s\n' "measure" "ours" "theirs" "ratio" "goal"
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "install vs floor (download+extract+copy)" "$(med product)" "$(med floor)" "$(ratio product floor)" "<= 1.5"
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "install vs curl|sha256sum|unzip|cp -a" "$(med product)" "$(med pipeline)" "$(ratio product pipeline)" ""
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "install without Content-Length vs floor" "$(med product_chunked)" "$(med floor)" "$(ratio product_chunked floor)" ""
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "extraction vs unzip -q" "$(med extract)" "$(med unzip)" "$(ratio extract unzip)" "<= 0.3"
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "extraction vs floor inflate-and-write" "$(med extract)" "$(med floorx)" "$(ratio extract floorx)" ""
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "bundle copy vs cp -a" "$(med copy)" "$(med cp)" "$(ratio copy cp)" "<= 0.5"
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "bundle copy vs floor parallel copy" "$(med copy)" "$(med floorcopy)" "$(ratio copy floorcopy)" ""
  printf '%-44s %8.3fs %8.3fs %8.3f %10s\n' "bundle install (staged, flushed) vs copy" "$(med staged)" "$(med copy)" "$(ratio staged copy)" ""
  printf '%-44s %7dMi %7dMi %8.3f %10s\n' "peak RSS with Content-Length vs zip+64 MiB" $((rss_cl / 1024)) $((zipped + 64)) \
    "$(awk -v r="$rss_cl" -v l=$((zipped + 64)) 'BEGIN {print r / 1024 / l}')" "<= 1.0"
  printf '%-44s %7dMi %7dMi %8.3f %10s\n' "peak RSS without Content-Length vs zip+64 MiB" $((rss_ch / 1024)) $((zipped + 64)) \
    "$(awk -v r="$rss_ch" -v l=$((zipped + 64)) 'BEGIN {print r / 1024 / l}')" "<= 1.0"
  printf '%-44s %8.3fs %8.3fs %8.3fs\n' "floor stages: download+digest, extract, copy" "$(med floor_download)" "$(med floor_extract)" "$(med floor_copy_stage)"
}

echo "bench: $(nproc) cores, sizes ${sizes} MiB, ${files} files, ${rounds} rounds, CPU sets: ${cpu_sets}"
for mib in $sizes; do
  package=$results/pkg-${mib}MiB-${files}-deflated.zip
  if [[ ! -f "$package" ]]; then
    echo "bench: making a ${mib} MiB package of ${files} files (deflated, level 6)"
    python3 "$root/bench/make_package.py" "$package.part" "$mib" "$files"
    mv "$package.part" "$package"
  fi
  size=$(stat -c %s "$package")
  digest=$(sha256sum "$package" | cut -d' ' -f1)
  start_server "$package" && url=$server_url
  start_server "$package" chunked && chunked_url=$server_url
  rm -rf "$work" && mkdir -p "$work"
  unzip -q "$package" -d "$work/copysrc"
  for cpus in $cpu_sets; do
    if [[ $cpus == all ]]; then pin=(); else pin=(taskset -c "$cpus"); fi
    : >"$work/rows"
    for r in $(seq "$rounds"); do
      # Each round starts with another contender, so none always runs first or last.
      n=${#contenders[@]}
      for k in $(seq 0 $((n - 1))); do run_one "${contenders[$(((k + r) % n))]}" "$r"; done
    done
    report "$mib" "$cpus"
    cp "$work/rows" "$results/rows-${mib}MiB-${cpus//,/-}.txt"
  done
  for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done
  servers=()
done
rm -rf "$work"
