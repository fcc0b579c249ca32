#!/bin/bash
# A collection rendered as a Slurm job array on a throw-away one-node cluster on localhost: twelve
# files (rates from 16 to 96 kHz, mono and stereo, one cut short) in four shards through
# scripts/slurm/submit.sh. Every good output must be bit-identical to a local render of the same
# row, the merged report must hold 11 ok and 1 failed and name the failed file, a resubmission
# must render nothing again, and resubmitting the one shard the merge names must run that shard
# alone. The cluster is torn down whatever happens, and nothing of it may stay running. Needs root (munged, slurmctld and slurmd), as CI has; otherwise it runs under sudo.
# Usage: slurm-array-check.sh SOURCE_DIR ZD9_RENDER WORK_DIR
set -euo pipefail
[ $# = 3 ] || { echo "usage: $0 SOURCE_DIR ZD9_RENDER WORK_DIR" >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then exec sudo -- "$0" "$@"; fi
src=$(realpath "$1") render=$(realpath "$2") work=$3
cluster_tool=$src/tests/slurm/slurm-local.sh
submit=$src/scripts/slurm/submit.sh
started=$(date +%s)

fail() { echo "FAIL: $*"; exit 1; }
ok() { echo "  ok    $*"; }
for tool in sbatch squeue scontrol slurmctld slurmd munged python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
python3 "$src/tests/slurm/make-collection.py" "$work"
cd "$work"

# The reference: the same rows rendered here, in one process.
set +e
"$render" --manifest local.csv -j 2 --quiet 2>local.err >/dev/null
rc=$?
set -e
[ "$rc" = 1 ] || { cat local.err; fail "the local render exited $rc, not 1 (one file is cut short)"; }

cluster=""
# Down, and nothing of it left: on every way out.
teardown() {
  local rc=0
  [ -n "$cluster" ] || return 0
  "$cluster_tool" down "$cluster" || { echo "FAIL: the cluster did not go down"; rc=1; }
  env -u SLURM_CONF "$cluster_tool" left "$cluster" || { echo "FAIL: processes of the cluster are still running"; rc=1; }
  cluster=""
  return "$rc"
}
on_exit() {
  local rc=$?
  trap - EXIT
  if [ -n "$cluster" ]; then
    echo "== the cluster's daemon logs"
    "$cluster_tool" logs "$cluster" || true
    for log in "$work"/run/logs/*; do [ -f "$log" ] && { echo "== $log"; cat "$log"; }; done
  fi
  teardown || rc=1
  exit "$rc"
}
trap on_exit EXIT
trap 'exit 143' TERM INT # ctest's timeout: tear down all the same

env=$(SLURM_LOCAL_TIMEOUT=60 "$cluster_tool" up)
eval "$env"
cluster=$(dirname "$SLURM_CONF")
ok "a one-node Slurm on localhost is up ($(( $(date +%s) - started )) s so far)"

export ZD9_RENDER=$render

# A bad manifest is refused before anything is queued, with the renderer's own lines.
cp cluster.csv bad.csv
printf '%s\n' '"never closed,out/x.wav' >>bad.csv
set +e
refused=$("$submit" bad.csv badrun --shards 4 --time=10 2>&1)
rc=$?
set -e
[ "$rc" = 2 ] || fail "submit.sh exited $rc for a bad manifest, not 2: $refused"
grep -q "^zd9-render: .*line [0-9]*: " <<<"$refused" || fail "submit.sh does not pass on the renderer's reason: $refused"
[ -z "$(squeue -h)" ] && [ ! -e badrun ] || fail "a refused manifest was queued, or its folder made"
ok "a bad manifest: refused before queueing: $(grep "^zd9-render: .*line" <<<"$refused" | head -n 1)"

# A request no node can meet is refused before it is queued, with Slurm's own reason; it would
# otherwise wait in the queue for ever.
set +e
refused=$("$submit" cluster.csv run --shards 4 --cpus-per-task=64 --time=10 2>&1)
rc=$?
set -e
[ "$rc" = 2 ] || fail "submit.sh exited $rc for 64 CPUs per task on a node of $(nproc), not 2: $refused"
grep -q "cannot run this array as asked" <<<"$refused" || fail "submit.sh does not say why it refused: $refused"
[ -z "$(squeue -h)" ] || fail "a refused array was queued all the same: $(squeue -h)"
ok "more CPUs per task than any node has: refused before queueing: $(grep -v "cannot run" <<<"$refused" | head -n 1 | sed "s/^ *//")"

# Tasks take the site's default of one CPU each (the array script asks for no more), so two run
# at once on two cores; a task that fails returns 1 (the cut file), so "wait" lists exactly that one.
run_array() { # [sbatch options...]
  local job not_completed
  job=$("$submit" cluster.csv run --shards 4 --time=10 "$@")
  not_completed=$("$cluster_tool" wait "$job" 300) && fail "every task ended COMPLETED, but one holds the cut file"
  [ "$(echo "$not_completed" | wc -l)" = 1 ] && [[ $not_completed == *"ExitCode=1:0"* ]] \
    || fail "the tasks that did not complete are not just the one with the cut file: $not_completed"
}
run_array
ok "4 shards submitted with submit.sh and ended ($(( $(date +%s) - started )) s so far)"

compared=0
while IFS= read -r -d '' file; do
  relative=${file#local/}
  [ -f "out/$relative" ] || fail "out/$relative is missing"
  cmp -s "$file" "out/$relative" || fail "out/$relative differs from the local render of the same row"
  compared=$((compared + 1))
done < <(find local -type f -print0)
[ "$compared" = 11 ] || fail "$compared outputs in the local render, not 11"
[ ! -e out/c/cut-in-transfer.wav ] || fail "the cut file has an output"
[ -z "$(find out -name '.*partial*')" ] || fail "partial files are left in out/"
ok "the 11 good outputs are bit-identical to a local render of the same rows; none for the cut file"

set +e
merged=$("$render" --merge-reports run --manifest cluster.csv 2>&1)
rc=$?
set -e
echo "$merged" | sed 's/^/        /'
[ "$rc" = 1 ] || fail "--merge-reports exited $rc, not 1"
grep -q "^12 files: 11 ok, 1 failed, 0 not rendered; 4 of 4 shards finished$" <<<"$merged" || fail "the merged summary is not 11 ok, 1 failed"
grep -q "^failed (shard 0): $work/in/c/cut-in-transfer.wav: .*truncated" <<<"$merged" || fail "the merge does not name the failed file"
grep -q "^resubmit shards: 0$" <<<"$merged" || fail "the merge does not name the shard to resubmit"
ok "--merge-reports: 11 ok, 1 failed, exit 1, names the cut file and its shard"

# The reports name the files by the paths every node shares: no node's temporary or spool folder.
python3 - "$work" "$cluster" run/shard-*-of-4.jsonl <<'EOF' || fail "a report row names a path outside the run's folders"
import json, sys
work, cluster = sys.argv[1:3]
for name in sys.argv[3:]:
    for line in open(name):
        r = json.loads(line)
        if not r["input"].startswith(work + "/in/") or not r["output"].startswith(work + "/out/") \
           or "partial" in line or cluster in line:
            sys.exit("%s: %s" % (name, line.strip()))
EOF
ok "report rows name only the shared inputs and outputs"

# What a run added to the reports since SNAPSHOT was taken: "status=count ..." over the shards.
new_records() {
  local report
  for report in run/shard-*-of-4.jsonl; do
    tail -n +"$(( $(wc -l <"$1/${report#run/}") + 1 ))" "$report"
  done | python3 -c '
import collections, json, sys
seen = collections.Counter(json.loads(line)["status"] for line in sys.stdin)
print(" ".join("%s=%d" % kv for kv in sorted(seen.items())))'
}

before=$(find out -type f -printf '%P %i %T@\n' | sort)
cp -r run first-run
run_array
[ "$before" = "$(find out -type f -printf '%P %i %T@\n' | sort)" ] || fail "the resubmission rewrote outputs"
statuses=$(new_records first-run)
[ "$statuses" = "failed=1 skipped=11" ] || fail "the resubmission's records are '$statuses', not failed=1 skipped=11"
merged=$("$render" --merge-reports run --manifest cluster.csv 2>&1) && fail "--merge-reports exited 0 with the cut file failed"
grep -q "^12 files: 11 ok, 1 failed, 0 not rendered; 4 of 4 shards finished$" <<<"$merged" || fail "after the resubmission the merge says: $merged"
ok "a resubmission renders nothing again: 11 skipped, the cut file failed again, every output untouched"

# Only the shard the merge named, as the README says to: the task still renders shard 0 of 4,
# not all rows as the one shard of a one-task array.
cp -r run second-run
run_array --array=0
[ "$before" = "$(find out -type f -printf '%P %i %T@\n' | sort)" ] || fail "resubmitting shard 0 rewrote outputs"
statuses=$(new_records second-run)
[ "$statuses" = "failed=1 skipped=2" ] || fail "resubmitting shard 0 added '$statuses', not failed=1 skipped=2"
[ -z "$(find run -name 'shard-*-of-1.*')" ] || fail "the resubmitted task took itself for the only shard"
for n in 1 2 3; do
  cmp -s "run/shard-$n-of-4.jsonl" "second-run/shard-$n-of-4.jsonl" || fail "resubmitting shard 0 ran shard $n"
done
ok "resubmitting the shard the merge named (--array=0) runs that shard alone, as shard 0 of 4"

trap - EXIT TERM INT
teardown || exit 1
ok "the cluster is down and nothing of it is running"
echo "  the check took $(( $(date +%s) - started )) s"
echo "SLURM-CHECK OK"
