# bash completion for plimsuite-cli

_plimsuite_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="discover get put restore show diff set backup xif bootload mpfs help"
    local common="--help -q --quiet"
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
            COMPREPLY=($(compgen -W "-v --log --timeout -q --quiet --help --version" -- "$cur"))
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
        backup) options="-v --log --timeout --hosts --parallel --json --wait --interface --git" ;;
        xif) options="--json" ;;
        bootload) options="-y --yes" ;;
        mpfs) options="--ip -y --yes --timeout" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$common $options" -- "$cur"))
        return
    fi
    case "$command" in
        help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        xif | bootload | mpfs) _filedir xif ;;
        backup) _filedir -d ;;
        *) _filedir ;;
    esac
} &&
    complete -F _plimsuite_cli plimsuite-cli
