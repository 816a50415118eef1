#!/usr/bin/env bash
# Everything CI checks: installs what is missing, builds every preset and runs every suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export WINEDEBUG=-all

for preset in native win32 asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
done

status=0
for preset in native win32 asan; do
  echo "=== ${preset}: tests"
  ctest --preset "${preset}" || status=1
done
exit "${status}"
