#!/bin/bash
# Submits a manifest to Slurm as a job array of N shards (zd9-array.sbatch) and prints the job id.
#   submit.sh MANIFEST OUTDIR [--shards N] [sbatch options...] [-- zd9-render options...]
# OUTDIR gets the shards' reports and exit files, and their logs in OUTDIR/logs. N defaults to 16.
# sbatch options come after this script's own, so they win: --array=3,17 resubmits two shards
# (--array=0-63%8 runs at most 8 at once), --cpus-per-task=8 renders 8 files at once per task
# (without it a task gets the site's default, often one CPU), --time, --partition, --account as
# the site needs. The request is tried with sbatch --test-only first, and refused with Slurm's
# own reason when no node could ever run it; the manifest is checked first with zd9-render
# --dry-run. The renderer is $ZD9_RENDER, else zd9-render
# from PATH; it must be at the same path on every node. Afterwards:
#   zd9-render --merge-reports OUTDIR --manifest MANIFEST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "submit.sh: $*" >&2; exit 2; }
[ $# -ge 2 ] || fail "usage: submit.sh MANIFEST OUTDIR [--shards N] [sbatch options...] [-- zd9-render options...]"

manifest=$(realpath -e -- "$1" 2>/dev/null) || fail "no manifest '$1'"
outdir=$2
shift 2
shards=16
sbatch_options=()
render_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --shards) [ $# -ge 2 ] || fail "--shards needs a number"; shards=$2; shift 2 ;;
    --shards=*) shards=${1#--shards=}; shift ;;
    --) shift; render_options=("$@"); break ;;
    *) sbatch_options+=("$1"); shift ;;
  esac
done
[[ $shards =~ ^[1-9][0-9]{0,5}$ ]] || fail "--shards needs a whole number from 1, got '$shards'"

render=${ZD9_RENDER:-$(command -v zd9-render || true)}
[ -n "$render" ] && [ -x "$render" ] || fail "no zd9-render in PATH (or set ZD9_RENDER to its path on the nodes)"
ZD9_RENDER=$(realpath -- "$render")
export ZD9_RENDER

# Every shard plans and checks the whole manifest before it renders: so does this, once, before
# anything is queued, and a bad manifest is refused with the renderer's own lines.
if ! check=$("$ZD9_RENDER" --manifest "$manifest" --dry-run --quiet "${render_options[@]}" 2>&1); then
  echo "submit.sh: zd9-render refuses this run, so nothing was queued:" >&2
  printf '%s\n' "$check" >&2
  exit 2
fi

mkdir -p -- "$outdir/logs"
outdir=$(realpath -- "$outdir")
# A folder holds one run: a report of another split names rows this one would give other shards.
for report in "$outdir"/shard-*-of-*.jsonl; do
  [ -e "$report" ] || continue
  [[ $report == *"-of-$shards.jsonl" ]] || fail "$outdir holds a run split another way ($(basename -- "$report")): give its --shards, or another folder"
done

array=(--array="0-$((shards - 1))" --output="$outdir/logs/shard-%a-of-$shards.%A.out" "${sbatch_options[@]}"
       "$here/zd9-array.sbatch" "$manifest" "$outdir" "$shards" "${render_options[@]}")

# Asked first whether the cluster could ever run it: a request no node can meet (more CPUs per
# task than any node has, a partition that does not exist) would otherwise wait in the queue for
# ever, saying nothing.
if ! answer=$(sbatch --test-only "${array[@]}" 2>&1); then
  echo "submit.sh: the cluster cannot run this array as asked; sbatch --test-only says:" >&2
  printf '%s\n' "$answer" | sed 's/^/  /' >&2
  exit 2
fi

job=$(sbatch --parsable "${array[@]}")
echo "${job%%;*}"
