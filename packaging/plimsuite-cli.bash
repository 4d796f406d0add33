# bash completion for plimsuite-cli

_plimsuite_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="discover get put restore show diff set report backup xif bootload mpfs"
    local common="--help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case "${words[i]}" in
            --timeout) ((i++)) ;;
            -*) ;;
            *) command="${words[i]}"; break ;;
        esac
    done

    case "$prev" in
        --timeout | --wait | --parallel | --hosts | --ip)
            return ;;
        --interface)
            COMPREPLY=($(compgen -W "$(ls /sys/class/net 2>/dev/null)" -- "$cur"))
            return ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-v --log --timeout --help --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options=""
    case "$command" in
        get | put | restore | diff) options="-v --log --timeout" ;;
        discover) options="--wait --interface --json" ;;
        show) options="--all --json" ;;
        report) options="-o --output" ;;
        backup) options="-v --log --timeout --hosts --parallel --json --wait --interface" ;;
        xif) options="--json" ;;
        bootload) options="-y --yes" ;;
        mpfs) options="--ip -y --yes" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$common $options" -- "$cur"))
        return
    fi
    case "$command" in
        xif | bootload | mpfs) _filedir xif ;;
        backup) _filedir -d ;;
        *) _filedir ;;
    esac
} &&
    complete -F _plimsuite_cli plimsuite-cli
