#!/usr/bin/env bash
# The set-up commands for a user who is neither root nor has sudo: a missing
# package is named, with the one command root must run, in one message and
# with exit 1; scripts/run still starts the program on its private display
# when only the viewer or the window manager is missing, and says what the
# user misses. Runs as nobody when started as root.
# Usage: test_setup_commands.sh SOURCE-DIR
set -uo pipefail
src=${1:?usage: test_setup_commands.sh SOURCE-DIR}
work=$(mktemp -d)
fakes=()
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A copy of the scripts in a tree of their own, with a stand-in program where
# scripts/run starts the built one.
mkdir -p "$work/repo/scripts" "$work/repo/build/run/src" "$work/bin" "$work/home/zarvel" "$work/tmp"
cp "$src"/scripts/{run,test,install-deps,packages.sh,make-home} "$work/repo/scripts/"
echo "C: fixed /" > "$work/home/zarvel/drives"

# Every command of the system but sudo, the viewer, the window manager and
# the stand-ins below.
for d in /usr/local/bin /usr/bin /bin /usr/sbin /sbin; do
  for f in "$d"/*; do
    name=${f##*/}
    [ -e "$work/bin/$name" ] || ln -s "$f" "$work/bin/$name"
  done
done
rm -f "$work/bin/"{sudo,x11vnc,openbox,dpkg-query,apt-get,cmake,Xvfb}
fake() { # NAME BODY
  printf '#!/bin/sh\n%s\n' "$2" > "$work/bin/$1"
  chmod 755 "$work/bin/$1"
}
# dpkg-query: every package installed but those in FAKE_MISSING.
fake dpkg-query 'for p; do :; done
case " $FAKE_MISSING " in *" $p "*) exit 1 ;; esac
printf "install ok installed"'
fake apt-get "echo \"apt-get \$*\" >> '$work/calls'; exit 1"
fake cmake "echo \"cmake \$*\" >> '$work/calls'"
fake Xvfb 'exec sleep 60'
printf '#!/bin/sh\necho "zarvel DISPLAY=$DISPLAY" >> %s\n' "'$work/calls'" > "$work/repo/build/run/src/zarvel"
chmod 755 "$work/repo/build/run/src/zarvel"
chmod -R a+rwX "$work"

as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# run NAME MISSING [EXTRA-COMMAND]: runs scripts/NAME as the plain user with
# FAKE_MISSING=MISSING; sets $code, $out (stdout and stderr) and $calls.
run() {
  rm -f "$work/calls" "$work/bin/x11vnc"
  [ -n "${3:-}" ] && fake "$3" 'exec sleep 60'
  out=$(cd "$work" && "${as_user[@]}" env -i PATH="$work/bin" HOME="$work/home" \
          TMPDIR="$work/tmp" ZARVEL_HOME="$work/home/zarvel" FAKE_MISSING="$2" \
          timeout 60 bash "$work/repo/scripts/$1" 2>&1)
  code=$?
  calls=$(cat "$work/calls" 2>/dev/null || true)
}
expect() { # WHAT TEXT HAYSTACK
  case "$3" in *"$2"*) ;; *) fail "$1: no \"$2\" in: $3" ;; esac
}
expect_not() {
  case "$3" in *"$2"*) fail "$1: \"$2\" in: $3" ;; esac
}

# A required package is missing: each command stops with one message that
# names it and the command root must run, before it builds anything.
for cmd in install-deps test run; do
  run "$cmd" "googletest xvfb"
  [ "$code" -eq 1 ] || fail "$cmd: exit $code, not 1"
  expect "$cmd" "needs the Debian packages: googletest xvfb" "$out"
  expect "$cmd" "apt-get install -y --no-install-recommends googletest xvfb" "$out"
  [ "$(grep -c 'apt-get install' <<<"$out")" -eq 1 ] || fail "$cmd: not one message: $out"
  expect_not "$cmd" "sudo: command not found" "$out"
  expect_not "$cmd" "cmake" "$calls"
  expect_not "$cmd" "apt-get" "$calls"
  expect_not "$cmd" "zarvel" "$calls"
done

# Viewer and window manager missing: the program still starts on the
# private display; the user learns what to ask root for and what is lost.
run run "x11vnc openbox"
[ "$code" -eq 0 ] || fail "run without viewer and window manager: exit $code: $out"
expect "run, both missing" "zarvel DISPLAY=:" "$calls"
expect "run, both missing" "apt-get install -y --no-install-recommends x11vnc openbox" "$out"
expect "run, both missing" "Without x11vnc" "$out"
expect "run, both missing" "Without openbox" "$out"
expect "run, both missing" "xwd -root" "$out"
expect_not "run, both missing" "vncviewer localhost" "$out"

# Only the window manager missing: the viewer is offered, title bars are not.
run run "openbox" x11vnc
[ "$code" -eq 0 ] || fail "run without window manager: exit $code: $out"
expect "run, no openbox" "zarvel DISPLAY=:" "$calls"
expect "run, no openbox" "vncviewer localhost" "$out"
expect "run, no openbox" "Without openbox" "$out"
expect_not "run, no openbox" "Without x11vnc" "$out"

[ "$failures" -eq 0 ] && echo "all cases passed"
exit $((failures > 0))
