#!/usr/bin/env bash
# Installs what the build needs when it is missing, then configures and
# builds one configuration (default: the plain 32-bit build).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
need=()
for pkg in g++-multilib cmake ninja-build googletest; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
