#!/usr/bin/env bash
# Runs inside xvfb-run: writes the display's DISPLAY and XAUTHORITY to STATE
# (so a test can look at the windows), starts the tray host trayer when asked
# (before the command, or a few seconds after it as at a login where the
# panel comes up late), runs the command and exits with its status.
#   in-xvfb.sh STATE tray|latetray|notray COMMAND [ARG...]
set -u
state=$1 mode=$2
shift 2

trayer_pid=
start_tray() {
  # Bottom right, away from where windows open.
  trayer --edge bottom --align right --widthtype pixel --width 160 \
         --heighttype pixel --height 32 --SetDockType false --expand false &
  trayer_pid=$!
  # The tray is there once its panel window is mapped.
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^panel$' >/dev/null 2>&1 && break
    sleep 0.1
  done
}

[ "$mode" = tray ] && start_tray

printf '%s\n%s\n' "$DISPLAY" "${XAUTHORITY:-}" > "$state.part" && mv "$state.part" "$state"

"$@" &
pid=$!
if [ "$mode" = latetray ]; then
  sleep 3
  start_tray
fi
wait "$pid"
status=$?
[ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null
exit "$status"
