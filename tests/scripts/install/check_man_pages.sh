#!/bin/sh
# Renders each man page given as argument and fails on any warning, so that a
# page that installs also reads cleanly. Exit status 77 (skipped) without groff.
command -v groff >/dev/null 2>&1 || { echo "SKIPPED: groff is not installed"; exit 77; }
status=0
for page in "$@"; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    if [ $? -ne 0 ] || [ -n "$warnings" ]; then
        echo "FAILED: $page"
        echo "$warnings"
        status=1
    fi
    # Left-over merge conflicts render without a warning, as plain text.
    if grep -nE '^(<<<<<<<|=======|>>>>>>>)( |$)' "$page"; then
        echo "FAILED: $page holds merge conflict markers"
        status=1
    fi
done
exit $status
