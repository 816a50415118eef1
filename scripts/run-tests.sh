#!/usr/bin/env bash
# Everything CI checks: installs what is missing, builds every preset and runs every suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export WINEDEBUG=-all

for preset in native win32 asan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}"
done

status=0
for preset in native win32 asan; do
  echo "=== ${preset}: tests"
  ctest --preset "${preset}" || status=1
done

# Each fuzz target for a bounded time on its seed corpus; new inputs go to a scratch
# directory, a finding to build/fuzz/ as a file to run the target on again.
echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
for target in curve_text table_build lookup session; do
  echo "=== fuzz: ${target}, 30 s"
  scratch="$(mktemp -d)"
  build/fuzz/fuzz/fuzz_${target} -max_total_time=30 -timeout=10 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/ "${scratch}" "fuzz/corpus/${target}" 2>&1 |
    sed -E '/^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)/d' || status=1
  rm -rf "${scratch}"
done

# Memory under valgrind: the end-to-end session and the validator at a low level. Valgrind
# rounds every SSE conversion to nearest whatever the rounding mode, so the recorded output
# bits cannot hold there; the validator knows and checks memory only.
echo "=== memcheck: the end-to-end session and the validator"
memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full)
for suite in boundary/whole_module_tests host/core/session_tests; do
  "${memcheck[@]}" "build/native/tests/${suite}" --gtest_brief=1 \
    --gtest_filter='-GoldenOutput.*' \
    || status=1
done
"${memcheck[@]}" \
  build/native/kerrow validate build/native/kerrow.so --level 1 --seed 1 --time-limit 600 \
  || status=1

# Files shaped side by side share only what takes turns: helgrind over a batch with every stage
# of the chain, a file that fails among them.
echo "=== helgrind: files shaped side by side"
batch="$(mktemp -d)"
for name in a b c; do
  build/native/kerrow generate "${batch}/${name}.wav" --seconds 0.2 --rate 8000 --channels 2 -q
done
echo "not audio" >"${batch}/bad.wav"
mkdir "${batch}/out"
helgrind_status=0
valgrind --quiet --tool=helgrind --error-exitcode=99 \
  --suppressions=tests/host/cli/helgrind.supp \
  build/native/kerrow shape -q -o "${batch}/out" -j 3 --levels --oversample 2 --dc-block \
  --mix 50 --preset fold "${batch}/a.wav" "${batch}/bad.wav" "${batch}/b.wav" "${batch}/c.wav" \
  >/dev/null 2>"${batch}/stderr" || helgrind_status=$?
# The bad file makes the run fail (1); helgrind's own finding is 99.
if [ "${helgrind_status}" != 1 ] || [ "$(ls "${batch}/out" | wc -l)" != 3 ]; then
  cat "${batch}/stderr"
  status=1
fi
rm -rf "${batch}"
exit "${status}"
