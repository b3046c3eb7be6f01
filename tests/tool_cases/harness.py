"""The mechanism behind the tool's cases: running the built zk, the inputs it
is run on (made on first use with the ffmpeg CLI or written here), and the
checks of what it printed and wrote.

A family's cases (FAMILY.py beside this file) come in two forms:

- a row, Case(NAME, ARGS, STATUS, SAYS, ABSENT, NEVER, UNCHANGED), run in the
  family's work folder, where the inputs its arguments name are made first;
- a short function decorated with @case, given a Test `t` with its own empty
  folder, for what takes more than one run or looks into the files written.

What a run must print is given as words or patterns:
- SAYS / ABSENT: words looked for in standard output and error together,
  case-insensitively; a compiled pattern (re.compile, line(TEXT) for a whole
  line, exactly(TEXT) for TEXT as written) is searched in the text as printed;
- stdout= / stderr=: words (case-sensitive) or patterns looked for in that
  stream alone.
NEVER names files that must not exist after the run, UNCHANGED files the run
must leave as they were. For example:

    CASES = [
        Case("frame onto its input", ["frame", "a.png", "--at", "0", "-o", "a.png"], 2,
             ["is the input file"], unchanged=["a.png"]),
    ]

    @case
    def contact_sheet_size(t):
        sheet = t.path("sheet.png")
        t.zk("thumbs", t.input("clip.mp4"), sheet, "--count", "4", stdout=["4 key-frame"])
        t.check(t.probe(sheet, "stream=width") == "338", "not 338 pixels wide")

A family's file also names its COMMANDS: each gets the checks of
command_cases (help, unknown options, numeric options). The inputs several
families use are defined in inputs.py, a family's own in its file, with
ffmpeg_input(NAME, ARGS...) or @input_maker(NAME). A new FAMILY.py becomes the
test FAMILY.tool_cases by itself (tests/CMakeLists.txt).
"""
import concurrent.futures
import glob
import hashlib
import importlib
import os
import re
import shlex
import shutil
import signal
import subprocess
import threading
import time
import traceback

# Set by configure(): the tool, the ffmpeg and ffprobe CLIs, the source tree
# and the family's work folder.
ZK = FFMPEG = FFPROBE = SOURCE = WORK = None
WORKERS = min(4, os.cpu_count() or 1)


def configure(zk, ffmpeg, ffprobe, source, work):
    global ZK, FFMPEG, FFPROBE, SOURCE, WORK
    ZK, FFMPEG, FFPROBE, SOURCE, WORK = (os.path.abspath(a) if os.sep in a else a
                                         for a in (zk, ffmpeg, ffprobe, source, work))


def line(text):
    """A pattern matching TEXT as a whole line."""
    return re.compile("^" + re.escape(text) + "$", re.M)


def exactly(text):
    """A pattern matching TEXT as written (case included)."""
    return re.compile(re.escape(text))


# ---- inputs ---------------------------------------------------------------
# name -> maker(path). A maker that names other inputs in its ffmpeg
# arguments gets them made first.
_makers = {}
_locks = {}
_made = set()
_locks_lock = threading.Lock()


def ffmpeg_input(name, *args):
    """Input NAME is what `ffmpeg ARGS NAME` writes in the work folder."""
    _register(name, lambda path: ffmpeg(*args, path, cwd=WORK, needs=args))


def input_maker(name):
    """Decorator: input NAME is what the decorated function writes at its path."""
    def register(maker):
        _register(name, maker)
        return maker
    return register


def _register(name, maker):
    if name in _makers:
        raise ValueError(f"input {name} is defined twice")
    _makers[name] = maker


def need(name):
    """The absolute path of input NAME, made on its first use."""
    with _locks_lock:
        lock = _locks.setdefault(name, threading.Lock())
    path = os.path.join(WORK, name)
    with lock:
        if name not in _made:
            _makers[name](path)
            _made.add(name)
    return path


def needs_of(args):
    """The inputs that arguments name, alone or as part of a path or VIDEO@T1,T2."""
    return {part for arg in args for part in re.split(r"[@/]", str(arg)) if part in _makers}


def ffmpeg(*args, cwd, needs=()):
    for name in needs_of(needs):
        need(name)
    subprocess.run([FFMPEG, "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                   cwd=cwd, check=True)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def leftovers():
    """Temporary files the tool writes beside its targets (.NAME.zk-PID-N...)."""
    return glob.glob(os.path.join(WORK, "**", ".*.zk-*"), recursive=True)


# ---- running and checking ---------------------------------------------------
class Stop(Exception):
    """Ends a case after a failure that the rest of it depends on."""


class Result:
    def __init__(self, status, out, err):
        self.status, self.out, self.err = status, out, err

    @property
    def text(self):
        return self.out + self.err


def _found(item, text, fold):
    if isinstance(item, re.Pattern):
        return item.search(text) is not None
    return item.lower() in text.lower() if fold else item in text


def _shown(item):
    return re.sub(r"\\(.)", r"\1", item.pattern) if isinstance(item, re.Pattern) else item


class Test:
    """What a case is given: its folder, its inputs and the checks."""

    def __init__(self, name, folder):
        self.name = name
        self.dir = folder
        self.failures = []
        self.before = {}

    def fail(self, why):
        self.failures.append(why)

    def check(self, ok, why):
        """Records WHY (a text, or a function making one) as a failure unless OK."""
        if not ok:
            self.fail(why() if callable(why) else why)
        return ok

    def require(self, ok, why):
        """As check, and ends the case when it fails."""
        if not self.check(ok, why):
            raise Stop()

    def path(self, name):
        return os.path.join(self.dir, name)

    def input(self, name):
        return need(name)

    def ffmpeg(self, *args):
        ffmpeg(*args, cwd=self.dir, needs=args)

    def zk(self, *args, status=0, says=(), absent=(), stdout=(), stderr=(), never=(),
           unchanged=(), cwd=None, **popen):
        """Runs zk ARGS (a list, or one string split as a shell would) and checks
        its exit status (None: any) and output; returns the Result."""
        if len(args) == 1 and isinstance(args[0], str):
            args = shlex.split(args[0])
        args = [str(a) for a in args]
        cwd = cwd or self.dir
        for name in needs_of(args) | needs_of(unchanged):
            need(name)
        before = {p: self.before.get(os.path.join(cwd, p)) or digest(os.path.join(cwd, p))
                  for p in unchanged}
        done = subprocess.run([ZK] + args, cwd=cwd, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=300, **popen)
        result = Result(done.returncode, done.stdout, done.stderr)
        command = "zk " + shlex.join(args)
        shown = result.text[-600:]
        # In a sanitizer build a report may come with the very exit status a
        # case expects: it fails the case all the same.
        if "Sanitizer" in result.err or "runtime error:" in result.err:
            self.fail(f"{command}: {result.err[-2000:]}")
        if status is not None:
            self.check(result.status == status,
                       f"{command}: exit status {result.status}, expected {status}: {shown!r}")
        for item in says:
            self.check(_found(item, result.text, True),
                       f"{command}: no '{_shown(item)}' in {shown!r}")
        for item in absent:
            self.check(not _found(item, result.text, True),
                       f"{command}: '{_shown(item)}' in {shown!r}")
        for stream, items in (("output", stdout), ("error", stderr)):
            text = result.out if stream == "output" else result.err
            for item in items:
                self.check(_found(item, text, False),
                           f"{command}: no '{_shown(item)}' in its standard {stream} "
                           f"{text[-600:]!r}")
        for path in never:
            self.check(not os.path.exists(os.path.join(cwd, path)),
                       f"{command}: {path} was written")
        for path, sum_before in before.items():
            self.check(digest(os.path.join(cwd, path)) == sum_before,
                       f"{command}: {path} was changed")
        return result

    def zk_interrupted(self, *args, outputs=()):
        """Runs zk ARGS and presses Ctrl-C (SIGINT) while it works, trying later
        or earlier until the press lands in the command's long step (too early
        the process ends as before the step, too late the command is done).
        Checks that the command then ends with status 130 and "interrupted",
        and that none of OUTPUTS, nor a temporary file beside one, is left."""
        args = [str(a) for a in args]
        for name in needs_of(args):
            need(name)
        command = "zk " + shlex.join(args)
        delay, result = 0.1, None
        for _ in range(12):
            # What an attempt that ended too late wrote goes first.
            for output in outputs:
                if os.path.exists(os.path.join(self.dir, output)):
                    os.remove(os.path.join(self.dir, output))
            process = subprocess.Popen([ZK] + args, cwd=self.dir, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            time.sleep(delay)
            process.send_signal(signal.SIGINT)
            out, err = process.communicate(timeout=300)
            result = Result(process.returncode, out, err)
            if result.status == 130:
                break
            # Ended by the signal before the step began: later; done: earlier.
            delay = delay * 1.6 if result.status < 0 else delay / 2
        self.require(result.status == 130,
                     f"{command}: no press landed in the long step (last status "
                     f"{result.status}: {result.err[-300:]!r})")
        self.check("interrupted" in result.err, f"{command}: {result.err[-300:]!r}")
        for output in outputs:
            path = os.path.join(self.dir, output)
            folder, name = os.path.split(path)
            left = [f for f in os.listdir(folder or ".") if f == name or
                    f.startswith("." + name + ".zk-")]
            self.check(not left, f"{command}: {left} left behind")
        return result

    def probe(self, path, entries, stream="v:0"):
        """ffprobe's csv of ENTRIES (e.g. "stream=width,height") of one stream of PATH."""
        select = ["-select_streams", stream] if stream else []
        return subprocess.run([FFPROBE, "-v", "error", *select, "-show_entries", entries, "-of",
                               "csv=p=0", path], cwd=self.dir, capture_output=True,
                              text=True).stdout.strip()

    def pixels(self, path, pix_fmt="rgb24", vf=None, frames=1):
        """The raw pixels of the first FRAMES pictures of PATH (after the filter VF)."""
        return subprocess.run([FFMPEG, "-v", "error", "-nostdin", "-i", path,
                               *(["-vf", vf] if vf else []), "-fps_mode", "passthrough",
                               "-frames:v", str(frames), "-f", "rawvideo", "-pix_fmt", pix_fmt,
                               "-"], cwd=self.dir, capture_output=True, check=True).stdout

    def rgb_at(self, path, frame, points, width):
        """RGB bytes of picture number FRAME of PATH (WIDTH wide) at the (x, y) POINTS."""
        raw = self.pixels(path, vf=f"select=eq(n\\,{frame})")
        return [tuple(raw[3 * (y * width + x):3 * (y * width + x) + 3]) for x, y in points]

    def ffmpeg_log(self, *args):
        """What `ffmpeg ARGS` prints on its standard error (its filters' reports)."""
        return subprocess.run([FFMPEG, "-hide_banner", "-nostdin", *args], cwd=self.dir,
                              capture_output=True, text=True).stderr

    def within(self, value, low, high, what):
        """VALUE (a number, or the text of one) is from LOW to HIGH."""
        try:
            ok = low <= float(value) <= high
        except (TypeError, ValueError):
            ok = False
        return self.check(ok, f"{what} is {value!r}, not from {low} to {high}")

    def near(self, value, expected, tolerance, what):
        """VALUE is within TOLERANCE of EXPECTED."""
        return self.within(value, expected - tolerance, expected + tolerance, what)


# ---- the cases --------------------------------------------------------------
class Case:
    """One run of zk and what it must print, write and leave alone."""

    def __init__(self, name, args, status=0, says=(), absent=(), never=(), unchanged=(), *,
                 stdout=(), stderr=()):
        self.name, self.status = name, status
        self.args = shlex.split(args) if isinstance(args, str) else list(args)
        self.expect = dict(says=says, absent=absent, never=never, unchanged=unchanged,
                           stdout=stdout, stderr=stderr)
        self.alone = False

    def inputs(self):
        return needs_of(self.args) | needs_of(self.expect["unchanged"])

    def run(self, t):
        t.zk(*self.args, status=self.status, cwd=WORK, **self.expect)


class FunctionCase:
    def __init__(self, function, alone):
        self.function, self.alone = function, alone
        self.name = function.__name__.replace("_", " ")

    def inputs(self):
        return set()

    def run(self, t):
        t.dir = os.path.join(WORK, "case-" + self.function.__name__)
        shutil.rmtree(t.dir, ignore_errors=True)
        os.makedirs(t.dir)
        self.function(t)


# module name -> its function cases, in the order written.
_functions = {}


def case(function=None, *, alone=False):
    """Decorator: the function is a case of its family. With alone=True it runs
    after the others, by itself (it watches the work folder)."""
    def register(f):
        _functions.setdefault(f.__module__, []).append(FunctionCase(f, alone))
        return f
    return register(function) if function else register


def function_cases(module):
    return _functions.get(module.__name__, [])


def run_cases(cases):
    """Runs the cases (side by side, then those that must run alone) and
    returns {name: [failures]} for each case run."""
    rows = [c for c in cases if not c.alone]
    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        list(pool.map(need, sorted({name for c in rows for name in c.inputs()})))
    # What must stay unchanged is taken before any case runs.
    before = {os.path.join(WORK, p): digest(os.path.join(WORK, p)) for c in rows
              if isinstance(c, Case) for p in c.expect["unchanged"]}

    def one(c):
        t = Test(c.name, WORK)
        t.before = before
        try:
            c.run(t)
        except Stop:
            pass
        except Exception:  # a broken case fails alone, with what it raised
            t.fail("raised " + traceback.format_exc(limit=4))
        return c.name, t.failures

    with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
        results = list(pool.map(one, rows))
    left = leftovers()
    if left:
        results.append(("temporary files", [f"left behind {left}"]))
        for path in left:
            os.remove(path)
    results += [one(c) for c in cases if c.alone]
    return dict(results)


# ---- what every command's help promises ---------------------------------------
def numeric_options(help_text):
    """The options whose help gives a numeric range (after "; ")."""
    entries = re.sub(r"\n {26}", " ", help_text)  # each entry, its wrapped lines joined
    return sorted(set(re.findall(
        r"^  (-[-a-z]+) \S+ .*?; (?:-?[0-9.e+]+ or more|from -?[0-9.e+]+ to "
        r"|above -?[0-9]|at least -?[0-9]|at most -?[0-9]|below -?[0-9]|any (?:whole )?number)",
        entries, re.M)))


def command_cases(command):
    """COMMAND --help, -h and `help COMMAND` print the same usage and exit 0; an
    unknown option is a usage error; every option with a numeric range refuses
    nan, inf, hexadecimal and trailing garbage with a message naming it."""
    # The options are read from the help here; the help case checks that run.
    help_text = Test(command, WORK).zk(command, "--help", cwd=WORK).out

    def helps(t):
        shown = [t.zk(*args, cwd=WORK, stdout=[re.compile(f"^usage: zk {command}")])
                 for args in ([command, "--help"], [command, "-h"], ["help", command])]
        for args, result in zip(("--help", "-h"), shown):
            t.check(not result.err, f"{command} {args} wrote {result.err[:80]!r} on its error")
        t.check(all(r.out == shown[0].out for r in shown),
                "zk help COMMAND, COMMAND -h and COMMAND --help differ")

    helps.__name__ = f"{command}_help"
    cases = [FunctionCase(helps, False),
             Case(f"{command} with an unknown option", [command, "--no-such-option"], 2,
                  ["unknown option --no-such-option"])]
    for option in numeric_options(help_text):
        for bad in ("nan", "inf", "0x10", "1.5abc", ""):
            cases.append(Case(f"{command} {option} {bad!r}", [command, option, bad], 2,
                              [f"{option} needs ", f"not '{bad}'"]))
    return cases


def family_modules():
    """Every FAMILY.py beside this file, by family name (the shared inputs,
    inputs.py, loaded first)."""
    here = os.path.dirname(os.path.abspath(__file__))
    importlib.import_module("inputs")
    names = sorted(f[:-3] for f in os.listdir(here)
                   if f.endswith(".py") and f not in ("harness.py", "tool_cases.py", "inputs.py"))
    return {name: importlib.import_module(name) for name in names}
