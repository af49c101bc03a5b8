#!/usr/bin/env bash
# The layering rules of the source tree, checked on every include line.
#
#   scripts/check_layers.sh [SRC_DIR]     (default: the checkout's src/)
#
# Dependencies point down only:
#   src/engine/       the optional review engine: includes nothing of the program
#                     (only "engine/...").
#   src/core/         no Qt, nothing of ui/ (or of app/, admin/, tools/).
#   src/core/foundation/
#                     configuration, database, clock, log, paths, texts:
#                     includes no other core folder.
#   src/ui/<screens>/ a folder of screens (signin, lists, request, detail,
#                     audit, admin, capture) reaches another folder of screens
#                     only through the main window's navigation (show_detail,
#                     show_top_with_filter, navigate_home, ...), never by
#                     including it. The shell (which creates the screens),
#                     the shared widgets and the dialogs seam are open to all.
#   src/ui/widgets/   shared by every screen: includes no folder of screens.
#
# Prints one line per broken rule (file:line: rule: include) and exits 1 when
# any rule is broken, 0 otherwise.
set -uo pipefail
SRC="${1:-$(cd "$(dirname "$0")/../src" && pwd)}"
SCREEN_DIRS="signin lists request detail audit admin capture"
status=0

report() {  # file line rule include
    echo "$1:$2: $3: $4"
    status=1
}

while IFS= read -r -d '' file; do
    rel="${file#"$SRC"/}"
    top="${rel%%/*}"
    rest="${rel#*/}"
    sub=""
    [[ "$rest" == */* ]] && sub="${rest%%/*}"
    lineno=0
    while IFS= read -r line; do
        lineno=$((lineno + 1))
        [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
        kind="${BASH_REMATCH[1]}"
        inc="${BASH_REMATCH[2]}"
        inc_top="${inc%%/*}"
        inc_rest="${inc#*/}"
        inc_sub=""
        [[ "$inc" == */* && "$inc_rest" == */* ]] && inc_sub="${inc_rest%%/*}"
        case "$top" in
        engine)
            if [[ "$kind" == '"' && "$inc_top" != engine && "$inc" == */* ]]; then
                report "$rel" "$lineno" "the engine includes nothing of the program" "$inc"
            fi
            ;;
        core)
            if [[ "$kind" == '<' && ( "$inc" =~ ^Q || "$inc" =~ ^qt ) ]]; then
                report "$rel" "$lineno" "core includes no Qt" "$inc"
            elif [[ "$kind" == '"' && "$inc_top" =~ ^(ui|app|admin|tools)$ ]]; then
                report "$rel" "$lineno" "core includes nothing of the user interface or the entries" "$inc"
            elif [[ "$sub" == foundation && "$kind" == '"' && "$inc_top" == core && "$inc_sub" != foundation ]]; then
                report "$rel" "$lineno" "core/foundation includes no other core folder" "$inc"
            fi
            ;;
        ui)
            if [[ "$kind" == '"' && "$inc_top" == ui && -n "$inc_sub" && "$inc_sub" != "$sub" \
                  && " $SCREEN_DIRS " == *" $inc_sub "* ]]; then
                if [[ " $SCREEN_DIRS " == *" $sub "* || "$sub" == widgets ]]; then
                    report "$rel" "$lineno" "ui/$sub reaches other screens only through the main window's navigation" "$inc"
                fi
            fi
            ;;
        esac
    done < "$file"
done < <(find "$SRC" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \) -print0 | sort -z)

exit $status
