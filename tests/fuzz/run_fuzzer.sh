#!/usr/bin/env bash
# Runs one fuzz target for a while from its seeds: fuzzer corpus_dir seed_dir seconds.
# Fails on any finding (libFuzzer exits non-zero and writes the input next
# to the corpus).
set -euo pipefail
fuzzer=$1 corpus=$2 seeds=$3 seconds=$4
mkdir -p "$corpus"
cd "$(dirname "$corpus")"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 "$corpus" "$seeds"
