# SPDX-License-Identifier: MIT
# bash completion for the VEMDA programs: each program's option letters, and
# file names for blisk. Installed once under each program's name, where
# bash-completion looks when that program is first completed.

_vemda() {
    local prog=${1##*/} cur=${COMP_WORDS[COMP_CWORD]} option i
    # -? is offered as -\?, which the shell does not take for a file-name pattern.
    local -a options
    case $prog in
    arvel) options=(-f -k -n -r -u -v '-\?') ;;
    quarn) options=(-a -c -f -n -x -v '-\?') ;;
    colpik) options=(-t -v '-\?') ;;
    blisk | tallen) options=(-v '-\?') ;;
    *) return ;;
    esac
    COMPREPLY=()
    # blisk and tallen look only at their first argument.
    if [[ $prog == blisk || $prog == tallen ]] && ((COMP_CWORD > 1)); then
        return
    fi
    # Options count only before the first operand.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -* ]] || return
    done
    if [[ $prog == blisk && $cur != -* ]]; then
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    elif [[ -z $cur || $cur == -* ]]; then
        for option in "${options[@]}"; do
            [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
        done
    fi
}
complete -F _vemda arvel quarn blisk colpik tallen
