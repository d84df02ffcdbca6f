"""The contract between the recorder and a debugger part.

A part is a thin layer over one debugger's own API: gdb_part.py over gdb's
Python API, lldb_part.py over lldb's SB API, and tests/fake_debugger.py
over a script written by hand. It launches the program, sets breakpoints,
resumes it, and answers what the recorder asks of the program's code, its
debug information, its registers and its memory. It decides nothing: where
to stop, and what a stop means, is the recorder's business.

A part subclasses `Debugger` and imports nothing else of the step-through
code. The recorder calls nothing of a part but what `Debugger` names. What
both parts would otherwise each decide for themselves is here, once: the
signals passed to the program, how a stopped program's memory is read, and
the launcher (launcher.py) each runs the program through, which starts it
as a shell at a terminal would.

Addresses are the program's load addresses, as integers. A type is
described by a plain dict, the same for every debugger (values.py reads
values with it):

    {"kind": "int", "name": "unsigned long", "size": 8, "signed": False}

"kind" is one of bool, char, int, float, enum, pointer, reference, array,
class or other. A pointer or a reference has its "target" type, an array
its "element" type and "count", an enum its "enumerators" as [value, name]
pairs and whether it is "scoped", and a class its "canonical" name, the
types of its template arguments as "arguments" (None for an argument that
is no type) and the first of them, if it is a type, as "element". A class
of the program's own (one that `has_own_layout` accepts) also has its
"fields", each {"name", "offset", "type"} with "bits" as [first bit, bits]
for a bit-field, and its non-virtual "bases", each {"name", "offset",
"type"}, in the order the debug information lists them; its static
members and the compiler's own fields, as a virtual table's pointer, are
not among them.
"""

import abc
import dataclasses
import json
import os
import re
import shutil
import signal
import sys
import threading
from typing import Any, List, Optional, Tuple

# Signals a program may be sent as it runs that end nothing unless it has
# a handler for them, which go straight to it: the debugger neither stops
# at them nor says so. Every other signal the program is sent stops it in
# the debugger, which hands it on to the program when it is resumed.
PASSED_SIGNALS = ("SIGCHLD", "SIGWINCH", "SIGURG", "SIGCONT")

# What the system does with a signal the program has no handler for, where
# that is not to end it: ignore it, or stop the program (as Ctrl-Z does).
_IGNORED_BY_DEFAULT = {"SIGCHLD", "SIGWINCH", "SIGURG", "SIGCONT"}
_STOPPING_BY_DEFAULT = {"SIGTSTP", "SIGTTIN", "SIGTTOU", "SIGSTOP"}


def launched(program):
    """The command a part runs in place of the program, which starts it as a
    shell at a terminal does (launcher.py says how): a Python of the
    debugger's own, or else the first on the path, runs the launcher."""
    try:
        python = json.loads(os.environ.get("STEP_THROUGH_SETTINGS") or "{}").get("python")
    except ValueError:
        python = None
    for found in (python, sys.executable):
        if found and os.path.isfile(found) and os.access(found, os.X_OK):
            python = found
            break
    else:
        python = shutil.which("python3") or shutil.which("python") or "python3"
    launcher = os.path.join(os.path.dirname(os.path.abspath(__file__)), "launcher.py")
    return [python, "-I", "-S", launcher, program]


def _dispositions(pid):
    """The bit masks of the signals the process `pid` catches and ignores,
    as /proc tells them; None where the system does not tell."""
    try:
        with open(f"/proc/{pid}/status", encoding="ascii", errors="replace") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields["SigCgt"], 16), int(fields["SigIgn"], 16)
    except (OSError, KeyError, ValueError):
        return None


def signal_ends_program(pid, name):
    """Whether the signal `name`, as the system delivers it to the process
    `pid` now, ends it: True where the program has left it to the system's
    default action and that ends a program, False where the program
    catches it, ignores it, or the default is to ignore or to stop it, and
    None where the system does not tell (it is told in /proc on Linux)."""
    if name in _IGNORED_BY_DEFAULT or name in _STOPPING_BY_DEFAULT:
        return False
    try:
        number = int(signal.Signals[name])
    except KeyError:
        return None
    told = _dispositions(pid)
    if told is None:
        return None
    caught, ignored = told
    bit = 1 << (number - 1)
    return not (caught & bit or ignored & bit)


def signal_stops_program(pid, name):
    """Whether the signal `name`, as the system delivers it to the process
    `pid` now, stops it, as Ctrl-Z does, until it is continued: SIGSTOP
    always, and SIGTSTP, SIGTTIN and SIGTTOU where the program leaves them
    to the system's default action; None where the system does not tell."""
    if name == "SIGSTOP":
        return True
    if name not in _STOPPING_BY_DEFAULT:
        return False
    told = _dispositions(pid)
    if told is None:
        return None
    bit = 1 << (int(signal.Signals[name]) - 1)
    return not (told[0] & bit or told[1] & bit)


def signal_name(number):
    """The name of a signal's number on this system, such as "SIGTERM"."""
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


def has_own_layout(canonical):
    """Whether a class's fields are described: those of the program's own
    classes, and not the standard library's, whose values are read by
    layouts of their own, and whose fields would take long to describe."""
    name = re.sub(r"^(const |volatile )+", "", canonical)
    return not re.match(r"(std|__gnu_cxx|__cxxabiv1|__gnu_debug)::|_", name)


class CannotTrace(Exception):
    """The program cannot be traced at all, for the reason given."""


@dataclasses.dataclass(frozen=True)
class Stop:
    """How a resumed program stopped.

    kind is "breakpoint" (at one of the recorder's breakpoints, or where
    launch or step_out left it), "signal" (stopped as a signal, named as
    "SIGSEGV", is about to reach it; resuming hands it on), "exited" (with
    its exit status, or None where the debugger could not tell it),
    "killed" (ended by the signal named), "lost" (the debugger lost the
    program: it can tell nothing more of it), or "exec" (the program has
    replaced itself with the program whose file `program` names, as an
    exec does, and is stopped before that one's first instruction runs). A
    debugger that tells no killed program from one that exited gives
    "exited" with the signal's number as the status; the recorder tells
    them apart by whether the program called _exit."""

    kind: str
    signal: Optional[str] = None
    status: Optional[int] = None
    program: Optional[str] = None


@dataclasses.dataclass(frozen=True)
class Function:
    """One of the program's functions: its name as the debugger writes it,
    and its code, from `start` up to `end`."""

    name: str
    start: int
    end: int


@dataclasses.dataclass(frozen=True)
class Declaration:
    """A variable as the debug information declares it: its name, the line
    it is declared on, its type, and whether it is a function's parameter,
    has static storage, or is one the compiler declares itself, as a member
    function's `this` (with line 0)."""

    name: str
    line: int
    type: dict
    argument: bool = False
    static: bool = False
    artificial: bool = False

    def __post_init__(self):
        # The name as the source writes it, without the ABI tag that both
        # compilers give a global whose type has one: street[abi:cxx11].
        object.__setattr__(self, "name", re.sub(r"\[abi:[^\]]*\]", "", self.name))


@dataclasses.dataclass(eq=False)
class Scope:
    """A scope of the program's code, as the debug information has it.

    kind is "function" for a function's body, "inlined" for the body of a
    function inlined into another, and "block" for a block inside either.
    `ranges` are the [start, end) address ranges of its code, nested
    scopes' included. `name` is the function's, for the first two kinds.
    `variables` are the scope's own, in the order the debug information
    lists them, parameters first. `handle` is the part's own, for
    addresses(); the recorder never looks inside it.

    A part gives the same Scope object for the same scope every time."""

    kind: str
    ranges: Tuple[Tuple[int, int], ...]
    name: Optional[str]
    variables: List[Declaration]
    handle: Any = None

    def contains(self, address):
        return any(start <= address < end for start, end in self.ranges)


class Debugger(abc.ABC):
    """What the recorder asks of a debugger. Every call is made from the
    thread that created the part, but for interrupt()."""

    #: The debugger's name and version, such as "gdb 13.1".
    name: str = "a debugger"
    #: Whether resume() gives "killed" for a program a signal ended, rather
    #: than "exited" with the signal's number.
    tells_signal_deaths: bool = True
    #: Whether run() asks carry_on at a breakpoint from within the debugger,
    #: which goes on from there without stopping for good, rather than
    #: through resume(). Where it does not, the recorder turns off the
    #: breakpoint just stopped at, which is quicker to pass than one the
    #: debugger steps over.
    carries_on: bool = False

    # -- the program ----------------------------------------------------------

    @abc.abstractmethod
    def launch(self, stdin, stdout, environment=None):
        """Starts the program with its standard input read from the file
        `stdin` and its standard output and error written to `stdout`, in
        the debugger's environment changed as `environment` says, if it is
        given: {"unset": [names], "set": {name: value}}, which gives it
        back the environment the step-through was started in. It stops it
        where the code of main's first line begins, and gives the
        Stop: a "breakpoint" there, or a "signal" where a signal, or
        interrupt(), stopped it before it got there. Raises CannotTrace if
        the program has no main with debug information, or ends before it
        gets there."""

    @abc.abstractmethod
    def pid(self):
        """The running program's process id."""

    @abc.abstractmethod
    def source_path(self):
        """The full path of the source file main is written in."""

    @abc.abstractmethod
    def line_rows(self):
        """The line table of that source file: (address, line) for every
        row of code, in the order of the addresses. A row that takes up no
        code, and a row of line 0, is left out."""

    @abc.abstractmethod
    def functions(self):
        """The program's functions that have code in that source file, as a
        list of Function, in the order of their addresses."""

    @abc.abstractmethod
    def instructions(self, function):
        """The instructions of a Function, as (address, mnemonic, operands)
        with the operands as the debugger writes them; a jump's target is a
        load address written in hexadecimal."""

    @abc.abstractmethod
    def scopes(self, address):
        """The scopes the code at `address` is in, innermost first, as a
        list of Scope that ends with the function's own: a block, the body
        of a function inlined there, the blocks around it, and the body of
        the function that holds the code."""

    @abc.abstractmethod
    def globals(self):
        """The variables of static storage declared outside every function in
        the source file, as (Declaration, address) pairs; for a constant the
        compiler keeps only as a value, with no memory of its own, the
        bytes of its value in place of the address."""

    @abc.abstractmethod
    def addresses(self, scope):
        """Where each of a scope's variables is in the running call, in the
        order of scope.variables: the address of its object, or, for a
        reference, of the object it refers to now. None where that cannot
        be read."""

    @abc.abstractmethod
    def symbol_addresses(self, name):
        """The addresses of a code or data symbol of the program or its
        libraries, such as "read" or "__cxa_throw": a set, empty where there
        is none."""

    @abc.abstractmethod
    def symbol_at(self, address):
        """The name of the symbol whose code an address is in, as C++ writes
        it (such as "__cxa_end_catch@plt"), or None."""

    @abc.abstractmethod
    def mangled_at(self, address):
        """The name the linker knows the function whose code an address is
        in by, mangled (_ZN6CircleD0Ev for Circle's deleting destructor), or
        None."""

    @abc.abstractmethod
    def demangle(self, symbol):
        """A mangled symbol's name as C++ writes it: "typeinfo for
        std::runtime_error" for _ZTISt13runtime_error. None if the debugger
        cannot tell."""

    # -- running ----------------------------------------------------------------

    @abc.abstractmethod
    def breakpoint(self, address):
        """Sets a breakpoint at an address, and gives its handle."""

    @abc.abstractmethod
    def enable(self, handle, on):
        """Turns a breakpoint on or off."""

    @abc.abstractmethod
    def remove(self, handle):
        """Takes a breakpoint away."""

    @abc.abstractmethod
    def resume(self):
        """Lets the program run until it stops, and gives the Stop."""

    def run(self, carry_on):
        """Lets the program run until a stop the recorder handles itself, and
        gives the Stop, as resume() does; but at each stop at a breakpoint
        on the way, with the program stopped there as resume() would leave
        it, calls carry_on() first. carry_on may ask of the program what
        the calls that read it answer (pc, frame_id, scopes, addresses,
        argument, read_memory and the like), and nothing that sets, turns
        or takes away a breakpoint or runs the program. Where it gives True
        it has dealt with the stop itself, and the program goes on from
        there at once, as resume() would take it on, with nothing told; where
        it gives False, run gives that Stop, with the program stopped
        there. Whatever the debugger does inside, the recorder is told of
        the same stops, in the same order, as with resume() and carry_on()
        in turn, which is what this one does: a part whose debugger can
        decide at a breakpoint without stopping for good does it there."""
        while True:
            stop = self.resume()
            if stop.kind != "breakpoint" or not carry_on():
                return stop

    @abc.abstractmethod
    def replaced(self):
        """The program is stopped where it has replaced itself with another
        (a Stop of kind "exec"): takes away every breakpoint, which were set
        in the code it had, so that the new program runs on to its end when
        resumed, stopped by nothing but a signal or another exec."""

    @abc.abstractmethod
    def step_out(self):
        """Runs the return instruction the program is stopped at, and gives
        (Stop, returned): returned is (type, bytes) of what the function
        gave back, or None where it gave nothing or the debugger cannot
        tell."""

    @abc.abstractmethod
    def pc(self, level=0):
        """The address the program is stopped at, at level 0; at level 1, the
        address the call that made the running one goes on from, and so on.
        Levels count calls as frame_id does."""

    @abc.abstractmethod
    def frame_id(self, level=0):
        """A number that stays the same as long as a call lasts, and is
        smaller for a call made from it: the running call's at level 0,
        the one that called it at level 1. Calls inlined into another share
        its number."""

    @abc.abstractmethod
    def argument(self, n):
        """The n-th integer argument register of the platform's calling
        convention, from 0, as the program stands at a function's first
        instruction; None on a platform the part does not know."""

    @abc.abstractmethod
    def result(self):
        """The integer result register of the platform's calling convention,
        as the program stands where a call has just returned to its caller:
        what a function that gives back an integer or a pointer, as
        operator new does, gave. None on a platform the part does not
        know."""

    @abc.abstractmethod
    def threads(self):
        """How many threads the program has now, the main one included.
        Only the main thread is followed: breakpoints stop it alone, and
        every other call asks of it."""

    @abc.abstractmethod
    def read_memory(self, address, size):
        """`size` bytes at `address` through the debugger, or None. The
        recorder reads through ProcessMemory, which asks this only where the
        system cannot be read directly."""

    def signal_ends(self, name):
        """Whether the signal `name`, as the program is about to receive
        it, ends it (the program has no handler for it, and the system's
        default is to end it), or None where that cannot be told."""
        return signal_ends_program(self.pid(), name)

    def signal_stops(self, name):
        """Whether the signal `name`, as the program is about to receive it,
        stops it until it is continued, as SIGSTOP does, or None where that
        cannot be told."""
        return signal_stops_program(self.pid(), name)

    @abc.abstractmethod
    def interrupt(self):
        """Stops the running program, so that resume() or launch() returns,
        whatever the program does with its signals. This is the one call
        made from another thread: a part whose debugger may not be called
        from there hands the work to the debugger's own thread."""

    @abc.abstractmethod
    def kill(self):
        """Ends the program, if it is still there."""

    def close(self):
        """Lets go of the debugger, once the run is over."""


class ProcessMemory:
    """Reads a stopped program's memory straight from /proc where the system
    has it, which is much quicker than asking the debugger, and through the
    debugger's read_memory where it does not. What the system gives is
    kept a page at a time while the program stays stopped, as the values
    of one step are read from a few pages, a word at a time: forget()
    must be called each time the program has run."""

    PAGE = 4096

    def __init__(self, part):
        self.part = part
        self.pages = {}
        try:
            self.fd = os.open(f"/proc/{part.pid()}/mem", os.O_RDONLY)
        except OSError:
            self.fd = None

    def forget(self):
        """The program has run since the last read: what it holds may differ."""
        self.pages.clear()

    def _page(self, start):
        if start not in self.pages:
            try:
                data = os.pread(self.fd, self.PAGE, start)
            except OSError:
                data = None
            self.pages[start] = data if data is not None and len(data) == self.PAGE else None
        return self.pages[start]

    def read(self, address, size):
        # The system reads at offsets below 2**63; no program memory is above.
        if address < 0 or size < 0 or address + size > 1 << 63:
            return None
        if size == 0:
            return b""
        if self.fd is not None:
            first = address - address % self.PAGE
            if address + size <= first + 2 * self.PAGE:
                pages = [self._page(first)]
                if address + size > first + self.PAGE:
                    pages.append(self._page(first + self.PAGE))
                if all(page is not None for page in pages):
                    held = b"".join(pages)
                    return held[address - first : address - first + size]
            try:
                data = os.pread(self.fd, size, address)
            except OSError:
                return None
            return data if len(data) == size else None
        try:
            data = self.part.read_memory(address, size)
        except Exception:  # noqa: BLE001 - the debugger's own error types
            return None
        return bytes(data) if data is not None and len(data) == size else None

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def processes_running(program):
    """The ids of the processes started from this one, at any remove, that
    run the file `program`, as /proc tells; none where the system has no
    /proc. The debugger's own come between: lldb's program is a child of
    lldb-server, and gdb's may begin as a shell."""
    parents = {}
    try:
        entries = [int(e) for e in os.listdir("/proc") if e.isdigit()]
    except OSError:
        return []
    for pid in entries:
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
                parents[pid] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
    mine, found = {os.getpid()}, []
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in mine and pid not in mine:
                mine.add(pid)
                grew = True
    wanted = os.path.realpath(program)
    for pid in mine - {os.getpid()}:
        try:
            if os.path.realpath(f"/proc/{pid}/exe") == wanted:
                found.append(pid)
        except OSError:
            continue
    return found


def runs_on_its_own(pid):
    """Whether the process `pid` runs, or waits in the system, rather than
    being stopped, as it is while a debugger is starting it: a signal sent
    then would be handed on to it by the debugger, and stop it for good."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii", errors="replace") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state in ("R", "S", "D")


def send_stop(pids):
    """Sends SIGSTOP, which no program can block or catch, to each process."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGSTOP)
        except OSError:
            pass  # it has ended


def stop_before_main(program):
    """Stops the program a part is launching, before it has reached main,
    with SIGSTOP: the process started from this one that runs the file
    `program`, once it runs on its own. Raises RuntimeError while there is
    none yet, for the caller to try again."""
    found = [pid for pid in processes_running(program) if runs_on_its_own(pid)]
    if not found:
        raise RuntimeError("the program is not running on its own yet")
    send_stop(found)


def start_thread(target):
    """Starts a thread of the recorder's own, with every signal blocked in
    it, so that the signals of the program (SIGCHLD among them) go to the
    debugger's own thread, as gdb needs: gdb can miss a stop, and wait for
    ever, when a signal goes to another thread."""
    thread = threading.Thread(target=target, daemon=True)
    held = signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())
    try:
        thread.start()  # it begins with the signals blocked here
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
    return thread


def integer_argument(part, n):
    """An argument of C type int, such as read's file descriptor: the low
    32 bits of its register, whatever the rest of the register holds."""
    value = part.argument(n)
    if value is None:
        return None
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value
