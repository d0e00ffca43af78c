#!/usr/bin/env bash
# Reports standard-library names used without their header. GCC's library includes most of its
# headers from one another, so a missing <cstdio> or <algorithm> builds here and breaks with MSVC.
# A name counts as declared when its header is included by the file itself or by a project header
# the file includes (directly or through other project headers).
#
# Usage: check-std-headers.sh [files...]   (default: every .cpp and .h under core/ and app/)
# Exit status: 1 when something is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# name (as used after std::) -> headers that declare it, any one suffices (<filesystem> counts
# for error_code: its filesystem_error derives from system_error)
RULES='
snprintf printf fprintf sprintf fputs fopen fclose fflush fwrite fread puts FILE|cstdio
atoi atol atoll strtol strtoul strtoll strtoull strtod getenv exit abort malloc free|cstdlib
abs|cstdlib cmath
tolower toupper isdigit isspace isalpha isalnum isxdigit isprint iscntrl|cctype
memcpy memset memmove memcmp strlen strcmp strncmp strchr|cstring
sqrt floor ceil round lround llround pow isnan isfinite fabs fmod|cmath
find find_if find_if_not any_of all_of none_of sort stable_sort min max min_element max_element clamp count count_if reverse copy copy_if equal lower_bound upper_bound unique fill transform search replace|algorithm
accumulate iota|numeric
back_inserter inserter|iterator
ostringstream istringstream stringstream|sstream
setw setprecision setfill put_time|iomanip
ifstream ofstream fstream|fstream
cout cerr clog|iostream
function bind|functional
unique_ptr shared_ptr weak_ptr make_unique make_shared|memory
optional nullopt|optional
string_view|string_view
variant visit holds_alternative|variant
array|array
numeric_limits|limits
from_chars to_chars chars_format|charconv
mutex lock_guard unique_lock scoped_lock|mutex
condition_variable|condition_variable
thread|thread
atomic atomic_bool|atomic
runtime_error invalid_argument out_of_range logic_error length_error|stdexcept
error_code system_category generic_category system_error|system_error filesystem
exception_ptr current_exception rethrow_exception|exception
exchange|utility
'

is_project_header() { [ -f "$1" ]; }

# Prints the project files a file includes, the file included, transitively.
closure() {
    local -A seen=()
    local queue=("$1") f dir inc cand
    while [ ${#queue[@]} -gt 0 ]; do
        f=${queue[0]}
        queue=("${queue[@]:1}")
        [ -n "${seen[$f]:-}" ] && continue
        seen[$f]=1
        echo "$f"
        dir=$(dirname "$f")
        while IFS= read -r inc; do
            for cand in "$dir/$inc" "core/$inc" "app/$inc"; do
                if [ -f "$cand" ]; then
                    queue+=("$(realpath --relative-to=. "$cand")")
                    break
                fi
            done
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")
    done
}

if [ $# -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(find core app \( -name '*.cpp' -o -name '*.h' \) | sort)
fi

missing=0
for f in "${files[@]}"; do
    mapfile -t inc_files < <(closure "$f")
    have=" $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "${inc_files[@]}" | tr '\n' ' ') "
    # Code only: drop // comments and string literals so prose does not count.
    code=$(sed -e 's://.*$::' -e 's/"\([^"\\]\|\\.\)*"/""/g' "$f")
    # line:name for every std:: name the file uses
    used=$( (grep -noE "(^|[^:[:alnum:]_])std::[[:alpha:]_]+" <<<"$code" || true) | sed "s/:.*std::/:/" | sort -t: -k1,1n -k2,2 -u)
    [ -z "$used" ] && continue
    declare -A at=()
    while IFS=: read -r line name; do
        at[$name]=${at[$name]:+${at[$name]},}$line
    done <<<"$used"
    while IFS='|' read -r names headers; do
        [ -z "$names" ] && continue
        ok=0
        for h in $headers; do
            case "$have" in *" $h "*) ok=1 ;; esac
        done
        [ $ok = 1 ] && continue
        for n in $names; do
            lines=${at[$n]:-}
            if [ -n "$lines" ]; then
                echo "$f:$lines: std::$n used without <${headers// /> or <}>"
                missing=1
            fi
        done
    done <<<"$RULES"
    unset at
done
exit $missing
