#!/usr/bin/env bash
# Runs a command against a private Xvfb server of its own, for the tests
# that need a real window system (window positions, moves, resizes). The
# server picks a free display itself (-displayfd), so several runs at once
# never race for one; it ends with the command.
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
tmp="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
# The server writes its display number once it accepts clients; a server
# that fails to start closes the pipe without one.
display=""
read -r display <"$tmp/display" || true
if [ -z "$display" ]; then
  echo "with_xvfb: Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
"$@"
