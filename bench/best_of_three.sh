# Sourced by the whole-program benchmarks. best_of_three CMD...: the best wall time of three
# runs of CMD, in seconds; a run that fails stops the script. Where the script defines
# before_each_run, it runs untimed before each run.
best_of_three() {
    local best="" start end took
    for _ in 1 2 3; do
        if declare -F before_each_run >/dev/null; then
            before_each_run
        fi
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || {
            echo "failed: $*" >&2
            exit 1
        }
        end=$(date +%s.%N)
        took=$(echo "${end} - ${start}" | bc -l)
        if [[ -z "${best}" ]] || (($(echo "${took} < ${best}" | bc -l))); then
            best="${took}"
        fi
    done
    echo "${best}"
}
