#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
#   --arch=arm64   also what a build for arm64 needs: the cross compiler, qemu's user-mode
#                  emulator, the arm64 packages of every dependency, and the three whose
#                  arm64 packages cannot be installed beside the amd64 ones, unpacked into
#                  the sysroot of the arm64 build tree (build-arm64/sysroot)
# Safe to run again: packages already present are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=""
for arg in "$@"; do
  case "$arg" in
    --arch=arm64) arch=arm64 ;;
    *) echo "usage: scripts/bootstrap.sh [--arch=arm64]" >&2; exit 2 ;;
  esac
done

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
  prosody lua-dbi-sqlite3 ejabberd libstrophe-dev libexpat1-dev
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
  libsdl2-dev xvfb x11-apps
  nginx
  valgrind
)
# The arm64 build: its libraries, and what draws and runs the JVM when the tests run. javac,
# the packer's build-time runs (through qemu) and the servers the tests start are amd64's.
ARM64_PACKAGES=(
  crossbuild-essential-arm64 qemu-user-static
  libluajit-5.1-dev:arm64 liblua5.1-0:arm64
  libtinyxml2-dev:arm64 libminizip-dev:arm64 zlib1g-dev:arm64
  libcurl4-openssl-dev:arm64 libsodium-dev:arm64
  libpng-dev:arm64 libsndfile1-dev:arm64 libmpg123-dev:arm64
  libmp3lame-dev:arm64 libopencore-amrnb-dev:arm64
  openjdk-17-jdk-headless:arm64
  libgtest-dev:arm64 libgmock-dev:arm64 libcpp-httplib-dev:arm64
  libstrophe-dev:arm64 libexpat1-dev:arm64
  libegl-dev:arm64 libgles-dev:arm64 libegl-mesa0:arm64 libgl1-mesa-dri:arm64
  libsdl2-dev:arm64
)
# Not co-installable with their amd64 packages (apt would remove those): unpacked instead.
ARM64_UNPACKED=(libisal-dev:arm64 libisal2:arm64 libtolua++5.1-dev:arm64)
ARM64_SYSROOT=build-arm64/sysroot

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
# A machine that has just booted may still hold the package lock, and a mirror may fail
# once: wait for the lock, and try each step three times.
apt=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -qq)
updated=""
retry() {
  for attempt in 1 2 3; do
    "$@" && return 0
    echo "bootstrap: attempt $attempt failed" >&2
    sleep $((attempt * 10))
  done
  return 1
}
apt_update() {
  [ -n "$updated" ] && return 0
  retry "${apt[@]}" update && updated=1
}

# Installs those of the named packages that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "bootstrap: installing ${missing[*]}"
  apt_update
  # The servers among them (nginx, Prosody, ejabberd) are started by the tests and the demo
  # as plain processes on loopback: no system service of theirs may start on install.
  local policy=/usr/sbin/policy-rc.d made="" status=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Made by valdor'"'"'s bootstrap while it installs packages.\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    made=1
  fi
  retry "${apt[@]}" install -y --no-install-recommends "${missing[@]}" || status=$?
  [ -n "$made" ] && $SUDO rm -f "$policy"
  return "$status"
}

install_missing "${PACKAGES[@]}"
[ -z "$arch" ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "bootstrap: adding the arm64 architecture"
  $SUDO dpkg --add-architecture arm64
  updated=""
fi
install_missing "${ARM64_PACKAGES[@]}"

# The sysroot: the packages' files under $ARM64_SYSROOT/usr, their .pc files pointed there.
stamp="$ARM64_SYSROOT/unpacked"
mkdir -p "$ARM64_SYSROOT"
root="$(cd "$ARM64_SYSROOT" && pwd)"
# Unpacked again when a version changes or the tree has moved (the .pc files name the root).
want="$root $(apt-cache policy "${ARM64_UNPACKED[@]}" 2>/dev/null | awk '/Candidate:/ { print $2 }' | tr '\n' ' ')"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "bootstrap: unpacking ${ARM64_UNPACKED[*]} into $ARM64_SYSROOT"
  apt_update
  rm -rf "$ARM64_SYSROOT"
  mkdir -p "$ARM64_SYSROOT/debs"
  (cd "$ARM64_SYSROOT/debs" && retry apt-get -qq download "${ARM64_UNPACKED[@]}")
  for deb in "$ARM64_SYSROOT"/debs/*.deb; do dpkg-deb -x "$deb" "$ARM64_SYSROOT"; done
  for pc in "$ARM64_SYSROOT"/usr/lib/aarch64-linux-gnu/pkgconfig/*.pc; do
    sed -i "s|^prefix=/usr\$|prefix=$root/usr|" "$pc"
  done
  rm -rf "$ARM64_SYSROOT/debs"
  echo "$want" >"$stamp"
fi
