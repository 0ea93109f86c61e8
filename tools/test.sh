#!/usr/bin/env bash
# Builds and runs the whole test suite in one configuration (default: the
# plain 32-bit build; "asan" for the sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
tools/setup.sh "$preset"
ctest --preset "$preset"
