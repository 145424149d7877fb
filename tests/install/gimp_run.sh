# Runs GIMP 2.10 headless on a GIMP folder of its own, for the install tests.
# Source it; then gimp_fresh_folder DIR makes DIR the GIMP folder and lets
# GIMP set it up (a folder made by hand lacks the data folders GIMP then
# complains of), and gimp_batch DIR LOG EXPRESSION runs one Script-Fu
# expression there (an empty DIR: GIMP's own choice from HOME), bounded in
# time, and fails when GIMP reports an error: its exit status is 0 whatever
# the batch did.

gimp_batch() {  # GIMP_DIR LOG EXPRESSION
  local dir=$1 log=$2 expression=$3
  if ! env ${dir:+"GIMP2_DIRECTORY=$dir"} timeout 120 gimp-console-2.10 -i -d -f -n \
    --batch-interpreter plug-in-script-fu-eval -b "$expression" -b '(gimp-quit 0)' \
    </dev/null >"$log" 2>&1; then
    echo "gimp-console-2.10 failed or took over 120 s:" >&2
    cat "$log" >&2
    return 1
  fi
  if grep -q 'execution error\|GIMP-Error\|GIMP-Warning\|GIMP-Critical\|[Cc]rashed' "$log"; then
    echo "GIMP reported an error:" >&2
    cat "$log" >&2
    return 1
  fi
}

gimp_fresh_folder() {  # GIMP_DIR
  gimp_batch "$1" "$1.setup.log" '(gimp-message "set up")'
  [ -d "$1/plug-ins" ] || { echo "GIMP did not set up $1" >&2; return 1; }
}

# The expression that filters PNG file IN into OUT with the bridge, after
# checking that GIMP lists its procedure.
ripple_expression() {  # IN OUT
  cat <<EOF
(if (= (car (gimp-procedural-db-proc-exists "plug-in-ondule-ripple")) FALSE)
    (error "plug-in-ondule-ripple is not registered")
    (let* ((image (car (file-png-load RUN-NONINTERACTIVE "$1" "$1")))
           (layer (car (gimp-image-get-active-drawable image))))
      (plug-in-ondule-ripple RUN-NONINTERACTIVE image layer 30 5 2 3 0)
      (file-png-save-defaults RUN-NONINTERACTIVE image layer "$2" "$2")))
EOF
}
