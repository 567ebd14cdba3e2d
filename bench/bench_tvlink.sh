#!/usr/bin/env bash
# tvlink of a directory with 1,000 entries against one "ln -s SOURCE/* TARGET/"
# of the same entries, in one run: five rounds each, the median in
# milliseconds. Usage: bench_tvlink.sh BINDIR (where tvmount, tvlink, ... are).
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZARVEL_HOME=$work/home
src=$ZARVEL_HOME/src
mkdir -p "$src" "$work/ln"
printf 'S: fixed %s\n' "$src" > "$ZARVEL_HOME/drives"
for i in $(seq 1 1000); do : > "$src/file$i"; done

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n 3p; }

"$bin/tvmount" T:
tvlink_ms=() tvulink_ms=() ln_ms=()
for round in 1 2 3 4 5; do
  t0=$(now)
  "$bin/tvlink" 'T:\bench' 'S:\'
  t1=$(now)
  "$bin/tvulink" -d 'T:\bench' '*'
  t2=$(now)
  ln -s "$src"/* "$work/ln/"
  t3=$(now)
  rm -f "$work/ln"/*
  tvlink_ms+=($(( (t1 - t0) / 1000 )))
  tvulink_ms+=($(( (t2 - t1) / 1000 )))
  ln_ms+=($(( (t3 - t2) / 1000 )))
done
"$bin/tvumount" T:

printf 'median of 5 rounds, 1000 entries (microseconds):\n'
printf '  tvlink  T:\\bench S:\\    %8d\n' "$(median "${tvlink_ms[@]}")"
printf '  tvulink -d T:\\bench *   %8d\n' "$(median "${tvulink_ms[@]}")"
printf '  ln -s SOURCE/* TARGET/   %8d\n' "$(median "${ln_ms[@]}")"
