#!/usr/bin/env bash
# scripts/check-src-includes on a folder of made-up sources: each include of
# the table alone in a source file (and once in a header), passing or failing
# as the table says.
# Usage: test_check_src_includes.sh SOURCE-DIR
set -uo pipefail
src=${1:?usage: test_check_src_includes.sh SOURCE-DIR}
check=$src/scripts/check-src-includes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expected outcome (pass/fail) and the include line
cases=(
  'pass|#include "zarvel.h"'
  'pass|#include "tv_var.h"'
  'pass|#include "os2.h"'
  'pass|#include "os2def.h"'
  'pass|#include <cstdio>'
  'pass|#include <string.h>'
  'pass|#include <unordered_map>'
  'pass|#  include <vector>'
  'fail|#include <QWidget>'
  'fail|#include <QtCore/QString>'
  'fail|#include "pm/pm_internal.h"'
  'fail|#include "pm_internal.h"'
  'fail|#include <blkid/blkid.h>'
  'fail|#include "dos/dos.h"'
  'fail|#include <unistd.h>'
  'fail|#include <zarvel.h>'
  'fail|#include "missing.h"'
  'fail|#include "os2/pm.h"'
  'fail|#include HEADER'
)

for ext in cpp h; do
  for c in "${cases[@]}"; do
    want=${c%%|*} line=${c#*|}
    dir=$work/src.$ext
    rm -rf "$dir"
    mkdir -p "$dir"
    printf '#pragma once\n' > "$dir/zarvel.h"
    printf '#pragma once\n#include "zarvel.h"\n' > "$dir/tv_var.h"
    printf '#include "zarvel.h"\n#include <cstring>\n' > "$dir/main.cpp"
    printf '// a made-up source\n%s\n\nint x;\n' "$line" >> "$dir/probe.$ext"
    out=$(bash "$check" "$dir" 2>&1)
    status=$?
    got=fail
    [ $status -eq 0 ] && got=pass
    if [ "$got" != "$want" ]; then
      echo "FAIL: '$line' in a .$ext: $got (status $status), expected $want" >&2
      echo "$out" >&2
      failures=$((failures + 1))
    elif [ "$want" = fail ] && [[ $out != *"probe.$ext:2:$line"* ]]; then
      echo "FAIL: '$line' in a .$ext failed without naming the file and line" >&2
      echo "$out" >&2
      failures=$((failures + 1))
    fi
  done
done

# A folder without sources is an error, not a pass.
mkdir -p "$work/empty"
bash "$check" "$work/empty" >/dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL: a folder without sources passed" >&2; failures=$((failures + 1)); }

total=$(( ${#cases[@]} * 2 + 1 ))
echo "$((total - failures)) passed, $failures failed"
[ $failures -eq 0 ]
