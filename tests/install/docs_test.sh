#!/usr/bin/env bash
# The man page renders without a warning and names every option the
# command's help lists, as both completions do; the bash completion
# completes options, their values and files; an install carries the page
# and both completions.
#   docs_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build=$2
page=$source_dir/docs/ondule.1
bash_completion=$source_dir/docs/completion/ondule.bash
zsh_completion=$source_dir/docs/completion/_ondule
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# groff -ww turns on every warning; -z renders without printing.
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)
[[ -z $warnings ]] || fail "$page: groff warns: $warnings"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "$page: man warns: $warnings"

# The options of the help's first column: "  --amount N", "  -h,--help".
options=$("$build/bin/ondule" --help | sed -n '/^Options:/,$s/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n')
[[ $(wc -l <<<"$options") -ge 20 ]] || fail "too few options read from --help: $options"
# The page's options are the tags of its .TP items, such as .BI \-\-amount " N".
tags=$(awk 'previous == ".TP" { print } { previous = $0 }' "$page" | sed 's/\\-/-/g')
for option in $options; do
  grep -qE -- "(^|[ \"])$option( |\"|$)" <<<"$tags" || fail "$option is in --help but not in $page's options"
  grep -qE -- "(^|[ \"])$option( |\"|$)" "$bash_completion" ||
    fail "$option is in --help but not in $bash_completion"
  grep -qE -- "(^|[ '{,)])$option(\[|[,}])" "$zsh_completion" ||
    fail "$option is in --help but not in $zsh_completion"
done

zsh -n "$zsh_completion" || fail "$zsh_completion: zsh cannot read it"

# What the completion offers for the words typed so far.
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _ondule
           printf "%s\n" "${COMPREPLY[@]}"' completion "$bash_completion" "$@" | LC_ALL=C sort | tr '\n' ' '
}
cases=(
  "--style |ondule --sty"
  "--strip --style |ondule --st"
  "angular diagonal radial |ondule --style "
  "radial |ondule --style r"
  "bicubic bilinear |ondule --interpolation bi"
  "clamp mirror wrap |ondule --edge "
  "plain preview |ondule --dialog "
  "jpeg jpg jxl |ondule --format j"
  "--mask --max-memory |ondule --ma"
)
for case in "${cases[@]}"; do
  expected=${case%%|*}
  read -r -a words <<<"${case#*|}"
  [[ ${case#*|} == *' ' ]] && words+=("")
  got=$(completions "${words[@]}")
  [[ $got == "$expected" ]] || fail "completing '${case#*|}': got '$got', expected '$expected'"
done
# Files for the positionals and --mask, folders only for --output-dir.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/shots" && touch "$work/shot.png"
got=$(cd "$work" && completions ondule --mask sh)
[[ $got == "shot.png shots " ]] || fail "completing --mask sh: got '$got'"
got=$(cd "$work" && completions ondule --output-dir sh)
[[ $got == "shots " ]] || fail "completing --output-dir sh: got '$got'"
got=$(cd "$work" && completions ondule -- -x sh)
[[ $got == "shot.png shots " ]] || fail "completing a file after --: got '$got'"

# The install carries the three files.
cmake --install "$build" --prefix "$work/prefix" --component ondule >/dev/null
for file in share/man/man1/ondule.1.gz share/bash-completion/completions/ondule \
  share/zsh/vendor-completions/_ondule; do
  [[ -s $work/prefix/$file ]] || fail "the install has no $file"
done
if [[ -s $work/prefix/share/man/man1/ondule.1.gz ]]; then
  gzip -dc "$work/prefix/share/man/man1/ondule.1.gz" | cmp - "$page" ||
    fail "the installed page is not $page"
fi
cmp "$work/prefix/share/bash-completion/completions/ondule" "$bash_completion" ||
  fail "the installed bash completion is not $bash_completion"

exit $failed
