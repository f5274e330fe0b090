#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Safe to run again: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libluajit-5.1-dev libtolua++5.1-dev
  libtinyxml2-dev rapidjson-dev libminizip-dev zlib1g-dev libisal-dev
  libcurl4-openssl-dev libsodium-dev
  libpng-dev libsndfile1-dev libmpg123-dev
  libmp3lame-dev libopencore-amrnb-dev espeak-ng
  openjdk-17-jdk-headless
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  python3
  clang-14 libclang-rt-14-dev llvm-14
  prosody lua-dbi-sqlite3 ejabberd libstrophe-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libsdl2-dev xvfb x11-apps
  nginx
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "bootstrap: installing ${missing[*]}"
  # A machine that has just booted may still hold the package lock, and a mirror may fail
  # once: wait for the lock, and try each step three times.
  apt=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq)
  for attempt in 1 2 3; do
    "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}" && exit 0
    echo "bootstrap: attempt $attempt failed" >&2
    sleep $((attempt * 10))
  done
  exit 1
fi
