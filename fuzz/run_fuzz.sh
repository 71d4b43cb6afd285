#!/bin/sh
# Runs one libFuzzer target of a VORNIX_FUZZ build for a while, starting from its seeds.
#   fuzz/run_fuzz.sh BUILD_DIR TARGET SECONDS [extra libFuzzer options]
# Pictures up to the program's limit (16384 x 16384) are in reach; the memory limit stops any
# input that costs far more than the picture it declares (1.3 times its bytes plus 64 MB, with
# room for the sanitizers' own share). New inputs go to a scratch corpus, not to the seeds.
set -eu
build=$1 target=$2 seconds=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
seeds=$here/corpus/${target%_fuzz}
work=${TMPDIR:-/tmp}/vornix-fuzz-$target
mkdir -p "$work/corpus" "$work/crashes"
exec "$build/bin/$target" -rss_limit_mb=2560 -malloc_limit_mb=2560 -max_len=65536 \
    -timeout=60 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$@" "$work/corpus" "$seeds"
