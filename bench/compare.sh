#!/usr/bin/env bash
# HEAD beside an earlier version, on the same displays, runs interleaved: builds BASE
# (a commit, tag or branch) in a worktree of its own and this tree, both as release
# builds, and prints HEAD/BASE ratios of the main figures (bench/compare.py says which).
#
# Usage: bench/compare.sh BASE [--rounds N] [--only overlay,drag,copy,memory,recording]
#
# The base's worktree is ../wt-base-<rev> beside this tree (QN_BASE_DIR overrides it);
# it is made once and built again only when its build is missing. Run as root, so the
# programs get a network namespace of their own, like the end-to-end tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || [[ $1 == -* ]]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
base=$1; shift
rev=$(git -C "$root" rev-parse --short=7 "$base^{commit}")
base_dir=${QN_BASE_DIR:-$(dirname "$root")/wt-base-$rev}

# What the benches drive the programs with; the Debian python has the X bindings.
"$root/scripts/deps.sh" test

if [ ! -e "$base_dir/.git" ]; then
  git -C "$root" worktree add --detach "$base_dir" "$rev"
fi

# A release build of a tree: its own build script when it has one that knows the
# flavour, else the same configuration by hand (options an old tree lacks are ignored).
build_release() {
  local tree=$1
  if [ -x "$tree/scripts/build.sh" ] && "$tree/scripts/build.sh" release; then
    return 0
  fi
  echo "building $tree with cmake directly" >&2
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$tree" -B "$tree/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_DEV=OFF \
    -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build "$tree/build/release" -j "$(nproc)"
}

head=$(git -C "$root" rev-parse --short=7 HEAD)
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] || head="$head with changes"
echo "== building HEAD ($head) and BASE ($rev)"
build_release "$root" >/dev/null
[ -x "$base_dir/build/release/bin/quillnest" ] || build_release "$base_dir" >/dev/null

# The probe that watches the screen is HEAD's for both, built on its own.
probe_dir=$root/build/compare
mkdir -p "$probe_dir"
if [ ! -x "$probe_dir/paint_probe" ] || [ "$root/bench/paint_probe.cpp" -nt "$probe_dir/paint_probe" ] ||
  [ "$root/bench/XTrigger.h" -nt "$probe_dir/paint_probe" ]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++20 -o "$probe_dir/paint_probe" "$root/bench/paint_probe.cpp" \
    $(pkg-config --cflags --libs x11 xdamage xfixes xtst)
fi

exec /usr/bin/python3 "$root/bench/compare.py" --head "$root/build/release" --base "$base_dir/build/release" \
  --base-name "$rev" --probe "$probe_dir/paint_probe" "$@"
