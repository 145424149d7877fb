# bash completion for ondule: its options, their values, and files.
_ondule() {
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local options="--amount --ridges --style --interpolation --edge --area --mask
        --quality --sampling --progressive --lossless --compression --no-clobber --strip --quiet --timing --output-dir
        --format --jobs --threads --dialog --max-memory --plugin --help -h --version --"

    case $prev in
        --style) COMPREPLY=($(compgen -W "angular radial diagonal" -- "$cur")); return ;;
        --interpolation) COMPREPLY=($(compgen -W "nearest bilinear bicubic" -- "$cur")); return ;;
        --edge) COMPREPLY=($(compgen -W "clamp mirror wrap" -- "$cur")); return ;;
        --sampling) COMPREPLY=($(compgen -W "444 422 420" -- "$cur")); return ;;
        --dialog) COMPREPLY=($(compgen -W "plain preview" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "png jpg jpeg tif tiff webp avif heic heif jxl" -- "$cur")); return ;;
        --output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        --mask | --plugin) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --amount | --ridges | --area | --quality | --compression | --jobs | --threads | --max-memory)
            return ;;
    esac

    # After "--" every word is a file.
    local i
    for ((i = 1; i < COMP_CWORD; i++)); do
        if [[ ${COMP_WORDS[i]} == -- ]]; then
            COMPREPLY=($(compgen -f -- "$cur"))
            return
        fi
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -o bashdefault -F _ondule ondule
