#!/usr/bin/env bash
# Starts and ends qir-programmer on a real X server (Xvfb) with Qt's xcb platform plugin, so
# that a platform library missing on the machine fails here. The dialog is given a packet file
# that does not exist: it shows itself, fails the load and quits with the load's exit code.
# Usage: xvfb-smoke.sh <qir-programmer>
set -euo pipefail
program="$1"

work="$(mktemp -d "${TMPDIR:-/tmp}/qir-xvfb-XXXXXX")"
# shellcheck source=../../scripts/lib/xserver.sh
. "$(dirname "$0")/../../scripts/lib/xserver.sh"
xserver_start 1024x768x24
status=0
env -u QT_QPA_PLATFORM DISPLAY="$display" QT_QPA_PLATFORM=xcb TMPDIR="$work" \
  XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
  timeout 60 "$program" -F "$work/missing.ppg" 2>"$work/stderr" || status=$?

cat "$work/stderr"
if grep -qi "could not load the qt platform plugin\|could not connect to display" "$work/stderr"; then
  echo "FAIL: the xcb platform plugin did not start"; exit 1
fi
# 0xa0114018: the file cannot be opened, exit code 4 (the packet file's class).
if [ "$status" -ne 4 ]; then
  echo "FAIL: exit code $status, expected 4"; exit 1
fi
if ! grep -q "OnInitDialog: Dialog initialised" "$work/qir.programmer.log"; then
  echo "FAIL: the dialog did not start"; exit 1
fi
echo "qir-programmer started and ended on $display with the xcb platform"
