"""zk spectrum: the strongest bin of a zoomed spectrum of a 1000 Hz tone lies
on the tone, and the plot is a 960-pixel-wide PNG."""
import csv

from harness import Case, case, ffmpeg_input

COMMANDS = ("spectrum",)

ffmpeg_input("tone-1k.m4a", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=2",
             "-c:a", "aac")

CASES = [
    Case("spectrum --at -1", ["spectrum", "tone.wav", "--at", "-1", "--csv"], 2,
         ["--at must be 0 or more, not -1"], ["is required"]),
    Case("spectrum of a sound file says nothing of pictures", ["spectrum", "tone.wav", "--at",
                                                              "0.1", "--csv"], 0, ["hz,magnitude"],
         ["Could not find"]),
    Case("spectrum past the end of three hours", ["spectrum", "three-hours.wav", "--at", "10900",
                                                  "--csv"], 1,
         ["ends before --at 10900.000 s (the file states 10800.000 s)"]),
    Case("spectrum across the end of three hours", ["spectrum", "three-hours.wav", "--at",
                                                    "10799.99", "--csv"], 1,
         ["ends at 10800.000 s, before 10799.990 s + 4096 samples"]),
]


@case
def the_peak_of_a_tone(t):
    """The strongest bin of a 4096-point zoomed spectrum lies on the tone."""
    out = t.zk("spectrum", t.input("tone-1k.m4a"), "--at", "0.5", "--bits", "12", "--range",
               "900:1100", "--csv").out
    best, peak = 0.0, None
    for row in list(csv.reader(out.splitlines()))[1:]:
        if float(row[1]) > best:
            best, peak = float(row[1]), float(row[0])
    t.check(peak is not None and 999 < peak < 1001, f"spectrum peak at {peak} Hz, want 1000")


@case
def the_plot(t):
    png = t.path("spectrum.png")
    t.zk("spectrum", t.input("tone-1k.m4a"), "--at", "0.5", "--window", "blackman", "-o", png)
    shown = t.probe(png, "stream=codec_name,width", stream=None)
    t.check(shown == "png,960", f"the plot is {shown!r}, not a 960-wide PNG")


@case
def the_tone_near_the_end_of_three_hours(t):
    """The window alone is read, wherever it lies: 10790 s into three hours
    (a whole-track load would end at 5592 s) the peak is the tone's."""
    out = t.zk("spectrum", t.input("three-hours.wav"), "--at", "10790", "--csv").out
    rows = [(float(hz), float(m)) for hz, m in list(csv.reader(out.splitlines()))[1:]]
    t.require(rows, "no spectrum")
    peak = max(rows, key=lambda row: row[1])[0]
    t.near(peak, 1000, 12, "the peak")
