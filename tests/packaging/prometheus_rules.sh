#!/bin/sh
# The shipped Prometheus rules: promtool's syntax check, then the unit
# tests of tests/packaging/prometheus/rules_test.yml.
# usage: prometheus_rules.sh SOURCE_DIR
set -e
src=$1
promtool check rules "$src"/packaging/prometheus/*.rules.yml
cd "$src/tests/packaging/prometheus"
promtool test rules rules_test.yml
