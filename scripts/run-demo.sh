#!/usr/bin/env bash
# Installs what is missing, builds the library, the host and the demo game, and runs it.
# Extra arguments go to the host (for example --frames 600 or --audio-out demo.wav).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDOR_SKIP_DIRS= >/dev/null
ninja -C build valdor-host valdor-pack demo_assets
exec ./build/bin/valdor-host --writable "${VALDOR_WRITABLE:-build/demo-writable}" "$@"
