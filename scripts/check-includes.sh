#!/usr/bin/env bash
# Checks the direction of the core's includes: a value travels one way, from
# the readers through the rules to the records and the writer, so a folder
# may include only its own headers and those of the folders below it here.
# Headers are included by folder from src/core ("text/numbers.h"), never by a
# bare or a relative name, and the core never includes a widget header.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first. Folders on one line are peers and do not include each other.
LAYERS=(
    "text"
    "base"
    "workbook"
    "workbook/zip"
    "workbook/xml"
    "workbook/csv workbook/xlsx workbook/ods workbook/xls"
    "workbook/detect"
    "settings"
    "mapping"
    "output"
    "convert"
    "check"
    "run"
)

declare -A rank
for i in "${!LAYERS[@]}"; do
    for folder in ${LAYERS[$i]}; do rank[$folder]=$i; done
done

status=0
fail() { echo "check-includes: $*" >&2; status=1; }

while IFS= read -r file; do
    folder=${file#src/core/}
    folder=${folder%/*}
    [[ -n ${rank[$folder]+x} ]] || { fail "$file: folder '$folder' has no layer (add it to scripts/check-includes.sh)"; continue; }
    while IFS=: read -r line target; do
        case $target in
            *..*) fail "$file:$line: relative include \"$target\""; continue ;;
            */*) ;;
            *) fail "$file:$line: include \"$target\" without its folder"; continue ;;
        esac
        tfolder=${target%/*}
        [[ -n ${rank[$tfolder]+x} ]] || { fail "$file:$line: \"$target\" is in no core folder"; continue; }
        if [[ $tfolder != "$folder" && ${rank[$tfolder]} -ge ${rank[$folder]} ]]; then
            fail "$file:$line: $folder/ must not include \"$target\" (a folder at or above its layer)"
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
             sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
    if grep -nE '#[[:space:]]*include[[:space:]]*<(QtWidgets|QtGui|QWidget|QApplication|QGuiApplication)' "$file" >/dev/null; then
        fail "$file: the core must not include a widget or GUI header"
    fi
done < <(find src/core -name '*.h' -o -name '*.cpp' | sort)

if [[ $status -eq 0 ]]; then
    echo "check-includes: the core's includes go one way"
fi
exit $status
