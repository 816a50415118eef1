#!/usr/bin/env bash
# Runs the editor window's tests on a virtual display of their own.
#   editor_ui_test.sh BUILD_DIR TEST_PROGRAM [ARGS...]
set -euo pipefail
KERROW_BUILD="$1"
shift
source "$(dirname "$0")/lv2_env.sh"
start_display
"$@"
