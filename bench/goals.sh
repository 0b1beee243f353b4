#!/usr/bin/env bash
# The listing and fixed-cost goals in one run, each printed with its ratio and its goal:
# large and small listings with memory (list-vs-7zz.sh), a do-nothing run and a one-file
# extraction (scripts/fixed-cost.sh), and the program's start to its first rows
# (scripts/start-to-rows.sh), and extraction on every core: a multi-block tar.xz and a zip of
# many members against the tool (scripts/parallel-extraction.sh), the model's compression road
# against the engine alone (scripts/model-compression.sh, goal 1.05) and tar.xz creation against
# tar piped into xz on every core (scripts/txz-creation.sh, goal 1.15). BENCH_ENGINE measures another
# brimvale-bench (an older build, for figures before a change); the variables of those scripts
# apply.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/list-vs-7zz.sh" 2>/dev/null | grep -v '^ *$'
bash "$here/scripts/fixed-cost.sh"
bash "$here/scripts/start-to-rows.sh"
bash "$here/scripts/parallel-extraction.sh"
bash "$here/scripts/model-compression.sh"
bash "$here/scripts/txz-creation.sh"
