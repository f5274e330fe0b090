#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   --sanitize=address,undefined   the same in build-asan, with AddressSanitizer and UBSan
#   --sanitize=thread              the same in build-tsan, with ThreadSanitizer
# (both built with clang).
#   --arch=arm64                   the same built for arm64 in build-arm64 (Debian's cross
#                                  toolchain), every test and every program a test starts
#                                  run under qemu's user-mode emulator
# Under a sanitizer, any report (from a test or from a process it starts) fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
arch=""
for arg in "$@"; do
  case "$arg" in
    --sanitize=*) sanitize="${arg#--sanitize=}" ;;
    --arch=arm64) arch=arm64 ;;
    *) echo "usage: scripts/test.sh [--sanitize=address,undefined | --sanitize=thread | --arch=arm64]" >&2; exit 2 ;;
  esac
done
if [ -n "$sanitize" ] && [ -n "$arch" ]; then
  echo "test.sh: the arm64 suite runs without sanitizers" >&2
  exit 2
fi
build=build
cmake_args=()
bootstrap_args=()
if [ "$arch" = arm64 ]; then
  build=build-arm64
  bootstrap_args=(--arch=arm64)
  cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" -DVALDOR_ARM64_SYSROOT="$PWD/$build/sysroot")
fi
if [ -n "$sanitize" ]; then
  case "$sanitize" in
    address,undefined|undefined,address|address) build=build-asan ;;
    undefined) build=build-ubsan ;;
    thread) build=build-tsan ;;
    *) echo "test.sh: unknown sanitizer set '$sanitize'" >&2; exit 2 ;;
  esac
  source scripts/sanitizers.sh
  flags="$(sanitizer_flags "$sanitize")"
  # clang: its UBSan runtime writes reports to the report files as ASan's does.
  cmake_args=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
              -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=$sanitize")
  sanitizer_env "$PWD/$build/sanitizer-reports"
fi

bash scripts/bootstrap.sh "${bootstrap_args[@]}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDOR_SKIP_DIRS= "${cmake_args[@]}" >/dev/null
ninja -C "$build"
cd "$build"

# Runs ctest with the given arguments, then says how many tests were skipped and why (the
# line a skipped test printed after "Skipped"), from ctest's JUnit report. Keeps ctest's
# exit status, so that a failing test still fails the run.
ctest_with_skip_summary() {
  local report="$PWD/ctest-report.xml" status=0
  rm -f "$report"
  ctest --output-junit "$report" "$@" || status=$?
  if [ -f "$report" ]; then
    awk '
      function unescape(s) {
        gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "\047", s)
        gsub(/&amp;/, "\\&", s)
        return s
      }
      /<testcase / { skipped = 0; reason = ""; want = 0 }
      /<skipped/ { skipped = 1 }
      want { reason = $0; want = 0 }
      /: Skipped$/ { want = 1 }
      /<\/testcase>/ && skipped {
        if (reason == "" || reason ~ /^\[  SKIPPED \]/) reason = "(no reason given)"
        n++; why[unescape(reason)]++; skipped = 0
      }
      END {
        if (n) {
          printf "%d test%s skipped:\n", n, n == 1 ? " was" : "s were"
          for (r in why) printf "  %4d  %s\n", why[r], r
        }
      }
    ' "$report"
  fi
  return "$status"
}
status=0
ctest_with_skip_summary --output-on-failure -j "$(nproc)" || status=$?
if [ -n "$sanitize" ]; then sanitizer_check || status=1; fi
exit "$status"
