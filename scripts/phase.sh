#!/usr/bin/env bash
# Times one phase of a make target (set-up, configure, build, test) and adds
# it to the phase log that `make test` prints at its end, so a regression in
# any of them shows in every run's last lines.
#   phase.sh LOG NAME COMMAND...   runs COMMAND, appends "NAME<TAB>ms" to LOG
#   phase.sh LOG --report          prints the log's phases and their total
#   phase.sh LOG --reset           starts a new log
set -uo pipefail
log="$1"
shift
case "${1:-}" in
  --reset)
    mkdir -p "$(dirname "$log")"
    : >"$log"
    exit 0
    ;;
  --report)
    [ -f "$log" ] || exit 0
    awk -F'\t' '
      { ms[NR] = $2; name[NR] = $1; total += $2 }
      END {
        print "Time by phase:"
        for (i = 1; i <= NR; i++) printf "  %-10s %4d min %04.1f s\n", name[i], int(ms[i] / 60000), (ms[i] % 60000) / 1000
        printf "  %-10s %4d min %04.1f s\n", "total", int(total / 60000), (total % 60000) / 1000
      }' "$log"
    exit 0
    ;;
esac
name="$1"
shift
start=$(date +%s%N)
"$@"
status=$?
end=$(date +%s%N)
mkdir -p "$(dirname "$log")"
printf '%s\t%d\n' "$name" $(((end - start) / 1000000)) >>"$log"
exit $status
