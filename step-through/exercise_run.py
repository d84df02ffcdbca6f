"""Building and running one program of the scope exercises, and what clang
says of its names, for exercise_check.py and the exercises' tests.

Each program is built in a folder of its own that the caller gives (a
temporary one), and run there in a process group of its own, with its input
from a pipe, its output kept in a file of at most a megabyte, and a limit of
seconds after which the whole group is killed: nothing it starts is left
running.
"""

import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field

import lookup
import statements

# What a program may write before it is stopped, in bytes.
MOST_OUTPUT = 1 << 20
# How long a compile may take, in seconds.
COMPILE_SECONDS = 120


def find_compiler(given=None):
    """The C++ compiler: the one given, $CXX, or c++, g++ or clang++ on the PATH."""
    for name in (given, os.environ.get("CXX"), "c++", "g++", "clang++"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def find_clang(given=None):
    """The clang whose name lookup says what each name means: the one given,
    or clang or clang++ on the PATH."""
    for name in (given, "clang", "clang++"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def lines_of(text):
    """The lines of a text, the last one's line feed or none alike."""
    lines = text.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def with_lines(text, changes):
    """The text with some of its lines, numbered from 1, replaced."""
    lines = lines_of(text)
    for number, line in changes.items():
        lines[int(number) - 1] = line
    return "\n".join(lines) + "\n"


@dataclass
class Built:
    ok: bool
    program: str = ""
    first_error: str = ""
    first_warning: str = ""
    messages: str = ""


@dataclass
class Ran:
    how: str  # "exited", "signal", "time" or "too much output"
    status: int = 0
    signal: str = ""
    output: str = ""


def _supervised(command, seconds, data, out, err, first=None, **kwargs):
    """Runs a command in a process group of its own, its input the data
    given (or none), for at most the seconds given; then kills whatever is
    left of the group, before the command's own process is reaped, so that
    the group cannot be another's by then. (exit status, timed out)"""
    process = subprocess.Popen(
        command,
        stdin=subprocess.DEVNULL if data is None else subprocess.PIPE,
        stdout=out,
        stderr=err,
        preexec_fn=lambda: _own_group(first),
        **kwargs,
    )

    def feed():
        try:
            process.stdin.write(data)
            process.stdin.close()
        except OSError:
            pass

    feeder = threading.Thread(target=feed, daemon=True)
    if data is not None:
        feeder.start()
    deadline = time.monotonic() + seconds
    timed_out = False
    try:
        while os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
            if time.monotonic() >= deadline:
                timed_out = True
                break
            time.sleep(0.005)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        process.wait()
        if data is not None:
            feeder.join()
    return process.returncode, timed_out


def _own_group(first):
    """In the child, before it runs the command: a process group of its
    own, and whatever else it must do first."""
    os.setpgid(0, 0)
    if first:
        first()


def build(cxx, text, name, folder):
    """Compiles a program's text, written into the folder as name, with
    warnings on, where the compiler's words name the file as name alone."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    stem = os.path.splitext(name)[0]
    program = os.path.join(folder, stem + ".program")
    command = [cxx, "-std=c++17", "-Wall", "-Wextra", "-fdiagnostics-color=never", "-o", program, name]
    env = dict(os.environ, LC_ALL="C", LANG="C")
    said_path = os.path.join(folder, stem + ".compiler")
    with open(said_path, "wb") as said:
        status, timed_out = _supervised(
            command, COMPILE_SECONDS, None, said, subprocess.STDOUT, cwd=folder, env=env
        )
    if timed_out:
        return Built(False, first_error=f"the compiler was still going after {COMPILE_SECONDS} seconds")
    with open(said_path, "rb") as f:
        messages = f.read().decode("utf-8", errors="replace")
    lines = messages.splitlines()
    errors = [line for line in lines if re.search(r"\berror\b|undefined reference", line)]
    warnings = [line for line in lines if re.search(r"\bwarning:", line)]
    if status != 0:
        first = errors[0] if errors else (lines[0] if lines else f"exit status {status}")
        return Built(False, first_error=first.strip(), messages=messages)
    return Built(True, program, first_warning=warnings[0].strip() if warnings else "", messages=messages)


def _limits():
    resource.setrlimit(resource.RLIMIT_FSIZE, (MOST_OUTPUT, MOST_OUTPUT))


def run(program, text_in, seconds):
    """Runs a built program with its input from a pipe, for at most the
    seconds given."""
    out_path = program + ".out"
    with open(out_path, "wb") as out:
        status, timed_out = _supervised(
            [program],
            seconds,
            text_in.encode("utf-8"),
            out,
            subprocess.DEVNULL,
            first=_limits,
            cwd=os.path.dirname(program),
        )
    with open(out_path, "rb") as f:
        output = f.read().decode("utf-8", errors="replace")
    if timed_out:
        return Ran("time", output=output)
    if status < 0:
        if -status == signal.SIGXFSZ:
            return Ran("too much output", output=output)
        return Ran("signal", signal=signal.Signals(-status).name, output=output)
    return Ran("exited", status=status, output=output)


@dataclass
class Facts:
    """What clang says of a program's names and statements."""

    declarations: list = field(default_factory=list)  # every declaration, lookup's entries
    uses: list = field(default_factory=list)  # (line, column, declaration)
    hides: list = field(default_factory=list)  # (inner declaration, outer declaration)
    blocks: list = field(default_factory=list)  # (first line, last line) of each block in a function
    statements: list = field(default_factory=list)
    lambdas: list = field(default_factory=list)


def _everything(lib, unit, walk, text):
    names = lookup.names_of(lib, unit, walk, text)
    declarations = [walk.declarations[o] for o in walk.order]
    by_offset = {d["_offset"]: d for d in declarations}
    by_place = {(d["line"], d["column"]): d for d in declarations}
    uses = [(line, column, by_offset[o]) for line, column, o in walk.uses if o in by_offset]
    chosen = names["declarations"]
    hides = [
        (
            by_place[(chosen[a]["line"], chosen[a]["column"])],
            by_place[(chosen[b]["line"], chosen[b]["column"])],
        )
        for a, b in names["hides"]
    ]
    blocks = []

    def visit(cursor, parent, _data):
        where = walk.where(lib.clang_getCursorLocation(cursor))
        if parent.kind in (lookup.UNIT, lookup.NAMESPACE, lookup.LINKAGE) and where is None:
            return lookup.CONTINUE
        if cursor.kind == lookup.COMPOUND and parent.kind not in lookup.FUNCTIONS:
            blocks.append(walk.extent_lines(cursor))
        return lookup.RECURSE

    visitor = lookup.VISITOR(visit)
    lib.clang_visitChildren(lib.clang_getTranslationUnitCursor(unit), visitor, None)
    return Facts(declarations, uses, hides, blocks)


def facts(clang, path):
    """What clang says of the program at the path, or raises lookup.Unavailable."""
    found, read = lookup.parsed(clang, path, "c++17", _everything, statements.read)
    found.statements = read["statements"]
    found.lambdas = read["lambdas"]
    return found


class NoTrace(Exception):
    """A run cannot be traced here; the words say why."""


def find_debugger():
    """The debugger that traces a run: ("gdb", path) or ("lldb", path), or None."""
    for name in ("gdb", "lldb"):
        if shutil.which(name):
            return name, shutil.which(name)
    return None


TRACE_SECONDS = 120


def _lldb_options(lldb, folder):
    """What step_through.py needs to trace through lldb: where its Python
    module loads from, its lldb-server and the interpreter that imports the
    module, as lldb_part.py --locate finds them."""
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        done = subprocess.run(
            [
                sys.executable,
                os.path.join(here, "debuggers", "lldb_part.py"),
                "--locate",
                lldb,
                os.path.join(folder, "lldb-python"),
            ],
            capture_output=True,
            text=True,
            timeout=120,
        )
    except (OSError, subprocess.SubprocessError) as e:
        raise NoTrace(f"lldb's Python module cannot be found ({e})")
    found = done.stdout.splitlines()
    if done.returncode != 0 or len(found) < 3:
        raise NoTrace(f"lldb's Python module cannot be found ({done.stderr.strip() or done.returncode})")
    module, server, interpreter = found[:3]
    return ["--python", interpreter, "--lldb-python", module] + (["--lldb-server", server] if server else [])


def trace(cxx, clang, text, text_in, folder, debugger=None):
    """The trace of a run of the program's text with its input, made by
    step_through.py under gdb or lldb in the folder given, as trace-format.md
    says; raises NoTrace."""
    debugger = debugger or find_debugger()
    if not debugger:
        raise NoTrace("neither gdb nor lldb was found")
    path = os.path.join(folder, "program.cpp")
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    program = os.path.join(folder, "program")
    env = dict(os.environ, LC_ALL="C", LANG="C")
    with open(os.path.join(folder, "compiler.txt"), "wb") as said:
        status, timed_out = _supervised(
            [cxx, "-std=c++17", "-O0", "-g", "-o", program, path],
            COMPILE_SECONDS,
            None,
            said,
            subprocess.STDOUT,
            cwd=folder,
            env=env,
        )
    if status != 0 or timed_out:
        raise NoTrace("the program does not compile")
    typed = os.path.join(folder, "typed.txt")
    with open(typed, "w", encoding="utf-8", newline="") as f:
        f.write(text_in)
    here = os.path.dirname(os.path.abspath(__file__))
    command = [sys.executable, os.path.join(here, "step_through.py"), "--debugger", debugger[0]]
    if debugger[0] == "gdb":
        command += ["--debugger-path", debugger[1]]
    else:
        command += _lldb_options(debugger[1], folder)
    command += ["--program", program, "--source", path]
    command += ["--input", typed, "--out", folder] + (["--clang", clang] if clang else [])
    with open(os.path.join(folder, "traced.txt"), "wb") as said:
        status, timed_out = _supervised(command, TRACE_SECONDS, None, said, subprocess.STDOUT, cwd=folder)
    if status != 0 or timed_out:
        with open(os.path.join(folder, "traced.txt"), "rb") as f:
            last = (f.read().decode("utf-8", "replace").strip().splitlines() or [""])[-1]
        raise NoTrace(f"{debugger[0]} could not trace the run ({last or 'exit status ' + str(status)})")
    with open(os.path.join(folder, "trace.json"), encoding="utf-8") as f:
        return json.load(f)
