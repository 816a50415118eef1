#!/usr/bin/env bash
# The main job: builds the library and our host, and runs a short session through it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native -R 'ModuleBase' --output-on-failure
