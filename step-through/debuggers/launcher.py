"""Starts a program as a shell at a terminal starts it, for a debugger to
trace: the debugger runs this, which runs the program in its place.

    python3 -I -S launcher.py PROGRAM [ARGUMENT...]

The program leads a session of its own, whose controlling terminal is the
terminal on its standard input, and it starts with every signal at the
system's default action and none blocked, whatever the debugger, or what
started the debugger (make ignores a signal of the C library's own),
left them at. It imports nothing of the step-through code, and as little
else as it can, for it runs before every trace.
"""

import fcntl
import os
import signal
import sys
import termios

# The system call that sets a signal's action, by machine: the C library's
# sigaction refuses the signals it keeps for itself (32 and 33 on Linux).
_SIGACTION_CALL = {"x86_64": 13, "aarch64": 134, "i686": 174, "i386": 174, "armv7l": 174}


def own_session():
    """Makes this process the leader of a session of its own, with the
    terminal on its standard input as the session's controlling terminal,
    where it is not that already."""
    if os.getsid(0) != os.getpid():
        if os.getpgid(0) == os.getpid():
            # The leader of a process group, as lldb-server starts each
            # program it traces, can begin no session: it joins its
            # parent's group first, which is in the same session.
            try:
                os.setpgid(0, os.getpgid(os.getppid()))
            except OSError:
                pass
        try:
            os.setsid()
        except OSError:
            return
    try:
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    except OSError:
        pass  # no terminal, or one that another session has


def _ignored():
    """The numbers of the signals this process ignores, as the system tells."""
    with open("/proc/self/status", encoding="ascii") as f:
        mask = next(int(line.split()[1], 16) for line in f if line.startswith("SigIgn:"))
    return [number for number in range(1, 65) if mask >> (number - 1) & 1]


def _default_action(number):
    """Gives a signal the system's default action by the system call itself,
    for a signal the C library's sigaction refuses."""
    import ctypes  # noqa: PLC0415 - slow to load, and seldom needed

    call = _SIGACTION_CALL.get(os.uname().machine)
    if call is not None:
        # What the system's sigaction takes (a handler, flags, a restorer
        # where the machine has one, and a mask), all zero, is the default
        # action; 8 is the mask's size in bytes, as the system's sigset_t is.
        ctypes.CDLL(None).syscall(call, number, ctypes.create_string_buffer(64), None, 8)


def default_signals():
    """Gives every signal the system's default action, and blocks none. Only
    the ones ignored need it: a handler does not outlive the exec."""
    try:
        ignored = _ignored()
    except (OSError, StopIteration, ValueError):
        ignored = range(1, signal.NSIG)
    for number in ignored:
        if number in (signal.SIGKILL, signal.SIGSTOP):
            continue
        try:
            signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            _default_action(number)
    signal.pthread_sigmask(signal.SIG_SETMASK, set())


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: launcher.py PROGRAM [ARGUMENT...]")
    own_session()
    default_signals()
    os.execv(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
