#!/usr/bin/env bash
# Runs a dialog test program on a real X server (Xvfb) with Qt's xcb platform and a window
# manager (openbox), as a technician's desktop has them: the flows that open windows of their own
# (a packet opened from the desktop, the camera chooser) run once there, not only offscreen.
# Usage: xvfb-run.sh <program> [arguments...]
set -euo pipefail

work="$(mktemp -d "${TMPDIR:-/tmp}/qir-xvfb-run-XXXXXX")"
xvfb_pid=""
wm_pid=""
cleanup() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
fi
display=":$(head -n1 "$work/display")"
env DISPLAY="$display" HOME="$work" XDG_CONFIG_HOME="$work/wm" openbox --sm-disable \
  >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 1

mkdir -p -m 700 "$work/run"
env DISPLAY="$display" QT_QPA_PLATFORM=xcb QIR_UI_TEST_XCB=1 XDG_RUNTIME_DIR="$work/run" \
  timeout 300 "$@"
