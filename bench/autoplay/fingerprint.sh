#!/usr/bin/env bash
# The behaviour fingerprint of a tree: the bot plays twenty levels from a fresh start
# (seed 1, ads accepted, so ad screens and rewards are in it) and this prints each level's
# place, race time, coins, crashes, NOS and ads, then a hash of the whole trace. Two trees
# that print the same lines play the same races. Needs a release build.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${1:-build/release/app/turbolanes}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin" --headless --quiet --autoplay --levels 20 --ads accept --seed 1 --data-dir "$work/data" \
  --trace "$work/trace.jsonl" > "$work/report.txt"
grep '^level' "$work/report.txt"
echo "trace $(sha256sum "$work/trace.jsonl" | cut -c1-16) ($(wc -l < "$work/trace.jsonl") lines)"
