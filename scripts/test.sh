#!/usr/bin/env bash
# Installs what is missing, builds the development flavour and runs every test:
# unit tests, then the end-to-end tests, each on an X display of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
# Lower folders never include from higher ones; a break of that fails before the build.
"$root/scripts/check_includes.py"
# The sources keep the layout of .clang-format.
"$root/scripts/format.sh" --check
"$root/scripts/build.sh" dev
cd "$root/build/dev"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
jobs=$(nproc)
# End-to-end tests mostly wait on timers; they can run wider than the core count. Those
# that record movies keep cores busy and count as two slots each (tests/e2e/CMakeLists.txt),
# so at most as many of them as there are cores run at once. A test
# that fails is run once more, so that one hiccup of a shared machine does not hold a
# change back; run_ctest.py lists every test that needed it (FLAKY) before ctest's
# closing lines, and QN_FLAKY=fail makes such a run fail.
exec "$root/scripts/run_ctest.py" --output-on-failure -j "$((jobs * 2))" --timeout 900 --repeat until-pass:2 "$@"
