#!/bin/sh
# The manual pages pass mandoc's lint.
set -e
cd "$1"
mandoc -T lint -W warning man/lorv.8 man/lorvdump.1 man/pym.1
# The header and footer of every page name the vantrel tools, not a
# default system, as man(1) shows them (groff) and as mandoc shows them.
for page in man/*.[1-8]; do
	for fmt in "groff -mandoc -Tascii" "mandoc -T ascii"; do
		command -v "${fmt%% *}" >/dev/null || continue
		text=$($fmt "$page" 2>/dev/null | sed 's/.\x08//g')
		head=$(printf '%s\n' "$text" | sed -n '1p')
		foot=$(printf '%s\n' "$text" | sed -n '$p')
		case "$head$foot" in
		*BSD*)
			echo "$page ($fmt) names BSD: $head / $foot" >&2
			exit 1
			;;
		esac
		case "$foot" in
		*"vantrel tools"*) ;;
		*)
			echo "$page ($fmt): the footer does not name the vantrel tools: $foot" >&2
			exit 1
			;;
		esac
	done
done
