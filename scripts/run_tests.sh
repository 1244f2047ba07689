#!/usr/bin/env bash
# Runs the whole test suite inside a private D-Bus session with an unlocked
# gnome-keyring (a real Secret Service for the credential store).
set -euo pipefail
build_dir="${1:-build}"
cd "$build_dir"
export QT_QPA_PLATFORM=offscreen
exec dbus-run-session -- bash -c '
  echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  ctest --output-on-failure -j "$(nproc)" --timeout 300
'
