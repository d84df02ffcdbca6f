"""Runs a command as a shell at a terminal runs it: in a process group of
its own, which it makes the terminal's foreground, so that Ctrl-C typed at
the terminal goes to the command and not to the shell; once the command
ends the shell takes the terminal back, and, as a shell left open does,
stays until every process of the command's group has ended, so that the
terminal is never hung up under them. This is the leader of a session of
its own, with the terminal its controlling terminal, and exits as the
command did: its status, or 128 and the number of the signal that ended it.

    python3 at_a_shell.py cmake --build build --target step-through
"""

import os
import signal
import sys
import time


def in_group(group):
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == group and fields[0] != "Z":
                return True
    return False


def main():
    kept = (signal.SIGINT, signal.SIGQUIT, signal.SIGTSTP, signal.SIGTTOU, signal.SIGTTIN)
    for number in kept:
        signal.signal(number, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        for number in kept:
            signal.signal(number, signal.SIG_DFL)
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    try:
        os.setpgid(pid, pid)
        os.tcsetpgrp(0, pid)
    except OSError:  # the child has done it, or has ended
        pass
    _, status = os.waitpid(pid, 0)
    os.tcsetpgrp(0, os.getpgrp())
    while in_group(pid):
        time.sleep(0.01)
    code = os.waitstatus_to_exitcode(status)
    os._exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
