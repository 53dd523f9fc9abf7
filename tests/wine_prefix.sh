#!/bin/sh
# Makes the test run's Wine prefix fresh and starts the X display that its
# windows appear on (setup), or stops both (cleanup).  WINEPREFIX names the
# prefix, DISPLAY the display (optional).
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG=-all
xvfb_pid_file="$WINEPREFIX.xvfb.pid"

stop_display() {
  if [ -f "$xvfb_pid_file" ]; then
    kill "$(cat "$xvfb_pid_file")" 2>/dev/null || true
    rm -f "$xvfb_pid_file"
  fi
}

start_display() {
  [ -n "${DISPLAY:-}" ] || return 0
  # Detached from ctest's pipes, like the Wine server below.
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
  echo $! >"$xvfb_pid_file"
  for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the X display $DISPLAY did not start" >&2
  exit 1
}

# Makes WINEPREFIX afresh and leaves its Wine server running.
make_prefix() {
  rm -rf "$WINEPREFIX"
  # No Mono or Gecko: nothing here needs them, and their installers prompt.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
  wineserver -w
  # There is no window manager on the test display: windows that Wine does
  # not leave to one are drawn whole (title bar included) and close at once,
  # instead of Wine waiting two seconds for a manager to withdraw them.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wineserver -w
  # Keep one Wine server for the whole run: each test program then starts fast.
  wineserver -p </dev/null >/dev/null 2>&1
  # Start Wine's services now, away from ctest's pipes: started by the first
  # test program they would inherit its output pipe, and ctest would wait on
  # it until the time-out.
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

case "${1:-}" in
  setup)
    wineserver -k 2>/dev/null || true
    stop_display
    start_display
    make_prefix
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    stop_display
    ;;
  # A further prefix of the run, for tests that change the installer or the
  # driver registration; its windows use the display of the first.
  prefix-setup)
    wineserver -k 2>/dev/null || true
    make_prefix
    ;;
  prefix-cleanup)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 setup|cleanup|prefix-setup|prefix-cleanup" >&2
    exit 2
    ;;
esac
