# Tracing a 1920x1080 mask of a few dozen blobs and holes, against the potrace
# tool on the same bitmap (PBM written by the benchmark binary) with the same
# parameters. The tool's time includes its process start, reading the PBM and
# writing the SVG; ours is the in-process call.
pbm="$ZK_BENCH_WORK/trace-blobs.pbm"
"$ZK_BUILD/bench/zk_bench_trace" --write-pbm "$pbm"
trace_out=$(run_gbench "$ZK_BUILD/bench/zk_bench_trace" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
echo "$trace_out"
ours_ms=$(echo "$trace_out" | sed -n 's/^BM_TraceMask_mean: \([0-9.e+-]*\) ms\/iter$/\1/p')
[ -n "$ours_ms" ] || ours_ms=$(echo "$trace_out" | sed -n 's/^BM_TraceMask: \([0-9.e+-]*\) ms\/iter$/\1/p')
ours=$(echo "scale=6; $ours_ms / 1000" | bc -l)
peer=$(RUNS=5 best_seconds potrace -b svg -t 2 -z minority -a 1 -O 0.2 -o /dev/null "$pbm")
peer_paths=$(potrace -b svg --flat -t 2 -z minority -a 1 -O 0.2 -o - "$pbm" | /usr/bin/python3 -c '
import re, sys
d = "".join(re.findall(r" d=\"([^\"]*)\"", sys.stdin.read()))
print(len(re.findall("[Mm]", d)))')
figure trace_1080p_ours "$ours" s
figure trace_1080p_potrace_cli "$peer" s
ours_paths=$(echo "$trace_out" | sed -n 's/^BM_TraceMask_mean.paths: \([0-9]*\)$/\1/p')
figure trace_1080p_paths "${ours_paths:-?} ours, $peer_paths potrace" paths
ratio trace_1080p_vs_potrace_cli "$(ratio_of "$ours" "$peer")"
