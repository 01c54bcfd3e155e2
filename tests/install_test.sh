#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks what a user gets there:
# exactly the given programs in bin, each answering -v with its version line;
# their manual pages in share/man/man1, compressed and intact; a bash
# completion for each, where bash-completion looks, that offers only options
# the program takes; the copyright file and the changelog.
# usage: install_test.sh CMAKE BUILD-DIR BUILT-MAN-DIR PROGRAM...
set -u
cmake=$1 build=$2 mandir=$3
shift 3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

# The version line of each program, as the tests know it.
version() {
    cat "$(dirname "$0")/data/version/$1.txt" 2>/dev/null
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
for page in "$@"; do
    gz=$prefix/share/man/man1/$page.1.gz
    if [ ! -f "$gz" ]; then
        bad "$gz not installed"
    elif ! gzip -dc "$gz" | cmp -s - "$mandir/$page.1"; then
        bad "$gz does not hold $mandir/$page.1"
    fi
done

# What completing "<program> -" offers, one word a line.
offered() {
    bash -c '. "$1" && COMP_WORDS=("$2" -) COMP_CWORD=1 && _vemda "$2" - "$2"; printf "%s\n" "${COMPREPLY[@]}"' \
        sh "$1" "$2"
}
set -f
for prog in "$@"; do
    completion=$prefix/share/bash-completion/completions/$prog
    [ -f "$completion" ] || { bad "$completion not installed"; continue; }
    options=$(offered "$completion" "$prog") || { bad "completing $prog failed"; continue; }
    [ -n "$options" ] || bad "completing '$prog -' offers nothing"
    for option in $options; do
        # -? is offered as -\?; run, it would pause the help for a key.
        case $option in '-\?') continue ;; -[a-z]) ;; *) bad "completing '$prog -' offers $option"; continue ;; esac
        "$prefix/bin/$prog" "$option" </dev/null 2>/dev/null | grep -q 'invalid option' &&
            bad "completing '$prog -' offers $option, which $prog refuses"
    done
done
set +f

for doc in copyright changelog.gz; do
    [ -s "$prefix/share/doc/vemda/$doc" ] || bad "share/doc/vemda/$doc not installed"
done

[ $fail -eq 0 ] && echo "installed: $*"
exit $fail
