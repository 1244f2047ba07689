#!/usr/bin/env bash
# Runs the test suite of a sanitizer build (make asan, make tsan) with the
# suppressions kept in sanitizers/, inside a private D-Bus session with an
# unlocked keyring like the plain suite. A report fails the test it came from.
#   run_sanitized_tests.sh <build dir> asan|tsan [ctest regex]
set -euo pipefail
build_dir="$1"
kind="$2"
regex="${3:-}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
supp="$root/sanitizers"
case "$kind" in
  asan)
    # intercept_strndup=0: with strict string checks the strndup wrapper
    # reads its argument to the end, and libxkbcommon-x11 hands it a keymap
    # name that is not terminated (it passes the length), so the X server
    # tests ended at Qt's connection to the display. Nothing of ours calls
    # strndup.
    export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:intercept_strndup=0:detect_stack_use_after_return=1:check_initialization_order=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
    ;;
  tsan)
    # report_signal_unsafe=0: the crash handler writes its record (message
    # and backtrace, through spdlog and Boost.Stacktrace) from the fatal-
    # signal handler on purpose, after the buffered log bytes went out with
    # write(2) alone: the process is ending and the record is worth the risk.
    # The check would end the process at its first allocation instead, and
    # the tests that read the record would fail. It has no other handler.
    export TSAN_OPTIONS="suppressions=$supp/tsan.supp:second_deadlock_stack=1:halt_on_error=1:report_signal_unsafe=0"
    ;;
  *) echo "usage: $0 <build dir> asan|tsan [ctest regex]" >&2; exit 2 ;;
esac
cd "$build_dir"
export QT_QPA_PLATFORM=offscreen
export KORVEL_CTEST_REGEX="$regex"
# Sanitized programs run a few times slower; the jobs stay at the cores. A
# build narrowed to some test programs (ASAN_TARGETS) leaves the others'
# "<program>_NOT_BUILT" placeholders, which are not run.
# The X server tests are ctest entries of their own (the widgets' and the
# debugger window's), left out the same way when their program was not built.
exclude='_NOT_BUILT'
[ -x tests/ui_xcb/ui_xcb_tests ] || exclude="$exclude|^ui_xcb_tests"
[ -x tests/inspector/inspector_window_tests ] || exclude="$exclude|^inspector_window"
export KORVEL_CTEST_EXCLUDE="($exclude)\$"
exec dbus-run-session -- bash -c '
  echo -n korvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  ctest --output-on-failure -j "$(nproc)" --timeout 900 -E "$KORVEL_CTEST_EXCLUDE" ${KORVEL_CTEST_REGEX:+-R "$KORVEL_CTEST_REGEX"}
'
