#!/bin/sh
# Checks that the C++ lines changed since BASE (default: main) follow
# .clang-format.  Only the changed lines are looked at: the tree is not
# reformatted as a whole.  Prints the suggested changes and fails when
# there are any; `git clang-format BASE` applies them.
# usage: tools/format-check.sh [BASE]
set -e
cd "$(dirname "$0")/.."
base=${1:-main}
out=$(git clang-format --diff --extensions cpp,h,c "$base" -- . 2>&1) || true
case $out in
"" | "no modified files to format" | "clang-format did not modify any files")
	exit 0 ;;
esac
printf '%s\n' "$out"
echo "format-check: lines changed since $base differ from .clang-format (git clang-format $base fixes them)" >&2
exit 1
