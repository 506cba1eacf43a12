#!/bin/bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# only those that are missing (apt-get update first when something is).
set -eu
PKGS=(
  g++ cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-serialport-dev qt6-svg-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev libfuzzer-14-dev
  lrzsz srecord socat gnuplot-nox gawk
  fonts-dejavu-core
  dpkg-dev file binutils desktop-file-utils appstream man-db shared-mime-info lintian
)
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
