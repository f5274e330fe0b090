#!/usr/bin/env bash
# Runs one fuzz target (or every one: "all") for SECONDS under ASan and UBSan.
#   scripts/fuzz.sh TARGET SECONDS     e.g. scripts/fuzz.sh atlas 60
#   scripts/fuzz.sh all 30
#   scripts/fuzz.sh list
# Builds the clang tree build-fuzz (the library, the targets, the packing tool and the
# demo). The corpus of each target (build-fuzz/fuzz/corpus/TARGET) starts from the
# committed seeds, the saved crash inputs and files the build packs, and grows run by run.
# A crashing input lands in build-fuzz/fuzz/artifacts/TARGET/; save it under
# tests/fuzz/regressions/TARGET/ so that test_fuzz replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
for f in tests/fuzz/fuzz_*.cpp; do
  t="${f#tests/fuzz/fuzz_}"
  targets+=("${t%.cpp}")
done
usage() { echo "usage: scripts/fuzz.sh {TARGET|all} SECONDS | list   (targets: ${targets[*]})" >&2; exit 2; }
[ "${1:-}" = list ] && { printf '%s\n' "${targets[@]}"; exit 0; }
[ $# -eq 2 ] || usage
[[ "$2" =~ ^[0-9]+$ ]] || usage
seconds="$2"
if [ "$1" = all ]; then
  run=("${targets[@]}")
else
  [[ " ${targets[*]} " == *" $1 "* ]] || usage
  run=("$1")
fi

source scripts/sanitizers.sh
build=build-fuzz
flags="$(sanitizer_flags address,undefined) -fsanitize=fuzzer-no-link"
bash scripts/bootstrap.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDOR_SKIP_DIRS= -DVALDOR_BUILD_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  >/dev/null
sanitizer_env  # reports on stderr: libFuzzer prints them with the input
ninja -C "$build" valdor-pack valdor-skelgen fuzz-sound-seeds demo_assets "${run[@]/#/fuzz_}"

# Seeds the build makes: the demo's packed (and encrypted) files, plain packs of its
# sources and the skeleton generator's exports, written once per tree.
gen="$build/fuzz/generated"
if [ ! -e "$gen/stamp" ]; then
  rm -rf "$gen"
  mkdir -p "$gen"/{profile,version,skeleton_json,atlas,ske,scripts_zip,update_zip,xxtea,sound}
  pack="$build/bin/valdor-pack"
  assets="$build/demo-assets"
  cp demo/profile.xml "$assets/profile.ccz" "$gen/profile/"
  cp "$build"/demo-server/*.xml "$gen/version/"
  cp demo/ske/hero/hero.json "$gen/skeleton_json/demo-hero.json"
  cp demo/ske/hero/hero.atlas "$gen/atlas/demo-hero.atlas"
  cp "$assets/ske/hero.ske" "$gen/ske/demo-hero-encrypted.ske"
  "$pack" ske demo/ske/hero "$gen/ske/demo-hero.ske" >/dev/null
  cp "$assets"/res/*.ccz "$gen/scripts_zip/"
  "$pack" scripts demo/scripts "$gen/scripts_zip/plain.ccz" >/dev/null
  "$pack" update "$gen/update-server" --version 0 --patch demo/update --file patch.zip --release 1 --svn 1001 >/dev/null
  cp "$gen/update-server/patch.zip" "$gen/scripts_zip/plain.ccz" "$gen/update_zip/"
  cp "$assets/profile.ccz" "$assets/res/update.ccz" "$gen/xxtea/"
  printf 'plain bytes' >"$gen/xxtea/plain"
  cp demo/sound/monsters/drum.wav "$gen/sound/"
  "$build/bin/fuzz-sound-seeds" "$gen/sound"
  "$build/bin/valdor-skelgen" "$gen/exports" >/dev/null
  for export in "$gen"/exports/*/; do
    name="$(basename "$export" | tr ' ' '-')"
    for f in "$export"*.json; do cp "$f" "$gen/skeleton_json/$name.json"; done
    for f in "$export"*.atlas; do cp "$f" "$gen/atlas/$name.atlas"; done
    "$pack" ske "$export" "$gen/ske/$name.ske" >/dev/null
    "$pack" ske "$export" "$gen/ske/$name-encrypted.ske" --encrypt >/dev/null
  done
  touch "$gen/stamp"
fi

status=0
for t in "${run[@]}"; do
  corpus="$build/fuzz/corpus/$t"
  artifacts="$build/fuzz/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  for src in "tests/fuzz/seeds/$t" "tests/fuzz/regressions/$t" "$gen/$t"; do
    [ -d "$src" ] || continue
    for f in "$src"/*; do
      # Inputs of faults still open (regressions/open.txt) would stop the run at once.
      grep -q "^$t/$(basename "$f") " tests/fuzz/regressions/open.txt 2>/dev/null && continue
      cp -n "$f" "$corpus/" 2>/dev/null || true
    done
  done
  echo "fuzz: $t for $seconds s"
  # Inputs over 1 MiB and runs over 10 s are findings too; -close_fd_mask keeps the log
  # lines of the library out of the output (reports still come through).
  if ! "$build/bin/fuzz_$t" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=3072 \
      -max_len=1048576 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      2>"$build/fuzz/$t.log"; then
    status=1
    echo "fuzz: $t FAILED; log $build/fuzz/$t.log, inputs:" >&2
    ls -1 "$artifacts" >&2
    grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$build/fuzz/$t.log" | head -20 >&2
  else
    grep -E "stat::number_of_executed_units|cov:" "$build/fuzz/$t.log" | tail -2
  fi
done
exit "$status"
