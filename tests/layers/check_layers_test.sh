#!/usr/bin/env bash
# The layering check passes on the real tree and reports each kind of broken
# rule, naming the file and line, on a small tree made for the purpose.
set -uo pipefail
CHECK="$1"
SRC="$2"
fail=0

if ! out=$(bash "$CHECK" "$SRC"); then
    echo "the real tree breaks a layering rule:"; echo "$out"; fail=1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# expect_broken NAME FILE CONTENT EXPECTED_TEXT
expect_broken() {
    local dir="$tmp/$1"
    mkdir -p "$dir/$(dirname "$2")"
    printf '%s\n' "// a file" "$3" > "$dir/$2"
    local out
    if out=$(bash "$CHECK" "$dir"); then
        echo "FAIL $1: not reported"; fail=1
    elif [[ "$out" != *"$2:2: "*"$4"* ]]; then
        echo "FAIL $1: report does not name $2:2 and '$4': $out"; fail=1
    fi
}
expect_clean() {
    local dir="$tmp/$1"
    mkdir -p "$dir/$(dirname "$2")"
    printf '%s\n' "$3" > "$dir/$2"
    local out
    if ! out=$(bash "$CHECK" "$dir"); then echo "FAIL $1: reported: $out"; fail=1; fi
}

expect_broken engine_core  engine/ops.cpp             '#include "core/foundation/db.h"'   'the engine includes nothing'
expect_broken core_qt      core/cases/x.cpp           '#include <QString>'                'core includes no Qt'
expect_broken core_ui      core/services/x.h          '#include "ui/shell/app.h"'         'core includes nothing of the user interface'
expect_broken foundation   core/foundation/db.cpp     '#include "core/cases/models.h"'    'core/foundation includes no other core folder'
expect_broken screens      ui/lists/top_frame.cpp     '#include "ui/detail/detail_frame.h"' 'ui/lists reaches other screens'
expect_broken widgets      ui/widgets/card.cpp        '#include "ui/admin/admin_frame.h"' 'ui/widgets reaches other screens'

expect_clean  shell        ui/shell/screen_factory.cpp '#include "ui/detail/detail_frame.h"'
expect_clean  screen_ok    ui/detail/detail_frame.cpp  '#include "ui/widgets/themed_widgets.h"
#include "ui/shell/app.h"
#include "ui/detail/status_section.h"
#include "core/cases/repository.h"
#include <QWidget>'
expect_clean  core_ok      core/services/x.cpp        '#include "core/foundation/db.h"
#include <string>'

exit $fail
