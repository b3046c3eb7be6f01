"""zk lut: the shape line, a 3-D table applied to a picture with both
interpolations and to every picture of a clip, tables that are refused, and
the usage errors. The table swaps red and blue, so a colour (r, g, b) comes
out as (b, g, r) exactly (the table is linear, so both interpolations agree)."""
import re

from harness import Case, case, exactly, ffmpeg_input, input_maker, line

COMMANDS = ("lut",)

SWAP = ['TITLE "swap red and blue"', "LUT_3D_SIZE 2"] + [
    f"{b} {g} {r}" for b in (0, 1) for g in (0, 1) for r in (0, 1)]
input_maker("swap.cube")(lambda path: open(path, "w").write("\n".join(SWAP) + "\n"))
ffmpeg_input("warm.png", "-f", "lavfi", "-i", "color=c=0x804020:s=4x2", "-frames:v", "1",
             "-pix_fmt", "rgb24")
ffmpeg_input("warm.mp4", "-f", "lavfi", "-i", "color=c=0x804020:s=64x48:r=10:d=1", "-f", "lavfi",
             "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
             "-c:a", "aac", "-shortest")
COMPLETE = line("3-D table, size 2, 8 entries, complete")


def usage_error(text, *args):
    """zk lut ARGS exits 2 naming the option, and writes nothing."""
    return Case(" ".join(["lut", *args]), ["lut", *args], 2, [exactly(text)], [],
                ["out-x.mp4", "out-x.png", "out-y.png"])


CASES = [
    Case("every parse outcome has a text", ["lut", "two-sizes.cube"], 1,
         ["20 : second size keyword", "not a complete, well-formed table"], ["(null)"]),
    Case("table applied onto its picture", ["lut", "two-sizes.cube", "--apply", "a.png", "a.png"],
         2, ["is the input file"], [], [], ["a.png"]),
    Case("table applied to a clip in an unknown container",
         ["lut", "two-sizes.cube", "--apply-video", "clip.mp4", "out-lut.xyz"], 2,
         ["no container for '.xyz'"], [], ["out-lut.xyz"]),
    Case("the report and the shape", ["lut", "swap.cube"], 0,
         # The shape is the last line.
         stdout=["Show LUT Info",
                 re.compile(r"^3-D table, size 2, 8 entries, complete\n?\Z", re.M)]),
    usage_error("--crf must be from 0 to 63, not 99", "swap.cube", "--apply-video", "warm.mp4",
                "out-x.mp4", "--crf", "99"),
    usage_error("--crf needs a whole number (from 0 to 63), not '0x10'", "swap.cube",
                "--apply-video", "warm.mp4", "out-x.mp4", "--crf", "0x10"),
    usage_error("--codec must be h264, hevc, prores, dnxhr, vp9, av1 or ffv1, not 'mpeg2'",
                "swap.cube", "--apply-video", "warm.mp4", "out-x.mp4", "--codec", "mpeg2"),
    usage_error("the 'mp4' container cannot hold dnxhr video", "swap.cube", "--apply-video",
                "warm.mp4", "out-x.mp4", "--codec", "dnxhr"),
    usage_error("--gop needs --apply-video", "swap.cube", "--apply", "warm.png", "out-x.png",
                "--gop", "12"),
    usage_error("--preset must be ultrafast, superfast,", "swap.cube", "--apply-video",
                "warm.mp4", "out-x.mp4", "--preset", "quick"),
    usage_error("--crf needs --apply-video", "swap.cube", "--apply", "warm.png", "out-x.png",
                "--crf", "20"),
    usage_error("--apply and --apply-video cannot be used together", "swap.cube", "--apply",
                "warm.png", "--apply-video", "warm.mp4", "out-x.mp4"),
    usage_error("--tetrahedral needs --apply or --apply-video", "swap.cube", "--tetrahedral"),
    usage_error("expected OUT after --apply PICTURE", "swap.cube", "--apply", "warm.png"),
    usage_error("unknown option --trilinear", "swap.cube", "--trilinear"),
    usage_error("missing FILE.cube"),
    usage_error("OUT given twice", "swap.cube", "--apply", "warm.png", "out-x.png", "-o",
                "out-y.png"),
    usage_error("unexpected argument", "swap.cube", "out-x.png"),
    Case("lut --help", ["lut", "--help"], 0,
         stdout=[re.compile(r"^usage: zk lut"), re.compile(r"--crf N (?:.|\n)*?from 0 to 63")]),
]


def first_pixel(t, path):
    return tuple(t.pixels(path)[:3])


@case
def a_table_applied_to_a_picture(t):
    picture = t.input("warm.png")
    r, g, b = first_pixel(t, picture)
    t.require(r != b, f"input pixel {r} {g} {b} cannot show the swap")
    out = t.path("out.png")
    for form in (["OUT"], ["-o", "OUT"]):
        for interpolation, name in (([], "trilinear"), (["--tetrahedral"], "tetrahedral")):
            t.zk("lut", t.input("swap.cube"), "--apply", picture,
                 *[out if a == "OUT" else a for a in form], *interpolation,
                 stdout=[COMPLETE, line(f"applied ({name}) to 4x2, wrote {out}")],
                 absent=[exactly("Show LUT Info")])
            t.check(first_pixel(t, out) == (b, g, r),
                    f"{' '.join(form)} {name}: first pixel {first_pixel(t, out)}, expected "
                    f"{(b, g, r)}")


@case
def a_shaper_before_the_table(t):
    with open(t.path("shaper.cube"), "w") as f:
        f.write("\n".join(["LUT_1D_SIZE 2", "LUT_1D_INPUT_RANGE 0 1", "LUT_3D_SIZE 2", "0 0 0",
                           "1 1 1"] + SWAP[2:]) + "\n")
    picture = t.input("warm.png")
    t.zk("lut", t.path("shaper.cube"), "--apply", picture, t.path("shaper.png"),
         stdout=[line("1-D shaper of 2 entries, then 3-D table, size 2, 8 entries, complete")])
    r, g, b = first_pixel(t, picture)
    t.check(first_pixel(t, t.path("shaper.png")) == (b, g, r), "shaper table: wrong pixel")


@case
def tables_cut_short_or_malformed(t):
    """Refused: exit 1, the loader's line naming the file and the line, nothing written."""
    tables = {"short": SWAP[:5], "nan": [("1 nan 0" if e == "1 1 0" else e) for e in SWAP]}
    for bad, lines in tables.items():
        cube = t.path(f"{bad}.cube")
        with open(cube, "w") as f:
            f.write("\n".join(lines) + "\n")
        t.zk("lut", cube, status=1, says=[
            re.compile(f"zk_load_cube: {re.escape(cube)} line [0-9]*: "),
            exactly("is not a complete, well-formed table")])
        t.zk("lut", cube, "--apply", t.input("warm.png"), t.path("bad.png"), status=1,
             never=[t.path("bad.png")])
    t.zk("lut", t.path("short.cube"), status=None,
         says=[exactly("line 5: the table ends after 3 of its 8 entries")])


@case
def every_picture_into_another_codec(t):
    graded = t.path("graded.mov")
    t.zk("lut", t.input("swap.cube"), "--apply-video", t.input("warm.mp4"), graded, "--codec",
         "prores", "--profile", "lt", "--no-audio", stdout=["prores lt", "no sound"])
    shown = t.probe(graded, "stream=codec_name,profile")
    t.check(shown == "prores,LT", f"{graded} holds {shown!r}")
    t.check(t.probe(graded, "stream=codec_name", "a") == "", "--no-audio wrote sound")


@case
def every_picture_of_a_clip(t):
    graded = t.path("graded.mp4")
    t.zk("lut", t.input("swap.cube"), "--apply-video", t.input("warm.mp4"), graded, "--crf", "10",
         "--preset", "fast",
         stdout=[re.compile(f"^{re.escape(graded)}: 10 frames, 64x48", re.M), "aac sound"])
    # 0x804020 swapped is 0x204080 (32, 64, 128); the encoder may move each by a few.
    pixel = first_pixel(t, graded)
    t.check(all(abs(got - want) <= 6 for got, want in zip(pixel, (32, 64, 128))),
            f"graded clip pixel {pixel}")
