#!/usr/bin/env python3
"""The zk tool as a user meets it, one table of cases: each runs the built zk
on inputs generated here with the ffmpeg CLI and checks the exit status, the
key words of what it printed, and that no file was left behind or
overwritten. Usage: tool_cases.py ZK FFMPEG FFPROBE SOURCE_DIR WORK_DIR
"""
import concurrent.futures
import glob
import hashlib
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

ZK, FFMPEG, FFPROBE, SOURCE, WORK = (os.path.abspath(arg) if os.sep in arg else arg
                                     for arg in sys.argv[1:6])

failures = []


def fail(name, why):
    failures.append(f"{name}: {why}")
    print(f"FAIL {name}: {why}")


def run(args, cwd=None):
    done = subprocess.run([ZK] + args, cwd=cwd or WORK, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)
    # In a sanitizer build a report may come with the very exit status a case
    # expects: it fails the case all the same.
    if "Sanitizer" in done.stderr or "runtime error:" in done.stderr:
        fail("zk " + " ".join(args), done.stderr[-2000:])
    return done.returncode, done.stdout, done.stderr


def ffmpeg(*args):
    subprocess.run([FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                   cwd=WORK, check=True)


def probe(path, entries, stream="v:0"):
    out = subprocess.run([FFPROBE, "-v", "error", "-select_streams", stream, "-show_entries",
                          entries, "-of", "csv=p=0", path], cwd=WORK, capture_output=True,
                         text=True).stdout
    return out.strip()


def rgb_at(path, frame, points, size):
    """RGB bytes of frame `frame` of `path` at the given (x, y) points."""
    raw = subprocess.run([FFMPEG, "-v", "error", "-i", path, "-vf", f"select=eq(n\\,{frame})",
                          "-fps_mode", "passthrough", "-frames:v", "1", "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], cwd=WORK, capture_output=True).stdout
    width = size[0]
    return [tuple(raw[3 * (y * width + x):3 * (y * width + x) + 3]) for x, y in points]


def digest(path):
    with open(os.path.join(WORK, path), "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def leftovers():
    """Temporary files the tool writes beside its targets (.NAME.zk-PID-N...)."""
    return [p for p in glob.glob(os.path.join(WORK, "**", ".*.zk-*"), recursive=True)]


# ---- inputs ---------------------------------------------------------------
os.makedirs(WORK, exist_ok=True)
for stale in glob.glob(os.path.join(WORK, "out*")) + leftovers():
    shutil.rmtree(stale) if os.path.isdir(stale) else os.remove(stale)
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=1", "-f", "lavfi", "-i",
       "sine=frequency=1000:sample_rate=44100:duration=1", "-c:v", "libx264", "-preset",
       "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", "clip.mp4")
# Timestamps that start at 1.48 s.
ffmpeg("-i", "clip.mp4", "-c", "copy", "-an", "-output_ts_offset", "1.48", "offset.mp4")
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-c:v", "libx264",
       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "silent.mp4")
# 1 s of red at 24 fps, then 1 s of blue at 60 fps.
ffmpeg("-f", "lavfi", "-i", "color=red:s=64x48:r=24:d=1", "-f", "lavfi", "-i",
       "color=blue:s=64x48:r=60:d=1", "-filter_complex", "[0][1]concat=n=2:v=1:a=0,settb=1/240",
       "-fps_mode", "passthrough", "-enc_time_base", "1/240", "-c:v", "libx264", "-preset",
       "ultrafast", "-pix_fmt", "yuv420p", "vfr.mp4")
# 24000/1001 fps in a millisecond time base: steps of 41 and 42 ms.
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24000/1001:duration=1", "-c:v", "libx264",
       "-preset", "ultrafast", "-pix_fmt", "yuv420p", "ntsc.mkv")
# Four coloured quarters, stored with a display rotation.
ffmpeg("-f", "lavfi", "-i",
       "color=black:s=96x64:r=10:d=0.5,drawbox=x=0:y=0:w=48:h=32:color=red:t=fill,"
       "drawbox=x=48:y=0:w=48:h=32:color=lime:t=fill,drawbox=x=0:y=32:w=48:h=32:color=blue:t=fill,"
       "drawbox=x=48:y=32:w=48:h=32:color=white:t=fill", "-c:v", "libx264", "-preset",
       "ultrafast", "-pix_fmt", "yuv420p", "upright.mp4")
ffmpeg("-i", "upright.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "rotated.mp4")
ffmpeg("-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*440*t):s=48000:d=0.5",
       "-c:a", "pcm_f32le", "tone.wav")
for name, dx in (("a", "X"), ("b", "(X-2)")):
    ffmpeg("-f", "lavfi", "-i",
           f"nullsrc=s=64x48,format=gbrp,geq=r='128+60*sin(0.31*{dx}+0.13*Y)':"
           f"g='128+60*sin(0.21*{dx}-0.33*Y)':b='128+50*cos(0.5*{dx}+0.4*Y)'",
           "-frames:v", "1", f"{name}.png")
ffmpeg("-f", "lavfi", "-i", "color=gray:s=2x2", "-frames:v", "1", "tiny2.png")


def write_png(path, width, height, grey):
    """A grey PNG written here: FFmpeg's sources make no picture one pixel wide."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + bytes([grey]) * width for _ in range(height))
    with open(os.path.join(WORK, path), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0,
                                                                     0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


write_png("tiny1.png", 1, 8, 128)
with open(os.path.join(WORK, "garbage.mp4"), "wb") as f:
    f.write(b"not a media file\n" * 64)
with open(os.path.join(WORK, "two-sizes.cube"), "w") as f:
    f.write("LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n0 0 0\n")
os.makedirs(os.path.join(WORK, "folder"), exist_ok=True)
if os.path.exists(os.path.join(WORK, "hardlink.mp4")):
    os.remove(os.path.join(WORK, "hardlink.mp4"))
os.link(os.path.join(WORK, "clip.mp4"), os.path.join(WORK, "hardlink.mp4"))
with open(os.path.join(WORK, "out-old.mp4"), "w") as f:
    f.write("an earlier export\n")

locked = os.path.join(WORK, "locked.mp4")
if os.path.exists(locked):
    os.chmod(locked, 0o600)
with open(locked, "w") as f:
    f.write("x")
os.chmod(locked, 0)

# ---- the table ------------------------------------------------------------
# (name, arguments, exit status, words the output must hold, words it must
#  not hold, files that must not exist afterwards, files that must be
#  unchanged). Words are looked for in standard output and error together,
#  case-insensitively.
cases = [
    # Outputs.
    ("export onto its input", ["export", "clip.mp4", "clip.mp4"], 2,
     ["is the input file", "choose another output"], [], [], ["clip.mp4"]),
    ("export onto its input spelt otherwise", ["export", "clip.mp4", "folder/../clip.mp4"], 2,
     ["is the input file"], [], [], ["clip.mp4"]),
    ("export onto a hard link of its input", ["export", "clip.mp4", "hardlink.mp4"], 2,
     ["is the input file"], [], [], ["clip.mp4"]),
    ("failed export keeps the earlier file",
     ["export", "clip.mp4", "out-old.mp4", "--profile", "nonsense", "--preset", "ultrafast"], 1,
     ["encoder could not be set up", "out-old.mp4 not written"], [], [], ["out-old.mp4"]),
    ("unknown container refused", ["export", "clip.mp4", "out.xyz"], 2,
     ["no container for '.xyz'", "--format"], [], ["out.xyz"], []),
    ("container without sound refused", ["export", "clip.mp4", "out.wav"], 2,
     ["'wav' container", "video and an audio stream"], [], ["out.wav"], []),
    ("container refusing the streams", ["export", "clip.mp4", "out.mpg"], 2,
     ["'mpeg' container refuses"], [], ["out.mpg"], []),
    ("unknown container named with --format",
     ["export", "clip.mp4", "out-fmt.xyz", "--format", "mp4", "--preset", "ultrafast"], 0,
     ["out-fmt.xyz: 25 frames", "aac sound"], [], [], []),
    ("--format that is no container", ["export", "clip.mp4", "out2.xyz", "--format", "nope"], 2,
     ["--format nope", "not a container"], [], ["out2.xyz"], []),
    ("frame as JPEG", ["frame", "clip.mp4", "--at", "0.5", "-o", "out.jpg"], 0,
     ["out.jpg: frame at 0.520 s"], [], [], []),
    ("frame as BMP", ["frame", "clip.mp4", "--at", "0", "-o", "out.bmp"], 0, ["out.bmp"], [],
     [], []),
    ("frame with an unknown picture format", ["frame", "clip.mp4", "--at", "0", "-o",
                                              "out-pic.xyz"], 2,
     ["-o out-pic.xyz", "no still-image format"], [], ["out-pic.xyz"], []),
    ("frame onto its input", ["frame", "a.png", "--at", "0", "-o", "a.png"], 2,
     ["is the input file"], [], [], ["a.png"]),
    ("index onto its input", ["index", "clip.mp4", "--csv", "clip.mp4"], 2,
     ["is the input file"], [], [], ["clip.mp4"]),
    ("contact sheet onto its input", ["thumbs", "clip.mp4", "clip.mp4"], 2,
     ["no still-image format"], [], [], ["clip.mp4"]),
    ("contact sheet as JPEG", ["thumbs", "clip.mp4", "out-sheet.jpg", "--count", "2"], 0,
     ["out-sheet.jpg"], [], [], []),
    ("contact sheet in an unknown format", ["thumbs", "clip.mp4", "out-sheet.xyz"], 2,
     ["no still-image format for '.xyz'"], [], ["out-sheet.xyz"], []),
    ("retime onto its input", ["retime", "clip.mp4", "clip.mp4", "--factor", "2"], 2,
     ["is the input file"], [], [], ["clip.mp4"]),
    ("retime into an unknown container", ["retime", "clip.mp4", "out-re.xyz", "--factor", "2"],
     2, ["no container"], [], ["out-re.xyz"], []),
    ("flow consistency onto an input", ["flow", "a.png", "b.png", "-o", "out-c.png",
                                        "--consistency", "b.png"], 2, ["is the input file"], [],
     ["out-c.png"], ["b.png"]),
    ("output in a missing folder", ["frame", "clip.mp4", "--at", "0", "-o", "nofolder/x.png"], 1,
     ["cannot write nofolder/x.png", "no folder"], [], ["nofolder"], []),
    # Timing.
    ("variable-rate export at the common rate",
     ["export", "vfr.mp4", "out-vfr.mp4", "--preset", "ultrafast"], 0,
     ["120 frames", "60.000 fps", "36 repeated"], [], [], []),
    ("export of a rate the time base cannot hold",
     ["export", "ntsc.mkv", "out-ntsc.mp4", "--preset", "ultrafast"], 0,
     ["24 frames", "23.976 fps"], ["repeated", "dropped"], [], []),
    ("export at a chosen rate drops frames",
     ["export", "vfr.mp4", "out-vfr30.mp4", "--preset", "ultrafast", "--fps", "30"], 0,
     ["60 frames", "30.000 fps", "dropped"], [], [], []),
    ("rotated export", ["export", "rotated.mp4", "out-rotated.mp4", "--preset", "ultrafast"], 0,
     ["64x96", "turned 270 degrees clockwise"], [], [], []),
    ("--at from the start of the file", ["frame", "offset.mp4", "--at", "0.5", "-o",
                                         "out-offset.png"], 0,
     ["frame at 0.520 s from the start of the file"], [], [], []),
    ("--at past the end says which times", ["frame", "offset.mp4", "--at", "5", "-o",
                                            "out-never.png"], 1,
     ["5.000 s from the start of the file", "video ends at 1.000 s"], [], ["out-never.png"],
     []),
    # Validation: one message naming the option and its range.
    ("--scale 0", ["export", "clip.mp4", "out-s.mp4", "--scale", "0"], 2,
     ["--scale must be above 0 and at most 8, not 0"], ["cannot open"], ["out-s.mp4"], []),
    ("--scale -1", ["export", "clip.mp4", "out-s.mp4", "--scale", "-1"], 2,
     ["--scale must be above 0 and at most 8"], [], ["out-s.mp4"], []),
    ("--scale nan", ["export", "clip.mp4", "out-s.mp4", "--scale", "nan"], 2,
     ["--scale needs a number (above 0 and at most 8), not 'nan'"], [], ["out-s.mp4"], []),
    ("--scale 1e9", ["export", "clip.mp4", "out-s.mp4", "--scale", "1e9"], 2,
     ["--scale must be above 0 and at most 8, not 1e9"], [], ["out-s.mp4"], []),
    ("--at nan", ["frame", "clip.mp4", "--at", "nan", "-o", "out-at.png"], 2,
     ["--at needs a number (0 or more), not 'nan'"], [], ["out-at.png"], []),
    ("--at 0x10", ["frame", "clip.mp4", "--at", "0x10", "-o", "out-at.png"], 2,
     ["--at needs a number (0 or more), not '0x10'"], [], ["out-at.png"], []),
    ("handle with nan", ["deform", "--grid", "3x3", "--handle", "0:nan,0", "--handle", "8:1,1",
                         "-o", "out.obj"], 2, ["--handle needs index:x,y", "'0:nan,0'"], [],
     ["out.obj"], []),
    ("--alpha nan", ["flow", "a.png", "b.png", "--alpha", "nan", "-o", "out-flow.png"], 2,
     ["--alpha needs a number (above 0), not 'nan'"], ["mean"], ["out-flow.png"], []),
    ("--crf 99", ["export", "clip.mp4", "out-c.mp4", "--crf", "99"], 2,
     ["--crf must be from 0 to 51, not 99"], [], ["out-c.mp4"], []),
    ("--crf -5", ["export", "clip.mp4", "out-c.mp4", "--crf", "-5"], 2,
     ["--crf must be from 0 to 51, not -5"], [], ["out-c.mp4"], []),
    ("audio --rate 1", ["audio", "clip.mp4", "-o", "out.wav", "--rate", "1"], 2,
     ["--rate must be from 1000 to 384000, not 1"], [], ["out.wav"], []),
    ("audio --channels 6", ["audio", "clip.mp4", "-o", "out.wav", "--channels", "6"], 2,
     ["--channels must be from 1 to 2, not 6"], [], ["out.wav"], []),
    ("spectrum --at -1", ["spectrum", "tone.wav", "--at", "-1", "--csv"], 2,
     ["--at must be 0 or more, not -1"], ["is required"], [], []),
    ("one message per check", ["trace", "a.png", "--channel", "4", "--turnpolicy", "9"], 2,
     ["--channel must be from 0 to 3, not 4"], ["--turnpolicy must", "turnpolicy is"], [], []),
    ("track --to before --from", ["track", "clip.mp4", "--mask", "a.png", "--from", "1", "--to",
                                  "0.5"], 2, ["--to must not be before --from"], [], [], []),
    # Reasons.
    ("no such file", ["info", "nonexist.mp4"], 1, ["nonexist.mp4: no such file"], [], [], []),
    ("a directory", ["info", "folder"], 1, ["folder: is a directory"], [], [], []),
    ("not media", ["info", "garbage.mp4"], 1, ["cannot open garbage.mp4", "not a media file"], [],
     [], []),
    ("fx on a missing file", ["fx", "amplify", "nonexist.wav", "out-fx.wav"], 1,
     ["nonexist.wav: no such file"], ["no audio stream"], ["out-fx.wav"], []),
    ("fx onto its input", ["fx", "tone.wav", "tone.wav", "--effect", "amplify"], 2,
     ["is the input file"], [], [], ["tone.wav"]),
    ("fx on a file without sound", ["fx", "amplify", "silent.mp4", "out-fx.wav"], 1,
     ["silent.mp4 has no audio stream"], [], ["out-fx.wav"], []),
    ("fx on garbage", ["fx", "amplify", "garbage.mp4", "out-fx.wav"], 1,
     ["garbage.mp4: not a media file"], ["no audio stream"], ["out-fx.wav"], []),
    ("one vertex moved twice", ["deform", "--grid", "3x3", "--handle", "0:1,1", "--handle",
                                "0:2,2", "-o", "out.obj"], 2,
     ["--handle moves vertex 0 twice"], ["refused"], ["out.obj"], []),
    ("two vertices, one of them twice", ["deform", "--grid", "3x3", "--handle", "0:1,1",
                                         "--handle", "4:2,2", "--handle", "4:3,3", "-o",
                                         "out.obj"], 2, ["vertex 4 twice"], [], ["out.obj"], []),
    ("flow on a 2x2 picture", ["flow", "tiny2.png", "tiny2.png", "-o", "out-tiny.png"], 0,
     ["flow 2x2"], ["--min-width"], [], []),
    ("flow on a 1x8 picture", ["flow", "tiny1.png", "tiny1.png", "-o", "out-tiny1.png"], 1,
     ["too small"], ["--min-width"], ["out-tiny1.png"], []),
    ("--min-width given too large", ["flow", "a.png", "b.png", "--min-width", "64", "-o",
                                     "out-mw.png"], 2,
     ["--min-width must be from 1 to 63 (below the flow's width 64), not 64"], [],
     ["out-mw.png"], []),
    ("every parse outcome has a text", ["lut", "two-sizes.cube"], 1,
     ["20 : second size keyword", "not a complete, well-formed table"], ["(null)"], [], []),
    ("table applied onto its picture", ["lut", "two-sizes.cube", "--apply", "a.png", "a.png"],
     2, ["is the input file"], [], [], ["a.png"]),
    ("table applied to a clip in an unknown container",
     ["lut", "two-sizes.cube", "--apply-video", "clip.mp4", "out-lut.xyz"], 2,
     ["no container for '.xyz'"], [], ["out-lut.xyz"], []),
    # Scale.
    ("flow larger than memory", ["flow", "a.png", "b.png", "--size", "16000x16000", "-o",
                                 "out-big.png"], 1, ["needs about", "available", "--size"], [],
     ["out-big.png"], []),
    ("flow larger than the library takes", ["flow", "a.png", "b.png", "--size", "65536x65536",
                                            "-o", "out-big.png"], 2,
     ["--size 65536x65536 is more than"], [], ["out-big.png"], []),
    # Help and usage errors.
    ("flow with one picture is a usage error", ["flow", "a.png"], 2,
     ["a b, or video@t1,t2", "'a.png' is neither", "usage: zk flow"], [], [], []),
    ("missing argument", ["frame"], 2, ["missing file", "usage: zk frame"], [], [], []),
    ("video times that are no numbers", ["flow", "clip.mp4@0.5,nan"], 2, ["is neither"], [], [],
     []),
    ("video with one time", ["flow", "clip.mp4@1"], 2, ["is neither"], [], [], []),
    ("video pair from the start of the file", ["flow", "offset.mp4@0.2,0.4", "-o",
                                                "out-pair.png"], 0, ["flow 160x96"], [], [], []),
    ("video pair past the end", ["flow", "offset.mp4@0.2,4", "-o", "out-pair2.png"], 1,
     ["at or after 4.000 s from the start of the file"], [], ["out-pair2.png"], []),
    ("video pair of a missing file", ["flow", "nonexist.mp4@0,1", "-o", "out-pair3.png"], 1,
     ["nonexist.mp4: no such file"], [], ["out-pair3.png"], []),
    ("unknown command", ["nosuch"], 2, ["unknown command 'nosuch'"], [], [], []),
]

# Every command: --help and -h print its usage and options and exit 0; an
# unknown option is a usage error; every option with a numeric range refuses
# nan, inf, hexadecimal and trailing garbage with a message naming it.
commands = re.findall(r"^  ([a-z]+) ", run(["help"])[1], re.M)
if len(commands) < 10:
    fail("command list", f"zk help lists {commands}")
helps = {}
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    shown = dict(zip(commands, pool.map(
        lambda command: [run([command, "--help"]), run([command, "-h"]), run(["help", command])],
        commands)))
for command in commands:
    for flag, (status, out, err) in zip(("--help", "-h"), shown[command]):
        if status != 0 or not out.startswith(f"usage: zk {command}") or err:
            fail(f"{command} {flag}", f"status {status}, output {out[:80]!r} {err[:80]!r}")
    helps[command] = shown[command][0][1]
    if shown[command][2][1] != helps[command] or shown[command][1][1] != helps[command]:
        fail(f"help {command}", "zk help COMMAND, COMMAND -h and COMMAND --help differ")
    cases.append((f"{command} with an unknown option", [command, "--no-such-option"], 2,
                  ["unknown option --no-such-option"], [], [], []))
    # Each option's entry, its wrapped lines joined.
    entries = re.sub(r"\n {26}", " ", helps[command])
    # The range CommandLine adds to a numeric option's help, after "; ".
    numeric = re.findall(r"^  (-[-a-z]+) \S+ .*?; (?:-?[0-9.e+]+ or more|from -?[0-9.e+]+ to "
                         r"|above -?[0-9]|at least -?[0-9]|at most -?[0-9]|below -?[0-9]"
                         r"|any (?:whole )?number)", entries, re.M)
    for option in sorted(set(numeric)):
        for bad in ("nan", "inf", "0x10", "1.5abc", ""):
            cases.append((f"{command} {option} {bad!r}", [command, option, bad], 2,
                          [f"{option} needs ", f"not '{bad}'"], [], [], []))
numeric_count = sum(1 for c in cases if c[0].endswith("'0x10'"))
if numeric_count < 30:
    fail("numeric options", f"only {numeric_count} numeric options found in the help texts")

# ---- running the table ----------------------------------------------------
# The cases write distinct files, so they run side by side; what must stay
# unchanged is taken before any runs, what must not be left behind after all.
before = {path: digest(path) for case in cases for path in case[6]}
with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
    results = list(pool.map(lambda case: run(case[1]), cases))
for (name, arguments, status, words, absent, never, unchanged), (got, out, err) in zip(
        cases, results):
    text = (out + err).lower()
    if got != status:
        fail(name, f"exit status {got}, expected {status}; output: {(out + err)[-300:]!r}")
    for word in words:
        if word.lower() not in text:
            fail(name, f"no '{word}' in {(out + err)[-300:]!r}")
    for word in absent:
        if word.lower() in text:
            fail(name, f"'{word}' in {(out + err)[-300:]!r}")
    for path in never:
        if os.path.exists(os.path.join(WORK, path)):
            fail(name, f"{path} was written")
    for path in unchanged:
        if digest(path) != before[path]:
            fail(name, f"{path} was changed")
if leftovers():
    fail("temporary files", f"left behind {leftovers()}")
    for path in leftovers():
        os.remove(path)

# ---- what the outputs hold ------------------------------------------------
extra_checks = 0


def check(name, ok, why):
    global extra_checks
    extra_checks += 1
    if not ok:
        fail(name, why)


container = subprocess.run([FFPROBE, "-v", "error", "-show_entries", "format=format_name", "-of",
                            "csv=p=0", os.path.join(WORK, "out-fmt.xyz")], capture_output=True,
                           text=True).stdout
check("--format mp4", "mp4" in container, f"out-fmt.xyz holds {container!r}")
for path, codec in (("out.jpg", "mjpeg"), ("out.bmp", "bmp"), ("out-sheet.jpg", "mjpeg")):
    check(f"{path} format", probe(path, "stream=codec_name") == codec,
          f"holds {probe(path, 'stream=codec_name')!r}, not {codec}")
check("vfr export", probe("out-vfr.mp4", "stream=r_frame_rate,nb_frames") == "60/1,120",
      probe("out-vfr.mp4", "stream=r_frame_rate,nb_frames"))
# The last red frame is number 59 (0.983 s), the first blue one number 60 (1 s).
last_red, first_blue = (rgb_at("out-vfr.mp4", n, [(32, 24)], (64, 48))[0] for n in (59, 60))
check("vfr export",
      last_red[0] > 200 and last_red[2] < 50 and first_blue[2] > 200 and first_blue[0] < 50,
      f"frames 59 and 60 are {last_red} and {first_blue}")
# The rotated export looks as FFmpeg shows the rotated source (it turns it
# upright itself) and carries no rotation of its own.
corners = [(8, 8), (56, 8), (8, 88), (56, 88)]
expected = rgb_at("rotated.mp4", 0, corners, (64, 96))
exported = rgb_at("out-rotated.mp4", 0, corners, (64, 96))
check("rotated export",
      all(max(abs(a - b) for a, b in zip(e, x)) <= 12 for e, x in zip(expected, exported)),
      f"corners {exported}, FFmpeg shows {expected}")
check("rotated export", probe("out-rotated.mp4", "stream=width,height") == "64,96",
      probe("out-rotated.mp4", "stream=width,height"))
# --at counts from the start of the file: the shifted file's frame at 0.5 s
# is the unshifted one's.
run(["frame", "clip.mp4", "--at", "0.5", "-o", "out-plain.png"])
check("--at from the start of the file", digest("out-offset.png") == digest("out-plain.png"),
      "the shifted file gave another picture")

# ---- an interrupted export leaves the earlier file and nothing else ---------
ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx264",
       "-preset", "ultrafast", "long.mp4")
export = subprocess.Popen([ZK, "export", "long.mp4", "out-old.mp4", "--preset", "placebo"],
                          cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
before = digest("out-old.mp4")
started = time.monotonic()
while not leftovers() and export.poll() is None and time.monotonic() - started < 20:
    time.sleep(0.005)
interrupted = export.poll() is None
export.send_signal(signal.SIGINT)
export.wait()
check("interrupted export", interrupted, "the export ended before it could be interrupted")
check("interrupted export", export.returncode != 0 and not leftovers() and
      digest("out-old.mp4") == before,
      f"status {export.returncode}, left {leftovers()}, earlier file changed: "
      f"{digest('out-old.mp4') != before}")

# ---- a file the user may not read ------------------------------------------
# Permissions do not stop root: as root the tool runs as nobody for this one.
as_nobody = {}
if os.geteuid() == 0:
    import pwd
    try:
        as_nobody = {"user": pwd.getpwnam("nobody").pw_uid}
        # Only where nobody may run the built tool at all (its folders open to others).
        if subprocess.run([ZK, "version"], cwd=WORK, capture_output=True,
                          stdin=subprocess.DEVNULL, **as_nobody).returncode != 0:
            as_nobody = {}
    except (KeyError, OSError):
        as_nobody = {}
if os.geteuid() != 0 or as_nobody:
    denied = subprocess.run([ZK, "info", "locked.mp4"], cwd=WORK, capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, **as_nobody)
    check("permission denied", denied.returncode == 1 and
          "locked.mp4: permission denied" in denied.stderr,
          f"status {denied.returncode}: {denied.stderr[-300:]!r}")

# ---- progress per pyramid level on a terminal -----------------------------
leader, follower = pty.openpty()
# On one thread, so that the run lasts past the bar's first half second and
# through several levels on any machine.
flow = subprocess.Popen([ZK, "flow", "a.png", "b.png", "--size", "800x600", "--threads", "1",
                         "-o", "out-progress.png"], cwd=WORK, stdin=subprocess.DEVNULL,
                        stdout=follower, stderr=follower)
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
check("flow progress", flow.returncode == 0 and len(levels) >= 2 and
      any(a == b for a, b in levels), f"status {flow.returncode}, levels shown {sorted(levels)}")

# ---- no shell ---------------------------------------------------------------
crafted = os.path.join(WORK, "out-demo", "day's clips; touch pwned")
status, out, err = run(["demo", crafted])
check("demo into a folder with a quote",
      status == 0 and os.path.isfile(os.path.join(crafted, "sample.mp4")),
      f"status {status}: {err[-300:]!r}")
check("demo into a folder with a quote", not glob.glob(os.path.join(WORK, "**", "pwned"),
                                                       recursive=True),
      "a shell ran the folder name")
check("demo", "ffmpeg CLI" not in out, "the sample clip came from the ffmpeg CLI")
shell_calls = []
for folder in ("src", "tools"):
    for root, _, files in os.walk(os.path.join(SOURCE, folder)):
        for file in files:
            if file.endswith((".cpp", ".h", ".c")):
                with open(os.path.join(root, file)) as f:
                    for number, line in enumerate(f, 1):
                        if re.search(r"std::system\(|\bpopen\(|::system\(|\bexec[lv]p?e?\(",
                                     line):
                            shell_calls.append(f"{folder}{root[len(SOURCE) + len(folder) + 1:]}/"
                                               f"{file}:{number}")
check("no shell", not shell_calls, f"calls that start a shell: {shell_calls}")

# ---- the guide lists what --help prints -------------------------------------
reference = subprocess.run([os.path.join(SOURCE, "scripts", "tool-reference.sh"), ZK, "--check"],
                           capture_output=True, text=True)
check("guide", reference.returncode == 0, reference.stdout[-1500:] + reference.stderr[-500:])

failed = len({f.split(":")[0] for f in failures})
print(f"{len(cases) + extra_checks - failed} passed, {failed} failed")
sys.exit(1 if failures else 0)
