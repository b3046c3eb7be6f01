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
#   `ffmpeg -i f -f f32le -ar 48000 -ac 2 -`.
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
export ZK_DECODE_AUDIO_CLIP=$(bench_media "$work/dec_stereo48k_60s.m4a" -f lavfi \
  -i sine=frequency=440:sample_rate=48000:duration=60 -ac 2 -c:a aac -b:a 160k)

json=$work/media_bench.json
"$ZK_BUILD/bench/zk_bench_media" --benchmark_format=json --benchmark_out="$json" \
  --benchmark_out_format=json --benchmark_min_time=2 >/dev/null

cli_half=$(best_seconds ffmpeg -nostdin -i "$ZK_DECODE_CLIP" -vf scale=960:540:flags=neighbor -pix_fmt rgb24 -f null -)
cli_full=$(best_seconds ffmpeg -nostdin -i "$ZK_DECODE_CLIP" -vf scale=1920:1080:flags=neighbor -pix_fmt rgb24 -f null -)
cli_seek=$(RUNS=5 best_seconds ffmpeg -nostdin -ss 5 -i "$ZK_DECODE_GOP_CLIP" -frames:v 1 -vf scale=960:540:flags=neighbor -pix_fmt rgb24 -f null -)
cli_audio=$(best_seconds sh -c "ffmpeg -nostdin -i '$ZK_DECODE_AUDIO_CLIP' -f f32le -ar 48000 -ac 2 - >/dev/null")
frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$ZK_DECODE_CLIP")

/usr/bin/python3 - "$json" "$frames" "$cli_half" "$cli_full" "$cli_seek" "$cli_audio" <<'PY'
import json, sys
data = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
frames = float(sys.argv[2])
cli_half, cli_full, cli_seek, cli_audio = map(float, sys.argv[3:7])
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
b = get("BM_ToneMapSequential/real_time")
if b:
    fig("tone_map_fps_2160p_factor_0.25", b["fig_fps"], "frames/s")
b = get("BM_LoadAudio/real_time")
if b:
    ours = b["real_time"] / 1000.0
    fig("audio_load_60s_stereo", ours * 1000, "ms")
    fig("cli_audio_decode_60s_stereo", cli_audio * 1000, "ms")
    ratio("audio_load_vs_cli", cli_audio / ours)
PY
