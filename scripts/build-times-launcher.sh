#!/usr/bin/env bash
# Compiler and linker launcher of scripts/build-times.sh: runs the command and appends one line,
# "<kind> <output file> <wall s> <user s> <sys s>", to $ZUV_BUILD_TIMES_LOG.
out=""
prev=""
kind=link
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  [ "$a" = "-c" ] && kind=compile
  prev=$a
done
tmp=$(mktemp)
/usr/bin/time -f "%e %U %S" -o "$tmp" "$@"
rc=$?
echo "$kind ${out#$PWD/} $(tail -1 "$tmp")" >>"${ZUV_BUILD_TIMES_LOG:-/dev/null}"
rm -f "$tmp"
exit $rc
