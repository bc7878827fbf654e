#!/usr/bin/env bash
# Install-engine benchmark: ours against the shell pipeline a user would write, on one package
# served from a loopback server. Prints the three ratios (see bench/README.md).
#   bench/install.sh [BUILD_DIR]
#   BENCH_MIB (package size, default 512), BENCH_FILES (default 2000), BENCH_RUNS (default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
mib=${BENCH_MIB:-512}
files=${BENCH_FILES:-2000}
runs=${BENCH_RUNS:-5}
cli=$build/kestrune-cli
helper=$build/bench/kestrune-bench
for tool in "$cli" "$helper"; do
  [[ -x "$tool" ]] || { echo "bench: $tool is missing; run make build first" >&2; exit 1; }
done
for tool in curl sha256sum unzip zip; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done

results=$root/bench/results
work=$results/work
package=$results/pkg-${mib}MiB-${files}.zip
mkdir -p "$results"

# The package: one VST3 and one AU bundle holding $files files of random bytes between them.
if [[ ! -f "$package" ]]; then
  echo "bench: making a ${mib} MiB package of ${files} files"
  src=$results/pkg-src
  rm -rf "$src"
  mkdir -p "$src/Bench.vst3/Contents/MacOS" "$src/Bench.component/Contents/Resources"
  per=$((mib * 1048576 / files))
  head -c $((per * files)) /dev/urandom | split -b "$per" -a 5 -d - "$src/chunk-"
  i=0
  for chunk in "$src"/chunk-*; do
    if ((i % 2)); then dir=Bench.component/Contents/Resources; else dir=Bench.vst3/Contents/MacOS; fi
    mv "$chunk" "$src/$dir/part-$i.bin"
    i=$((i + 1))
  done
  (cd "$src" && zip -q -r -1 "$package.part" Bench.vst3 Bench.component)
  mv "$package.part" "$package"
  rm -rf "$src"
fi
size=$(stat -c %s "$package")
digest=$(sha256sum "$package" | cut -d' ' -f1)

port_file=$(mktemp)
"$helper" serve "$package" >"$port_file" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 100); do [[ -s "$port_file" ]] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$port_file")/pkg.zip"

# Runs a command under the helper's timer; prints "seconds rss_kib".
# Dirty pages of the previous step are flushed first, so one contender's writes are not
# charged to the next.
timed() {
  local log=$work/timed.log
  sync
  "$helper" time "$@" 2>"$log" >/dev/null || { echo "bench: failed: $*" >&2; tail -5 "$log" >&2; exit 1; }
  tail -1 "$log"
}

ours_install() {
  rm -rf "$work/home" "$work/tmp" && mkdir -p "$work/home" "$work/tmp"
  local args
  args=$(printf '{"url":"%s","expectedSha256":"%s","filename":"bench.zip","pluginSlug":"bench","onProgress":null}' "$url" "$digest")
  HOME=$work/home TMPDIR=$work/tmp PATH=$root/tools:$PATH timed "$cli" invoke download_and_install_plugin "$args"
}

pipeline_install() {
  rm -rf "$work/pipe" && mkdir -p "$work/pipe/DEST"
  timed bash -c "cd '$work/pipe' && curl -s -o pkg.zip '$url' && sha256sum pkg.zip && unzip -q pkg.zip -d x && cp -a x/*.vst3 x/*.component DEST/"
}

ours_extract() { rm -rf "$work/ex" && timed "$helper" extract "$package" "$work/ex"; }
unzip_extract() { rm -rf "$work/ex" && timed unzip -q "$package" -d "$work/ex"; }

copy_source() {
  rm -rf "$work/copysrc" && unzip -q "$package" -d "$work/copysrc"
}
ours_copy() { rm -rf "$work/copy" && mkdir -p "$work/copy" && timed "$helper" copy "$work/copysrc/Bench.vst3" "$work/copysrc/Bench.component" "$work/copy"; }
cp_copy() { rm -rf "$work/copy" && mkdir -p "$work/copy" && timed cp -a "$work/copysrc/Bench.vst3" "$work/copysrc/Bench.component" "$work/copy"; }

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Runs the pair `runs` times, alternating which goes first; prints "ours_median theirs_median ratio_median".
pair() {
  local ours=$1 theirs=$2 a b i
  : >"$work/pair"
  for i in $(seq "$runs"); do
    if ((i % 2)); then a=$($ours); b=$($theirs); else b=$($theirs); a=$($ours); fi
    echo "$a $b" >>"$work/pair"
  done
  local ours_median theirs_median ratio_median
  ours_median=$(cut -d' ' -f1 "$work/pair" | median)
  theirs_median=$(cut -d' ' -f3 "$work/pair" | median)
  ratio_median=$(awk '{printf "%.4f\n", $1 / $3}' "$work/pair" | median)
  echo "$ours_median $theirs_median $ratio_median"
}

mkdir -p "$work"
echo "bench: package $size bytes, $files files, $runs runs per pair, $(nproc) cores"

read -r i_ours i_pipe i_ratio < <(pair ours_install pipeline_install)
rss_kib=$(cut -d' ' -f2 "$work/pair" | sort -n | tail -1)
limit_kib=$(awk -v s="$size" 'BEGIN {printf "%d", (1.15 * s + 64 * 1048576) / 1024}')
rss_ratio=$(awk -v r="$rss_kib" -v l="$limit_kib" 'BEGIN {printf "%.3f", r / l}')

read -r e_ours e_unzip e_ratio < <(pair ours_extract unzip_extract)
copy_source
read -r c_ours c_cp c_ratio < <(pair ours_copy cp_copy)
rm -rf "$work"

printf '\n%-44s %10s %10s %8s %8s\n' "measure" "ours" "theirs" "ratio" "target"
printf '%-44s %9.2fs %9.2fs %8.3f %8s\n' "1. install vs curl|sha256sum|unzip|cp -a" "$i_ours" "$i_pipe" "$i_ratio" "<= 0.9"
printf '%-44s %8dMi %8dMi %8.3f %8s\n' "2. peak RSS vs 1.15 x package + 64 MiB" $((rss_kib / 1024)) $((limit_kib / 1024)) "$rss_ratio" "<= 1.0"
printf '%-44s %9.2fs %9.2fs %8.3f %8s\n' "3a. extraction vs unzip -q" "$e_ours" "$e_unzip" "$e_ratio" "<= 1.0"
printf '%-44s %9.2fs %9.2fs %8.3f %8s\n' "3b. bundle copy vs cp -a" "$c_ours" "$c_cp" "$c_ratio" "<= 1.0"
