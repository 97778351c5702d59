#!/usr/bin/env bash
# Starts an X server of its own (Xvfb picks a free display number itself and
# tells it on a pipe, so no other X server on the machine can share it), then
# writes the display's DISPLAY and XAUTHORITY to STATE (so a test can look at
# the windows), starts the tray host trayer when asked (before the command, or
# a few seconds after it as at a login where the panel comes up late), runs
# the command and exits with its status.
# With "sni" the tray host is a StatusNotifierItem one instead (a watcher and
# gtk-sni-tray-standalone, on a session bus of the display's own, which the
# command gets). SIGUSR1 restarts the tray host, as after a panel crash;
# STATE.restarted tells it is back.
#   in-xvfb.sh STATE tray|latetray|notray|sni COMMAND [ARG...]
set -u
state=$1 mode=$2
shift 2

xvfb_pid= trayer_pid= bus_pid= watcher_pid=
finish() {
  [ -n "$trayer_pid" ] && kill "$trayer_pid" 2>/dev/null
  [ -n "$watcher_pid" ] && kill "$watcher_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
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

# A session bus that starts nothing by itself (no service files), so no
# daemon of the desktop comes up on it, and the watcher on it.
start_sni_bus() {
  cat > "$state.bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$state.bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  local address="$state.bus-address"
  rm -f "$address"
  dbus-daemon --config-file="$state.bus.conf" --nofork --print-address=3 3>"$address" 2>/dev/null &
  bus_pid=$!
  for _ in $(seq 50); do
    [ -s "$address" ] && break
    sleep 0.1
  done
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address")
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || return 1
  export DBUS_SESSION_BUS_ADDRESS
  status-notifier-watcher >"$state.watcher-log" 2>&1 &
  watcher_pid=$!
}

# The host is there once the watcher has it and its bar is mapped.
start_sni_host() {
  NO_AT_BRIDGE=1 gtk-sni-tray-standalone --bottom --end >"$state.tray-log" 2>&1 &
  trayer_pid=$!
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
      string:IsStatusNotifierHostRegistered 2>/dev/null | grep -q 'boolean true' &&
      xdotool search --onlyvisible --class '^gtk-sni-tray-standalone$' >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

if [ "$mode" = tray ] && ! start_tray; then
  echo "in-xvfb.sh: the tray did not come up on $DISPLAY" >&2
  exit 1
fi
if [ "$mode" = sni ] && ! { start_sni_bus && start_sni_host; }; then
  echo "in-xvfb.sh: the StatusNotifierItem host did not come up on $DISPLAY" >&2
  exit 1
fi

restart_tray_host() {
  [ -n "$trayer_pid" ] || return
  kill "$trayer_pid" 2>/dev/null
  wait "$trayer_pid" 2>/dev/null
  if [ "$mode" = sni ]; then start_sni_host; else start_tray; fi && touch "$state.restarted"
}
restart=
trap 'restart=1' USR1

printf '%s\n%s\n' "$DISPLAY" "$XAUTHORITY" > "$state.part" && mv "$state.part" "$state"

"$@" &
pid=$!
if [ "$mode" = latetray ]; then
  sleep 3
  start_tray
fi
# The signal ends a wait early, the command still running.
while :; do
  wait "$pid"
  status=$?
  if [ -n "$restart" ]; then
    restart=
    restart_tray_host
    continue
  fi
  kill -0 "$pid" 2>/dev/null || break
done
exit $status
