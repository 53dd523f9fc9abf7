#!/bin/sh
# Makes the test run's Wine prefix fresh (setup) or stops its Wine server
# (cleanup).  WINEPREFIX names the prefix.
set -eu
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEDEBUG=-all
case "${1:-}" in
  setup)
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    # No Mono or Gecko: nothing here needs them, and their installers prompt.
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    wineserver -w
    # Keep one Wine server for the whole run: each test program then starts fast.
    wineserver -p </dev/null >/dev/null 2>&1
    # Start Wine's services now, away from ctest's pipes: started by the first
    # test program they would inherit its output pipe, and ctest would wait on
    # it until the time-out.
    wine cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  cleanup)
    wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 setup|cleanup" >&2
    exit 2
    ;;
esac
