#!/bin/sh
# Installs the build into a scratch prefix and checks that the executables
# and their man pages land where a Debian user looks for them.
# Usage: check_install.sh CMAKE BUILD_DIR
cmake=$1 build=$2
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || exit 1
status=0
for file in bin/sitro bin/sitro-md bin/sitro-serve share/man/man1/sitro.1 share/man/man1/sitro-md.1 \
    share/man/man1/sitro-serve.1; do
    [ -f "$prefix/$file" ] || { echo "FAILED: $file was not installed"; status=1; }
done
for exe in bin/sitro bin/sitro-md bin/sitro-serve; do
    [ -x "$prefix/$exe" ] || { echo "FAILED: $exe is not executable"; status=1; }
done
# The installed converter runs on its own, away from the build tree.
[ "$(echo 'Hi' | "$prefix/bin/sitro-md")" = "<p>Hi</p>" ] ||
    { echo "FAILED: the installed sitro-md does not convert"; status=1; }
# The installed preview finds the installed sitro beside it and answers --help.
"$prefix/bin/sitro-serve" --help | grep -q '^Usage: sitro-serve' ||
    { echo "FAILED: the installed sitro-serve does not start"; status=1; }
exit $status
