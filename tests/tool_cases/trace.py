"""zk trace on a picture made with the ffmpeg CLI: a white frame around a
black hole traces as one outline and one hole, and the SVG holds both."""
import re

from harness import Case, case, ffmpeg_input

COMMANDS = ("trace",)

ffmpeg_input("frame-and-hole.png", "-f", "lavfi", "-i",
             "color=black:s=80x60,drawbox=x=10:y=8:w=50:h=40:color=white:t=fill,"
             "drawbox=x=25:y=20:w=16:h=12:color=black:t=fill", "-frames:v", "1")

CASES = [
    Case("one message per check", ["trace", "a.png", "--channel", "4", "--turnpolicy", "9"], 2,
         ["--channel must be from 0 to 3, not 4"], ["--turnpolicy must", "turnpolicy is"]),
    # The alpha channel of an opaque picture is all 255: one path, the whole frame.
    Case("the alpha channel of an opaque picture", ["trace", "frame-and-hole.png", "--channel",
                                                    "3"], 0,
         stdout=["1 paths (1 outlines, 0 holes)"]),
    Case("a threshold of 1 selects nothing", ["trace", "frame-and-hole.png", "--threshold", "1"],
         0, stdout=[" 0 paths"]),
    Case("--channel 4 refused", ["trace", "frame-and-hole.png", "--channel", "4"], 2),
]


@case
def an_outline_and_a_hole(t):
    svg = t.path("frame.svg")
    t.zk("trace", t.input("frame-and-hole.png"), "-o", svg,
         stdout=["2 paths (1 outlines, 1 holes)"])
    with open(svg) as f:
        text = f.read()
    t.check('fill-rule="evenodd"' in text, "no even-odd fill rule")
    t.check(len(re.findall(r"M[0-9]", text)) == 2, f"not two paths: {text[:300]}")
