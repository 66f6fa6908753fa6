#!/usr/bin/env bash
# Runs a dialog test program on a real X server (Xvfb) with Qt's xcb platform and a window
# manager (openbox), as a technician's desktop has them: the flows that open windows of their own
# (a packet opened from the desktop, the camera chooser) run once there, not only offscreen.
# Usage: xvfb-run.sh <program> [arguments...]
set -euo pipefail

work="$(mktemp -d "${TMPDIR:-/tmp}/qir-xvfb-run-XXXXXX")"
# shellcheck source=../../scripts/lib/xserver.sh
. "$(dirname "$0")/../../scripts/lib/xserver.sh"
xserver_start 1280x800x24 wm
env DISPLAY="$display" QT_QPA_PLATFORM=xcb QIR_UI_TEST_XCB=1 XDG_RUNTIME_DIR="$work/run" \
  timeout 300 "$@"
