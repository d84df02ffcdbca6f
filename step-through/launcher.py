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

import ctypes
import fcntl
import os
import platform
import signal
import sys
import termios

# The system call that sets a signal's action, by machine: the C library's
# sigaction refuses the signals it keeps for itself (32 and 33 on Linux).
_SIGACTION_CALL = {"x86_64": 13, "aarch64": 134, "i686": 174, "i386": 174, "armv7l": 174}
# What the system's sigaction takes (a handler, flags, a restorer where the
# machine has one, and a mask), all zero: the default action, nothing blocked.
_DEFAULT_ACTION = ctypes.create_string_buffer(64)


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


def default_signals():
    """Gives every signal the system's default action, and blocks none."""
    call = _SIGACTION_CALL.get(platform.machine())
    libc = ctypes.CDLL(None, use_errno=True) if call is not None else None
    for number in range(1, signal.NSIG):
        if number in (signal.SIGKILL, signal.SIGSTOP):
            continue
        if libc is not None:
            # The mask's size in bytes, as the system's own sigset_t is.
            libc.syscall(call, number, _DEFAULT_ACTION, None, 8)
        else:
            try:
                signal.signal(number, signal.SIG_DFL)
            except (OSError, ValueError):
                pass
    signal.pthread_sigmask(signal.SIG_SETMASK, set())


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: launcher.py PROGRAM [ARGUMENT...]")
    own_session()
    default_signals()
    os.execv(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
