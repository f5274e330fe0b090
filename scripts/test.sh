#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDOR_SKIP_DIRS= >/dev/null
ninja -C build
cd build
ctest --output-on-failure -j "$(nproc)"
