"""Makes the step-through page of a program: runs it under a debugger part
that records its trace, within the limits, and turns the trace into the
page and the filmstrip.

    python3 step_through.py --debugger gdb --debugger-path /usr/bin/gdb \\
        --program build/scope-lesson-debug --input street.txt --out build/step-through

Whatever it starts ends before it does: the debugger has a deadline, runs
in a session of its own, and is killed with everything it started when it
overruns, fails, or Ctrl-C is pressed. On Linux this process also adopts
whatever the debugger leaves behind, and ends that too.

First of all the notice that the page is being made takes the place of
the page and of the filmstrip, and the trace is removed. When the page
cannot be made, or Ctrl-C, SIGTERM or SIGHUP stops it, a notice saying
so, why, and the end of what this script said takes the place of the page
and of the filmstrip (notice.py), and the trace is removed, so that the
next build makes them again. The trace is written
last, once the page and the filmstrip are.
"""

# The signals that stop the making of the page are handled from the first
# moment. One that comes while the modules below load, before main() can
# act on it, is kept till then.
import signal  # noqa: I100

STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
# Each signal of STOPPING that came, in the order they were handled, and
# whether one has been acted on already.
_received = []
_acted = []


def _keep(number, _frame):
    _received.append(number)


for _number in STOPPING:
    signal.signal(_number, _keep)

import argparse  # noqa: E402
import ctypes  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import shutil  # noqa: E402
import stat  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import threading  # noqa: E402
import traceback  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import layers  # noqa: E402, F401
import statements  # noqa: E402
import notice  # noqa: E402
import render  # noqa: E402
import sanitizer_report  # noqa: E402

# The debugger's own start and end, beyond the run's limit of seconds.
SLACK = 30
# The trace, written once the page and the filmstrip are, and the one the
# debugger writes before that.
TRACE = "trace.json"
RECORDED = "trace.json.recorded"


class NotMade(Exception):
    """The page cannot be made: why, and what the debugger said of it."""

    def __init__(self, why, told=""):
        super().__init__(why)
        self.why, self.told = why, told


class Stopped(BaseException):
    """A signal of STOPPING came: it ends whatever runs."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _stop(number, _frame):
    # What was started is ended, and the notice written, whatever comes
    # next: a signal after the first is only kept, to tell which came.
    _received.append(number)
    if not _acted:
        _acted.append(number)
        raise Stopped(number)


PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def _prctl(option, value):
    """Linux's prctl; elsewhere, nothing."""
    if sys.platform.startswith("linux"):
        ctypes.CDLL(None, use_errno=True).prctl(option, value, 0, 0, 0)


def adopt_orphans():
    """Makes this process the one that inherits the orphans of everything it
    starts, so that none is left running."""
    _prctl(PR_SET_CHILD_SUBREAPER, 1)


def _die_with_parent():
    # The signals that stop this were held off as it forked, so that no
    # handler of this process's could run in the child before it runs the
    # debugger: they are the child's to take by their defaults now.
    for number in STOPPING:
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING)
    _prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def children():
    """The ids of this process's children, as /proc lists them."""
    me = os.getpid()
    found = []
    try:
        entries = os.listdir("/proc")
    except OSError:
        return found
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == me:
            found.append(int(entry))
    return found


def end_everything(process):
    """Kills the debugger's session, then whatever is left of what it
    started, which this process has adopted, and reaps them all."""
    if process is not None and process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        process.wait()
    # Each one killed may leave orphans of its own, adopted in turn.
    while True:
        left = children()
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for pid in left:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


def command(args):
    recorder = os.path.join(HERE, "recorder", "recorder.py")
    if args.debugger == "gdb":
        return [args.debugger_path, "-q", "-batch", "-nx", "-x", recorder, os.path.abspath(args.program)]
    return [args.python or sys.executable, recorder, os.path.abspath(args.program)]


def trace(args, out):
    """Runs the debugger part and gives the trace it wrote, or raises NotMade
    saying why not."""
    recorded = os.path.join(out, RECORDED)
    if os.path.exists(recorded):
        os.remove(recorded)
    deadline = args.seconds + args.slack
    settings = {
        "debugger": args.debugger,
        "lldb_python": args.lldb_python,
        "input": os.path.abspath(args.input),
        "trace": recorded,
        "steps": args.steps,
        "seconds": args.seconds,
        "ahead over": args.ahead_over,
        # Where the recorder is stuck is told a little before the deadline.
        "stuck": deadline - min(5, args.slack / 2),
        # The Python that runs the launcher the program starts through: this
        # one, which is there whatever the PATH, where the debugger's own
        # Python may be no program of its own.
        "python": sys.executable,
    }
    # The debugger's Python keeps what it compiles where the next page finds
    # it: where the build keeps Python's caches, or else in the output
    # directory. lldb's module alone takes a sixth of a second to compile.
    ours = {
        "PYTHONPYCACHEPREFIX": os.environ.get("PYTHONPYCACHEPREFIX") or os.path.join(out, "pycache"),
    }
    if args.lldb_server:
        ours["LLDB_DEBUGSERVER_PATH"] = args.lldb_server
    # The program runs in the environment this was started in, as at a
    # terminal, without what is set here for the debugger, but that
    # LeakSanitizer, which cannot work in a program under a debugger, and
    # would end a build with AddressSanitizer in a fatal error, is off.
    # gdb sets LINES and COLUMNS for the programs it starts.
    settings["environment"] = {
        "unset": ["STEP_THROUGH_SETTINGS"]
        + [name for name in [*ours, "LINES", "COLUMNS"] if name not in os.environ],
        "set": {name: os.environ[name] for name in [*ours, "PYTHONDONTWRITEBYTECODE"] if name in os.environ},
    }
    env = dict(os.environ, STEP_THROUGH_SETTINGS=json.dumps(settings), **ours)
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    # A build with AddressSanitizer and UndefinedBehaviorSanitizer goes on
    # after each report, which goes to a log in `out`, where the recorder
    # reads it, and not to the program's terminal.
    env.update(sanitizer_report.options(os.environ, os.path.join(os.path.abspath(out), "sanitizers")))
    process = None
    try:
        held = signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING)
        try:
            process = subprocess.Popen(
                command(args),
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                env=env,
                cwd=args.directory,
                start_new_session=True,
                preexec_fn=_die_with_parent,
            )
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
        try:
            _, said = process.communicate(timeout=deadline)
        except subprocess.TimeoutExpired:
            # What the recorder said of where it was stuck, if anything.
            end_everything(process)
            _, said = process.communicate()
            raise NotMade(
                f"{args.debugger} did not finish within {deadline:g} seconds, and was stopped",
                notice.plain(said),
            ) from None
    finally:
        end_everything(process)
    # What the debugger said, as the notice shows it: a debugger killed as
    # it wrote may leave control characters, even a NUL, in it.
    said = notice.plain(said).strip()
    if process.returncode < 0:
        raise NotMade(f"{args.debugger} was killed by {signal.Signals(-process.returncode).name}", said)
    if process.returncode != 0 or not os.path.exists(recorded):
        lines = [line for line in said.splitlines() if line.strip()]
        reason = lines[-1] if lines else f"{args.debugger} exited with status {process.returncode}"
        raise NotMade(reason, said if len(lines) > 1 else "")
    try:
        with open(recorded, encoding="utf-8") as f:
            return json.load(f)
    finally:
        os.remove(recorded)


class Lookup(threading.Thread):
    """clang's meanings of the program's names and its reading of the
    statements, found beside the trace: libclang parses with the
    interpreter's lock let go."""

    def __init__(self, clang, source):
        super().__init__(daemon=True)
        self.clang, self.source = clang, source
        why = {"by": None, "why": "clang was not found" if source else "the source was not given"}
        self.found = {"names": why, "statements": why}

    def run(self):
        if self.clang and self.source:
            self.found = statements.compiler_view(self.clang, self.source)


def whole(unit, least=1):
    """An argument's type: a whole number of `unit`, `least` or more, in
    digits."""

    def parse(text):
        if not re.fullmatch("[0-9]+", text) or int(text) < least:
            raise argparse.ArgumentTypeError(f'"{text}" is not a whole number of {unit}, {least} or more')
        return int(text)

    return parse


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--debugger", choices=("gdb", "lldb"), required=True)
    parser.add_argument("--debugger-path", help="gdb's path, for --debugger gdb; gdb on PATH if not given")
    parser.add_argument("--python", help="the Python that imports lldb, for --debugger lldb")
    parser.add_argument("--lldb-python", help="the directory lldb's Python module is in")
    parser.add_argument("--lldb-server", help="lldb-server's path, where lldb cannot find it")
    parser.add_argument("--program", required=True, help="the program, built with debug information")
    parser.add_argument("--source", help="its source file, for clang to say what its names mean")
    parser.add_argument("--clang", help="the clang whose name lookup says it")
    parser.add_argument("--input", required=True, help="what is typed at the program's prompts")
    parser.add_argument("--out", required=True, help="where the trace, the page and the filmstrip go")
    parser.add_argument(
        "--directory",
        help="the folder the program runs in, as a terminal's current folder: where it opens the files "
        "it names (the current folder if not given)",
    )
    parser.add_argument("--steps", type=whole("steps"), default=10000, help="the most steps a trace records")
    parser.add_argument("--seconds", type=whole("seconds"), default=5, help="the longest a traced run lasts")
    parser.add_argument(
        "--slack",
        type=whole("seconds"),
        default=SLACK,
        help=f"the seconds the debugger has beyond --seconds to start and to end, "
        f"before it is stopped ({SLACK})",
    )
    parser.add_argument(
        "--objects",
        help="the object files the program was linked from, separated by ';': if the page is not made, "
        "they are removed, so that the next build compiles the program again whatever the time stamps",
    )
    parser.add_argument(
        "--ahead-over",
        type=whole("lines", 0),
        default=200,
        help="a function with more lines than this gets its breakpoints only where its code can come to "
        "next, as the run goes, rather than all as it is entered: a debugger stops more slowly the more "
        "breakpoints it has (200)",
    )
    return parser.parse_args()


def _kind_of(path):
    """What is at `path`: "file", a kind of thing that is not a file ("a
    FIFO", "a folder", ...), or None if nothing is there."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return None
    for test, kind in (
        (stat.S_ISREG, "file"),
        (stat.S_ISFIFO, "a FIFO"),
        (stat.S_ISDIR, "a folder"),
        (stat.S_ISSOCK, "a socket"),
    ):
        if test(mode):
            return kind
    return "a device"


def make(args, out):
    """Traces the program and makes the page, the filmstrip and the trace,
    or raises NotMade saying why not."""
    for path, what in ((args.program, "program"), (args.input, "input")):
        kind = _kind_of(path)
        if kind is None:
            raise NotMade(f"there is no {what} {path}")
        if kind != "file":
            raise NotMade(f"the {what} {path} is {kind}, not a file")
    adopt_orphans()
    os.makedirs(out, exist_ok=True)
    names = Lookup(args.clang, args.source)
    names.start()
    story = trace(args, out)
    names.join(timeout=args.seconds + args.slack)
    late = {"by": None, "why": "clang took too long"}
    story["names"] = names.found["names"] if not names.is_alive() else late
    story["statements"] = names.found["statements"] if not names.is_alive() else late
    written = render.write(story, out)
    with open(os.path.join(out, TRACE), "w", encoding="utf-8") as f:
        # Encoded whole, which json.dumps does in C, where json.dump would
        # encode piece by piece in Python.
        f.write(json.dumps(story))
    print(written["page"])
    end = story["end"]
    if end["how"] == "stopped":
        limit = f"{end['limit']:,} steps" if end["why"] == "steps" else f"{end['limit']:g} seconds"
        print(
            f"The trace was cut short: the program was still running after {limit}; "
            "the page shows it up to there."
        )


def not_made(outputs, why, told, status):
    """Says on standard error that the page was not made, after `told`,
    leaves the notice saying the same in its place, and exits, having ended
    whatever it started, which a signal may have kept it from ending."""
    _acted.append(None)
    end_everything(None)
    said = (told.rstrip() + "\n" if told.strip() else "") + f"The step-through page was not made: {why}"
    try:
        outputs.leave_notice(why, said, "step_through.py")
    except OSError as e:
        said += f"\nThe notice saying so was not written either: {e}"
    try:
        print(said, file=sys.stderr, flush=True)
    except OSError:
        pass
    sys.exit(status)


def main():
    args = arguments()
    out = os.path.abspath(args.out)
    outputs = notice.Outputs(
        *(os.path.join(out, name) for name in (render.PAGE, render.FILMSTRIP, TRACE)),
        [o for o in (args.objects or "").split(";") if o],
    )
    try:
        # The page is not current from here on, whatever comes next.
        try:
            outputs.being_made()
        except OSError as e:
            raise NotMade(f"the notice that it is being made could not be written: {e}") from None
        for number in STOPPING:
            signal.signal(number, _stop)
        if _received and not _acted:
            _acted.append(_received[0])
            raise Stopped(_received[0])
        if args.debugger == "gdb" and not args.debugger_path:
            args.debugger_path = shutil.which("gdb")
            if not args.debugger_path:
                raise NotMade("gdb was not found on PATH (on Debian: sudo apt-get install gdb)")
        make(args, out)
        # The page is made: a signal now is only kept.
        _acted.append(None)
    except NotMade as e:
        not_made(outputs, e.why, e.told, 1)
    except Stopped:
        number, name = notice.stopped_by(_received)
        not_made(outputs, f"making it was interrupted by {name}", "", 128 + number)
    except Exception as e:  # noqa: BLE001 - a fault of this code's own: told, and the notice left
        told = traceback.format_exc()
        not_made(outputs, f"step_through.py failed: {type(e).__name__}: {e}", told, 1)


if __name__ == "__main__":
    main()
