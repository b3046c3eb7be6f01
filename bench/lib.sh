# Helpers for the family benchmark scripts (sourced by bench/run.sh).
# Figures print as "name: value unit"; comparisons with a peer as
# "ratio name: value" (ours over the peer's throughput, above 1 is faster).

figure() { printf '%s: %s %s\n' "$1" "$2" "$3"; }
ratio() { printf 'ratio %s: %s\n' "$1" "$2"; }

# Runs a Google Benchmark binary and prints one figure per benchmark: the real
# time per iteration, and the item or byte rate when the benchmark sets one.
run_gbench() {
  local binary=$1; shift
  local json
  json=$(mktemp)
  "$binary" --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json "$@" >/dev/null
  /usr/bin/python3 - "$json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for b in data["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "mean":
        continue
    name = b["name"].replace(" ", "_")
    print(f"{name}: {b['real_time']:.6g} {b['time_unit']}/iter")
    if "items_per_second" in b:
        print(f"{name}.items: {b['items_per_second']:.6g} items/s")
    if "bytes_per_second" in b:
        print(f"{name}.bytes: {b['bytes_per_second'] / 1e6:.6g} MB/s")
    for key, value in b.items():
        if key.startswith("ratio_"):
            print(f"ratio {key[6:]}: {value:.4g}")
        elif key.startswith("fig_"):
            print(f"{name}.{key[4:]}: {value:.6g}")
PY
  rm -f "$json"
}

# Wall-clock seconds of a command (best of N runs, default 3).
best_seconds() {
  local runs=${RUNS:-3} best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "command failed: $*" >&2; return 1; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.4f\n' "$best"
}

# ratio_of OURS_SECONDS PEER_SECONDS: throughput ratio (peer time / our time).
ratio_of() { echo "scale=4; $2 / $1" | bc -l; }

# bench_media PATH FFMPEG_ARGS...: makes a work file with the ffmpeg CLI (once:
# a non-empty file is reused by later runs) and prints its path.
bench_media() {
  local out=$1; shift
  [ -s "$out" ] || ffmpeg -hide_banner -loglevel error -nostdin -y "$@" "$out"
  echo "$out"
}

# fx_vs_sox ZK INPUT OUTPUT NAME "ZK FX ARGS" "SOX EFFECT ARGS": the whole
# `ZK fx` run against SoX's on the same file; prints figures fx_NAME.zk and
# fx_NAME.sox and the ratio fx_NAME. Returns 1 when `zk fx` fails and 2 when
# sox fails (nothing printed then).
fx_vs_sox() {
  local zk=$1 input=$2 out=$3 name=$4 ours peer
  # shellcheck disable=SC2086
  ours=$(best_seconds "$zk" fx $5 "$input" "$out") || return 1
  # shellcheck disable=SC2086
  peer=$(best_seconds sox "$input" "$out" $6) || return 2
  figure "fx_$name.zk" "$ours" s
  figure "fx_$name.sox" "$peer" s
  ratio "fx_$name" "$(ratio_of "$ours" "$peer")"
}
