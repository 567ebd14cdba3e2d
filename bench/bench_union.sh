#!/usr/bin/env bash
# A TVFS drive mounted as a union against the plain directory it shows, in
# one run: a tree of DIRS directories (default 20,000) and 1,000 small
# files, linked into T:\tree. Measured, medians of ROUNDS: find over the
# tree warm (kernel caches filled: the third walk since the union was
# mounted), find right after the union was mounted anew ("cold" for the
# union; the sources stay in the page cache, so this is the union's own
# cost) and the walk after that, cat of the 1,000 files warm (their data read
# once: the kernel asks for each file's attributes again after a read) and
# again, 20 finds at once; the same cats through a FUSE file system that
# does nothing (bench_fuse_null, the floor of any daemon: one round trip to
# it for each open);
# and tvlink of a 1,000-entry directory in union mode against links mode.
# Then the daemon's memory: a directory of BIG entries (default 100,000)
# whose listing is read in part (one 4 KiB read) 100 times, the kernel
# letting go of its nodes between rounds (where this may drop the kernel's
# caches: root); its RSS after the last round against after the first.
# And tvumount of a drive with LINKS links (default 10,000) against one
# full reload of it. Prints each in milliseconds with the union's ratio to
# the plain directory. Needs /dev/fuse.
# Usage: bench_union.sh BINDIR [DIRS] [ROUNDS] [BIG] [LINKS]
set -euo pipefail
bin=$1
dirs=${2:-20000}
rounds=${3:-5}
big=${4:-100000}
links=${5:-10000}
work=$(mktemp -d)
null=$work/null null_pid=
unmount_null() {
  [ -n "$null_pid" ] || return 0
  umount "$null" 2>/dev/null || fusermount3 -u "$null" 2>/dev/null || true
  wait "$null_pid" 2>/dev/null || true
  null_pid=
}
cleanup() {
  unmount_null
  ZARVEL_TVFS_MODE=fuse "$bin/tvumount" T: -f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export ZARVEL_HOME=$work/home
src=$work/src
mkdir -p "$ZARVEL_HOME" "$src/tree" "$src/flat"
printf 'S: fixed %s\n' "$src" > "$ZARVEL_HOME/drives"
( cd "$src/tree" && for i in $(seq 1 $(( dirs / 100 ))); do
    mkdir "d$i"; ( cd "d$i" && mkdir $(seq -f 's%g' 1 99) ); done )
for i in $(seq 1 1000); do echo "file $i" > "$src/tree/f$i"; : > "$src/flat/e$i"; done

now() { date +%s%N; }
ms() { echo $(( ($2 - $1) / 1000000 )); }
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) b = 1; printf "%.1f", a / b }'; }
timed() { local t0; t0=$(now); "$@" >/dev/null; ms "$t0" "$(now)"; }
readers() { local i; for i in $(seq 1 20); do find "$1" >/dev/null & done; wait; }
catall() { cat "$1"/f* >/dev/null; }

mount_union() {
  ZARVEL_TVFS_MODE=fuse "$bin/tvmount" T: || { echo "no union can be mounted here" >&2; exit 1; }
  "$bin/tvlink" 'T:\tree' 'S:\tree'
}
mount_union
union=$ZARVEL_HOME/tvfs/T/tree
plain=$src/tree
find "$union" >/dev/null; find "$plain" >/dev/null

declare -A r
for round in $(seq 1 "$rounds"); do
  "$bin/tvumount" T:; mount_union
  r[cold_union]+=" $(timed find "$union")"
  # The first walk read every listing, and the kernel took that as an
  # access: the second walk asks each directory's attributes again.
  r[second_union]+=" $(timed find "$union")"
  r[warm_plain]+=" $(timed find "$plain")"; r[warm_union]+=" $(timed find "$union")"
  catall "$plain"; catall "$union"  # the files' data in the kernel's caches
  r[cat_plain]+=" $(timed catall "$plain")"; r[cat_union]+=" $(timed catall "$union")"
  r[cat2_plain]+=" $(timed catall "$plain")"; r[cat2_union]+=" $(timed catall "$union")"
  r[par_plain]+=" $(timed readers "$plain")"; r[par_union]+=" $(timed readers "$union")"
done
# The floor: the same cats through a file system that does nothing.
mkdir -p "$null"
catnull() { cat $(seq -f "$null/f%g" 1 1000) >/dev/null; }
for round in $(seq 1 "$rounds"); do
  "$bin/bench_fuse_null" "$null" 1000 &
  null_pid=$!
  for _ in $(seq 1 50); do [ -e "$null/f1" ] && break; sleep 0.1; done
  catnull
  r[cat_null]+=" $(timed catnull)"; r[cat2_null]+=" $(timed catnull)"
  unmount_null
done

# tvlink of 1,000 entries in each mode.
for mode in links fuse; do
  for round in $(seq 1 "$rounds"); do
    ZARVEL_TVFS_MODE=$mode
    export ZARVEL_TVFS_MODE
    r[link_$mode]+=" $(timed "$bin/tvlink" "T:\\l$round$mode" 'S:\flat')"
  done
done
"$bin/tvumount" T:

# The daemon of T: in this home (other homes may have one of their own).
daemon_pid() {
  local p
  for p in $(pgrep -x tvfsd); do
    { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qx "ZARVEL_HOME=$ZARVEL_HOME" && { echo "$p"; return; }
  done
}
rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
# Asks the daemon of T: to read the whole state again, waits for it and
# prints how long that took in milliseconds.
full_reload_ms() {
  python3 - "$ZARVEL_HOME/tvfs/T.sock" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
s.connect(sys.argv[1]); s.settimeout(600)
t0 = time.monotonic(); s.send(b"reload"); ok = s.recv(64) == b"ok"
print(int((time.monotonic() - t0) * 1000)); sys.exit(0 if ok else 1)
PY
}

# Memory: a listing read in part, again and again.
mkdir -p "$src/big"
( cd "$src/big" && seq -f 'an-entry-with-a-longer-name-%g' 1 "$big" | xargs touch )
ZARVEL_TVFS_MODE=fuse "$bin/tvmount" T:
"$bin/tvlink" 'T:\big' 'S:\big'
pid=$(daemon_pid)
can_drop=0
[ -w /proc/sys/vm/drop_caches ] && can_drop=1
read_part() {
  python3 -c 'import os, sys; it = os.scandir(sys.argv[1]); next(it); it.close()' "$ZARVEL_HOME/tvfs/T/big"
  if [ "$can_drop" = 1 ]; then sync; echo 2 > /proc/sys/vm/drop_caches; fi
  sleep 0.05
}
read_part; sleep 2.5
rss_first=$(rss_kb "$pid")
for round in $(seq 2 100); do read_part; done
sleep 2.5
rss_last=$(rss_kb "$pid")
"$bin/tvumount" T:
rm -rf "$src/big"

# tvumount of many links against one full reload.
mkdir -p "$src/one"; : > "$src/one/f"
ZARVEL_TVFS_MODE=fuse "$bin/tvmount" T:
for i in $(seq 1 "$links"); do "$bin/tvlink" "T:\\l$i" 'S:\one'; done
reload_ms=$(full_reload_ms)
umount_ms=$(timed "$bin/tvumount" T:)

m() { median ${r[$1]}; }
printf 'medians of %d rounds, %d directories, 1000 files (milliseconds):\n' "$rounds" "$dirs"
printf '  find, warm              plain %6d   union %6d   %sx\n' "$(m warm_plain)" "$(m warm_union)" "$(ratio "$(m warm_union)" "$(m warm_plain)")"
printf '  find, union just mounted plain %6d   union %6d   %sx\n' "$(m warm_plain)" "$(m cold_union)" "$(ratio "$(m cold_union)" "$(m warm_plain)")"
printf '  find, second walk       plain %6d   union %6d   %sx\n' "$(m warm_plain)" "$(m second_union)" "$(ratio "$(m second_union)" "$(m warm_plain)")"
printf '  cat of 1000 files, warm plain %6d   union %6d   %sx\n' "$(m cat_plain)" "$(m cat_union)" "$(ratio "$(m cat_union)" "$(m cat_plain)")"
printf '  cat of them again       plain %6d   union %6d   %sx\n' "$(m cat2_plain)" "$(m cat2_union)" "$(ratio "$(m cat2_union)" "$(m cat2_plain)")"
printf '  the cats, doing nothing plain %6d   null  %6d   %sx   again %6d   %sx\n' "$(m cat_plain)" "$(m cat_null)" \
  "$(ratio "$(m cat_null)" "$(m cat_plain)")" "$(m cat2_null)" "$(ratio "$(m cat2_null)" "$(m cat2_plain)")"
printf '  20 finds at once        plain %6d   union %6d   %sx\n' "$(m par_plain)" "$(m par_union)" "$(ratio "$(m par_union)" "$(m par_plain)")"
printf '  tvlink of 1000 entries  links %6d   union %6d   %sx\n' "$(m link_links)" "$(m link_fuse)" "$(ratio "$(m link_fuse)" "$(m link_links)")"
printf 'daemon RSS, %d-entry listing read in part 100 times%s (KiB):\n' "$big" \
  "$([ "$can_drop" = 1 ] && echo ', caches dropped between' || echo ', caches NOT dropped (not root)')"
printf '  after round 1 %8d   after round 100 %8d   %sx\n' "$rss_first" "$rss_last" "$(ratio "$rss_last" "$rss_first")"
printf '%d links (milliseconds):\n' "$links"
printf '  full reload %8d   tvumount %8d   %sx\n' "$reload_ms" "$umount_ms" "$(ratio "$umount_ms" "$reload_ms")"
