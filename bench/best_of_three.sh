# Sourced by the whole-program benchmarks. best_of_three CMD...: the best wall time of three
# runs of CMD, in seconds; cpu_best_of_three CMD...: the least processor time (user and
# system), which other work on a shared machine swings less. A run that fails stops the
# script. Where the script defines before_each_run, it runs untimed before each run.
best_of_three() { best_of wall "$@"; }
cpu_best_of_three() { best_of cpu "$@"; }

# The ratio of two times, to two places.
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

best_of() { # CLOCK CMD...
    local clock=$1 best="" took
    shift
    for _ in 1 2 3; do
        if declare -F before_each_run >/dev/null; then
            before_each_run
        fi
        took=$(timed_run "${clock}" "$@") || {
            echo "failed: $*" >&2
            exit 1
        }
        best=$(least "${best}" "${took}")
    done
    echo "${best}"
}

least() { # BEST TOOK: the lesser of two times, TOOK alone while BEST is empty
    if [[ -z "$1" ]] || (($(echo "$2 < $1" | bc -l))); then
        echo "$2"
    else
        echo "$1"
    fi
}

timed_run() { # CLOCK CMD...: seconds of one run; fails as CMD does
    local clock=$1 start end times
    shift
    if [ "${clock}" = cpu ]; then
        local TIMEFORMAT='%U %S'
        times=$( { time "$@" >/dev/null 2>&1; } 2>&1) || return 1
        awk '{ print $1 + $2 }' <<<"${times}"
        return
    fi
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || return 1
    end=$(date +%s.%N)
    echo "${end} - ${start}" | bc -l
}
