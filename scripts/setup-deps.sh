#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and (with --bench) the
# benchmark peers need. Idempotent: does nothing when everything is present.
set -euo pipefail
packages=(build-essential cmake pkg-config ffmpeg
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libeigen3-dev libpotrace-dev potrace libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang clang-format libclang-rt-14-dev bc python3 valgrind nlohmann-json3-dev)
if [ "${1:-}" = "--bench" ]; then
  packages+=(sox python3-opencv python3-numpy libtbb-dev ffmsindex libopencolorio-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q >&2
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
