# zk_get_spectrum_data per call (ns), full spectrum and zoomed range at window
# bits 10 and 12, and the range mode's cost over the full spectrum's
# (goal: under 3).
out=$(run_gbench "$ZK_BUILD/bench/zk_bench_spectrum" --benchmark_repetitions=5)
echo "$out"
for bits in 10 12; do
  full=$(echo "$out" | awk -v k="BM_SpectrumCall/bits:$bits/range:0_mean:" '$1 == k {print $2}')
  zoom=$(echo "$out" | awk -v k="BM_SpectrumCall/bits:$bits/range:1_mean:" '$1 == k {print $2}')
  figure "spectrum_full_bits$bits" "$full" ns/call
  figure "spectrum_range_bits$bits" "$zoom" ns/call
  figure "spectrum_range_over_full_bits$bits" "$(echo "scale=3; $zoom / $full" | bc -l)" x
done
