"""Makes the step-through page of a program: runs it under a debugger part
that records its trace, within the limits, and turns the trace into the
page and the filmstrip.

    python3 step_through.py --debugger gdb --debugger-path /usr/bin/gdb \\
        --program build/scope-lesson-debug --input street.txt --out build/step-through

Whatever it starts ends before it does: the debugger has a deadline, runs
in a session of its own, and is killed with everything it started when it
overruns, fails, or Ctrl-C is pressed. On Linux this process also adopts
whatever the debugger leaves behind, and ends that too.
"""

import argparse
import ctypes
import json
import os
import signal
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lookup  # noqa: E402
import render  # noqa: E402

# The debugger's own start and end, beyond the run's limit of seconds.
SLACK = 30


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
    recorder = os.path.join(HERE, "recorder.py")
    if args.debugger == "gdb":
        return [args.debugger_path, "-q", "-batch", "-nx", "-x", recorder, args.program]
    return [args.python or sys.executable, recorder, args.program]


def trace(args, out):
    """Runs the debugger part and gives the trace it wrote, or exits saying why not."""
    trace_path = os.path.join(out, "trace.json")
    if os.path.exists(trace_path):
        os.remove(trace_path)
    settings = {
        "debugger": args.debugger,
        "lldb_python": args.lldb_python,
        "input": os.path.abspath(args.input),
        "trace": trace_path,
        "steps": args.steps,
        "seconds": args.seconds,
        "stuck": args.seconds + SLACK - 5,
    }
    # The debugger's Python keeps what it compiles where the next page finds
    # it: where the build keeps Python's caches, or else in the output
    # directory. lldb's module alone takes a sixth of a second to compile.
    env = dict(
        os.environ,
        STEP_THROUGH_SETTINGS=json.dumps(settings),
        PYTHONPYCACHEPREFIX=os.environ.get("PYTHONPYCACHEPREFIX") or os.path.join(out, "pycache"),
    )
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    # LeakSanitizer cannot work in a program under a debugger, and would end
    # a build with AddressSanitizer in a fatal error; the other checks stay.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    if args.lldb_server:
        env["LLDB_DEBUGSERVER_PATH"] = args.lldb_server
    process = None

    def stop(number, _frame):
        end_everything(process)
        sys.exit(128 + number)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop)
    try:
        process = subprocess.Popen(
            command(args),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
            start_new_session=True,
            preexec_fn=_die_with_parent,
        )
        try:
            _, said = process.communicate(timeout=args.seconds + SLACK)
        except subprocess.TimeoutExpired:
            # What the recorder said of where it was stuck, if anything.
            end_everything(process)
            _, said = process.communicate()
            print(said.decode(errors="replace").strip(), file=sys.stderr)
            sys.exit(
                f"The step-through page was not made: {args.debugger} did not finish within "
                f"{args.seconds + SLACK:g} seconds, and was stopped."
            )
    finally:
        end_everything(process)
    if process.returncode != 0 or not os.path.exists(trace_path):
        said = said.decode(errors="replace").strip()
        lines = [line for line in said.splitlines() if line.strip()]
        reason = lines[-1] if lines else f"{args.debugger} exited with status {process.returncode}"
        if said and len(lines) > 1:
            print(said, file=sys.stderr)
        sys.exit(f"The step-through page was not made: {reason}")
    with open(trace_path, encoding="utf-8") as f:
        return json.load(f)


class Lookup(threading.Thread):
    """clang's meanings of the program's names, found beside the trace:
    libclang parses with the interpreter's lock let go."""

    def __init__(self, clang, source):
        super().__init__(daemon=True)
        self.clang, self.source = clang, source
        self.found = {"by": None, "why": "clang was not found" if source else "the source was not given"}

    def run(self):
        if self.clang and self.source:
            self.found = lookup.lookup(self.clang, self.source)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--debugger", choices=("gdb", "lldb"), required=True)
    parser.add_argument("--debugger-path", help="gdb's path, for --debugger gdb")
    parser.add_argument("--python", help="the Python that imports lldb, for --debugger lldb")
    parser.add_argument("--lldb-python", help="the directory lldb's Python module is in")
    parser.add_argument("--lldb-server", help="lldb-server's path, where lldb cannot find it")
    parser.add_argument("--program", required=True, help="the program, built with debug information")
    parser.add_argument("--source", help="its source file, for clang to say what its names mean")
    parser.add_argument("--clang", help="the clang whose name lookup says it")
    parser.add_argument("--input", required=True, help="what is typed at the program's prompts")
    parser.add_argument("--out", required=True, help="where the trace, the page and the filmstrip go")
    parser.add_argument("--steps", type=int, default=1000, help="the most steps a trace records")
    parser.add_argument("--seconds", type=float, default=5, help="the longest a traced run lasts")
    args = parser.parse_args()

    for path, what in ((args.program, "program"), (args.input, "input")):
        if not os.path.isfile(path):
            sys.exit(f"The step-through page was not made: there is no {what} {path}")
    adopt_orphans()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    names = Lookup(args.clang, args.source)
    names.start()
    story = trace(args, out)
    names.join(timeout=args.seconds + SLACK)
    story["names"] = names.found if not names.is_alive() else {"by": None, "why": "clang took too long"}
    with open(os.path.join(out, "trace.json"), "w", encoding="utf-8") as f:
        json.dump(story, f)
    written = render.write(story, out)
    print(written["page"])
    end = story["end"]
    if end["how"] == "stopped":
        limit = f"{end['limit']:,} steps" if end["why"] == "steps" else f"{end['limit']:g} seconds"
        print(
            f"The trace was cut short: the program was still running after {limit}; "
            "the page shows it up to there."
        )


if __name__ == "__main__":
    main()
