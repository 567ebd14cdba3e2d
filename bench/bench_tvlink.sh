#!/usr/bin/env bash
# tvlink of a directory with 1,000 entries against one "ln -s SOURCE/* TARGET/"
# of the same entries, in one run, rounds taken in turn: into a directory
# that is there already (for tvlink: left by the previous round's tvulink
# without -d), and into a new one (tvlink making it; mkdir before ln). The
# median of each in microseconds and tvlink's ratio to ln. Usage:
# bench_tvlink.sh BINDIR [ROUNDS] (where tvmount, tvlink, ... are).
set -euo pipefail
bin=$1
rounds=${2:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZARVEL_HOME=$work/home
export ZARVEL_TVFS_MODE=${ZARVEL_TVFS_MODE:-links}
src=$ZARVEL_HOME/src
mkdir -p "$src" "$work/ln"
printf 'S: fixed %s\n' "$src" > "$ZARVEL_HOME/drives"
for i in $(seq 1 1000); do : > "$src/file$i"; done

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

"$bin/tvmount" T:
"$bin/tvlink" 'T:\bench' 'S:\'
"$bin/tvulink" 'T:\bench' '*'
link_ms=() unlink_ms=() ln_ms=() newlink_ms=() rmdir_ms=() newln_ms=()
for round in $(seq 1 "$rounds"); do
  t0=$(now)
  "$bin/tvlink" 'T:\bench' 'S:\'
  t1=$(now)
  "$bin/tvulink" 'T:\bench' '*'
  t2=$(now)
  ln -s "$src"/* "$work/ln/"
  t3=$(now)
  rm -f "$work/ln"/*
  t4=$(now)
  "$bin/tvlink" 'T:\fresh' 'S:\'
  t5=$(now)
  "$bin/tvulink" -d 'T:\fresh' '*'
  t6=$(now)
  mkdir "$work/new" && ln -s "$src"/* "$work/new/"
  t7=$(now)
  rm -rf "$work/new"
  link_ms+=($(( (t1 - t0) / 1000 )))
  unlink_ms+=($(( (t2 - t1) / 1000 )))
  ln_ms+=($(( (t3 - t2) / 1000 )))
  newlink_ms+=($(( (t5 - t4) / 1000 )))
  rmdir_ms+=($(( (t6 - t5) / 1000 )))
  newln_ms+=($(( (t7 - t6) / 1000 )))
done
"$bin/tvumount" T:

l=$(median "${link_ms[@]}") n=$(median "${ln_ms[@]}")
nl=$(median "${newlink_ms[@]}") nn=$(median "${newln_ms[@]}")
printf 'median of %d rounds, 1000 entries (microseconds):\n' "$rounds"
printf '  into a directory that is there:\n'
printf '    tvlink  T:\\bench S:\\          %8d   %s x ln\n' "$l" "$(ratio "$l" "$n")"
printf '    ln -s SOURCE/* TARGET/         %8d\n' "$n"
printf '    tvulink T:\\bench *             %8d\n' "$(median "${unlink_ms[@]}")"
printf '  into a new directory:\n'
printf '    tvlink  T:\\fresh S:\\          %8d   %s x mkdir and ln\n' "$nl" "$(ratio "$nl" "$nn")"
printf '    mkdir TARGET; ln -s SOURCE/*   %8d\n' "$nn"
printf '    tvulink -d T:\\fresh *          %8d\n' "$(median "${rmdir_ms[@]}")"
