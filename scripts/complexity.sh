#!/usr/bin/env bash
# Reports the functions in src/ whose cognitive complexity is above 25
# (clang-tidy's readability-function-cognitive-complexity), one line each,
# worst first. A report, not a gate: it always exits 0 once it has run.
#
# usage: scripts/complexity.sh [BUILD_DIR]   (default: build; needs its compile_commands.json)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
threshold=25
"$root/scripts/ensure-packages.sh" clang-tidy
[ -f "$build/compile_commands.json" ] || "$root/scripts/build.sh"

mapfile -t sources < <(cd "$root" && git ls-files 'src/*.cpp')
config="{Checks: '-*,readability-function-cognitive-complexity', CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: $threshold}, {key: readability-function-cognitive-complexity.DescribeBasicIncrements, value: false}]}"
report="$(cd "$root" && nice -n 19 clang-tidy -p "$build" --quiet --config="$config" "${sources[@]}" 2>/dev/null || true)"

# "path:line:col: warning: function 'name' has cognitive complexity of N (threshold 25) [...]"
found="$(grep -E "warning: function '.*' has cognitive complexity of [0-9]+" <<<"$report" |
  sed -E "s|^$root/||; s|^([^:]+:[0-9]+):[0-9]+: warning: function '([^']+)' has cognitive complexity of ([0-9]+).*|\3 \2 \1|" |
  sort -u | sort -rn || true)"
if [ -z "$found" ]; then
  echo "No function in src/ has a cognitive complexity above $threshold."
else
  echo "Functions in src/ with a cognitive complexity above $threshold (complexity, function, place):"
  echo "$found"
fi
