# Sourced by test.sh and fuzz.sh: runtime options of the sanitizers.
# Under test.sh every report is written to $SANITIZER_REPORTS/report.<pid> as well, so a report from a
# child process (the host, the packing tool) fails the run even when its test passes.
# Usage: sanitizer_env [REPORT_DIR]; without a directory reports go to stderr only (libFuzzer
# prints them itself, beside the input that caused them).

SANITIZER_SUPPRESSIONS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sanitizer-suppressions"

sanitizer_env() {
  SANITIZER_REPORTS="${1:-}"
  local log=""
  if [ -n "$SANITIZER_REPORTS" ]; then
    rm -rf "$SANITIZER_REPORTS"
    mkdir -p "$SANITIZER_REPORTS"
    log=":log_path=$SANITIZER_REPORTS/report"
  fi
  local supp="$SANITIZER_SUPPRESSIONS"
  # The JVM installs its own SIGSEGV handler (implicit null checks, safepoints): the
  # sanitizers must let it replace theirs.
  local signals="allow_user_segv_handler=1"
  # No address-space limit fits a sanitizer's shadow memory; single allocations over 3 GB
  # (what a size read from a file may ask for) are reports instead.
  local alloc="max_allocation_size_mb=3072"
  # Reports name their lines through clang's own symbolizer, wherever PATH leads.
  local symbolizer=""
  [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ] && symbolizer=":external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer"
  # LeakSanitizer of clang 14 tracks a thread's dynamic TLS blocks by watching __tls_get_addr,
  # and with this glibc it can record a block of garbage bounds (seen: "DTLS 13 at
  # 0xd20-0x1800001e22"), then crash its scan of the thread ("Tracer caught signal 11")
  # wherever the heap's layout happens to lead there. Without the watch those blocks are
  # still found, as heap blocks the thread's TLS vector points to.
  local tls="intercept_tls_get_addr=0"
  export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:$signals:$alloc:$tls:detect_leaks=1$symbolizer$log"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$symbolizer$log"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:$signals:$alloc:suppressions=$supp/tsan.supp$symbolizer$log"
  export SANITIZER_REPORTS
}

# Prints every report and fails when there is one.
sanitizer_check() {
  local reports=("$SANITIZER_REPORTS"/*)
  [ -e "${reports[0]}" ] || return 0
  echo "sanitizer reports (${#reports[@]}):" >&2
  for r in "${reports[@]}"; do
    echo "==== $r" >&2
    cat "$r" >&2
  done
  return 1
}

# Compile flags of a clang build under the sanitizers named (a -fsanitize= list).
sanitizer_flags() {
  local flags="-fsanitize=$1 -fno-sanitize-recover=all -fno-omit-frame-pointer"
  [[ "$1" == *undefined* ]] && flags+=" -fsanitize-ignorelist=$SANITIZER_SUPPRESSIONS/ubsan-ignore.txt"
  echo "$flags"
}
