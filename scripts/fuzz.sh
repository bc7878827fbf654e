#!/usr/bin/env bash
# Builds the extraction fuzzer with clang's libFuzzer and runs it for a bounded time.
#   scripts/fuzz.sh [SECONDS]      (default 60; FUZZ_JOBS=n runs n workers)
# Seeds are made fresh with the zip tool; the corpus grows in fuzz-corpus/extract_zip and
# crashing inputs land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
out=build-fuzz
corpus=fuzz-corpus/extract_zip
mkdir -p "$out" "$corpus"

for tool in clang++ zip; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing (bash scripts/setup.sh fuzz)" >&2; exit 1; }
done

clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
  fuzz/extract_zip_fuzz.cpp src/commands/engine/zip_extract.cpp src/commands/base/parallel_run.cpp \
  src/commands/base/fd_io.cpp src/commands/base/error_text.cpp $(pkg-config --cflags --libs libzip) \
  -o "$out/extract_zip_fuzz"

# Seeds: nested folders, a deflated and a stored entry, an empty file, names with dots.
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
mkdir -p "$seed/t/Foo.vst3/Contents/MacOS" "$seed/t/a/./b"
printf 'plist' >"$seed/t/Foo.vst3/Contents/Info.plist"
head -c 4096 /dev/zero >"$seed/t/Foo.vst3/Contents/MacOS/Foo"
: >"$seed/t/empty"
ln -s Foo.vst3/Contents "$seed/t/link"
(cd "$seed/t" && zip -qr ../deflated.zip . && zip -q0r ../stored.zip Foo.vst3 && zip -qy ../link.zip link empty)
cp "$seed"/*.zip "$corpus"/

parallel=()
if [[ "${FUZZ_JOBS:-1}" -gt 1 ]]; then parallel=(-jobs="$FUZZ_JOBS" -workers="$FUZZ_JOBS"); fi
"$out/extract_zip_fuzz" -max_total_time="$seconds" -max_len=65536 -artifact_prefix="$out/" "${parallel[@]}" "$corpus"
