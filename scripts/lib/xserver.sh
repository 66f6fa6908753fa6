# Sourced by the scripts that run the dialog on a real X server: Xvfb on a free display, and
# on request a small window manager (openbox) for title bars. Everything lives in $work, which
# the caller makes; xserver_stop (installed as the EXIT trap by xserver_start) ends both and
# removes $work.
#   xserver_start <screen WxHxD> [wm]   sets $display (":N")

xvfb_pid=""
wm_pid=""

xserver_stop() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}

xserver_start() {
  trap xserver_stop EXIT
  # -displayfd: the server picks a free display itself and writes its number when it is ready.
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1" 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1
  fi
  display=":$(head -n1 "$work/display")"
  mkdir -p -m 700 "$work/run"
  if [ "${2:-}" = wm ]; then
    env DISPLAY="$display" HOME="$work" XDG_CONFIG_HOME="$work/wm" openbox --sm-disable \
      >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    sleep 1
    kill -0 "$wm_pid" 2>/dev/null || { echo "openbox did not start"; cat "$work/openbox.log"; exit 1; }
  fi
}
