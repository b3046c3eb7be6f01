"""zk flow and retime: the .flo file and the pictures of a known motion,
pictures and videos as inputs, sizes and memory, slow motion with its sound,
frame rates and spans, progress on a terminal, and the refusals."""
import os
import pty
import re
import struct
import subprocess

import harness
from harness import Case, case, ffmpeg_input

COMMANDS = ("flow", "retime")


def texture(name, x, y):
    """A smooth 120x90 texture at (X, Y) = (x, y)."""
    ffmpeg_input(name, "-f", "lavfi", "-i",
                 f"nullsrc=s=120x90,format=gbrp,geq=r='128+60*sin(0.31*{x}+0.13*{y})"
                 f"+40*sin(0.09*{x}-0.27*{y})':g='128+60*sin(0.21*{x}-0.33*{y})':"
                 f"b='128+50*cos(0.5*{x}+0.4*{y})'", "-frames:v", "1")


# The second picture is the first moved by (2.5, -1) pixels.
texture("texture-a.png", "X", "Y")
texture("texture-b.png", "(X-2.5)", "(Y+1)")
# The same pair as two frames of a lossless video, at 0.5 s and 1.5 s.
ffmpeg_input("texture-pair.mp4", "-loop", "1", "-t", "1", "-i", "texture-a.png", "-loop", "1",
             "-t", "1", "-i", "texture-b.png", "-filter_complex",
             "[0][1]concat=n=2,fps=5,format=yuv444p", "-c:v", "libx264", "-qp", "0")
ffmpeg_input("retime-source.mp4", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=1",
             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v",
             "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest")
ffmpeg_input("one-frame.mp4", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25", "-frames:v", "1",
             "-c:v", "libx264")
# A scene cut: 15 frames of one source, then 15 of another, at 25 fps.
ffmpeg_input("scene-cut.mp4", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=0.6",
             "-f", "lavfi", "-i", "mandelbrot=size=160x96:rate=25", "-filter_complex",
             "[1]trim=duration=0.6,setpts=PTS-STARTPTS[b];[0][b]concat=n=2:v=1,format=yuv444p",
             "-c:v", "libx264", "-qp", "0")


def flow_refuses(*options):
    return Case(f"flow {' '.join(options)}", ["flow", "texture-a.png", "texture-b.png", "-o",
                                              "out-bad.png", *options], 2, never=["out-bad.png"])


def retime_refuses(status, text, *args):
    """zk retime ARGS (IN and OUT being retime-source.mp4 and out-bad.mp4 where
    not given) exits STATUS with TEXT on its standard error."""
    if not args or args[0].startswith("-"):
        args = ("retime-source.mp4", "out-bad.mp4") + args
    return Case(f"retime {' '.join(args)}", ["retime", *args], status, stderr=[text])


CASES = [
    # Outputs.
    # At --factor 1 nothing is stretched, and the line says so.
    Case("retime --factor 1", ["retime", "retime-source.mp4", "out-same.mp4", "--factor", "1",
                               "--preset", "ultrafast"], 0, ["aac sound, sound kept"]),
    # Frame times in Matroska's milliseconds are the rate's rounded to a
    # tick: at --factor 1 every output frame is a source frame, none made.
    Case("retime --factor 1 in milliseconds", ["retime", "ntsc.mkv", "out-ms.mp4", "--factor",
                                               "1", "--preset", "ultrafast"], 0,
         ["24 frames at 23.976 fps from 24 source frames", "for 0 pairs"], ["no sound, no sound"]),
    Case("retime onto its input", ["retime", "clip.mp4", "clip.mp4", "--factor", "2"], 2,
         ["is the input file"], [], [], ["clip.mp4"]),
    Case("retime into an unknown container", ["retime", "clip.mp4", "out-re.xyz", "--factor", "2"],
         2, ["no container"], [], ["out-re.xyz"]),
    Case("flow consistency onto an input", ["flow", "a.png", "b.png", "-o", "out-c.png",
                                            "--consistency", "b.png"], 2, ["is the input file"],
         [], ["out-c.png"], ["b.png"]),
    # Validation.
    Case("--alpha nan", ["flow", "a.png", "b.png", "--alpha", "nan", "-o", "out-flow.png"], 2,
         ["--alpha needs a number (above 0), not 'nan'"], ["mean"], ["out-flow.png"]),
    flow_refuses("--min-width", "120"),
    flow_refuses("--min-width", "0"),
    flow_refuses("--epsilon", "0"),
    flow_refuses("--size", "12"),
    flow_refuses("--threads", "-2"),
    flow_refuses("--preset", "slow"),
    Case("flow options of the exact solver with another preset",
         ["flow", "a.png", "b.png", "--preset", "fast", "--alpha", "0.02", "-o", "out-pa.png"], 2,
         ["--alpha applies to --preset exact only, not fast"], [], ["out-pa.png"]),
    retime_refuses(2, "--flow-preset", "--factor", "2", "--flow-preset", "medium"),
    Case("flow on a 2x2 picture", ["flow", "tiny2.png", "tiny2.png", "-o", "out-tiny.png"], 0,
         ["flow 2x2"], ["--min-width"]),
    Case("flow on a 1x8 picture", ["flow", "tiny1.png", "tiny1.png", "-o", "out-tiny1.png"], 1,
         ["too small"], ["--min-width"], ["out-tiny1.png"]),
    Case("--min-width given too large", ["flow", "a.png", "b.png", "--min-width", "64", "-o",
                                         "out-mw.png"], 2,
         ["--min-width must be from 1 to 63 (below the flow's width 64), not 64"], [],
         ["out-mw.png"]),
    # Scale.
    Case("flow larger than memory", ["flow", "a.png", "b.png", "--size", "16000x16000", "-o",
                                     "out-big.png"], 1, ["needs about", "available", "--size"], [],
         ["out-big.png"]),
    Case("flow larger than the library takes", ["flow", "a.png", "b.png", "--size",
                                                "65536x65536", "-o", "out-big.png"], 2,
         ["--size 65536x65536 is more than"], [], ["out-big.png"]),
    # Pictures and videos as inputs.
    Case("flow with one picture is a usage error", ["flow", "a.png"], 2,
         ["a b, or video@t1,t2", "'a.png' is neither", "usage: zk flow"]),
    Case("video times that are no numbers", ["flow", "clip.mp4@0.5,nan"], 2, ["is neither"]),
    Case("video with one time", ["flow", "clip.mp4@1"], 2, ["is neither"]),
    Case("flow with one textured picture", ["flow", "texture-a.png"], 2),
    Case("video pair with one time", ["flow", "texture-pair.mp4@1"], 2),
    Case("video pair with a time that is no number", ["flow", "texture-pair.mp4@0.5,x"], 2),
    Case("video pair of a missing file, no output named", ["flow", "missing.mp4@0,1"], 1),
    Case("video pair from the start of the file", ["flow", "offset.mp4@0.2,0.4", "-o",
                                                    "out-pair.png"], 0, ["flow 160x96"]),
    Case("video pair past the end", ["flow", "offset.mp4@0.2,4", "-o", "out-pair2.png"], 1,
         ["at or after 4.000 s from the start of the file"], [], ["out-pair2.png"]),
    Case("video pair of a missing file", ["flow", "nonexist.mp4@0,1", "-o", "out-pair3.png"], 1,
         ["nonexist.mp4: no such file"], [], ["out-pair3.png"]),
    # Retiming refused: exit 2 with the option named for usage errors, 1 for
    # clips that cannot be retimed; never a signal.
    retime_refuses(2, "--factor must be above 0", "--factor", "0"),
    retime_refuses(2, "--factor must be above 0", "--factor", "-2"),
    retime_refuses(2, "--factor must be above 0 and at most 100", "--factor", "1e9"),
    retime_refuses(2, "--factor needs a number", "--factor", "nan"),
    retime_refuses(2, "--fps needs frames per second above 0", "--fps", "0"),
    retime_refuses(2, "not '30/0'", "--fps", "30/0"),
    retime_refuses(2, "--crf is for h264, hevc, vp9 and av1, not prores", "--fps", "50",
                   "--codec", "prores", "--crf", "20"),
    retime_refuses(2, "--flow-scale must be above 0 and at most 1", "--factor", "2",
                   "--flow-scale", "1.5"),
    retime_refuses(2, "--flow-scale must be above 0", "--factor", "2", "--flow-scale", "0"),
    retime_refuses(2, "--duration must be above 0", "--factor", "2", "--duration", "0"),
    retime_refuses(2, "give one of --factor and --fps"),
    retime_refuses(2, "--threads", "--factor", "2", "--threads", "-1"),
    retime_refuses(2, "give one of --factor and --fps", "--factor", "2", "--fps", "50"),
    retime_refuses(2, "missing OUT", "retime-source.mp4", "--factor", "2"),
    retime_refuses(1, "fewer than two frames", "one-frame.mp4", "out-bad.mp4", "--factor", "2"),
    retime_refuses(1, "fewer than two frames", "--factor", "2", "--start", "0.96"),
    retime_refuses(1, "no frame in the span", "--factor", "2", "--start", "5"),
    retime_refuses(1, "missing.mp4: No such file or directory", "missing.mp4", "out-bad.mp4", "--factor", "2"),
    Case("retime --help", ["retime", "--help"], 0, stdout=["--flow-scale S"]),
]


def check_flo(t, path, width, height, u0, v0):
    """PATH is a .flo file of WIDTH x HEIGHT whose mean flow inside a margin of
    an eighth of the width is (u0, v0) within 0.1."""
    with open(path, "rb") as f:
        data = f.read()
    magic, w, h = struct.unpack("<fii", data[:12])
    t.require(magic == 202021.25 and (w, h) == (width, height) and len(data) == 12 + 8 * w * h,
              f"{path}: magic {magic}, {w}x{h}, {len(data)} bytes")
    f = struct.unpack(f"<{2 * w * h}f", data[12:])
    m = w // 8
    inner = [(x, y) for y in range(m, h - m) for x in range(m, w - m)]
    u = sum(f[2 * (y * w + x)] for x, y in inner) / len(inner)
    v = sum(f[2 * (y * w + x) + 1] for x, y in inner) / len(inner)
    t.check(abs(u - u0) < 0.1 and abs(v - v0) < 0.1, f"{path}: mean flow ({u:.3f}, {v:.3f})")


@case
def flow_of_a_known_motion(t):
    """The .flo file has the standard header and layout and holds the motion;
    the shift leaves the pictures only at their left and bottom edges, so
    nearly every pixel is consistent; one thread and four give the same field."""
    a, b = t.input("texture-a.png"), t.input("texture-b.png")
    t.zk("flow", a, b, "-o", t.path("flow.png"), "--flo", t.path("flow.flo"), "--consistency",
         t.path("consistency.png"), stdout=[re.compile(r"^consistency: median 0\.0[0-9][0-9] px",
                                                       re.M)])
    check_flo(t, t.path("flow.flo"), 120, 90, 2.5, -1.0)
    size = t.probe(t.path("consistency.png"), "stream=width,height", stream=None)
    t.check(size == "120,90", f"consistency picture size {size}")
    for threads in (1, 4):
        flo = t.path(f"t{threads}.flo")
        t.zk("flow", a, b, "-o", t.path(f"t{threads}.png"), "--flo", flo, "--threads", threads)
        t.check(harness.digest(flo) == harness.digest(t.path("flow.flo")),
                f"--threads {threads} changed the flow")


@case
def flow_of_a_known_motion_by_each_preset(t):
    """Each preset finds the motion; the summary names it; one thread and four
    give the same field."""
    a, b = t.input("texture-a.png"), t.input("texture-b.png")
    for preset in ("exact", "quality", "fast", "ultrafast"):
        flo = t.path(f"{preset}.flo")
        t.zk("flow", a, b, "-o", t.path(f"{preset}.png"), "--flo", flo, "--preset", preset,
             stdout=[f"flow 120x90 ({'colour' if preset == 'exact' else preset}) in"])
        check_flo(t, flo, 120, 90, 2.5, -1.0)
        t.zk("flow", a, b, "-o", t.path(f"{preset}-1.png"), "--flo", t.path(f"{preset}-1.flo"),
             "--preset", preset, "--threads", 1)
        t.check(harness.digest(flo) == harness.digest(t.path(f"{preset}-1.flo")),
                f"--threads 1 changed the {preset} flow")


@case
def flow_at_another_size(t):
    t.zk("flow", t.input("texture-a.png"), t.input("texture-b.png"), "-o", t.path("half.png"),
         "--flo", t.path("half.flo"), "--size", "60x45", "--grey", "--min-width", "10")
    check_flo(t, t.path("half.flo"), 60, 45, 1.25, -0.5)
    size = t.probe(t.path("half.png"), "stream=width,height", stream=None)
    t.check(size == "60,45", f"picture size {size}")


@case
def flow_between_two_times_of_a_video(t):
    t.zk("flow", t.input("texture-pair.mp4") + "@0.5,1.5", "-o", t.path("video.png"), "--flo",
         t.path("video.flo"))
    check_flo(t, t.path("video.flo"), 120, 90, 2.5, -1.0)
    # Two times of one frame (the last at 0.8 s of the first picture, the
    # last of the file at 1.8 s) give that frame twice: no motion.
    for times in ("0.7,0.75", "1.7,1.8"):
        t.zk("flow", t.input("texture-pair.mp4") + "@" + times, "-o", t.path("same.png"), "--flo",
             t.path("same.flo"))
        check_flo(t, t.path("same.flo"), 120, 90, 0.0, 0.0)


@case
def flow_progress_per_pyramid_level_on_a_terminal(t):
    leader, follower = pty.openpty()
    # On one thread, so that the run lasts past the bar's first half second and
    # through several levels on any machine.
    flow = subprocess.Popen([harness.ZK, "flow", t.input("a.png"), t.input("b.png"), "--size",
                             "800x600", "--threads", "1", "-o", t.path("progress.png")],
                            cwd=t.dir, stdin=subprocess.DEVNULL, stdout=follower, stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    flow.wait()
    os.close(leader)
    levels = set(re.findall(rb"level (\d+) of (\d+)", shown))
    t.check(flow.returncode == 0 and len(levels) >= 2 and any(a == b for a, b in levels),
            f"status {flow.returncode}, levels shown {sorted(levels)}")


@case
def slow_motion_keeps_the_rate_and_the_pitch(t):
    slow = t.path("slow.mp4")
    t.zk("retime", t.input("retime-source.mp4"), slow, "--factor", "2", "--preset", "ultrafast",
         stdout=["50 frames at 25.000 fps from 25 source frames, flow 80x48 (1/2)"])
    for stream, entry, value in (("v", "codec_name", "h264"), ("v", "nb_frames", "50"),
                                 ("v", "r_frame_rate", "25/1"), ("a", "codec_name", "aac")):
        shown = t.probe(slow, f"stream={entry}", stream)
        t.check(shown == value, f"{stream} {entry} is {shown!r}, not {value}")
    t.near(t.probe(slow, "stream=duration", "a"), 2.0, 0.1, "the sound's duration")
    # The tone, twice as long, is still 440 Hz.
    import numpy as np
    t.ffmpeg("-i", slow, "-vn", "-ac", "1", "-ar", "48000", "-f", "f32le", t.path("slow.raw"))
    x = np.fromfile(t.path("slow.raw"), dtype=np.float32)
    x = x[len(x) // 4: 3 * len(x) // 4]
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    t.near(np.argmax(spectrum) * 48000 / len(x), 440, 3, "the stretched tone's frequency")


@case
def retime_to_a_frame_rate_without_sound(t):
    out = t.path("fps.mp4")
    t.zk("retime", t.input("retime-source.mp4"), out, "--fps", "50", "--no-audio", "--flow-scale",
         "1", "--preset", "ultrafast", "--threads", "2")
    t.check(t.probe(out, "stream=nb_frames") == "50", "not 50 frames")
    t.check(t.probe(out, "stream=r_frame_rate") == "50/1", "not 50 frames per second")
    t.check(t.probe(out, "stream=codec_name", "a") == "", "--no-audio wrote sound")


@case
def retime_through_the_writing_options(t):
    """Retime writes what the writing options ask: another codec and sound codec, and an exact
    rational rate."""
    out = t.path("ntsc.mkv")
    t.zk("retime", t.input("retime-source.mp4"), out, "--fps", "30000/1001", "--codec", "ffv1",
         "--audio-codec", "flac", "--flow-scale", "0.25", "--threads", "2",
         stdout=["ffv1", "flac sound"])
    for stream, entry, value in (("v", "codec_name", "ffv1"), ("v", "r_frame_rate", "30000/1001"),
                                 ("a", "codec_name", "flac")):
        shown = t.probe(out, f"stream={entry}", stream)
        t.check(shown == value, f"{stream} {entry} is {shown!r}, not {value}")


@case
def retime_a_span(t):
    out = t.path("span.mp4")
    t.zk("retime", t.input("retime-source.mp4"), out, "--factor", "3", "--start", "0.4",
         "--duration", "0.4", "--flow-scale", "0.25", "--preset", "ultrafast",
         stdout=["30 frames at 25.000 fps from 10 source frames, flow 40x24 (1/4)"])
    t.check(t.probe(out, "stream=nb_frames") == "30", "not 30 frames")
    t.near(t.probe(out, "stream=duration", "a"), 1.2, 0.1, "the sound's duration")


@case
def ctrl_c_stops_the_flow(t):
    """Ctrl-C while the flow is solved: the level callback stops the library's
    flow, the command ends with 130 and writes nothing."""
    t.zk_interrupted("flow", t.input("texture-a.png"), t.input("texture-b.png"), "-o",
                     t.path("flow.png"), "--flo", t.path("flow.flo"), "--size", "960x720",
                     "--outer", "30", outputs=["flow.png", "flow.flo"])


@case
def ctrl_c_stops_the_retime(t):
    """Ctrl-C during a retime: the sound's load or the pictures stop; the
    command ends with 130 and writes nothing."""
    t.zk_interrupted("retime", t.input("two-minutes.mp4"), t.path("slow.mp4"), "--factor", "2",
                     "--flow-scale", "0.5", "--preset", "ultrafast", outputs=["slow.mp4"])


@case
def retime_repeats_the_nearer_frame_across_a_scene_cut(t):
    """A picture between the last frame before a cut and the first after it is
    the nearer source frame, not a blend of two scenes; the pictures between
    frames of one scene are interpolated."""
    import numpy as np
    source = t.input("scene-cut.mp4")
    out = t.path("cut.mp4")
    t.zk("retime", source, out, "--factor", "4", "--preset", "ultrafast", "--crf", "0",
         stdout=["by preset quality, 1 scene cut,"])
    w, h = 160, 96
    made = np.frombuffer(t.pixels(out, frames=120), np.uint8).reshape(-1, h, w, 3).astype(float)
    frames = np.frombuffer(t.pixels(source, frames=30), np.uint8).reshape(-1, h, w, 3)
    frames = frames.astype(float)

    def psnr(x, y):
        return 10 * np.log10(255 ** 2 / max(np.mean((x - y) ** 2), 1e-9))

    # Output 4k is source k (as written, so the pictures compare through the
    # same encoding): 57 lies a quarter of the way from 14, the last frame
    # before the cut, to 15, and 59 three quarters.
    for picture, nearer, other in ((57, 14, 15), (59, 15, 14)):
        same, across = psnr(made[picture], made[4 * nearer]), psnr(made[picture], made[4 * other])
        t.check(same > 45 and across < 12,
                f"picture {picture}: {same:.1f} dB to frame {nearer}, {across:.1f} dB to {other}")
    t.check(psnr(made[56], frames[14]) > 25, "picture 56 is not source frame 14")
    between = psnr(made[53], made[52]), psnr(made[53], made[56])
    t.check(max(between) < 45, f"the picture between 13 and 14 is a copy {between}")


# 2 s at 30 fps, then 1 s at 24: the step of 1/30 s is most of them.
ffmpeg_input("thirty-then-24.mp4", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2",
             "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24:duration=1", "-filter_complex",
             "[0:v][1:v]concat=n=2:v=1:a=0", "-fps_mode", "vfr", "-video_track_timescale", "120",
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p")


def tone_onset(t, path):
    """Where the 1 kHz tone of PATH begins, in seconds from its first picture
    (from its sound's first sample, less where the sound starts after the
    first picture): as a player hears it."""
    import numpy as np
    sound = np.frombuffer(subprocess.run(
        [harness.FFMPEG, "-v", "error", "-i", path, "-vn", "-f", "f32le", "-ac", "1", "-ar",
         "48000", "-"], capture_output=True, check=True).stdout, dtype="<f4")
    loud = np.nonzero(np.abs(sound) > 0.1)[0]
    t.require(len(loud) > 0, f"{path} has no tone")
    starts = {kind: float((t.probe(path, "stream=start_time", stream=kind) or "0").split()[0])
              for kind in ("v:0", "a:0")}
    return loud[0] / 48000 + starts["a:0"] - starts["v:0"]


@case
def retime_times_from_the_start_of_the_file(t):
    """A transport stream's times start at 1.4 s: --start and --duration count
    from the start of the file, and the sound stays where it is heard against
    the pictures (its tone 1.479 s into the sound, 1.458 s after the first
    picture)."""
    source = t.input("late.ts")
    before = tone_onset(t, source)
    for start, duration in ((0, 2), (1, 1)):
        out = t.path(f"late-{start}.mp4")
        t.zk("retime", source, out, "--fps", "25", "--start", start, "--duration", duration,
             "--preset", "ultrafast", stdout=["sound kept"])
        for kind in ("v:0", "a:0"):
            t.near(t.probe(out, "stream=duration", stream=kind).split()[0], duration, 0.05,
                   f"--start {start}: the {kind} duration")
        # The span starts at the file's --start seconds, where the picture
        # then shown begins (the first picture for --start 0).
        span = max(start, 0.0213)
        t.near(tone_onset(t, out), before - (span - 0.0213), 0.005,
               f"--start {start}: the tone's onset")


# Sound that starts 0.35 s after the pictures (a tone throughout it).
ffmpeg_input("late-sound.mkv", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2",
             "-itsoffset", "0.35", "-f", "lavfi", "-i", "sine=frequency=1000:duration=1.5",
             "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast",
             "-pix_fmt", "yuv420p", "-c:a", "aac")


@case
def retime_of_sound_that_starts_late_to_the_end(t):
    """Without --duration the span runs to the end: sound that starts after
    the first picture is written whole, slowed with the pictures, its onset
    twice as far in."""
    source = t.input("late-sound.mkv")
    before = tone_onset(t, source)
    out = t.path("late-sound-2x.mp4")
    t.zk("retime", source, out, "--factor", "2", "--preset", "ultrafast",
         stdout=["sound stretched"])
    # The stretcher (FFmpeg's atempo, as the CLI's) moves an onset by up to
    # its window of about 40 ms.
    t.near(tone_onset(t, out), 2 * before, 0.05, "the tone's onset")
    t.near(t.probe(out, "stream=duration", stream="a:0").split()[0], 2 * (before + 1.5), 0.1,
           "the sound's duration")


@case
def retime_turns_rotated_video_upright(t):
    out = t.path("upright.mp4")
    t.zk("retime", t.input("rotated.mp4"), out, "--fps", "10", "--preset", "ultrafast",
         stdout=["turned 270 degrees clockwise"])
    size = t.probe(out, "stream=width,height")
    t.check(size == "64,96", f"{out} is {size}, not upright 64x96")


@case
def retime_of_a_variable_rate_at_its_dominant_rate(t):
    out = t.path("dominant.mp4")
    t.zk("retime", t.input("thirty-then-24.mp4"), out, "--factor", "2", "--flow-scale", "1",
         "--preset", "ultrafast", stdout=["at 30.000 fps"])
    rate = t.probe(out, "stream=r_frame_rate")
    t.check(rate == "30/1", f"{out} runs at {rate}, not the dominant 30/1")
