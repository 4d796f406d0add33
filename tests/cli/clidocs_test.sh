#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The tool's manual page and completions, written by the build from the command table, against
# the tool's own help: every command and every option the tool takes is in them, the page is
# well-formed, and bash completes commands and options (with bash-completion's helpers stubbed).
#   clidocs_test.sh PLIMSUITE_CLI DOCS_DIR
set -eu
cli=$1
docs=$2
page=$docs/plimsuite-cli.1
status=0
fail() {
    echo "$1"
    status=1
}

warnings=$(groff -k -man -ww -z -Tutf8 "$page" 2>&1) || fail "groff failed on the page"
[ -z "$warnings" ] || fail "groff warns: $warnings"
# The page as man shows it, a line for each paragraph, without bold and underline
text=$(groff -k -man -Tutf8 -rLL=500n -P-cbou "$page")

commands=$("$cli" --help | sed -n '/^Commands:/,/^$/p' | awk 'NF > 1 { print $1 }')
[ -n "$commands" ] || fail "no commands in the tool's help"
for command in $commands; do
    echo "$text" | grep -q "^ *$command\( \|$\)" || fail "the page lacks the command $command"
    grep -q "\b$command\b" "$docs/plimsuite-cli.bash" || fail "bash lacks the command $command"
    grep -q "($command)" "$docs/_plimsuite-cli" || fail "zsh lacks the command $command"
    # Every option of the command's help, on the page and offered by both completions
    for option in $("$cli" "$command" --help | grep -o '^ *\(-[a-z], \)\?--[a-z-]*' | sed 's/,//'); do
        case $option in -h | --help) continue ;; esac
        echo "$text" | grep -q -- "$option" || fail "the page lacks $command $option"
        grep -q -- "$command) options=\".*$option\b" "$docs/plimsuite-cli.bash" ||
            fail "bash does not offer $command $option"
        grep -q -- "'$option\[" "$docs/_plimsuite-cli" || fail "zsh does not offer $option"
    done
done

# Completion as bash runs it: the words so far, the replies
complete_words() {
    bash -c '
        _init_completion() {
            words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
            cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
        }
        _filedir() { COMPREPLY=(FILES:${1:-any}); }
        . "$1"
        shift
        COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
        _plimsuite_cli
        echo "${COMPREPLY[*]}"' sh "$docs/plimsuite-cli.bash" "$@"
}
[ "$(complete_words plimsuite-cli ba)" = backup ] || fail "bash: 'ba' is not backup"
[ "$(complete_words plimsuite-cli help res)" = restore ] || fail "bash: 'help res' is not restore"
[ "$(complete_words plimsuite-cli backup --g)" = --git ] || fail "bash: 'backup --g' is not --git"
[ "$(complete_words plimsuite-cli -q get --ti)" = --timeout ] || fail "bash: 'get --ti'"
[ "$(complete_words plimsuite-cli mpfs '')" = FILES:xif ] || fail "bash: mpfs takes an xif file"
[ -z "$(complete_words plimsuite-cli get --timeout '')" ] || fail "bash: a number after --timeout"

if command -v zsh >/dev/null; then
    zsh -n "$docs/_plimsuite-cli" || fail "zsh cannot read its completion"
fi
exit $status
