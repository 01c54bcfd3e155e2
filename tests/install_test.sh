#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks what a user gets there:
# exactly the given programs in bin, each answering -v with its version line,
# and the five manual pages in share/man/man1, compressed and intact.
# usage: install_test.sh CMAKE BUILD-DIR MAN-SOURCE-DIR PROGRAM...
set -u
cmake=$1 build=$2 mansrc=$3
shift 3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

version() {
    case $1 in
    arvel) echo "arvel last change 9/19/89" ;;
    quarn) echo "quarn last change 10/9/89" ;;
    blisk) echo "blisk last change 10/2/89" ;;
    colpik) echo "colpik last change 9/19/89" ;;
    tallen) echo "tallen last change 10/2/89" ;;
    *) return 1 ;;
    esac
}

for prog in "$@"; do
    want=$(version "$prog") || { bad "$prog is not one of the five programs"; continue; }
    exe=$prefix/bin/$prog
    [ -x "$exe" ] || { bad "$exe not installed"; continue; }
    out=$("$exe" -v 2>"$prefix/err" </dev/null; echo "exit $?")
    [ "$out" = "$want
exit 0" ] || bad "$prog -v gave: $out"
    [ -s "$prefix/err" ] && bad "$prog -v wrote to standard error: $(cat "$prefix/err")"
done

installed=$(ls "$prefix/bin" | sort | tr '\n' ' ')
expected=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
[ "$installed" = "$expected" ] || bad "bin holds '$installed', expected '$expected'"

man1=$(find "$prefix" -type d -path '*/share/man/man1')
[ "$man1" = "$prefix/share/man/man1" ] || bad "pages not in $prefix/share/man/man1 (found '$man1')"
for page in arvel quarn blisk colpik tallen; do
    gz=$prefix/share/man/man1/$page.1.gz
    if [ ! -f "$gz" ]; then
        bad "$gz not installed"
    elif ! gzip -dc "$gz" | cmp -s - "$mansrc/$page.1"; then
        bad "$gz does not hold $mansrc/$page.1"
    fi
done

[ $fail -eq 0 ] && echo "installed: $*"
exit $fail
