"""What a learner sees when the step-through page's build is stopped: by
Ctrl-C, SIGTERM or a hang-up, at any moment of the compile, the link or
the trace, or before the page could be made at all.

    python3 interrupt_test.py build/tests/step-through-Release.json [Case ...]

Each case runs the built tools as child processes: stale_page.py and
step_through.py, given signals as a terminal or a shell gives them, and the
step-through target, built by `cmake --build` in a session of its own, as
a learner builds it at a terminal.
"""

import fcntl
import html
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
SETTINGS = {}
NOT_MADE = "The step-through page was not made: "
BEING_MADE = "The step-through page is being made, from the program as it is now."
TOLD = {signal.SIGINT: "Ctrl-C (SIGINT)", signal.SIGTERM: "SIGTERM", signal.SIGHUP: "a hang-up (SIGHUP)"}
# A terminal's colours, and what ninja writes to end a line it rewrites.
ESCAPES = re.compile(r"\x1b\[[0-?]*[ -/]*[@-~]")


def members(session):
    """The processes of `session`, that are not zombies."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == session and fields[0] != "Z":
                found.append(int(entry))
    return found


def argv_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def running(program):
    """Whether a process, in any session, runs `program`."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == program:
                    return True
            except OSError:
                pass
    return False


class Session:
    """A command in a session of its own, at a terminal of its own where
    Ctrl-C can be typed, or with its output to a pipe; what it says is read
    as it says it."""

    def __init__(self, command, terminal=True, env=None):
        if terminal:
            # A shell leads the session, as at a learner's terminal.
            command = [sys.executable, os.path.join(HERE, "at_a_shell.py"), *command]
            self.terminal, used = os.openpty()
            preexec = lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)  # noqa: E731
        else:
            self.terminal, (reader, used) = None, os.pipe()
            preexec = None
        self.process = subprocess.Popen(
            command,
            stdin=used,
            stdout=used,
            stderr=used,
            start_new_session=True,
            preexec_fn=preexec,
            env=dict(env or os.environ, LC_ALL="C"),
        )
        os.close(used)
        if terminal:
            # The command runs once the shell has given it the terminal.
            deadline = time.monotonic() + 60
            while os.tcgetpgrp(self.terminal) == self.process.pid and time.monotonic() < deadline:
                time.sleep(0.001)
        self.said = []
        self.reader = threading.Thread(
            target=self._read, args=(self.terminal if terminal else reader,), daemon=True
        )
        self.reader.start()

    def _read(self, fd):
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's end, once the session has closed it
                chunk = b""
            if not chunk:
                break
            self.said.append(chunk)
        os.close(fd)

    def stop(self, number):
        """Ctrl-C typed at the terminal, or another signal sent to the whole
        of the command's process group, as `kill -TERM -<group>` or a CI's
        timeout sends it."""
        if number == signal.SIGINT and self.terminal is not None:
            os.write(self.terminal, b"\x03")
            return
        try:
            os.killpg(self.process.pid if self.terminal is None else os.tcgetpgrp(self.terminal), number)
        except (ProcessLookupError, OSError):
            pass

    def finish(self, seconds=60):
        """The exit status and what the session said, once every process of
        it has ended; one left after `seconds` is killed and is a failure."""
        deadline = time.monotonic() + seconds
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            pass
        while members(self.process.pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        left = {pid: argv_of(pid) for pid in members(self.process.pid)}
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.reader.join(timeout=10)
        said = ESCAPES.sub("", b"".join(self.said).decode(errors="replace")).replace("\r\n", "\n")
        said = re.sub("^(\\^C)+", "", said, flags=re.M)
        assert not left, f"still running after {seconds} seconds: {left}\n{said}"
        return self.process.returncode, said


def soon(test, condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.005)
    test.fail(f"{what} never came")


def paragraphs(page):
    return [html.unescape(re.sub(r"<[^>]*>", "", p)) for p in re.findall(r"<p>(.*?)</p>", page, re.S)]


def svg_title(svg):
    return ElementTree.fromstring(svg).find("{http://www.w3.org/2000/svg}title").text


def ours(said):
    """The lines that say why the page was not made."""
    return [line[len(NOT_MADE) :] for line in said.split("\n") if line.startswith(NOT_MADE)]


def compile_program(test, folder, name, text):
    source = os.path.join(folder, name + ".cpp")
    with open(source, "w", encoding="utf-8") as f:
        f.write(text)
    path = os.path.join(folder, name)
    subprocess.run([SETTINGS["cxx"], "-g", "-O0", source, "-o", path], check=True, timeout=120)
    return path


# How the signals are given, each case with what is told of them: one at a
# time, or several at once to a process that is stopped, so that Linux
# delivers them together, lowest number first, as it does a hang-up that
# follows a Ctrl-C before the process runs again.
STOPS = {
    "ctrl_c": ((signal.SIGINT,), signal.SIGINT),
    "sigterm": ((signal.SIGTERM,), signal.SIGTERM),
    "hang_up": ((signal.SIGHUP,), signal.SIGHUP),
    "ctrl_c_then_hang_up": ((signal.SIGINT, signal.SIGHUP), signal.SIGINT),
    "sigterm_then_hang_up": ((signal.SIGTERM, signal.SIGHUP), signal.SIGTERM),
}


def give(pid, numbers):
    """Sends `numbers` to the process group `pid`, together if several."""
    if len(numbers) > 1:
        os.killpg(pid, signal.SIGSTOP)
    for number in numbers:
        os.killpg(pid, number)
    if len(numbers) > 1:
        os.killpg(pid, signal.SIGCONT)


class Signals(unittest.TestCase):
    """The launcher and step_through.py, stopped in the middle of a compile
    or a trace, say in one line which signal stopped them, the one a
    learner or a shell sent rather than the hang-up that followed it, leave
    the notice saying the same, and exit with the status a shell gives a
    command that signal ended; never a traceback."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="scope-lesson-signals-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, ignore_errors=True)
        cls.sleeper = compile_program(
            cls,
            cls.folder,
            "sleeps",
            "#include <chrono>\n#include <thread>\n"
            "int main() { std::this_thread::sleep_for(std::chrono::seconds(60)); }\n",
        )
        cls.typed = os.path.join(cls.folder, "typed.txt")
        open(cls.typed, "w").close()

    def outputs(self, name):
        out = os.path.join(self.folder, name)
        os.makedirs(out)
        paths = [os.path.join(out, n) for n in ("scope-lesson.html", "two-streets.svg", "trace.json")]
        for path in paths:
            with open(path, "w", encoding="utf-8") as f:
                f.write("the last one")
        return out, paths

    def check(self, out, status, said, what, told):
        why = f"{what} was interrupted by {TOLD[told]}"
        self.assertEqual((status, said), (128 + told, NOT_MADE + why + "\n"))
        with open(os.path.join(out, "scope-lesson.html"), encoding="utf-8") as f:
            self.assertIn(NOT_MADE + why, paragraphs(f.read()))
        with open(os.path.join(out, "two-streets.svg"), encoding="utf-8") as f:
            self.assertEqual(svg_title(f.read()), f"The step-through page is not current: {why}")
        self.assertFalse(os.path.exists(os.path.join(out, "trace.json")))

    def test_the_launcher_tells_the_signal_that_stopped_the_compile(self):
        for case, (numbers, told) in STOPS.items():
            with self.subTest(case):
                out, (page, filmstrip, trace) = self.outputs("compile-" + case)
                # The compiler waits to read a header that is a pipe no one writes.
                os.mkfifo(os.path.join(out, "never.h"))
                source = os.path.join(out, "waits.cpp")
                with open(source, "w", encoding="utf-8") as f:
                    f.write('#include "never.h"\nint main() {}\n')
                launcher = os.path.join(TOP, "step-through", "stale_page.py")
                command = [SETTINGS["python"], launcher, "--page", page, "--filmstrip", filmstrip]
                command += ["--trace", trace, "--", SETTINGS["cxx"], "-c", source, "-o", source + ".o"]
                run = Session(command, terminal=False)
                soon(
                    self,
                    lambda: any(argv_of(p)[:1] == [SETTINGS["cxx"]] for p in members(run.process.pid)),
                    "the compiler",
                )
                give(run.process.pid, numbers)
                status, said = run.finish()
                self.check(out, status, said, "waits.cpp's compile", told)

    def test_step_through_tells_the_signal_that_stopped_the_trace(self):
        for case, (numbers, told) in STOPS.items():
            with self.subTest(case):
                out, _ = self.outputs("trace-" + case)
                command = [SETTINGS["python"], os.path.join(TOP, "step-through", "step_through.py")]
                command += SETTINGS["tracer"] + ["--program", self.sleeper, "--input", self.typed]
                command += ["--out", out, "--seconds", "60"]
                run = Session(command, terminal=False)
                soon(self, lambda: running(self.sleeper), "the traced program")
                give(run.process.pid, numbers)
                status, said = run.finish()
                self.check(out, status, said, "making it", told)


class GdbOnPath(unittest.TestCase):
    """step_through.py --debugger gdb without --debugger-path traces with
    the gdb on PATH, and where there is none says so in one line."""

    def test_gdb_is_found_on_path_or_said_to_be_missing(self):
        gdb = SETTINGS["gdb"] and SETTINGS["gdb"][SETTINGS["gdb"].index("--debugger-path") + 1]
        if not gdb:
            self.skipTest("gdb was not found when the build was configured")
        folder = tempfile.mkdtemp(prefix="scope-lesson-gdb-on-path-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        program = compile_program(
            self, folder, "street", "int main() { int street = 1; return street - 1; }\n"
        )
        typed = os.path.join(folder, "typed.txt")
        open(typed, "w").close()
        with_gdb, without = os.path.join(folder, "with"), os.path.join(folder, "without")
        os.makedirs(with_gdb)
        os.makedirs(without)
        os.symlink(gdb, os.path.join(with_gdb, "gdb"))
        # The interpreter itself, which needs nothing on PATH, as a shim may.
        python = (
            subprocess.run(
                [SETTINGS["python"], "-c", "import sys; print(sys.executable)"],
                capture_output=True,
                check=True,
            )
            .stdout.decode()
            .strip()
        )
        for path, status, told in (
            (with_gdb, 0, os.path.join(folder, "with-out", "scope-lesson.html") + "\n"),
            (without, 1, NOT_MADE + "gdb was not found on PATH (on Debian: sudo apt-get install gdb)\n"),
        ):
            with self.subTest(path):
                out = path + "-out"
                run = subprocess.run(
                    [python, os.path.join(TOP, "step-through", "step_through.py")]
                    + ["--debugger", "gdb", "--program", program, "--input", typed, "--out", out],
                    capture_output=True,
                    timeout=120,
                    env=dict(os.environ, PATH=path),
                )
                self.assertEqual((run.returncode, (run.stdout + run.stderr).decode()), (status, told))


def copy_of_the_project(prefix, main):
    top = tempfile.mkdtemp(prefix=prefix)
    for part in ("cmake", "step-through"):
        shutil.copytree(os.path.join(TOP, part), os.path.join(top, part))
    for part in ("CMakeLists.txt", "street.txt"):
        shutil.copy(os.path.join(TOP, part), top)
    with open(os.path.join(top, "main.cpp"), "w", encoding="utf-8") as f:
        f.write(main)
    return top


def tool_of(generator):
    return shutil.which("ninja" if generator == "Ninja" else "make")


def configure(test, top, build, generator, *settings):
    if not tool_of(generator):
        test.skipTest(f"{generator} was not found")
    run = subprocess.run(
        [SETTINGS["cmake"], "-S", top, "-B", build, "-G", generator, "-DBUILD_TESTING=OFF"]
        + [f"-DCMAKE_CXX_COMPILER={SETTINGS['cxx']}", f"-DCMAKE_MAKE_PROGRAM={tool_of(generator)}"]
        + list(settings),
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=240,
        env=dict(os.environ, LC_ALL="C"),
    )
    test.assertEqual(run.returncode, 0, run.stdout.decode(errors="replace"))
    return run.stdout.decode(errors="replace")


class NoDebugger(unittest.TestCase):
    """On a machine with neither gdb nor lldb the step-through target is
    there all the same, under either generator, and fails saying in one
    line which debugger to install."""

    def test_the_target_fails_saying_what_to_install(self):
        # Every folder where CMake would find either debugger is hidden from it.
        hidden = set()
        for folder in os.environ.get("PATH", "").split(os.pathsep) + ["/usr/bin", "/bin", "/usr/local/bin"]:
            if any(os.path.exists(os.path.join(folder, d)) for d in ("gdb", "lldb")):
                hidden |= {folder, os.path.realpath(folder)}
        top = copy_of_the_project("scope-lesson-no-debugger-", "int main() {}\n")
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        line = (
            "The step-through page cannot be made: no debugger can trace it (gdb: gdb was not found; "
            "lldb: lldb was not found); install gdb (on Debian: sudo apt-get install gdb) "
            "and configure again."
        )
        for generator in ("Unix Makefiles", "Ninja"):
            with self.subTest(generator):
                build = os.path.join(top, "build-" + generator.split()[0])
                said = configure(
                    self,
                    top,
                    build,
                    generator,
                    f"-DSCOPE_LESSON_PYTHON={SETTINGS['python']}",
                    "-DCMAKE_IGNORE_PATH=" + ";".join(sorted(hidden)),
                )
                self.assertIn("The step-through target is not offered: no debugger can trace it", said)
                run = Session(
                    [SETTINGS["cmake"], "--build", build, "--target", "step-through"], terminal=False
                )
                status, said = run.finish()
                self.assertNotEqual(status, 0, said)
                self.assertEqual([x for x in said.split("\n") if "step-through page" in x], [line], said)
                self.assertNotIn("unknown target", said)


# A program quick to compile and to trace, in variants told apart by a
# comment the page shows.
PROGRAM = "// Variant {0}.\nint main()\n{{\n    int street = {0};\n    return street > 0 ? 0 : 1;\n}}\n"


class Sweep:
    """Ctrl-C or SIGTERM at every moment of the build of a changed
    program's page, from the build's start till past its end, in steps
    of a small fraction of it: the page of the last program is never left
    looking current. What is there is the notice, saying the page is being
    made or why it was not, or the page of the program as it is now; what
    the build says is never a traceback, and what the page's commands say
    of why the page was not made names the signal sent."""

    generator = None
    slow = False
    # How many moments are tried, and where in each step: a run tries
    # moments of its own, so that runs together try every moment.
    trials = int(os.environ.get("STEP_THROUGH_SWEEP_TRIALS", "30"))

    def setUp(self):
        self.top = copy_of_the_project("scope-lesson-sweep-", PROGRAM.format(0))
        self.addCleanup(shutil.rmtree, self.top, ignore_errors=True)
        self.build = os.path.join(self.top, "build")
        self.out = os.path.join(self.build, "step-through")
        python = SETTINGS["python"]
        if self.slow:
            # A Python that takes a fifth of a second to start, as a shim may.
            python = os.path.join(self.top, "slow-python")
            with open(python, "w", encoding="utf-8") as f:
                f.write(f"#!/bin/sh\nsleep 0.2\nexec '{SETTINGS['python']}' \"$@\"\n")
            os.chmod(python, 0o755)
        tracer = "gdb" if SETTINGS["gdb"] else "lldb"
        configure(
            self,
            self.top,
            self.build,
            self.generator,
            f"-DSCOPE_LESSON_PYTHON={python}",
            f"-DSCOPE_LESSON_TRACER={tracer}",
        )

    def write_program(self, variant):
        with open(os.path.join(self.top, "main.cpp"), "w", encoding="utf-8") as f:
            f.write(PROGRAM.format(variant))

    def build_page(self):
        return Session([SETTINGS["cmake"], "--build", self.build, "--target", "step-through"])

    def files(self):
        found = {}
        for name in ("scope-lesson.html", "two-streets.svg"):
            try:
                with open(os.path.join(self.out, name), encoding="utf-8") as f:
                    found[name] = f.read()
            except FileNotFoundError:
                found[name] = None
        return found

    def kind(self, variant):
        """What stands in the page's place: "being made", "not made: <why>",
        "made" for the page of `variant`, or else what it is."""
        found = self.files()
        page, svg = found["scope-lesson.html"], found["two-streets.svg"]
        if page is None or svg is None:
            return f"missing: {[n for n, t in found.items() if t is None]}"
        told = paragraphs(page)
        if BEING_MADE in told:
            self.assertEqual(svg_title(svg), f"The step-through page is not current: {BEING_MADE}")
            return "being made"
        why = [p[len(NOT_MADE) :] for p in told if p.startswith(NOT_MADE)]
        if why:
            self.assertEqual(svg_title(svg), f"The step-through page is not current: {why[0]}")
            return "not made: " + why[0]
        for shown in range(variant + 1):
            if f"Variant {shown}." in page:
                if shown != variant:
                    return f"the page of variant {shown}"
                self.assertNotEqual(svg_title(svg), "The step-through page is not current")
                return "made"
        return "something else"

    def test_no_moment_leaves_the_last_page_looking_current(self):
        self.write_program(0)
        status, said = self.build_page().finish()
        self.assertEqual(status, 0, said)
        saved = {}
        for name in ("scope-lesson.html", "two-streets.svg", "trace.json"):
            path = os.path.join(self.out, name)
            with open(path, "rb") as f:
                saved[name] = (f.read(), os.stat(path))
        # How long a build of a changed program takes.
        self.write_program(1)
        began = time.monotonic()
        status, said = self.build_page().finish()
        whole = time.monotonic() - began
        self.assertEqual(status, 0, said)
        seed = int(os.environ.get("STEP_THROUGH_SWEEP_SEED", random.randrange(1 << 30)))
        chance = random.Random(seed)
        step = (whole + 0.1) / self.trials
        seen = {}
        latest = 0
        for trial in range(self.trials):
            variant = trial + 2
            # The last page, its filmstrip and its trace, as they were, and
            # a program changed since.
            for name, (data, found) in saved.items():
                path = os.path.join(self.out, name)
                with open(path, "wb") as f:
                    f.write(data)
                os.utime(path, ns=(found.st_atime_ns, found.st_mtime_ns))
            self.write_program(variant)
            self.object = self.object_state()
            delay = (trial + chance.random()) * step
            number = (signal.SIGINT, signal.SIGTERM)[trial % 2]
            session = self.build_page()
            time.sleep(delay)
            ended = session.process.poll() is not None
            if not ended:
                session.stop(number)
            status, said = session.finish()
            what = f"{signal.Signals(number).name} after {delay:.3f} s (seed {seed}):\n{said}"
            kind = self.kind(variant)
            seen[kind.split(":")[0]] = seen.get(kind.split(":")[0], 0) + 1
            self.assertNotIn("Traceback", said, what)
            if kind == "the page of variant 0" and self.untouched(saved):
                # Stopped before the build's first step could begin, as
                # make or ninja starts: nothing of the page's was run.
                self.assertEqual(ours(said), [], what)
                latest = max(latest, delay)
                continue
            if kind.startswith("missing"):
                # Make and ninja, stopped as the page's command ends, remove
                # what it wrote, the page of the program as it is now.
                self.assertNotEqual(status, 0, what)
                continue
            self.assertRegex(kind, "^(being made|not made: .*|made)$", what)
            if status == 0:
                self.assertEqual(kind, "made", what)
            told = ours(said)
            self.assertLessEqual(len(told), 1, what)
            if told:
                self.assertRegex(told[0], f"interrupted by {re.escape(TOLD[number])}$", what)
                self.assertEqual(kind, "not made: " + told[0], what)
        print(
            f"{self.trials} moments in {whole:.2f} s (seed {seed}): {seen}; "
            f"the latest stopped before the first step: {latest:.3f} s",
            file=sys.stderr,
        )

    def object_state(self):
        """The program's object file's time stamp, or None."""
        path = os.path.join(self.build, "CMakeFiles", "scope-lesson-debug.dir", "main.cpp.o")
        try:
            return os.stat(path).st_mtime_ns
        except FileNotFoundError:
            return None

    def untouched(self, saved):
        """Whether the program was not compiled again and the last page, its
        filmstrip and its trace are as they were, time stamps and all."""
        if self.object_state() != self.object:
            return False
        for name, (data, found) in saved.items():
            path = os.path.join(self.out, name)
            try:
                with open(path, "rb") as f:
                    if f.read() != data or os.stat(path).st_mtime_ns != found.st_mtime_ns:
                        return False
            except FileNotFoundError:
                return False
        return True


def _sweep(generator, slow):
    return type(Sweep.__name__, (Sweep, unittest.TestCase), {"generator": generator, "slow": slow})


SweepMake = _sweep("Unix Makefiles", False)
SweepNinja = _sweep("Ninja", False)
SweepMakeSlowPython = _sweep("Unix Makefiles", True)
SweepNinjaSlowPython = _sweep("Ninja", True)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        SETTINGS.update(json.load(f))
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)


if __name__ == "__main__":
    main()
