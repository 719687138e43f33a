#!/bin/sh
# Installs the build into a scratch prefix and checks that the executables
# and their man pages land where a Debian user looks for them.
# Usage: check_install.sh CMAKE BUILD_DIR
cmake=$1 build=$2
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || exit 1
status=0
for file in bin/sitro bin/sitro-md bin/sitro-check share/man/man1/sitro.1 share/man/man1/sitro-md.1 \
    share/man/man1/sitro-check.1; do
    [ -f "$prefix/$file" ] || { echo "FAILED: $file was not installed"; status=1; }
done
for exe in bin/sitro bin/sitro-md bin/sitro-check; do
    [ -x "$prefix/$exe" ] || { echo "FAILED: $exe is not executable"; status=1; }
done
# The installed converter runs on its own, away from the build tree.
[ "$(echo 'Hi' | "$prefix/bin/sitro-md")" = "<p>Hi</p>" ] ||
    { echo "FAILED: the installed sitro-md does not convert"; status=1; }
# The installed check runs on its own too: in a folder without a site it
# names the missing configuration and fails.
site=$(cd "$prefix" && "$prefix/bin/sitro-check")
[ $? -eq 1 ] && [ "${site#sitro-input/sitro.json:1: open }" != "$site" ] ||
    { echo "FAILED: the installed sitro-check does not check"; status=1; }
exit $status
