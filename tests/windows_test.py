"""The lesson built for Windows, run under Wine as a child process: the exact
bytes it writes, with the carriage returns that Windows' text streams put
before each line feed, and its exit status, given a typed word from a
file, nothing, and a pipe.

    python3 windows_test.py WINE LESSON.exe [unittest arguments]

Wine's prefix and server are the business of the fixtures around these
tests, which run this script as

    python3 windows_test.py WINE --start | --stop

with WINEPREFIX naming the prefix. A run that outlasts its time is killed,
with everything it started.
"""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

WINE = LESSON = None
PATIENCE = 60
SHOWN = (
    b"Introduction to Scope: Duplicate Variables\r\n" b"Please enter the name of a street: Surprise Ave\r\n"
)


def run(command, stdin, timeout=PATIENCE):
    """Runs a command to its end in a session of its own, as the harness runs
    the lesson; one still running after `timeout` is killed, session and
    all, and the test fails."""
    process = subprocess.Popen(
        command, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True
    )
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise AssertionError(f"{command[0]} did not end within {timeout} s, and was killed")
    return out, err, process.returncode


class WindowsLesson(unittest.TestCase):
    def check(self, stdin):
        out, err, status = run([WINE, LESSON], stdin)
        self.assertEqual(out, SHOWN)
        self.assertEqual(len(out), 93)
        self.assertEqual(err, b"")
        self.assertEqual(status, 0)

    def test_a_typed_word_from_a_file_leaves_the_outer_street_as_it_was(self):
        with tempfile.TemporaryFile() as typed:
            typed.write(b"Elm St\r\n")
            typed.seek(0)
            self.check(typed)

    def test_no_input_at_all_gives_the_same_bytes(self):
        with open(os.devnull, "rb") as nothing:
            self.check(nothing)

    def test_a_word_through_a_pipe_gives_the_same_bytes(self):
        read, write = os.pipe()
        os.write(write, b"Elm\n")
        os.close(write)
        with os.fdopen(read, "rb") as pipe:
            self.check(pipe)


def wine_tool(name):
    return os.path.join(os.path.dirname(WINE), name)


def run_tool(command, timeout):
    """Runs one of Wine's own tools, whose server goes on in the background
    holding whatever output it was given: so it is given a file, and only
    the tool itself is waited for."""
    with tempfile.TemporaryFile() as said:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=said, stderr=said)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return f"{command[0]} did not end within {timeout} s, and was killed", 1
        said.seek(0)
        return said.read().decode(errors="replace"), status


def start():
    """Makes the prefix, and starts a server that stays while the tests run,
    without which each piped run waits for one to start and stop. It goes
    by itself a minute after the last program has ended, if the fixture
    that stops it does not run."""
    os.makedirs(os.environ["WINEPREFIX"], exist_ok=True)
    said, status = run_tool([wine_tool("wineserver"), "--persistent=60"], PATIENCE)
    if status != 0:
        sys.exit(f"Wine's server did not start: {said}")
    said, status = run_tool([wine_tool("wineboot"), "--init"], 300)
    if status != 0:
        sys.exit(f"Wine could not make its prefix: {said}")


def stop():
    said, status = run_tool([wine_tool("wineserver"), "--kill"], PATIENCE)
    if status == 0:
        said, status = run_tool([wine_tool("wineserver"), "--wait"], PATIENCE)
    if status != 0:
        sys.exit(f"Wine's server did not stop: {said}")


if __name__ == "__main__":
    WINE = sys.argv[1]
    if sys.argv[2] == "--start":
        start()
    elif sys.argv[2] == "--stop":
        stop()
    else:
        LESSON = sys.argv[2]
        unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
