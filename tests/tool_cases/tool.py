"""The tool as a whole: its command list (each command's cases in its
family's file), the help texts against the guide, an unknown command, the
demo, and no shell between the tool and the programs it runs."""
import glob
import os
import re
import subprocess

import harness
from harness import Case, case

COMMANDS = ("demo", "help", "version")

CASES = [
    Case("unknown command", ["nosuch"], 2, ["unknown command 'nosuch'"]),
]


def listed_commands(t):
    return re.findall(r"^  ([a-z]+) ", t.zk("help").out, re.M)


@case
def every_command_has_its_cases(t):
    commands = listed_commands(t)
    t.check(len(commands) >= 10, f"zk help lists {commands}")
    claimed = {}
    for family, module in harness.family_modules().items():
        for command in getattr(module, "COMMANDS", ()):
            claimed.setdefault(command, []).append(family)
    for command in commands:
        t.check(len(claimed.get(command, [])) == 1,
                f"{command} is among the COMMANDS of {claimed.get(command, [])}, not of one family")
    t.check(set(claimed) <= set(commands),
            f"COMMANDS name {sorted(set(claimed) - set(commands))}, which zk help does not list")


@case
def numeric_options_are_found_in_the_help(t):
    count = sum(len(harness.numeric_options(t.zk(command, "--help").out))
                for command in listed_commands(t))
    t.check(count >= 30, f"only {count} numeric options found in the help texts")


@case
def demo_into_a_folder_with_a_quote(t):
    crafted = t.path("day's clips; touch pwned")
    result = t.zk("demo", crafted)
    t.check(os.path.isfile(os.path.join(crafted, "sample.mp4")), "no sample.mp4")
    t.check(not glob.glob(os.path.join(harness.WORK, "**", "pwned"), recursive=True),
            "a shell ran the folder name")
    t.check("ffmpeg CLI" not in result.out, "the sample clip came from the ffmpeg CLI")


@case
def no_shell(t):
    calls = []
    for folder in ("src", "tools"):
        for path in sorted(glob.glob(os.path.join(harness.SOURCE, folder, "**", "*"),
                                     recursive=True)):
            if not path.endswith((".cpp", ".h", ".c")):
                continue
            with open(path) as f:
                for number, text in enumerate(f, 1):
                    if re.search(r"std::system\(|\bpopen\(|::system\(|\bexec[lv]p?e?\(", text):
                        calls.append(f"{os.path.relpath(path, harness.SOURCE)}:{number}")
    t.check(not calls, f"calls that start a shell: {calls}")


@case
def the_guide_lists_what_help_prints(t):
    reference = subprocess.run([os.path.join(harness.SOURCE, "scripts", "tool-reference.sh"),
                                harness.ZK, "--check"], capture_output=True, text=True)
    t.check(reference.returncode == 0, reference.stdout[-1500:] + reference.stderr[-500:])


@case
def version_and_build_information(t):
    import json
    result = t.zk("version")
    lines = result.out.splitlines()
    t.check(len(lines) == 2, f"two lines expected: {result.out!r}")
    t.check(re.fullmatch(r"zk (\d+\.\d+\.\d+) \(libzk \1\)", lines[0]) is not None, lines[0])
    info = json.loads(lines[1])
    t.check(info["version"] == lines[0].split()[1], f"build information of {info['version']}")
    for key in ("ffmpeg", "encoders", "tone_mapping", "cpu", "worker_threads"):
        t.check(key in info, f"no {key} in {lines[1]}")


@case
def a_file_that_cannot_be_opened_is_said_once(t):
    """A missing file, or one that is no media, is one line on standard
    error, the command's with the library's reason: not the library's own
    line before it as well."""
    cube = t.path("identity.cube")
    with open(cube, "w") as f:
        f.write("LUT_3D_SIZE 2\n" + "".join(f"{i & 1} {i >> 1 & 1} {i >> 2} \n" for i in range(8)))
    for source, reason in (("nonexist.mp4", "No such file or directory"),
                           (t.input("garbage.mp4"), "Invalid data found")):
        for command in (["frame", source, "--at", "0", "-o", "out.png"],
                        ["thumbs", source, "out.png"], ["index", source],
                        ["audio", source, "-o", "out.wav"], ["export", source, "out.mp4"],
                        ["retime", source, "out.mp4", "--factor", "2"],
                        ["lut", cube, "--apply-video", source, "out.mp4"],
                        ["spectrum", source, "--at", "0", "--csv"],
                        ["track", source, "--box", "0,0,8,8"],
                        ["flow", source + "@0,1", "-o", "out.png"]):
            result = t.zk(*command, status=1, stderr=[reason])
            lines = result.err.splitlines()
            t.check(len(lines) == 1 and lines[0].startswith(f"zk {command[0]}: "),
                    f"zk {' '.join(command)} says {lines}")
