#!/usr/bin/env bash
# Instructions per script call, interpreted, counted by callgrind: each call of the call
# benchmark in a loop of its own, less the empty loop, and its ratio to the plain table's
# method taking the same arguments.
# Usage: bench/script_call_instructions.sh [path to bench_script_call_bench]
set -euo pipefail
bench="${1:-build-bench/bin/bench_script_call_bench}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

count() {  # instructions of one counted loop, and the calls it made
  local file="$out/$1.out" calls
  calls="$(valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*countedLoop*' \
             --callgrind-out-file="$file" "$bench" --instructions="$1" 2>/dev/null | sed -n 's/.*: \([0-9]*\) calls$/\1/p')"
  echo "$(sed -n 's/^summary: //p' "$file") $calls"
}

read -r empty calls <<<"$(count EmptyLoop)"
declare -A per
printf '%-28s %8s %9s\n' call "Ir/call" "to plain"
while read -r name plain; do
  [ "$name" = EmptyLoop ] && continue
  read -r ir _ <<<"$(count "$name")"
  per[$name]=$(( (ir - empty) / calls ))
  printf '%-28s %8d %9s\n' "$name" "${per[$name]}" \
    "$(awk -v a="${per[$name]}" -v b="${per[$plain]:-0}" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }')"
done < <("$bench" --instructions)
