# Log hook (delivered and dropped messages, 1-4 threads) and scratch-file
# write/read throughput.
run_gbench "$ZK_BUILD/bench/zk_bench_frame"
