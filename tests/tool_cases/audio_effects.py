"""zk fx: the listing and descriptions the library gives, argument errors
(nothing written), and effects run over a generated stereo tone whose result
is known (an identity shelf, a low-pass that removes a high tone, an
equaliser that changes the level), alone, in the older form and in chains."""
import itertools
import re

import harness
from harness import Case, case, ffmpeg_input

COMMANDS = ("fx",)

# 1 s of 48 kHz stereo: 440 Hz on the left, 9 kHz on the right, half scale.
ffmpeg_input("stereo-tone.wav", "-f", "lavfi", "-i",
             "aevalsrc=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*9000*t):s=48000:d=1", "-c:a", "pcm_f32le")
_outputs = itertools.count()


def refused(message, *args):
    """zk fx stereo-tone.wav OUT ARGS exits 2 with MESSAGE on its standard error
    and writes nothing."""
    out = f"out-refused{next(_outputs)}.wav"
    return Case(f"fx {' '.join(args)}", ["fx", "stereo-tone.wav", out, *args], 2,
                stderr=[message], never=[out])


CASES = [
    Case("fx on a missing file", ["fx", "amplify", "nonexist.wav", "out-fx.wav"], 1,
         ["nonexist.wav: no such file"], ["no audio stream"], ["out-fx.wav"]),
    Case("fx onto its input", ["fx", "tone.wav", "tone.wav", "--effect", "amplify"], 2,
         ["is the input file"], [], [], ["tone.wav"]),
    Case("fx on a file without sound", ["fx", "amplify", "silent.mp4", "out-fx.wav"], 1,
         ["silent.mp4 has no audio stream"], [], ["out-fx.wav"]),
    Case("fx on garbage", ["fx", "amplify", "garbage.mp4", "out-fx.wav"], 1,
         ["garbage.mp4: Invalid data found when processing input"], ["no audio stream"], ["out-fx.wav"]),
    Case("fx --describe by name", ["fx", "--describe", "distortion"], 0,
         stdout=["effect 22", "cutoff", "at most half the sample rate", "1 arctangent",
                 "4 rational"]),
    Case("fx --describe by number", ["fx", "--describe", "15"], 0, stdout=["16000Hz"]),
    Case("fx --describe of an unknown effect", ["fx", "--describe", "nope"], 2),
    Case("fx of an unknown effect, older form",
         ["fx", "no-such-effect", "stereo-tone.wav", "out-x.wav"], 2),
    Case("fx --param of an unknown parameter",
         ["fx", "lowpass", "stereo-tone.wav", "out-x.wav", "--param", "nothing=1"], 2),
    Case("fx --param that is no number",
         ["fx", "lowpass", "stereo-tone.wav", "out-x.wav", "--param", "q=abc"], 2),
    Case("fx on a missing file, older form", ["fx", "lowpass", "missing.wav", "out-x.wav"], 1),
    refused("unknown effect 'nope'", "--effect", "nope"),
    refused("highpass has no parameter 'foo'", "--effect", "highpass", "--set", "foo=1"),
    refused("cutoff=5 is outside its range 10..96000 Hz", "--effect", "highpass", "--set",
            "cutoff=5"),
    refused("cutoff=nan is not a number", "--effect", "highpass", "--set", "cutoff=nan"),
    refused("cutoff=30000 is above half the sample rate (24000 Hz)", "--effect", "highpass",
            "--set", "cutoff=30000"),
    refused("rate is the input's sample rate", "--effect", "highpass", "--set", "rate=44100"),
    refused("curve=1.5 is not a whole number", "--effect", "distortion", "--set", "curve=1.5"),
    refused("upper (400) must be above lower (500)", "--effect", "bandpass-edges", "--set",
            "upper=400"),
    refused("the chain is empty", "--chain", ""),
    refused("chain element 2 is empty", "--chain", "highpass | | eq10"),
    refused("chain element 2 (reverb): room=2 is outside its range 0..1", "--chain",
            "highpass | reverb room=2"),
    refused("chain element 2: unknown effect 'eq99'", "--chain", "highpass | eq99"),
    refused("not both", "--chain", "highpass", "--effect", "eq10"),
    refused("--block", "--effect", "eq10", "--block", "0"),
    Case("fx --help", ["fx", "--help"], 0, stdout=["--keep-latency"]),
]


@case
def fx_lists_every_effect(t):
    listing = t.zk("fx", "--list", stdout=[
        "shelf-lowpass", "lowshelf", "lowpass", "bandpass-edges", "peaking", "eq6", "eq10", "eq21",
        "31.25Hz", "slope", "order"]).out
    listed = len(re.findall(r"^[ 0-9][0-9]  [a-z]", listing, re.M))
    t.check(listed == 26, f"--list lists {listed} effects, not 26")


def peak(t, *args):
    """The peak zk fx prints for the run ARGS."""
    found = re.search(r"peak ([0-9.]*)$", t.zk("fx", *args).out, re.M)
    return found.group(1) if found else None


@case
def effects_whose_result_is_known(t):
    tone = t.input("stereo-tone.wav")
    # The high shelf at 0 dB is an identity: the peak stays 0.5.
    t.within(peak(t, "highshelf", tone, t.path("identity.wav"), "--param", "gain=0", "--block",
                  "333"), 0.499, 0.501, "identity shelf peak")
    # Frames and rate survive: 48000 frames at 48 kHz.
    t.zk("fx", "3", tone, t.path("identity.wav"), "--param", "gain=0",
         stdout=["48000 frames at 48000 Hz"])
    # A four-stage 1 kHz low-pass keeps the 440 Hz left channel and kills the
    # 9 kHz right one; the peak is that of the left.
    t.within(peak(t, "lowpass", tone, t.path("lp.wav"), "--param", "cutoff=1000", "--param",
                  "order=3"), 0.40, 0.55, "low-pass peak")
    # The 10-band equaliser with every band at -120 dB is silent.
    bands = ("31.25", "62.5", "125", "250", "500", "1000", "2000", "4000", "8000", "16000")
    t.within(peak(t, "eq10", tone, t.path("eq.wav"),
                  *[a for band in bands for a in ("--param", f"{band}Hz=-120")]), 0, 0.0001,
             "muted equaliser peak")


@case
def the_newer_form_gives_the_older_forms_output(t):
    tone = t.input("stereo-tone.wav")
    t.zk("fx", "highshelf", tone, t.path("old.wav"), "--param", "gain=3")
    t.zk("fx", tone, t.path("new.wav"), "--effect", "highshelf", "--set", "gain=3")
    t.check(harness.digest(t.path("old.wav")) == harness.digest(t.path("new.wav")),
            "--effect differs from the older form")


@case
def a_chain_is_its_effects_one_after_the_other(t):
    tone = t.input("stereo-tone.wav")
    t.zk("fx", tone, t.path("chain.wav"), "--chain",
         "highpass cutoff=80 | eq10 1000Hz=6 | reverb room=0.6", stdout=["latency 0 frames"])
    t.zk("fx", tone, t.path("s1.wav"), "--effect", "highpass", "--set", "cutoff=80")
    t.zk("fx", t.path("s1.wav"), t.path("s2.wav"), "--effect", "eq10", "--set", "1000Hz=6")
    t.zk("fx", t.path("s2.wav"), t.path("s3.wav"), "--effect", "reverb", "--set", "room=0.6")
    t.check(harness.digest(t.path("chain.wav")) == harness.digest(t.path("s3.wav")),
            "chain differs from its effects in sequence")


@case
def pitch_latency_taken_out_or_kept(t):
    tone = t.input("stereo-tone.wav")
    t.zk("fx", tone, t.path("p.wav"), "--chain", "pitch factor=1 | pitch-raw factor=1",
         stdout=["latency 1536 frames compensated"])
    t.zk("fx", tone, t.path("k.wav"), "--effect", "pitch", "--set", "factor=1", "--keep-latency",
         stdout=["latency 1024 frames kept"])
