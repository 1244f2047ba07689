#!/usr/bin/env bash
# Runs the whole test suite inside a private D-Bus session with an unlocked
# gnome-keyring (a real Secret Service for the credential store).
set -euo pipefail
build_dir="${1:-build}"
cd "$build_dir"
export QT_QPA_PLATFORM=offscreen
# Qt and the keyring keep their runtime files under XDG_RUNTIME_DIR; without
# one Qt makes /tmp/runtime-$USER and leaves it behind. A private one goes
# with the run.
runtime_dir="$(mktemp -d)"
trap 'rm -rf "$runtime_dir"' EXIT
export XDG_RUNTIME_DIR="$runtime_dir"
dbus-run-session -- bash -c '
  echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  ctest --output-on-failure -j "$(nproc)" --timeout 300
'
