#!/bin/sh
# Checks who may include whom among the folders of src/. core/, site/ and
# markdown/ are shared; every other folder is one program's. A program's
# folder includes its own headers and the shared ones, never another
# program's; site/ builds on core/ and markdown/; markdown/ on core/ at most;
# core/ on nothing else of Sitro's. Every include names its folder
# ("core/files.h"), which is what makes the rule checkable line by line.
# Prints FILE:LINE: what is wrong for each include that breaks the rule.
# Usage: check_includes.sh SRC_DIR
src=${1:?usage: check_includes.sh SRC_DIR}
[ -d "$src/core" ] || { echo "FAILED: $src holds no core/"; exit 1; }
status=0

may_include() {
    case $1 in
        core) echo "core" ;;
        markdown) echo "markdown core" ;;
        site) echo "site core markdown" ;;
        *) echo "$1 core site markdown" ;;
    esac
}

for dir in "$src"/*/; do
    folder=$(basename "$dir")
    allowed=$(may_include "$folder")
    found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir") || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        included=$(printf '%s\n' "$rest" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
        where="src/$folder/${file#"$dir"}:$line: #include \"$included\""
        case $included in
            */*) target=${included%%/*} ;;
            *) target= ;;
        esac
        if [ -z "$target" ] || [ "$target" = . ] || [ "$target" = .. ]; then
            echo "$where: an include names its folder under src/"
            status=1
            continue
        fi
        case " $allowed " in
            *" $target "*) ;;
            *) echo "$where: $folder/ may include only $(echo "$allowed" | sed 's/ /, /g')"
               status=1 ;;
        esac
    done <<HITS
$found
HITS
done
exit $status
