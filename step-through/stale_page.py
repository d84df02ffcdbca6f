"""Compiles or links as the command after "--" says, for the build of the
program the step-through page traces. First of all it puts the notice
that the page is being made in place of the page and the filmstrip, and
removes the trace (notice.py); if the command fails or is interrupted,
puts a notice saying so, with the end of the compiler's or the linker's
message, in place of the step-through page and the filmstrip, so that no
page of an older main.cpp looks current, and removes the trace, so that
the next build makes the page again.

    python3 stale_page.py --page build/step-through/scope-lesson.html \\
        --filmstrip build/step-through/two-streets.svg --trace build/step-through/trace.json \\
        -- c++ -c main.cpp ...
"""

# The signals that stop the compile or the link are handled from the first
# moment: one that comes before the command starts keeps it from starting.
import signal  # noqa: I100

# The signals that stopped the command, in the order they were handled,
# and the command.
_signalled = []
_child = []


def _stop(number, _frame):
    _signalled.append(number)
    # The command gets Ctrl-C from the terminal too, but not a signal sent
    # to this process alone; a second signal ends it at once.
    for process in _child:
        try:
            process.send_signal(number if len(_signalled) == 1 else signal.SIGKILL)
        except OSError:
            pass


for _number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
    signal.signal(_number, _stop)

import argparse  # noqa: E402
import fcntl  # noqa: E402
import os  # noqa: E402
import pty  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import termios  # noqa: E402
import tty  # noqa: E402

# The launcher runs at each compile and link, with no say in where Python
# keeps its caches: it keeps none, rather than beside the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import notice  # noqa: E402


def run(command):
    """Runs `command`, passing on what it says on standard error as it says
    it, and gives its exit status and the end of what it said. At a terminal
    the command's standard error is a terminal of its own, so that the
    compiler's colours stay."""
    if os.isatty(2):
        reader, writer = pty.openpty()
        tty.setraw(writer)
        try:
            size = fcntl.ioctl(2, termios.TIOCGWINSZ, b"\0" * 8)
            fcntl.ioctl(writer, termios.TIOCSWINSZ, size)
        except OSError:
            pass
    else:
        reader, writer = os.pipe()
    try:
        process = subprocess.Popen(command, stderr=writer)
    except OSError as e:
        os.close(reader)
        os.close(writer)
        return 127, f"{command[0]}: {e.strerror}\n".encode()
    _child.append(process)
    if _signalled:  # one that came as it started, before it was known here
        process.send_signal(_signalled[0])
    os.close(writer)
    said = b""
    relay = True
    while True:
        try:
            chunk = os.read(reader, 65536)
        except OSError:  # a terminal's end, once the command has closed it
            chunk = b""
        if not chunk:
            break
        said = (said + chunk)[-65536:]
        while chunk and relay:
            try:
                chunk = chunk[os.write(2, chunk) :]
            except OSError:  # no one reads it any more: it is still kept
                relay = False
    os.close(reader)
    return process.wait(), said


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--page", required=True, help="the step-through page")
    parser.add_argument("--filmstrip", required=True, help="the filmstrip beside it")
    parser.add_argument("--trace", required=True, help="the trace they are made from")
    parser.add_argument("command", nargs="+", help="the compile or the link, after --")
    args = parser.parse_args()
    command = args.command
    # A compile names its source, and a link the objects made from it.
    compiles = "-c" in command
    sources = (".cpp", ".cc", ".cxx") if compiles else (".cpp.o", ".cc.o", ".cxx.o", ".cpp.obj")
    objects = [] if compiles else [a for a in command if a.endswith(sources) and os.path.isfile(a)]
    outputs = notice.Outputs(args.page, args.filmstrip, args.trace, objects)
    # The page is not current from here on, whatever comes next.
    try:
        outputs.being_made()
    except OSError as e:
        print(
            f"The step-through page may look current, and the notice that it is not was not written: {e}",
            file=sys.stderr,
        )
    status, said = (None, b"") if _signalled else run(command)
    if status == 0 and not _signalled:
        sys.exit(0)
    source = os.path.basename(next((a for a in command if a.endswith(sources)), "main.cpp"))
    if not compiles:
        source = os.path.splitext(source)[0]
    step, teller = ("compile", "the compiler") if compiles else ("link", "the linker")
    if _signalled:
        number, name = notice.stopped_by(_signalled)
        why = f"{source}'s {step} was interrupted by {name}"
    elif status < 0:
        why = f"{source}'s {step} was ended by {signal.Signals(-status).name}"
    else:
        why = f"{source} did not {step}"
    try:
        outputs.leave_notice(why, said, teller)
    except OSError as e:
        print(
            f"The step-through page is not current, and the notice saying so was not written: {e}",
            file=sys.stderr,
        )
    if _signalled:
        print(f"The step-through page was not made: {why}", file=sys.stderr)
        sys.exit(128 + number)
    sys.exit(status if status > 0 else 128 - status)


if __name__ == "__main__":
    main()
