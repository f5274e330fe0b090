#!/usr/bin/env bash
# Installs what is missing, builds the library, the host and the demo game, starts the
# demo's update server (nginx) on 127.0.0.1:8642 and its voice server on 127.0.0.1:8643, and runs
# the game, which updates itself first; its microphone hears a spoken phrase. A chat server
# (Prosody, scripts/chat-server.sh) and a second player on a host of its own ("scout",
# demo/chat-peer) join it: the two exchange a text and a voice message in the world room.
# Extra arguments go to the host (for example --fast, --audio-out demo.wav, --mic FILE.wav,
# or --sdk FILE for the publisher SDK stand-in's answers, such as demo/sdk-fail.json;
# --window to watch it, --snapshot-at N FILE.png for a picture of frame N).
#   --chat-cluster   runs the chat on a two-node ejabberd cluster instead of Prosody: the
#                    player logs in through node 1 and scout through node 2, each with the
#                    other node second in its list of endpoints.
set -euo pipefail
# File arguments are given from where the script is started.
args=()
prev=
before=
cluster=
for a in "$@"; do
  if [ "$a" = --chat-cluster ]; then cluster=1; continue; fi
  if [[ ( "$prev" == --sdk || "$prev" == --mic || "$before" == --snapshot-at ) && "$a" != /* ]]; then a="$PWD/$a"; fi
  args+=("$a")
  before=$prev
  prev=$a
done
set -- "${args[@]+"${args[@]}"}"
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDOR_SKIP_DIRS= >/dev/null
ninja -C build valdor-host valdor-pack demo_assets demo_voice demo_chat_peer

# The update origin: nginx in the foreground with a config generated under the build tree,
# serving what valdor-pack wrote with ETags and ranges; stopped by its pid.
port=8642
origin="$PWD/build/demo-origin"
rm -rf "$origin"
mkdir -p "$origin/temp"
sed -e "s|@DIR@|$origin|g" -e "s|@ROOT@|$PWD/build/demo-server|g" -e "s|@PORT@|$port|g" -e "s|@RATE@|0|g" \
  demo/origin/nginx.conf.in >"$origin/nginx.conf"
"$(command -v nginx || echo /usr/sbin/nginx)" -p "$origin" -c "$origin/nginx.conf" -e "$origin/error.log" &
server=$!
voice_port=8643
python3 demo/voice_server.py "$voice_port" build/demo-voice/server >build/demo-voice-server.log 2>&1 &
voice_server=$!
# Waiting lets nginx's master reap its workers before the script is gone.
trap 'kill "$server" "$voice_server" 2>/dev/null; wait "$server" "$voice_server" 2>/dev/null || true' EXIT
for p in "$port" "$voice_port"; do
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $p), 0.2)" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null && kill -0 "$voice_server" 2>/dev/null ||
      { echo "run-demo: a demo server could not start on port $p" >&2; exit 1; }
    sleep 0.1
  done
done

# The chat server, with an account for the player (the publisher's user name, lowercase)
# and one for scout, who waits in the world room with the phrase in its microphone.
chat_dir="$PWD/build/demo-chat"
rm -rf "$chat_dir" build/demo-chat-peer-writable
peer=
trap 'kill "$server" "$voice_server" $peer 2>/dev/null; wait "$server" "$voice_server" $peer 2>/dev/null || true
      bash scripts/chat-server.sh stop "$chat_dir"' EXIT
if [ -n "$cluster" ]; then
  chat_ports=$(bash scripts/chat-server.sh start "$chat_dir" --cluster 2 tester:tester-pw scout:scout-pw)
  node1=$(sed -n 1p <<<"$chat_ports" | cut -d' ' -f1)
  node2=$(sed -n 2p <<<"$chat_ports" | cut -d' ' -f1)
  # Each player's own node first, the other node next, to come back through if its own dies.
  chat_port="$node1,127.0.0.1:$node2"
  peer_port="$node2,127.0.0.1:$node1"
else
  chat_ports=$(bash scripts/chat-server.sh start "$chat_dir" tester:tester-pw scout:scout-pw)
  read -r chat_port _ <<<"$chat_ports"
  peer_port=$chat_port
fi
./build/bin/valdor-host --assets build/demo-chat-peer --writable build/demo-chat-peer-writable \
  --mic build/demo-voice/phrase.wav --chat "127.0.0.1:$peer_port" --chat-account scout:scout-pw \
  --frames 3600 >build/demo-chat-peer.log 2>&1 &
peer=$!

# A fresh writable directory each run, so the update is fetched every time.
writable="${VALDOR_WRITABLE:-build/demo-writable}"
rm -rf "$writable"
./build/bin/valdor-host --writable "$writable" --mic build/demo-voice/phrase.wav \
  --chat "127.0.0.1:$chat_port" --chat-account tester:tester-pw "$@"
