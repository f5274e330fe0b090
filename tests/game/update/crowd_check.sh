#!/bin/bash
# Many players starting at once: HOSTS valdor-host processes (default 50) ask one Python
# http.server (accept queue 5) for the version file at the same moment, and the script
# counts how their runs ended and how many made an attempt again. Not part of ctest: the
# count of lost connection attempts depends on the machine's load.
# Usage: tests/game/update/crowd_check.sh BUILD_DIR [HOSTS]
set -eu
build="$(cd "$1" && pwd)"
hosts="${2:-50}"
work="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/boot" "$work/game" "$work/assets/res" "$work/served"
port=$((20000 + RANDOM % 20000))
cat > "$work/boot/main.lua" <<'LUA'
local eng = valdor.UpdateEngine:create("http://127.0.0.1/")
eng:retain()
local function join(how) print("joined", how) os.exit(0) end
eng:RegLuaListener("Complete", function() join("complete") end)
eng:RegLuaListener("Error", function(e) if e.intValue < 100 then join("error" .. e.intValue) end end)
eng:update()
LUA
echo "return 'app'" > "$work/game/game.lua"
printf '"1000",app build' > "$work/assets/revision.ccz"
cat > "$work/profile.xml" <<XML
<p><element label="update_url" value="http://127.0.0.1:$port/version.xml"/><element label="cur_sub_release" value="400"/></p>
XML
"$build/bin/valdor-pack" scripts "$work/boot" "$work/assets/res/update.ccz" --encrypt >/dev/null
"$build/bin/valdor-pack" scripts "$work/game" "$work/assets/res/game.ccz" --encrypt >/dev/null
"$build/bin/valdor-pack" profile "$work/profile.xml" "$work/assets/profile.ccz" --encrypt >/dev/null
echo "<update/>" > "$work/served/version.xml"
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/served" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
  (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
pids=()
for i in $(seq "$hosts"); do
  "$build/bin/valdor-host" --assets "$work/assets" --writable "$work/h$i" --fast --no-java --frames 100000000 \
    > "$work/out$i" 2> "$work/err$i" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
cat "$work"/out* | grep '^joined' | sort | uniq -c
echo "hosts that made an attempt again: $(grep -l 'sent again' "$work"/err* | wc -l)"
