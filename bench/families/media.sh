# Decoding and audio loading against the ffmpeg CLI on the same clips, same
# machine, FFmpeg's automatic thread count on both sides:
# - sequential pictures per second at factor 0.5 and 1.0 on a 10 s 1920x1080
#   25 fps H.264 clip, vs `ffmpeg -i clip -vf scale=W:H:flags=neighbor
#   -pix_fmt rgb24 -f null -`, with heap allocations per picture (ours and
#   FFmpeg's own demux+decode baseline);
# - open + seek to the middle of a 250-frame group of pictures vs
#   `ffmpeg -ss 5 -i clip -frames:v 1` (the CLI's time includes its process
#   start);
# - tone-map path pictures per second on a 3840x2160 BT.2020 clip, factor 0.25;
# - whole-track load of a 60 s stereo 48 kHz AAC track vs
#   `ffmpeg -i f -f f32le -ar 48000 -ac 2 -`;
# - timeline access: key-frame seeks to 50 random times in the 250-frame-GOP
#   clip against exact seeks (zk_seek_to) to the same times, alternately;
#   the frame index of a 10-minute 1920x1080 H.264 file, in process and as
#   `zk index`, each alternated with the `ffmsindex` CLI (FFMS2) on the same
#   file; zk_frame_at over every frame of the 10 s clip in order and at
#   random.
# - sequential pictures per second at factor 0.5 and 1.0, untagged and with
#   the colour-correct conversion of the same clip tagged BT.709, against the
#   CLI's conversion of each, alternately (one run each in turn, five times,
#   medians; the CLI's time includes its process start);
# - `zk info --json` against `ffprobe -show_format -show_streams -of json`
#   on a table of files (1080p H.264 + AAC, multi-audio MKV with a subtitle,
#   MPEG-TS with two programs, HDR10 HEVC, audio only), whole processes,
#   alternately, nine rounds, medians of a round's total;
# - output switches on a live handle (the first picture after zk_set_output
#   against the one before it), to outputs made anew and back to the output
#   kept from before, and the threads and resident memory one open
#   1080p decoder adds at 0 (automatic), 1 and 2 decoding threads, each count
#   in a process of its own;
# - sound by range: 10 s of 48 kHz stereo at a random start in a two-hour
#   AAC file, `zk audio IN -o OUT.wav --start T --duration 10` (zk_read_audio)
#   against `ffmpeg -ss T -t 10 -i IN -f f32le OUT`, whole processes writing a
#   file each, the same start for both, alternately, eleven rounds, medians;
#   in process too (open + read + release, and the read alone on an open
#   handle);
# - `zk spectrum --at` 10 s before the end of a three-hour 8 kHz WAV against
#   the CLI reading the same window (4096 frames at 48 kHz), whole processes,
#   alternately, seven rounds: median seconds and peak resident memory.
# - how soon zk_cancel stops the index build of the 10-minute 1080p file, the
#   60 s audio load and a far frame in the 250-frame GOP at 1080p (from the
#   cancel to the call's return, mean and largest of 10);
# - the time of a cheap export that succeeds (zk_index_entry,
#   zk_index_percentage), called over and over: the export barrier with its
#   failure reasons and cancel checks;
# - with ZK_BASELINE_BUILD set to another build tree of the library (an
#   earlier version, built with its benchmarks), the sequential decoding at
#   factor 1.0, the audio load, the index build and the cheap exports of
#   both, alternately (seven rounds, medians), and the processor time of
#   the decoding, the index and the audio load in processes of their own
#   through each build's libzk.so (zk_media_work, eleven rounds, medians):
#   what a change costs, in one run.
work=$ZK_BENCH_WORK
export ZK_DECODE_CLIP=$(bench_media "$work/dec_1080p25_10s.mp4" -f lavfi \
  -i testsrc2=size=1920x1080:rate=25:duration=10 -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p)
export ZK_DECODE_GOP_CLIP=$(bench_media "$work/dec_1080p25_gop250.mp4" -f lavfi \
  -i testsrc2=size=1920x1080:rate=25:duration=10 -c:v libx264 -preset veryfast -g 250 \
  -keyint_min 250 -sc_threshold 0 -pix_fmt yuv420p)
export ZK_DECODE_HDR_CLIP=$(bench_media "$work/dec_2160p_bt2020_2s.mp4" -f lavfi \
  -i testsrc2=size=3840x2160:rate=25:duration=2 -c:v libx265 -preset ultrafast \
  -x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 \
  -color_trc smpte2084 -colorspace bt2020nc)
export ZK_DECODE_709_CLIP=$(bench_media "$work/dec_1080p25_bt709_10s.mp4" -f lavfi \
  -i testsrc2=size=1920x1080:rate=25:duration=10 -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p \
  -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv)
export ZK_DECODE_AUDIO_CLIP=$(bench_media "$work/dec_stereo48k_60s.m4a" -f lavfi \
  -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 -c:a aac -b:a 160k)
# Two hours of AAC made cheaply: ten minutes encoded, copied twelve times over
# with the concat demuxer; three hours of 8 kHz mono PCM (about 170 MB).
long_segment=$(bench_media "$work/audio_seg_10min.m4a" -f lavfi \
  -i sine=frequency=440:sample_rate=48000:duration=600 -ac 2 -c:a aac -b:a 128k)
export ZK_LONG_AUDIO_CLIP=$work/audio_2h.m4a
if [ ! -s "$ZK_LONG_AUDIO_CLIP" ]; then
  for _ in $(seq 12); do echo "file '$long_segment'"; done >"$work/audio_list.txt"
  ffmpeg -hide_banner -loglevel error -nostdin -y -f concat -safe 0 -i "$work/audio_list.txt" \
    -c copy "$ZK_LONG_AUDIO_CLIP"
fi
three_hours=$(bench_media "$work/audio_3h_8k_mono.wav" -f lavfi \
  -i sine=frequency=1000:sample_rate=8000:duration=10800 -c:a pcm_s16le)

# Ten minutes made cheaply: one 20 s encode copied 30 times over with the
# concat demuxer.
index_segment=$(bench_media "$work/index_seg_1080p_20s.mp4" -f lavfi \
  -i testsrc2=size=1920x1080:rate=25:duration=20 -c:v libx264 -preset ultrafast -b:v 1500k \
  -g 250 -pix_fmt yuv420p)
export ZK_INDEX_CLIP=$work/index_1080p_10min.mp4
if [ ! -s "$ZK_INDEX_CLIP" ]; then
  for _ in $(seq 30); do echo "file '$index_segment'"; done >"$work/index_list.txt"
  ffmpeg -hide_banner -loglevel error -nostdin -y -f concat -safe 0 -i "$work/index_list.txt" \
    -c copy "$ZK_INDEX_CLIP"
fi

json=$work/media_bench.json
"$ZK_BUILD/bench/zk_bench_media" --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json --benchmark_min_time=2 \
  --benchmark_filter='-BM_DecoderCost|BM_TaggedSequential' >/dev/null

# One process per decoding thread count: threads and resident memory added
# per open 1080p decoder.
for threads in 0 1 2; do
  "$ZK_BUILD/bench/zk_bench_media" --benchmark_format=json \
    --benchmark_out="$work/media_cost_$threads.json" --benchmark_out_format=json \
    --benchmark_filter="BM_DecoderCost/$threads/" >/dev/null
  /usr/bin/python3 - "$work/media_cost_$threads.json" "$threads" <<'PY'
import json, sys
b = json.load(open(sys.argv[1]))["benchmarks"][0]
print(f"decoder_threads_at_{sys.argv[2]}: {b['fig_threads_per_decoder']:.3g} threads")
print(f"decoder_resident_at_{sys.argv[2]}: {b['fig_resident_mb_per_decoder']:.4g} MB")
PY
done

# Sequential decoding against the CLI, untagged (BT.601, as before) and with
# the colour-correct conversion of the BT.709 clip: one play of ours (one
# iteration of the benchmark) and one CLI run of the same clip and size, in
# turn, five times; medians.
/usr/bin/python3 - "$ZK_BUILD/bench/zk_bench_media" "$ZK_DECODE_CLIP" "$ZK_DECODE_709_CLIP" \
  "$work" <<'PY'
import json, os, statistics, subprocess, sys, time
binary, untagged, tagged, work = sys.argv[1:5]
clips = {"BM_PlainSequential": ("untagged", untagged), "BM_TaggedSequential": ("bt709", tagged)}
sizes = {"50": ("0.5", "960:540"), "100": ("1.0", "1920:1080")}
ours, cli = {}, {}
for _ in range(5):
    for bench, (label, clip) in clips.items():
        for arg, (factor, size) in sizes.items():
            out = os.path.join(work, "media_sequential.json")
            subprocess.run([binary, f"--benchmark_filter={bench}/{arg}/", "--benchmark_min_time=0",
                            "--benchmark_format=json", f"--benchmark_out={out}",
                            "--benchmark_out_format=json"], stdout=subprocess.DEVNULL, check=True)
            ours.setdefault((label, factor), []).append(
                json.load(open(out))["benchmarks"][0]["fig_fps"])
            start = time.perf_counter()
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf",
                            f"scale={size}:flags=neighbor", "-pix_fmt", "rgb24", "-f", "null", "-"],
                           check=True)
            cli.setdefault((label, factor), []).append(250 / (time.perf_counter() - start))
for (label, factor), runs in ours.items():
    a, b = statistics.median(runs), statistics.median(cli[(label, factor)])
    print(f"decode_{label}_alternate_fps_factor_{factor}: {a:.4g} frames/s")
    print(f"cli_{label}_alternate_fps_factor_{factor}: {b:.4g} frames/s")
    print(f"ratio decode_{label}_alternate_factor_{factor}_vs_cli: {a / b:.4g}")
PY

# zk info --json against ffprobe on a table of files, alternately.
info_files=(
  "$ZK_DECODE_CLIP"
  "$(bench_media "$work/info_multi_audio.mkv" -f lavfi -i testsrc2=size=1280x720:rate=30000/1001:duration=5 \
    -f lavfi -i sine=f=440:duration=5 -f lavfi -i sine=f=660:duration=5 -f lavfi -i sine=f=880:duration=5 \
    -map 0 -map 1 -map 2 -map 3 -c:v libx264 -preset ultrafast -c:a aac -metadata:s:a:0 language=eng \
    -metadata:s:a:1 language=fra -metadata:s:a:2 language=deu)"
  "$(bench_media "$work/info_two_programs.ts" -f lavfi -i testsrc2=size=720x576:rate=25:duration=5 \
    -f lavfi -i smptebars=size=720x576:rate=25:duration=5 -map 0 -map 1 -c:v mpeg2video \
    -program title=One:st=0 -program title=Two:st=1)"
  "$ZK_DECODE_HDR_CLIP"
  "$ZK_DECODE_AUDIO_CLIP"
)
/usr/bin/python3 - "$ZK_BUILD/zk" "${info_files[@]}" <<'PY'
import statistics, subprocess, sys, time
zk, files = sys.argv[1], sys.argv[2:]
def run(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
ours, peer = [], []
for _ in range(9):
    ours.append(sum(run([zk, "info", "--json", f]) for f in files))
    peer.append(sum(run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json",
                         f]) for f in files))
a, b = statistics.median(ours), statistics.median(peer)
print(f"info_json_{len(files)}_files: {a * 1000:.4g} ms")
print(f"ffprobe_json_{len(files)}_files: {b * 1000:.4g} ms")
print(f"ratio info_json_vs_ffprobe: {b / a:.4g}")
PY

# Sound by range and the spectrum near the end of three hours against the
# CLI, whole processes, alternately; /usr/bin/time gives the peak memory.
/usr/bin/python3 - "$ZK_BUILD/zk" "$ZK_LONG_AUDIO_CLIP" "$three_hours" "$work" <<'PY'
import os, random, statistics, subprocess, sys, time
zk, long_audio, three_hours, work = sys.argv[1:5]
def run(command):
    """Seconds and peak resident kilobytes of a whole process."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True)
    return time.perf_counter() - start, int(done.stderr.strip().splitlines()[-1])
draw = random.Random(10)
ours, peer = [], []
for _ in range(11):
    start = f"{draw.uniform(0, 7190):.3f}"
    ours.append(run([zk, "audio", long_audio, "-o", os.path.join(work, "range.wav"), "--start",
                     start, "--duration", "10"]))
    peer.append(run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", start, "-t", "10", "-i",
                     long_audio, "-f", "f32le", os.path.join(work, "range.f32")]))
a, b = (statistics.median(t for t, _ in runs) for runs in (ours, peer))
print(f"read_audio_10s_of_2h_process: {a * 1000:.4g} ms")
print(f"cli_ss_t10_of_2h_process: {b * 1000:.4g} ms")
print(f"ratio read_audio_range_vs_cli: {b / a:.4g}")
ours, peer = [], []
for _ in range(7):
    ours.append(run([zk, "spectrum", three_hours, "--at", "10790", "--csv"]))
    peer.append(run(["ffmpeg", "-nostdin", "-v", "error", "-ss", "10790", "-i", three_hours,
                     "-t", "0.085333", "-ar", "48000", "-ac", "1",
                     "-f", "f32le", "-"]))
for name, runs in (("spectrum_at_end_of_3h", ours), ("cli_window_at_end_of_3h", peer)):
    print(f"{name}_process: {statistics.median(t for t, _ in runs) * 1000:.4g} ms")
    print(f"{name}_peak_resident: {statistics.median(m for _, m in runs) / 1024:.4g} MB")
print(f"ratio spectrum_at_end_vs_cli_window: "
      f"{statistics.median(t for t, _ in peer) / statistics.median(t for t, _ in ours):.4g}")
PY

cli_half=$(best_seconds ffmpeg -nostdin -i "$ZK_DECODE_CLIP" -vf scale=960:540:flags=neighbor -pix_fmt rgb24 -f null -)
cli_full=$(best_seconds ffmpeg -nostdin -i "$ZK_DECODE_CLIP" -vf scale=1920:1080:flags=neighbor -pix_fmt rgb24 -f null -)
cli_seek=$(RUNS=5 best_seconds ffmpeg -nostdin -ss 5 -i "$ZK_DECODE_GOP_CLIP" -frames:v 1 -vf scale=960:540:flags=neighbor -pix_fmt rgb24 -f null -)
cli_audio=$(best_seconds sh -c "ffmpeg -nostdin -i '$ZK_DECODE_AUDIO_CLIP' -f f32le -ar 48000 -ac 2 - >/dev/null")
# The index as a command against ffmsindex, alternately, seven runs each:
# median wall-clock seconds (both include their process start).
index_runs=$(mktemp)
for _ in $(seq 7); do
  start=$(date +%s.%N)
  "$ZK_BUILD/zk" index "$ZK_INDEX_CLIP" >/dev/null 2>&1
  mid=$(date +%s.%N)
  ffmsindex -f "$ZK_INDEX_CLIP" "$work/index.ffindex" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$(echo "$mid - $start" | bc -l) $(echo "$end - $mid" | bc -l)" >>"$index_runs"
done
zk_index_cli=$(awk '{ print $1 }' "$index_runs" | sort -g | sed -n 4p)
ffms_index_cli=$(awk '{ print $2 }' "$index_runs" | sort -g | sed -n 4p)
rm -f "$index_runs" "$work/index.ffindex"

frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$ZK_DECODE_CLIP")

/usr/bin/python3 - "$json" "$frames" "$cli_half" "$cli_full" "$cli_seek" "$cli_audio" \
  "$zk_index_cli" "$ffms_index_cli" <<'PY'
import json, sys
data = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
frames = float(sys.argv[2])
cli_half, cli_full, cli_seek, cli_audio, zk_index_cli, ffms_index_cli = map(float, sys.argv[3:9])
def fig(name, value, unit): print(f"{name}: {value:.4g} {unit}")
def ratio(name, value): print(f"ratio {name}: {value:.4g}")
def get(name):
    b = data.get(name)
    if b is None or b.get("error_occurred"):
        print(f"{name}: skipped ({b.get('error_message') if b else 'missing'})")
        return None
    return b
for arg, cli, label in (("50", cli_half, "0.5"), ("100", cli_full, "1.0")):
    b = get(f"BM_PlainSequential/{arg}/real_time")
    if b:
        fig(f"decode_fps_factor_{label}", b["fig_fps"], "frames/s")
        fig(f"decode_allocations_per_frame_factor_{label}", b["fig_allocations_per_frame"], "allocations")
        fig(f"cli_fps_factor_{label}", frames / cli, "frames/s")
        ratio(f"decode_factor_{label}_vs_cli", b["fig_fps"] / (frames / cli))
b = get("BM_DemuxDecodeBaseline/real_time")
if b:
    fig("ffmpeg_demux_decode_fps", b["fig_fps"], "frames/s")
    fig("ffmpeg_demux_decode_allocations_per_frame", b["fig_allocations_per_frame"], "allocations")
b = get("BM_SeekMiddleOfGop/real_time")
if b:
    ours = b["real_time"] / 1000.0  # ms -> s
    fig("seek_middle_of_gop", ours * 1000, "ms")
    fig("cli_seek_middle_of_gop", cli_seek * 1000, "ms")
    ratio("seek_vs_cli", cli_seek / ours)
for arg, label in (("0", "new_output"), ("1", "kept_output")):
    b = get(f"BM_OutputSwitch/{arg}/real_time")
    if b:
        fig(f"picture_before_switch_to_{label}", b["fig_before_switch_ms"], "ms")
        fig(f"first_picture_after_switch_to_{label}", b["fig_first_after_switch_ms"], "ms")
        fig(f"second_picture_after_switch_to_{label}", b["fig_second_after_switch_ms"], "ms")
        ratio(f"first_after_switch_to_{label}_vs_before",
              b["fig_before_switch_ms"] / b["fig_first_after_switch_ms"])
b = get("BM_ToneMapSequential/real_time")
if b:
    fig("tone_map_fps_2160p_factor_0.25", b["fig_fps"], "frames/s")
b = get("BM_LoadAudio/real_time")
if b:
    ours = b["real_time"] / 1000.0
    fig("audio_load_60s_stereo", ours * 1000, "ms")
    fig("cli_audio_decode_60s_stereo", cli_audio * 1000, "ms")
    ratio("audio_load_vs_cli", cli_audio / ours)
for scale, indexed, label in (("100", "0", "1.0"), ("50", "0", "0.5"), ("100", "1", "1.0_indexed")):
    b = get(f"BM_ScrubSeeks/{scale}/{indexed}/real_time")
    if b:
        fig(f"keyframe_seek_median_factor_{label}", b["fig_keyframe_median_ms"], "ms")
        fig(f"keyframe_seek_max_factor_{label}", b["fig_keyframe_max_ms"], "ms")
        fig(f"exact_seek_median_factor_{label}", b["fig_exact_median_ms"], "ms")
        ratio(f"keyframe_vs_exact_seek_factor_{label}", b["fig_exact_median_ms"] / b["fig_keyframe_median_ms"])
b = get("BM_BuildIndex/real_time")
if b:
    ours = b["real_time"] / 1000.0
    fig("index_10min_1080p_in_process", ours * 1000, "ms")
    fig("index_10min_1080p_frames", b["fig_frames"], "frames")
    fig("ffmsindex_10min_1080p_cli", ffms_index_cli * 1000, "ms")
    ratio("index_in_process_vs_ffmsindex_cli", ffms_index_cli / ours)
fig("zk_index_10min_1080p_cli", zk_index_cli * 1000, "ms")
ratio("zk_index_cli_vs_ffmsindex_cli", ffms_index_cli / zk_index_cli)
for arg, label in (("0", "in_order"), ("1", "random_order")):
    b = get(f"BM_FrameAtAll/{arg}/real_time")
    if b:
        fig(f"frame_at_all_{label}_fps", b["fig_fps"], "frames/s")
for arg, label in (("0", "zk_index_entry"), ("1", "zk_index_percentage")):
    b = get(f"BM_HotCall/{arg}")
    if b:
        fig(f"hot_call_{label}", b["real_time"], "ns")
for arg, label in (("0", "index_10min_1080p"), ("1", "audio_load_60s"),
                   ("2", "far_frame_1080p_gop250")):
    b = get(f"BM_CancelLatency/{arg}/iterations:10/real_time")
    if b:
        fig(f"cancel_{label}_mean", b["fig_cancel_ms"], "ms")
        fig(f"cancel_{label}_max", b["fig_cancel_max_ms"], "ms")
for arg, label in (("1", "open_read_release"), ("0", "read_on_open_handle")):
    b = get(f"BM_ReadAudioRange/{arg}/real_time")
    if b:
        fig(f"read_audio_10s_of_2h_{label}", b["real_time"], "ms")
PY

# Before and after: the same benchmarks of another build of the library,
# alternately with ours.
if [ -n "${ZK_BASELINE_BUILD:-}" ]; then
  /usr/bin/python3 - "$ZK_BUILD/bench/zk_bench_media" "$ZK_BASELINE_BUILD/bench/zk_bench_media" \
    "$work" <<'PY'
import json, os, statistics, subprocess, sys
ours_binary, base_binary, work = sys.argv[1:4]
benches = {"BM_PlainSequential/100/real_time": ("decode_1080p_factor_1.0", "fig_fps", "frames/s"),
           "BM_LoadAudio/real_time": ("audio_load_60s", "real_time", "ms"),
           "BM_BuildIndex/real_time": ("index_10min_1080p", "real_time", "ms"),
           "BM_HotCall/0": ("hot_call_zk_index_entry", "real_time", "ns"),
           "BM_HotCall/1": ("hot_call_zk_index_percentage", "real_time", "ns")}
values = {}
for _ in range(7):
    for side, binary in (("after", ours_binary), ("before", base_binary)):
        for bench in benches:
            out = os.path.join(work, "media_baseline.json")
            subprocess.run([binary, f"--benchmark_filter=^{bench.split('/real_time')[0]}(/|$)",
                            "--benchmark_min_time=0", "--benchmark_format=json",
                            f"--benchmark_out={out}", "--benchmark_out_format=json"],
                           stdout=subprocess.DEVNULL, check=True)
            found = [b for b in json.load(open(out))["benchmarks"] if b["name"] == bench]
            if found:  # an earlier build may lack a benchmark
                values.setdefault((bench, side), []).append(found[0][benches[bench][1]])
for bench, (label, key, unit) in benches.items():
    if (bench, "after") not in values or (bench, "before") not in values:
        continue
    after, before = (statistics.median(values[(bench, s)]) for s in ("after", "before"))
    print(f"{label}_before: {before:.4g} {unit}")
    print(f"{label}_after: {after:.4g} {unit}")
    # Above 1: the change is faster.
    print(f"ratio {label}_after_vs_before: {(after / before if key == 'fig_fps' else before / after):.4g}")
PY
  # The same work in processes of its own through each build's libzk.so,
  # in processor time (every thread), which other work on the machine
  # disturbs far less than the wall clock: eleven rounds, medians.
  /usr/bin/python3 - "$ZK_BUILD/bench/zk_media_work" "$ZK_BUILD" "$ZK_BASELINE_BUILD" <<'PY'
import os, statistics, subprocess, sys
work_binary, ours, base = sys.argv[1:4]
jobs = {"decode": ("decode_1080p_10s", os.environ["ZK_DECODE_CLIP"]),
        "index": ("index_10min_1080p", os.environ["ZK_INDEX_CLIP"]),
        "audio": ("audio_load_60s", os.environ["ZK_DECODE_AUDIO_CLIP"])}
values = {}
for round_number in range(11):
    sides = [("after", ours), ("before", base)]
    for side, library in sides if round_number % 2 == 0 else sides[::-1]:
        for job, (_, path) in jobs.items():
            out = subprocess.run([work_binary, job, path], capture_output=True, text=True,
                                 check=True, env=dict(os.environ, LD_LIBRARY_PATH=library))
            values.setdefault((job, side), []).append(float(out.stdout.split()[1]))
for job, (label, _) in jobs.items():
    after, before = (statistics.median(values[(job, s)]) for s in ("after", "before"))
    print(f"{label}_processor_before: {before:.4g} ms")
    print(f"{label}_processor_after: {after:.4g} ms")
    print(f"ratio {label}_processor_after_vs_before: {before / after:.4g}")
PY
fi
