#!/usr/bin/env bash
# Builds the development flavour with a sanitizer, in a folder of its own, runs tests
# under it, and fails on any report from the program.
#
#   scripts/sanitize.sh [asan|tsan] [ctest arguments]
#
# asan: AddressSanitizer with LeakSanitizer and UndefinedBehaviorSanitizer (build/asan);
# tsan: ThreadSanitizer (build/tsan). Without ctest arguments it runs the unit tests,
# then the end-to-end files of sound, recording and stalled sound servers; with them,
# the tests they pick (e.g. -R e2e_test_capture_clipboard, or -L unit). QN_JOBS narrows
# the build and the number of tests run at once.
#
# Every instrumented process (the program, test programs, test tools) writes its
# reports to build/<kind>/sanitizer-reports/<tool>.<executable>.<pid>. What the system's
# own libraries do is suppressed in scripts/sanitize/*.supp, each line with its reason;
# anything else is the program's, and fails the run. A system program the program
# starts while a test preloads the runtime into it (harness/synchold.py, camera.py)
# inherits that preload and is checked too: its reports are listed, and fail nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-asan}
[ $# -gt 0 ] && shift
case "$kind" in
  asan) sanitizer=address ;;
  tsan) sanitizer=thread ;;
  *) echo "usage: $0 [asan|tsan] [ctest arguments]" >&2; exit 2 ;;
esac
started=$(date +%s)
dir=$root/build/$kind
supp=$root/scripts/sanitize
jobs=${QN_JOBS:-$(nproc)}

"$root/scripts/deps.sh" test
# The build runs the test programs to list their tests: what they leave at that exit is
# no finding, and would stop the build.
ASAN_OPTIONS=detect_leaks=0 QN_SANITIZE=$sanitizer "$root/scripts/build.sh" dev "$dir"

# QN_SANITIZER_REPORTS: a folder of its own, for runs of other tests side by side.
reports=${QN_SANITIZER_REPORTS:-$dir/sanitizer-reports}
rm -rf "$reports"
mkdir -p "$reports"
# A Wayland desktop's programs run as its own test user, who writes its reports here too.
chmod 1777 "$reports"
# Instrumented code makes big allocations fail the way malloc does (the program checks
# them) instead of ending the process.
export ASAN_OPTIONS="log_path=$reports/asan:log_exe_name=1:detect_leaks=1:allocator_may_return_null=1:malloc_context_size=30"
export LSAN_OPTIONS="log_path=$reports/lsan:log_exe_name=1:suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:log_exe_name=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
# Qt, libpulse and Mesa are not built with ThreadSanitizer: of their code it
# sees only the calls into its runtime (malloc, memcpy, pthread), half a picture that
# reads as races on their own memory; ignore_noninstrumented_modules leaves those calls
# unchecked while still ordering by their locks. A longer history lets a report name
# both sides, which the suppressions need.
export TSAN_OPTIONS="log_path=$reports/tsan:log_exe_name=1:ignore_noninstrumented_modules=1:history_size=5:suppressions=$supp/tsan.supp:print_suppressions=0:second_deadlock_stack=1"
# GCC 12's UBSan, linked with AddressSanitizer, tells on standard error whatever
# log_path says, and so does every runtime started without these settings: the
# end-to-end harness keeps a copy of each program's output here, and the unit tests'
# output is in ctest's log.
export QN_SANITIZER_OUTPUT=$reports
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

cd "$dir"
failed=0
run_ctest() {
  local name=$1
  shift
  echo "== ctest $*"
  ctest --output-on-failure -j "$jobs" --timeout 1800 "$@" || failed=1
  cp Testing/Temporary/LastTest.log "$reports/ctest-$name.log" 2>/dev/null || true
}
if [ $# -eq 0 ]; then
  run_ctest unit -L unit
  run_ctest e2e -R '^e2e_test_(sound|recording)_'
else
  run_ctest selected "$@"
fi

# Reports: files the runtimes wrote, and those told on standard error in what the tests
# printed.
shopt -s nullglob
program=0
untraced=()
others=()
for f in "$reports"/asan.* "$reports"/lsan.* "$reports"/ubsan.* "$reports"/tsan.*; do
  [ -s "$f" ] || continue
  # The file names its executable. One not built here is a system program that
  # inherited the runtime a test preloads into the program, such as a desktop helper the
  # program starts. Its reports are not ours.
  name=$(basename "$f")
  exe=${name#*.}
  exe=${exe%.*}
  if [ "$exe" = "${name#*.}" ]; then # a file that names no executable
    exe=
  fi
  if [ -n "$exe" ] && [ -z "$(find "$dir" -type f -perm -u+x -name "$exe" -print -quit)" ]; then
    others+=("$f")
    continue
  fi
  # LeakSanitizer cannot look at a process a test holds under strace; nothing was checked.
  if grep -q "does not work under ptrace" "$f" && ! grep -q -e "ERROR: AddressSanitizer" -e "runtime error:" \
    -e "WARNING: ThreadSanitizer" "$f"; then
    untraced+=("$f")
    continue
  fi
  program=$((program + 1))
  echo "== report: $f"
  head -n 40 "$f"
  grep -h "^SUMMARY:" "$f" || true
done
for f in "$reports"/output.* "$reports"/ctest-*.log; do
  if grep -q "runtime error:" "$f"; then
    program=$((program + 1))
    echo "== UBSan in the output kept in $f:"
    grep -h -A 8 "runtime error:" "$f" | head -n 40
  fi
done
# The program's own output only: a unit test's report is in its file, which ctest's log
# does not repeat.
for f in "$reports"/output.*; do
  if grep -q -e "ERROR: LeakSanitizer" -e "ERROR: AddressSanitizer" "$f"; then
    program=$((program + 1))
    echo "== report in the output kept in $f:"
    grep -h -A 40 -e "ERROR: LeakSanitizer" -e "ERROR: AddressSanitizer" "$f" | head -n 40
    grep -h "^SUMMARY:" "$f" || true
  fi
done

echo
[ ${#others[@]} -eq 0 ] || echo "sanitize: ${#others[@]} report(s) from programs not built here, which inherited a preloaded runtime: ${others[*]##*/}"
[ ${#untraced[@]} -eq 0 ] || echo "sanitize: ${#untraced[@]} process(es) ran under a tracer; their leaks were not checked"
echo "sanitize: $kind run took $(($(date +%s) - started)) s; $program report(s) from the program (in $reports)"
if [ "$program" -gt 0 ] || [ "$failed" -ne 0 ]; then
  [ "$failed" -eq 0 ] || echo "sanitize: tests failed"
  exit 1
fi
echo "sanitize: clean"
