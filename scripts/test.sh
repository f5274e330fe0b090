#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDOR_SKIP_DIRS= >/dev/null
ninja -C build
cd build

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
ctest_with_skip_summary --output-on-failure -j "$(nproc)"
