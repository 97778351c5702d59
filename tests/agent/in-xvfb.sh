#!/usr/bin/env bash
# Runs inside xvfb-run: writes the display's DISPLAY and XAUTHORITY to STATE
# (so a test can look at the windows), starts the tray host trayer first when
# asked, then runs the command and exits with its status.
#   in-xvfb.sh STATE tray|notray COMMAND [ARG...]
set -u
state=$1 mode=$2
shift 2

trayer_pid=
if [ "$mode" = tray ]; then
  # Bottom right, away from where windows open.
  trayer --edge bottom --align right --widthtype pixel --width 160 \
         --heighttype pixel --height 32 --SetDockType false --expand false &
  trayer_pid=$!
  # The tray is there once its panel window is mapped.
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^panel$' >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

printf '%s\n%s\n' "$DISPLAY" "${XAUTHORITY:-}" > "$state.part" && mv "$state.part" "$state"

"$@" &
pid=$!
wait "$pid"
status=$?
[ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null
exit "$status"
