#!/usr/bin/env bash
# Everything CI checks: installs what is missing, builds every preset and runs every suite.
# Each stage's whole output goes to its own log in build/test-logs/; the terminal gets one
# line a stage, the last lines of a stage that failed, and a closing count. Exit status 0
# only when every stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=build/test-logs
rm -rf "${logs}"
mkdir -p "${logs}"
export WINEDEBUG=-all
# Wine hands a program its arguments in the Unix locale's character set: the tests' file
# names that are not ASCII reach the win32 programs whole only under a UTF-8 one.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

stages_passed=0
stages_failed=()
tests_passed=0
tests_failed=0
tail_budget=200 # lines of failing stages' logs the terminal may show in all

# How many cases a log reports passing and failing: CTest's, the validator's or GoogleTest's
# summary where there is one, else the stage itself is the one case.
count_cases() { # LOG STATUS
  local log=$1 status=$2 line total passed failed
  line="$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "${log}" | tail -1)"
  if [ -n "${line}" ]; then
    failed="$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"${line}")"
    total="$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"${line}")"
    echo "$((total - failed)) ${failed}"
  elif line="$(grep -E '^validate: [0-9]+ checks passed, [0-9]+ failed' "${log}" | tail -1)" &&
    [ -n "${line}" ]; then
    sed -E 's/^validate: ([0-9]+) checks passed, ([0-9]+) failed.*/\1 \2/' <<<"${line}"
  elif grep -qE '^\[  PASSED  \] [0-9]+ tests?' "${log}"; then
    passed="$(grep -E '^\[  PASSED  \] [0-9]+' "${log}" | tail -1 | sed -E 's/[^0-9]*([0-9]+).*/\1/')"
    failed="$(grep -E '^\[  FAILED  \] [0-9]+ tests?, listed below' "${log}" | tail -1 |
      sed -E 's/[^0-9]*([0-9]+).*/\1/')"
    echo "${passed} ${failed:-0}"
  elif [ "${status}" = 0 ]; then
    echo "1 0"
  else
    echo "0 1"
  fi
}

# stage NAME COMMAND...: runs COMMAND with its output in build/test-logs/NAME.log.
stage() {
  local name=$1 log status start counts passed failed
  shift
  log="${logs}/$(tr -c 'A-Za-z0-9._-' '-' <<<"${name}" | sed 's/-*$//').log"
  start=${SECONDS}
  "$@" >"${log}" 2>&1 </dev/null
  status=$?
  read -r passed failed <<<"$(count_cases "${log}" "${status}")"
  # A stage that failed with every case passing (a crash after its summary) still failed.
  if [ "${status}" != 0 ] && [ "${failed}" = 0 ]; then failed=1; fi
  tests_passed=$((tests_passed + passed))
  tests_failed=$((tests_failed + failed))
  if [ "${status}" = 0 ]; then
    stages_passed=$((stages_passed + 1))
    printf '%-28s passed  %5d passed, %d failed  %4d s\n' "${name}" "${passed}" "${failed}" \
      "$((SECONDS - start))"
  else
    stages_failed+=("${name}")
    printf '%-28s FAILED  %5d passed, %d failed  %4d s  (exit %d)\n' "${name}" "${passed}" \
      "${failed}" "$((SECONDS - start))" "${status}"
    local lines=$((tail_budget < 40 ? tail_budget : 40))
    if [ "${lines}" -gt 0 ]; then
      echo "--- the last ${lines} lines of ${log}:"
      tail -n "${lines}" "${log}" | cut -c1-200
      echo "---"
      tail_budget=$((tail_budget - lines))
    else
      echo "--- its log: ${log}"
    fi
  fi
  return "${status}"
}

finish() {
  local verdict="all ${stages_passed} stages passed" failed=${#stages_failed[@]}
  if [ "${failed}" -gt 0 ]; then
    verdict="${failed} of $((stages_passed + failed)) stages failed: $(printf '%s, ' "${stages_failed[@]}")"
    verdict="${verdict%, }"
  fi
  echo "run-tests: ${tests_passed} passed, ${tests_failed} failed (${verdict}); logs in ${logs}/"
  [ "${#stages_failed[@]}" = 0 ]
  exit
}

# Each fuzz target for a bounded time on its seed corpus; new inputs go to a scratch
# directory, a finding to build/fuzz/ as a file to run the target on again.
fuzz_target() {
  local scratch status
  scratch="$(mktemp -d)"
  "build/fuzz/fuzz/fuzz_$1" -max_total_time=30 -timeout=10 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/ "${scratch}" "fuzz/corpus/$1"
  status=$?
  rm -rf "${scratch}"
  return "${status}"
}

# The audio reader over mutations of its corpus (every kind it reads, by name and through a
# pipe), bounded by a number of cases, not by time, so a slow machine runs the same ones.
fuzz_cases() {
  local scratch status
  scratch="$(mktemp -d)"
  "build/fuzz/fuzz/fuzz_$1" -runs="$2" -seed=1 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build/fuzz/ "${scratch}" "fuzz/corpus/$1"
  status=$?
  rm -rf "${scratch}"
  return "${status}"
}

# Memory under valgrind. Valgrind rounds every SSE conversion to nearest whatever the
# rounding mode, so the recorded output bits cannot hold there; the validator knows and
# checks memory only.
memcheck() { valgrind --quiet --error-exitcode=99 --leak-check=full "$@"; }

# Files shaped side by side share only what takes turns: helgrind over a batch with every
# stage of the chain, a file that fails among them.
helgrind_batch() {
  local batch name status=0
  batch="$(mktemp -d)"
  for name in a b c; do
    build/native/kerrow generate "${batch}/${name}.wav" --seconds 0.2 --rate 8000 --channels 2 -q ||
      return 1
  done
  echo "not audio" >"${batch}/bad.wav"
  mkdir "${batch}/out"
  valgrind --quiet --tool=helgrind --error-exitcode=99 \
    --suppressions=tests/host/cli/helgrind.supp \
    build/native/kerrow shape -q -o "${batch}/out" -j 3 --levels --oversample 2 --dc-block \
    --mix 50 --preset fold "${batch}/a.wav" "${batch}/bad.wav" "${batch}/b.wav" "${batch}/c.wav" \
    >/dev/null || status=$?
  # The bad file makes the run fail (1); helgrind's own finding is 99.
  local made
  made="$(ls "${batch}/out" | wc -l)"
  rm -rf "${batch}"
  echo "kerrow exited with ${status} and wrote ${made} files"
  [ "${status}" = 1 ] && [ "${made}" = 3 ]
}

# A failed set-up or build ends the run: nothing after it would test what is in the tree.
stage "set-up" scripts/install-deps.sh || finish
for preset in native win32 asan; do
  stage "${preset} build" sh -c "cmake --preset ${preset} && cmake --build --preset ${preset}" ||
    finish
done
for preset in native win32 asan; do
  stage "${preset} tests" ctest --preset "${preset}"
done

stage "fuzz build" sh -c "cmake --preset fuzz && cmake --build --preset fuzz" || finish
for target in curve_text table_build lookup session; do
  stage "fuzz ${target}" fuzz_target "${target}"
done
stage "fuzz audio_reader" fuzz_cases audio_reader 4000

for suite in boundary/whole_module_tests host/core/session_tests; do
  stage "memcheck ${suite##*/}" memcheck "build/native/tests/${suite}" --gtest_brief=1 \
    --gtest_filter='-GoldenOutput.*'
done
stage "memcheck validate" memcheck build/native/kerrow validate build/native/kerrow.so \
  --level 1 --seed 1 --time-limit 600
stage "helgrind batch" helgrind_batch

finish
