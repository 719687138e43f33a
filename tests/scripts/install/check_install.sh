#!/bin/sh
# Installs the build into a scratch prefix and checks that every program and
# its man page land where a Debian user looks for them, and that the installed
# programs work away from the build and source trees.
# Usage: check_install.sh CMAKE BUILD_DIR PROGRAM...
cmake=$1 build=$2
shift 2
prefix=$(mktemp -d) || exit 1
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || exit 1
status=0
for program in "$@"; do
    [ -x "$prefix/bin/$program" ] || { echo "FAILED: bin/$program was not installed as an executable"; status=1; }
    [ -f "$prefix/share/man/man1/$program.1" ] || { echo "FAILED: $program.1 was not installed"; status=1; }
done
# The installed converter runs on its own, away from the build tree.
[ "$(echo 'Hi' | "$prefix/bin/sitro-md")" = "<p>Hi</p>" ] ||
    { echo "FAILED: the installed sitro-md does not convert"; status=1; }
# The installed starter site comes from the program, not the source tree,
# and builds without a failure.
(cd "$prefix" && "$prefix/bin/sitro-init" blog >/dev/null && cd blog && "$prefix/bin/sitro" >/dev/null) ||
    { echo "FAILED: the installed sitro-init gives no site that sitro builds cleanly"; status=1; }
# So does the installed feed writer, in a site of its own.
mkdir -p "$prefix/site/sitro-input" &&
    echo '{"title": "T", "absoluteUrl": "https://example.com"}' >"$prefix/site/sitro-input/sitro.json" &&
    (cd "$prefix/site" && "$prefix/bin/sitro-feed" >/dev/null) &&
    grep -q '<title>T</title>' "$prefix/site/public/feed.xml" ||
    { echo "FAILED: the installed sitro-feed does not write a feed"; status=1; }
# The installed check runs on its own too: in a folder without a site it
# names the missing configuration and fails.
site=$(cd "$prefix" && "$prefix/bin/sitro-check")
[ $? -eq 1 ] && [ "${site#sitro-input/sitro.json:1: open }" != "$site" ] ||
    { echo "FAILED: the installed sitro-check does not check"; status=1; }
# The installed preview finds the installed sitro beside it and answers --help.
"$prefix/bin/sitro-serve" --help | grep -q '^Usage: sitro-serve' ||
    { echo "FAILED: the installed sitro-serve does not start"; status=1; }
exit $status
