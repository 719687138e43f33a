#!/bin/sh
# Installs the build into a scratch prefix and checks that the executables
# and their man pages land where a Debian user looks for them.
# Usage: check_install.sh CMAKE BUILD_DIR
cmake=$1 build=$2
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || exit 1
status=0
for file in bin/sitro bin/sitro-md bin/sitro-feed share/man/man1/sitro.1 share/man/man1/sitro-md.1 \
    share/man/man1/sitro-feed.1; do
    [ -f "$prefix/$file" ] || { echo "FAILED: $file was not installed"; status=1; }
done
for exe in bin/sitro bin/sitro-md bin/sitro-feed; do
    [ -x "$prefix/$exe" ] || { echo "FAILED: $exe is not executable"; status=1; }
done
# The installed converter runs on its own, away from the build tree.
[ "$(echo 'Hi' | "$prefix/bin/sitro-md")" = "<p>Hi</p>" ] ||
    { echo "FAILED: the installed sitro-md does not convert"; status=1; }
# So does the installed feed writer, in a site of its own.
mkdir -p "$prefix/site/sitro-input" &&
    echo '{"title": "T", "absoluteUrl": "https://example.com"}' >"$prefix/site/sitro-input/sitro.json" &&
    (cd "$prefix/site" && "$prefix/bin/sitro-feed" >/dev/null) &&
    grep -q '<title>T</title>' "$prefix/site/public/feed.xml" ||
    { echo "FAILED: the installed sitro-feed does not write a feed"; status=1; }
exit $status
