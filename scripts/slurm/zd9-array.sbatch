#!/bin/bash
#SBATCH --job-name=zd9-render
# One task of a collection run on a Slurm cluster: zd9-render renders shard I of N of a manifest
# (its rows I, I+N, I+2N, ...), with I from SLURM_ARRAY_TASK_ID and as many files at once as the
# task has CPUs (SLURM_CPUS_PER_TASK: the site's default unless --cpus-per-task asks for more; a
# fixed count here would leave the array pending for ever on nodes with fewer CPUs). submit.sh
# submits it; by hand:
#   sbatch --array=0-63 zd9-array.sbatch MANIFEST OUTDIR [N [zd9-render options...]]
# N defaults to the array's size, which is right only while the array covers every shard: give N
# when resubmitting some of them (sbatch --array=3,17 zd9-array.sbatch MANIFEST OUTDIR 64).
# The renderer is $ZD9_RENDER, else zd9-render from PATH.
#
# Leaves in OUTDIR: shard-I-of-N.jsonl, the shard's report (appended run after run), and once the
# renderer has ended, shard-I-of-N.exit with its exit code (zd9-render --merge-reports OUTDIR reads
# both). A rerun skips every file the report shows done. OUTDIR, the manifest, the inputs and the
# outputs must be on storage every node sees, under the same paths.
set -uo pipefail

if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "usage: sbatch --array=0-(N-1) $0 MANIFEST OUTDIR [N [zd9-render options...]]" >&2
  exit 2
fi
manifest=$1 outdir=$2
shift 2
shards=${SLURM_ARRAY_TASK_COUNT:-}
if [ $# -gt 0 ]; then shards=$1; shift; fi
index=$SLURM_ARRAY_TASK_ID
if ! [[ $shards =~ ^[1-9][0-9]*$ ]] || [ "$index" -ge "$shards" ]; then
  echo "zd9-array: task $index of an array split '$shards' ways: give N, the number of shards" >&2
  exit 2
fi

stem=$outdir/shard-$index-of-$shards
rm -f "$stem.exit" # while it runs, and if it is stopped, the shard has no exit file
echo "zd9-array: shard $index of $shards on $(hostname) with ${SLURM_CPUS_PER_TASK:-1} CPUs, job ${SLURM_ARRAY_JOB_ID:-?}_$index" >&2
"${ZD9_RENDER:-zd9-render}" --manifest "$manifest" --shard "$index/$shards" --report "$stem.jsonl" --skip-done \
  -j "${SLURM_CPUS_PER_TASK:-1}" --quiet "$@"
rc=$?
# Written whole and renamed, so a reader never sees a half-written code.
printf '%s\n' "$rc" >"$stem.exit.partial-${SLURM_JOB_ID:-$$}" && mv -f "$stem.exit.partial-${SLURM_JOB_ID:-$$}" "$stem.exit"
exit "$rc"
