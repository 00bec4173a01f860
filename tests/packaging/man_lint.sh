#!/bin/sh
# The manual pages pass mandoc's lint.
set -e
cd "$1"
mandoc -T lint -W warning man/lorv.8 man/lorvdump.1 man/pym.1
