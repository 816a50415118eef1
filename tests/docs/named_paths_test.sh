#!/usr/bin/env bash
# Every path docs/architecture.md names, and every folder of the README's layout table, exists
# in the tree, so that the map cannot drift from it.
#   named_paths_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=0
check() { # DOCUMENT PATH (a glob may stand for several files)
    local found=""
    if [[ "$2" == *[*?[]* ]]; then
        found="$(compgen -G "$2" || true)"
    else
        [[ ! -e "$2" ]] || found="$2"
    fi
    if [[ -z "${found}" ]]; then
        echo "FAIL: $1 names $2, which is not in the tree"
        missing=1
    fi
}
roots='^(frame|shaper|editor|boundary|platform|host|tests|bench|fuzz|docs|scripts|cmake)/'
# Code spans may wrap, so the document is read as one line.
while IFS= read -r path; do
    check docs/architecture.md "${path}"
done < <(tr '\n' ' ' <docs/architecture.md | grep -oE '`[^`]+`' | tr -d '`' |
    grep -E "${roots}" | grep -v ' ' | sort -u)
while IFS= read -r path; do
    check README.md "${path}"
done < <(sed -n '/^## Layout/,/^## [^L]/p' README.md | grep '^| `' | cut -d'|' -f2 |
    grep -oE '`[^`]+`' | tr -d '`')
exit "${missing}"
