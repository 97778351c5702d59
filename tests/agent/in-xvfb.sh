#!/usr/bin/env bash
# Starts an X server of its own (Xvfb picks a free display number itself and
# tells it on a pipe, so no other X server on the machine can share it), then
# writes the display's DISPLAY and XAUTHORITY to STATE (so a test can look at
# the windows), starts the tray host trayer when asked (before the command, or
# a few seconds after it as at a login where the panel comes up late), runs
# the command and exits with its status.
#   in-xvfb.sh STATE tray|latetray|notray COMMAND [ARG...]
set -u
state=$1 mode=$2
shift 2

xvfb_pid= trayer_pid=
finish() {
  [ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap finish EXIT

# A cookie of our own, as xvfb-run gives. The server takes every cookie in the
# file whatever display it names; clients look one up by display number, so
# the entry for the display is added once the number is known.
export XAUTHORITY="$state.xauth"
cookie=$(mcookie)
xauth -q -f "$XAUTHORITY" add "pelk-xvfb/unix:0" . "$cookie" || exit 1

pipe="$state.displayfd"
rm -f "$pipe"
mkfifo "$pipe" || exit 1
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -auth "$XAUTHORITY" \
     3>"$pipe" 2>"$state.xvfb-errors" &
xvfb_pid=$!
number=
read -r number <"$pipe"
rm -f "$pipe"
if [ -z "$number" ]; then
  echo "in-xvfb.sh: Xvfb did not start: $(cat "$state.xvfb-errors")" >&2
  exit 1
fi
export DISPLAY=":$number"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" || exit 1

# The display must be ours and answer: when servers start side by side, one
# may lose its display to another (which refuses our cookie). Exiting here,
# before STATE is written, lets the test start a session anew.
answers=
for _ in $(seq 50); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && { answers=1; break; }
  sleep 0.1
done
if [ -z "$answers" ]; then
  echo "in-xvfb.sh: display $DISPLAY does not answer to this session" >&2
  exit 1
fi

start_tray() {
  # Bottom right, away from where windows open.
  trayer --edge bottom --align right --widthtype pixel --width 160 \
         --heighttype pixel --height 32 --SetDockType false --expand false &
  trayer_pid=$!
  # The tray is there once its panel window is mapped.
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^panel$' >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

if [ "$mode" = tray ] && ! start_tray; then
  echo "in-xvfb.sh: the tray did not come up on $DISPLAY" >&2
  exit 1
fi

printf '%s\n%s\n' "$DISPLAY" "$XAUTHORITY" > "$state.part" && mv "$state.part" "$state"

"$@" &
pid=$!
if [ "$mode" = latetray ]; then
  sleep 3
  start_tray
fi
wait "$pid"
exit $?
