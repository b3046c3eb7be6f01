"""zk track on a clip whose texture moves 2 px left and 1 px up per frame (a
window sliding over a larger picture; 4:2:0 cropping snaps the vertical
offset to even rows): the CSV rows, the composed motion, the confidence and
the overlay pictures; a clip whose texture is swapped for another half-way,
where the frames after the swap must be reported lost; the option checks."""
import csv
import os
import re

from harness import Case, case, exactly, ffmpeg_input

COMMANDS = ("track",)

TEXTURE = "128+50*sin(X/9)*cos(Y/13)+40*sin((X+Y)/21)"
ffmpeg_input("sliding-texture.mp4", "-f", "lavfi", "-i",
             f"nullsrc=s=480x360:r=25:d=1,geq=lum='{TEXTURE}':cb=128:cr=128,"
             "crop=240:180:'n*2':'n'", "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p")
ffmpeg_input("swapped-texture.mp4", "-f", "lavfi", "-i",
             f"nullsrc=s=240x180:r=25:d=1,geq=lum='if(lt(N,12),{TEXTURE},"
             "128+60*sin(X/5+Y/7)*cos(X/11))':cb=128:cr=128", "-c:v", "libx264", "-crf", "12",
             "-pix_fmt", "yuv420p")
ffmpeg_input("track-mask.png", "-f", "lavfi", "-i",
             "color=black:s=240x180,drawbox=x=80:y=50:w=80:h=80:color=white:t=fill", "-frames:v",
             "1")
ffmpeg_input("small-mask.png", "-f", "lavfi", "-i", "color=black:s=100x80", "-frames:v", "1")


def refused(status, text, *args):
    """zk track ARGS exits STATUS saying TEXT on its standard error."""
    return Case(f"track {' '.join(args)}", ["track", *args], status, stderr=[text])


CLIP, MASK = "sliding-texture.mp4", "track-mask.png"
CASES = [
    # A video without sound is ordinary: nothing said of the sound it lacks.
    Case("track of a video without sound", ["track", "silent.mp4", "--box", "8,8,32,24", "--to",
                                             "0.2"], 0, ["tracked"], ["could not find"]),
    Case("track --to before --from", ["track", "clip.mp4", "--mask", "a.png", "--from", "1",
                                      "--to", "0.5"], 2, ["--to must not be before --from"]),
    # Usage errors name the option and its range (exit 2); the wrong-sized mask
    # and a box outside the video are refused (exit 1).
    refused(2, "give the region with --box X,Y,W,H or --mask", CLIP, "--from", "0", "--to", "1"),
    refused(2, "not both", CLIP, "--box", "1,1,10,10", "--mask", MASK),
    refused(2, "--mode must be translation, rigid, similarity, scale, perspective", CLIP, "--mask",
            MASK, "--mode", "5"),
    refused(2, "--mode must be", CLIP, "--mask", MASK, "--mode", "affine"),
    refused(2, "--box must be X,Y,W,H in whole pixels", CLIP, "--box", "1,2,3"),
    refused(2, "--box must be", CLIP, "--box", "1,2,0,4"),
    refused(2, "--box must be", CLIP, "--box", "-1,2,5,4"),
    refused(2, "--box must be", CLIP, "--box", "1.5,2,5,4"),
    refused(2, "--from needs a number (0 or more), not 'nan'", CLIP, "--mask", MASK, "--from",
            "nan"),
    refused(2, "--from needs a number", CLIP, "--mask", MASK, "--from", "0x10"),
    refused(2, "--from must be 0 or more, not -1", CLIP, "--mask", MASK, "--from", "-1"),
    refused(2, "--to must not be before --from (1 s), not 0.5", CLIP, "--mask", MASK, "--from",
            "1", "--to", "0.5"),
    refused(2, "--to needs a number", CLIP, "--mask", MASK, "--to", "inf"),
    refused(2, "missing FILE", "--mask", MASK),
    refused(2, "--threads must be", CLIP, "--mask", MASK, "--threads", "-1"),
    refused(2, "--threads needs a whole number", CLIP, "--mask", MASK, "--threads", "2.5"),
    refused(1, "mask is 100x80 but the video is 240x180", CLIP, "--mask", "small-mask.png", "--to",
            "1", "-o", "out-small.csv"),
    refused(1, "reaches outside the 240x180 video", CLIP, "--box", "200,100,50,50"),
    Case("track --help", ["track", "--help"], 0, [
        exactly("usage: zk track FILE (--box X,Y,W,H | --mask MASK.png)"),
        exactly("--mode translation|rigid|similarity|scale|perspective"),
        exactly("--stop-when-lost")]),
]


def rows(path):
    with open(path) as f:
        return list(csv.reader(f))


@case
def track_frame_to_frame(t):
    clip, mask, track = t.input(CLIP), t.input(MASK), t.path("track.csv")
    t.zk("track", clip, "--mask", mask, "--from", "0", "--to", "0.96", "--rereference", "-o",
         track, "--overlay", t.path("overlay"),
         stdout=["tracked 24 of 24 frames (translation, frame to frame); none lost"])
    table = rows(track)
    t.require(table[:1] == [["time", "result", "dx", "dy", "aux_a", "aux_b", "confidence"]],
              f"CSV header: {table[:1]}")
    t.check(len(table) - 1 == 24, f"expected 24 rows, got {len(table) - 1}")
    t.check(all(r[1] == "1" and float(r[6]) >= 0.9 for r in table[1:]),
            f"a frame was not tracked or not trusted: {table}")
    # Frame 24: the window moved 48 px right and 24 px down, so the texture
    # moved by (-48, -24).
    last = [float(v) for v in table[-1]]
    t.check((last[2] + 48) ** 2 < 0.04 and (last[3] + 24) ** 2 < 0.04 and last[4] == 0 and
            last[5] == 1, f"last row {table[-1]}")
    t.check(len(os.listdir(t.path("overlay"))) == 24, "expected 24 overlay pictures")
    # The same track on one thread and on three: the same CSV.
    for threads in (1, 3):
        again = t.path(f"threads{threads}.csv")
        t.zk("track", clip, "--mask", mask, "--from", "0", "--to", "0.96", "--rereference",
             "--threads", threads, "-o", again)
        t.check(open(again).read() == open(track).read(), f"--threads {threads} changed the track")


@case
def track_a_box_in_perspective(t):
    """The same region as a box, in the perspective mode against the first
    frame: the nine matrix elements and the confidence; the last frame's
    matrix is the shift (-48, -24)."""
    persp = t.path("persp.csv")
    t.zk("track", t.input(CLIP), "--box", "80,50,80,80", "--mode", "perspective", "--to", "0.96",
         "-o", persp, stdout=["tracked 24 of 24 frames (perspective); none lost"])
    table = rows(persp)
    t.require(table[:1] == [["time", "result"] + [f"h{i}" for i in range(9)] + ["confidence"]],
              f"perspective CSV header: {table[:1]}")
    last = [float(v) for v in table[-1]]
    t.check(last[1] == 1 and (last[4] + 48) ** 2 < 0.09 and (last[7] + 24) ** 2 < 0.09 and
            (last[2] - 1) ** 2 < 1e-4 and last[10] == 1 and last[11] > 0.9,
            f"perspective last row {table[-1]}")


def red_pixels(t, path):
    picture = t.pixels(path)
    return sum(1 for i in range(0, len(picture), 3) if picture[i:i + 3] == b"\xff\x00\x00")


@case
def frames_after_a_swapped_texture_are_lost(t):
    """From frame 12 on those frames are lost, named in the summary with their
    reason, and drawn red; the library's own lines arrive one per line."""
    swapped = t.path("swapped.csv")
    result = t.zk("track", t.input("swapped-texture.mp4"), "--box", "80,50,80,80", "-o", swapped,
                  "--overlay", t.path("overlay"),
                  stdout=["tracked 11 of 24 frames (translation); lost 13: 0.480-0.960 s",
                          "lost at 0.480 s: confidence"])
    table = rows(swapped)[1:]
    t.check(all((r[1] != "1" or float(r[6]) < 0.8) == (n >= 12) for n, r in enumerate(table, 1)),
            f"lost frames: {table}")
    t.check(not re.search(r"iterations.*iterations|bailing.*Correlation", result.err),
            f"library lines run together: {result.err}")
    t.check(red_pixels(t, t.path("overlay/track_00005.png")) == 0, "a tracked frame drawn red")
    t.check(red_pixels(t, t.path("overlay/track_00020.png")) > 100, "a lost frame not drawn red")


@case
def stop_when_lost(t):
    stop = t.path("stop.csv")
    t.zk("track", t.input("swapped-texture.mp4"), "--box", "80,50,80,80", "--stop-when-lost", "-o",
         stop, stdout=["stopped at 0.480 s, the first lost frame"])
    t.check(len(rows(stop)) - 1 == 12, f"--stop-when-lost kept going: {rows(stop)}")
