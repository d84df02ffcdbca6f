"""The recorder: it drives a debugger part through one run of the program,
within a limit of steps and of seconds, and writes the trace that
trace-format.md describes. It is the program the debugger runs:

    STEP_THROUGH_SETTINGS='{...}' gdb -q -batch -nx -x recorder.py PROGRAM
    STEP_THROUGH_SETTINGS='{...}' python3 recorder.py PROGRAM

The settings say which debugger it is in ("debugger": "gdb" or "lldb", and
for lldb the directory its Python module loads from, "lldb_python"), the
file of what is typed ("input"), where the trace goes ("trace"), the
limits ("steps", "seconds"), and after how many seconds the recorder is
taken to be stuck and tells where it is ("stuck").

It sets breakpoints where code_map.py says each line's code begins, where
each function returns, where the C library's read begins, and where the
C++ runtime throws and catches; it hands each stop to run_state.py, which
turns it into events. The program runs at a terminal of its own
(terminal.py).

A debugger takes longer over every stop the more breakpoints the program
has: gdb, with 5,000, takes six times as long as with 1,000. So a function
of more lines than "ahead over" in the settings (AHEAD_OVER unless said)
has breakpoints only where its code can come to next, from where each of
its running calls is, as code_map.py works them out; each call's are taken
away as it goes on. Where the code may go anywhere, as an exception's
unwinding or a longjmp takes it, they are all set until it is known where
it went.
"""

import bisect
import collections
import faulthandler
import json
import math
import os
import re
import select
import signal
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import layers  # noqa: E402, F401
import sanitizer_report  # noqa: E402
import source_text  # noqa: E402
from code_map import CodeMap  # noqa: E402
from debugger import (  # noqa: E402
    CannotTrace,
    ProcessMemory,
    Stop,
    integer_argument,
    signal_name,
    start_thread,
)
from calls_of_run import function_name  # noqa: E402
from run_state import RunState  # noqa: E402
from stdio import Stdio  # noqa: E402
from terminal import Terminal  # noqa: E402

# How many descriptors of a poll or a select are looked at: a set of select
# holds 1024.
MOST_WATCHED = 1024
# Signals that end a program that has no handler of its own for them, as a
# crash rather than a request, where the system cannot say whether it has.
CRASHES = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", "SIGTRAP", "SIGSYS"}
# The request of ptrace by which a program asks its parent to trace it.
PTRACE_TRACEME = 0
# Functions of more stops than this get their breakpoints as the run comes
# near them.
AHEAD_OVER = 200
# The key of the breakpoints set for where the code may go anywhere: no
# call's, and outlasting every call.
ANYWHERE = math.inf


class OutOfTime(Exception):
    """The limit of time came as the recorder set its breakpoints."""


class _SanitizedLines:
    """A part whose line table is read as a build without AddressSanitizer
    would have it, for a build with it; every other call goes to the part
    itself. Two of the sanitizer's codes have lines where no line of the
    source begins to run:

    - what it puts at the end of a function, before it returns, to take its
      marks off the stack the function's variables had, which g++ gives the
      line where the function begins, after the lines of its body: left out;
    - what clang++ puts at the start of a loop's test, to find where its
      variables are, which has the line before the loop's: where a loop's
      jump back goes into the middle of a line's code, the code from there
      is taken to begin the line after, as it does without the sanitizer."""

    def __init__(self, part):
        self._part = part
        self._functions = None
        self._instructions = {}

    def __getattr__(self, name):
        return getattr(self._part, name)

    def functions(self):
        if self._functions is None:
            self._functions = self._part.functions()
        return self._functions

    def instructions(self, function):
        if function.start not in self._instructions:
            self._instructions[function.start] = self._part.instructions(function)
        return self._instructions[function.start]

    def line_rows(self):
        rows = self._part.line_rows()
        functions = {f.start: f for f in self.functions()}
        starts = sorted(functions)
        kept = []
        function = None  # the function of the rows, its first line, and whether its rows left that line
        for address, line in rows:
            i = bisect.bisect_right(starts, address) - 1
            start = starts[i] if i >= 0 and address < functions[starts[i]].end else None
            if function is None or function[0] != start:
                function = [start, line, False]
            elif line != function[1]:
                function[2] = True
            elif function[2] and start is not None:
                continue  # the first line again, after the body's
            kept.append((address, line))
        return self._split_at_jumps_back(kept, functions)

    def _split_at_jumps_back(self, rows, functions):
        addresses = [a for a, _ in rows]
        added = []
        for function in functions.values():
            # Only the functions whose rows the program's source gives.
            i = bisect.bisect_left(addresses, function.start)
            if i == len(addresses) or addresses[i] >= function.end:
                continue
            for address, mnemonic, operands in self.instructions(function):
                # A loop's jump back: from the code of a line to just before
                # the code that begins that line.
                if mnemonic not in ("jmp", "jmpq"):
                    continue
                target = _jump_target(operands)
                if target is None or not function.start < target <= address:
                    continue
                k = bisect.bisect_right(addresses, target) - 1
                if k < 0 or addresses[k] == target or k + 1 == len(addresses):
                    continue
                line = rows[bisect.bisect_right(addresses, address) - 1][1]
                if rows[k + 1][0] < function.end and rows[k + 1][1] == line != rows[k][1]:
                    added.append((target, line))
        return sorted(set(rows) | set(added))


def _jump_target(operands):
    """The address a jump goes to, from its operands."""
    found = re.search(r"0x[0-9a-fA-F]+", operands)
    return int(found.group(0), 16) if found else None


class Recorder:
    def __init__(self, part, settings):
        self.part = part
        self.max_steps = int(settings.get("steps", 10000))
        self.max_seconds = float(settings.get("seconds", 5))
        self.ahead_over = int(settings.get("ahead over", AHEAD_OVER))
        self.environment = settings.get("environment")
        with open(settings["input"], "rb") as f:
            self.typed = f.read()
        self.interrupted = False
        self.running = False
        self.deadline = None

    def record(self):
        self.terminal = Terminal(self.typed)
        try:
            return self._record()
        finally:
            self.terminal.close()

    def _record(self):
        part = self.part
        # The limit of time counts from the program's start: its global
        # objects' constructors run before main.
        started = time.monotonic()
        self.deadline = started + self.max_seconds
        # Typing stops there too, however much is left to type.
        self.terminal.deadline = self.deadline
        watchdog = start_thread(self._watch)
        self.running = True
        try:
            stop = part.launch(self.terminal.stdin_path, self.terminal.stdout_path, self.environment)
        except BaseException:
            self.deadline = None
            watchdog.join(timeout=1)
            raise
        finally:
            self.running = False
        self.pid = part.pid()
        with open(part.source_path(), encoding="utf-8", errors="replace", newline="") as f:
            source = source_text.lines_of(f.read())
        code = CodeMap(_SanitizedLines(part) if part.symbol_addresses("__asan_init") else part, source)
        memory = ProcessMemory(part)
        state = RunState(part, code, memory, self.terminal, Stdio(part, memory.read))
        state.most_steps = self.max_steps
        # main's code is mapped now, and each other function's as it is
        # entered, at the breakpoint where its first line begins.
        self.handles = {}
        self.ahead = {}  # a call's frame id -> the stops set for where it goes next
        self.wanted = collections.Counter()  # a stop -> how many want it set
        self.near = set()  # the functions whose stops are set as the run comes near
        self.made_ahead = set()  # the stops set so, which go once no call wants them
        self.anywhere = None  # why every stop is set, if it is
        self.others = set()  # where a breakpoint is set that is none of self.handles
        self.at_main = stop.kind == "breakpoint"
        try:
            # A run stopped at the limit before main began goes no further.
            if not self.interrupted:
                self._arm(code.entries)
                for function in code.functions:
                    if function_name(function.name) == "main":
                        self._map(code, function)
        except OutOfTime:
            stop = Stop("out of time")
        hooks = {}
        self.memory = memory
        self.code = code
        for name, what in (
            ("_exit", "exit"),
            # Where the program may replace itself with another: the file
            # it names, as it names it.
            ("execve", "exec"),
            # Where it may send a signal to the debugger that runs it.
            ("kill", "kill"),
            # Where it may ask to be traced, which fails under a debugger.
            ("ptrace", "ptrace"),
            # Where the program may wait for input from its terminal.
            ("read", "read"),
            ("readv", "read"),
            ("poll", "poll"),
            ("ppoll", "poll"),
            ("select", "select"),
            ("pselect", "select"),
            # Where AddressSanitizer and UndefinedBehaviorSanitizer, in a
            # build with them, are about to write a report of an error.
            ("__asan_on_error", "sanitizer"),
            ("__ubsan_on_report", "sanitizer"),
            ("__cxa_throw", "throw"),
            ("__cxa_rethrow", "throw again"),
            ("__cxa_begin_catch", "catch"),
            ("__cxa_end_catch", "end catch"),
            # Where the code jumps to somewhere it does not say.
            ("longjmp", "jump"),
            ("_longjmp", "jump"),
            ("siglongjmp", "jump"),
            ("__longjmp_chk", "jump"),
            ("setcontext", "jump"),
            ("swapcontext", "jump"),
            # Where the program makes and frees memory on the heap: the
            # plain, nothrow and aligned operators new, and the plain,
            # sized and aligned operators delete.
            *((symbol, "new") for symbol in ("_Znwm", "_ZnwmRKSt9nothrow_t", "_ZnwmSt11align_val_t")),
            *((symbol, "new[]") for symbol in ("_Znam", "_ZnamRKSt9nothrow_t", "_ZnamSt11align_val_t")),
            *((symbol, "delete") for symbol in ("_ZdlPv", "_ZdlPvm", "_ZdlPvSt11align_val_t")),
            *((symbol, "delete[]") for symbol in ("_ZdaPv", "_ZdaPvm", "_ZdaPvSt11align_val_t")),
            # And the C library's functions that make and free it.
            *((symbol, symbol) for symbol in ("malloc", "calloc", "realloc", "free")),
        ):
            for address in part.symbol_addresses(name):
                # A program's own operator new is a function of its code,
                # whose lines are stepped through as any other's.
                if code.function_at(address) is None:
                    part.breakpoint(address)
                    hooks[address] = what
        self.making = None  # a new of the program's code, until it returns
        self.exec_path = None  # the file the program last asked execve to run
        self.traced_at = None  # the line where the program asked to be traced

        self.crash_line = None  # where a return to no code was made
        self.reported = []  # (call, line) of each report not yet read from the log
        self.log_read = 0  # how much of the sanitizers' log has been read
        try:
            end = self._run(code, state, hooks, stop)
        finally:
            self._forget_log()
            self.running = False
            self.deadline = None
            # No thread of ours outlives the run: gdb's Python may not end
            # with one still going.
            watchdog.join(timeout=1)
            memory.close()
        if self.traced_at is not None:
            # It asked to be traced, which fails under a debugger, as here,
            # and not at a terminal: how it ended may be owed to that.
            end["asked to be traced"] = self.traced_at
            for event in state.steps[-1]["events"] if state.steps else []:
                if event["event"] == "end":
                    event["asked to be traced"] = self.traced_at
        end["seconds"] = round(time.monotonic() - started, 3)
        try:
            part.kill()
        except Exception:  # noqa: BLE001 - the program may be gone already
            pass
        return state.trace(
            end, source, self.typed, part.name, {"steps": self.max_steps, "seconds": self.max_seconds}
        )

    def _map(self, code, function):
        """Sets the breakpoints of a function's lines and returns."""
        starts, returns = code.map_function(function)
        if len(starts) > self.ahead_over:
            self.near.add(function.start)
        else:
            self._arm(starts)
        self._arm(returns, handled=False)

    def _set_ahead(self, key, stops):
        """Sets the stops `stops` for the call of frame id `key`, in place of
        those set for it before, and takes away those no call wants now.
        Raises OutOfTime if the limit comes first."""
        old = self.ahead.get(key, frozenset())
        added = set()
        for i, address in enumerate(sorted(stops - old)):
            if i % 64 == 63 and time.monotonic() > self.deadline:
                self.ahead[key] = old | added
                raise OutOfTime()
            self.wanted[address] += 1
            added.add(address)
            if address not in self.handles:
                self.handles[address] = self.part.breakpoint(address)
                self.made_ahead.add(address)
        for address in old - stops:
            self.wanted[address] -= 1
            if self.wanted[address] == 0:
                del self.wanted[address]
                if address in self.made_ahead:
                    self.made_ahead.discard(address)
                    self.part.remove(self.handles.pop(address))
        if stops:
            self.ahead[key] = stops
        else:
            self.ahead.pop(key, None)

    def _come_to(self, code, pc, frame, stopped=True):
        """The code is at `pc` in the call of frame id `frame`, stopped there,
        or about to go on from there: the calls deeper than it have ended,
        and its stops are set for where it may go next."""
        for key in [key for key in self.ahead if key < frame]:
            self._set_ahead(key, frozenset())
        if self.anywhere == "jump":
            self._anywhere(None)
        function = code.function_at(pc)
        if function is None or function.start not in self.near:
            return
        if not stopped and pc in code.stops[function.start]:
            self._set_ahead(frame, frozenset([pc]))
        else:
            # The stop just come to is turned off until the next, as below,
            # and the code may go through it.
            self._set_ahead(frame, code.ahead(pc, passing=self._passed(code, pc)))

    def _anywhere(self, why):
        """Sets every stop, for where the code may go anywhere, or with
        None takes them away."""
        self.anywhere = why
        every = frozenset().union(*(self.code.stops[f] for f in self.near)) if why else frozenset()
        self._set_ahead(ANYWHERE, every)

    def _arm(self, addresses, handled=True):
        """Sets a breakpoint at each address, within the limit of time:
        a debugger may take long to set thousands. Raises OutOfTime."""
        for i, address in enumerate(sorted(addresses)):
            if i % 64 == 0 and time.monotonic() > self.deadline:
                raise OutOfTime()
            if address not in self.handles:
                handle = self.part.breakpoint(address)
                if handled:
                    self.handles[address] = handle
                else:
                    self.others.add(address)

    def _run(self, code, state, hooks, stop):
        part = self.part
        handles = self.handles
        # The breakpoint just stopped at is turned off until the next stop,
        # so that the debugger need not step over it, which takes a round
        # trip of its own, but for those the next stop may be at again: a
        # function's first line (a call of itself), a loop's start within
        # its line, a return, and the library's. The code may come back to
        # it before the next stop all the same, as the loop g++ writes to
        # destroy an array's elements does, and is not stopped there. With
        # a part that carries on from a breakpoint without stopping for
        # good, where no breakpoint may be changed, the breakpoint stays on
        # but for a function whose stops are set as the run comes near,
        # and a stop at it again before another is passed over as if it
        # were off ("passing").
        self.off = None
        self.passing = None
        while True:
            if self.reported:
                # The reports of the stops before are written by now.
                self._tell_reports(state)
            if stop.kind == "exec":
                return self._replaced(state, stop)
            if stop.kind == "exited" and not part.tells_signal_deaths and stop.status == int(signal.SIGKILL):
                # It ended without calling _exit, with the status a debugger
                # that tells no signal's death from an exit gives SIGKILL:
                # every other signal that ends a program stops it first, and
                # the run ends there. (A program may end without _exit, as
                # the sanitizers' runtime does, by the system call itself.)
                stop = Stop("killed", signal="SIGKILL")
            if stop.kind == "exited":
                state.exited(stop.status)
                return {"how": "exited", "status": stop.status}
            if stop.kind == "killed":
                # A signal no debugger stops at, SIGKILL, ended it where it was.
                end = {"how": "signal", "signal": stop.signal}
                state.last_step(None, end, alive=False)
                return dict(end)
            if stop.kind == "lost":
                end = {"how": "lost"}
                state.last_step(None, end, alive=False)
                return dict(end)
            if self.interrupted or time.monotonic() > self.deadline or stop.kind == "out of time":
                end = self._stopped("seconds")
                if stop.kind == "out of time":
                    # The run stopped where its breakpoints were being set.
                    end["setting up"] = True
                if not self.at_main:
                    end.update(self._before_main(code))
                state.last_step(end.get("line"), end)
                return dict(end)
            if stop.kind == "signal":
                ends = part.signal_ends(stop.signal)
                if ends or (ends is None and stop.signal in CRASHES):
                    # As the program has no handler for it, the system would
                    # end it here: the run ends as it would have.
                    pc = part.pc()
                    end = {"how": "signal", "signal": stop.signal}
                    state.last_step(code.line_of(pc) if code.function_at(pc) else self.crash_line, end)
                    return dict(end)
                if part.signal_stops(stop.signal):
                    # The system would stop it here, as Ctrl-Z does, until
                    # something continued it: the run ends as it would have.
                    pc = part.pc()
                    line = code.line_of(pc) if code.function_at(pc) else None
                    if line is None and state.calls:
                        line = state.calls[-1].line  # in a call of the library's
                    end = {"how": "suspended", "signal": stop.signal, "line": line}
                    state.last_step(line, end)
                    return dict(end)
                # Its handler runs, if it has one, as the program goes on.
                state.signalled(stop.signal)
            pc = part.pc() if stop.kind == "breakpoint" else None
            if pc in code.entries and not code.mapped(code.entries[pc]):
                try:
                    self._map(code, code.entries[pc])
                except OutOfTime:
                    stop = Stop("out of time")
                    continue
            if self.near and pc is not None and (pc in code.line_starts or pc in code.entries):
                try:
                    self._come_to(code, pc, part.frame_id())
                except OutOfTime:
                    stop = Stop("out of time")
                    continue
            if pc in code.returns:
                if self._returns_somewhere(code, pc):
                    stop, returned = part.step_out()
                    self.memory.forget()
                    state.returned(code.returns[pc], returned)
                    continue
                # The return address was overwritten, as a buffer that
                # overflows on the stack does: the return goes where no code
                # is, and the program crashes there, as it would natively.
                self.crash_line = code.line_of(pc)
            if self.making is not None and pc == self.making[0]:
                self._made(state)
            hook = hooks.get(pc)
            if hook == "exec":
                self.exec_path = self._c_string(part.argument(0))
            if hook == "ptrace" and integer_argument(part, 0) == PTRACE_TRACEME and self.traced_at is None:
                caller = self._heap_caller(code)
                self.traced_at = caller[1] if caller else (state.calls[-1].line if state.calls else None)
            if hook == "kill" and self._kills_debugger():
                # The process that started it is the debugger's here, where at
                # a terminal it is the shell's: the run ends before the
                # signal would end the debugger, or be lost on it.
                caller = self._heap_caller(code)
                line = caller[1] if caller else (state.calls[-1].line if state.calls else None)
                end = {
                    "how": "signals its parent",
                    "signal": signal_name(integer_argument(part, 1)),
                    "line": line,
                }
                state.last_step(line, end)
                return dict(end)
            if hook == "exit":
                # The program ends here, with what it wrote all written: the
                # run ends now, as the system takes the rest of it away.
                status = integer_argument(part, 0) & 0xFF
                state.exited(status)
                return {"how": "exited", "status": status}
            if hook in ("throw", "throw again", "jump") and self.near:
                # Whatever code runs next, as the exception goes out of each
                # call, is stopped at.
                try:
                    self._anywhere(hook)
                except OutOfTime:
                    stop = Stop("out of time")
                    continue
            if hook in ("read", "poll", "select"):
                if self._waits_for_terminal(hook):
                    state.reading(hook)
            elif hook == "throw":
                if self.making is not None:
                    self._made(None)  # a new that failed: bad_alloc
                state.thrown(part.argument(0), part.argument(1))
            elif hook == "throw again":
                state.thrown(None, None)
            elif hook == "catch":
                state.caught()
                if self.near:
                    try:
                        self._caught(code)
                    except OutOfTime:
                        stop = Stop("out of time")
                        continue
            elif hook == "end catch":
                state.ended_catch()
            elif hook in ("new", "new[]", "malloc", "calloc", "realloc"):
                self._making(code, hook)
            elif hook in ("delete", "delete[]", "free"):
                caller = self._deleted_by(code) if hook != "free" else self._heap_caller(code)
                if caller is not None and part.argument(0):
                    state.freed(hook, part.argument(0), caller[1])
            elif hook == "jump":
                pass
            elif hook == "sanitizer":
                self.reported.append(self._reported_at(code, state))
            elif pc is not None and (pc in code.line_starts or not state.steps):
                if state.line_stop(pc) and len(state.steps) >= self.max_steps:
                    end = self._stopped("steps")
                    state.steps[-1]["end"] = True
                    state.steps[-1]["events"].append({"event": "end", **end})
                    return dict(end)
            if self.off is not None:
                if self.off in handles:  # not taken away since
                    part.enable(handles[self.off], True)
                self.off = None
            self.passing = None
            if pc in handles and self._passed(code, pc):
                if part.carries_on and not self._is_near(code, pc):
                    self.passing = pc
                else:
                    self.off = pc
                    part.enable(handles[self.off], False)
            if time.monotonic() > self.deadline:
                # The time ran out while the stop was dealt with, as while
                # typing: the run ends here, as at the top of the loop,
                # rather than go on to be interrupted.
                continue
            self.running = True
            stop = part.run(lambda: self._goes_on(code, state, hooks))
            self.memory.forget()
            self.running = False

    def _replaced(self, state, stop):
        """The program has replaced itself with another, as an exec does: the
        run goes on to the new program's end, or the limit of time, with no
        breakpoint, since the code they were set in is gone, and ends with
        the step where it replaced itself, which says what ran in its place
        and how that ended."""
        part = self.part
        replaced = []
        while True:
            if stop.kind == "exec":
                # The file as the program named it, where it is known, rather
                # than the one a link leads to.
                replaced.append(self.exec_path or stop.program)
                self.exec_path = None
                part.replaced()
            elif stop.kind == "exited":
                if not part.tells_signal_deaths and stop.status == int(signal.SIGKILL):
                    end = {"how": "signal", "signal": "SIGKILL"}  # as _run tells it
                else:
                    end = {"how": "exited", "status": stop.status}
                break
            elif stop.kind == "killed":
                end = {"how": "signal", "signal": stop.signal}
                break
            elif stop.kind == "lost":
                end = {"how": "lost"}
                break
            if self.interrupted or time.monotonic() > self.deadline:
                end = self._stopped("seconds")
                break
            if stop.kind == "signal":
                ends = part.signal_ends(stop.signal)
                if ends or (ends is None and stop.signal in CRASHES):
                    end = {"how": "signal", "signal": stop.signal}
                    break
            self.running = True
            stop = part.resume()
            self.running = False
        end["replaced by"] = replaced
        # The calls and the variables were the replaced program's.
        state.calls, state.globals = [], []
        state.last_step(None, end, alive=False)
        return dict(end)

    def _reported_at(self, code, state):
        """Where the program's own code was as a sanitizer began to report:
        the running call, and the line of the innermost call of its code."""
        line = None
        for level in range(1, 64):
            try:
                pc = self.part.pc(level)
            except Exception:  # noqa: BLE001 - past the outermost call
                break
            if pc is None:
                break
            if code.function_at(pc - 1) is not None:
                line = code.line_of(pc - 1)
                break
        if state.calls:
            return state.calls[-1].number, line if line is not None else state.calls[-1].line
        return None, line

    def _log_paths(self):
        """The files the sanitizers write their reports to in this run: each
        log_path their options give, with the process's id after it."""
        paths = []
        for options in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            given = [
                o[len("log_path=") :]
                for o in os.environ.get(options, "").split(":")
                if o.startswith("log_path=")
            ]
            if given and given[-1] not in ("stderr", "stdout"):
                path = f"{given[-1]}.{self.pid}"
                if path not in paths:
                    paths.append(path)
        return paths

    def _tell_reports(self, state):
        """Reads what the sanitizers wrote since the last stop, and tells each
        report of it where it was made."""
        text = ""
        for path in self._log_paths()[:1]:
            try:
                with open(path, "rb") as f:
                    f.seek(self.log_read)
                    data = f.read()
            except OSError:
                continue
            self.log_read += len(data)
            text = data.decode("utf-8", errors="replace")
        found = sanitizer_report.reports(text)
        where = self.reported
        self.reported = []
        for i, (call, line) in enumerate(where):
            # Each stop at a hook began one report, in the order written.
            if i < len(found):
                told = sanitizer_report.read(found[i] if i < len(where) - 1 else "".join(found[i:]))
            else:
                told = {"kind": "other", "said": "", "report": ""}
            state.undefined(call, line, told)

    def _forget_log(self):
        """Removes the sanitizers' log of this run, whose reports are told."""
        for path in self._log_paths():
            try:
                os.remove(path)
            except OSError:
                pass

    def _kills_debugger(self):
        """Whether the kill the program is stopped at the start of sends a
        signal to the process that started it, or to every process it may."""
        target, number = integer_argument(self.part, 0), integer_argument(self.part, 1)
        if not number:
            return False  # no signal: whether the process is there
        try:
            with open(f"/proc/{self.part.pid()}/stat", encoding="ascii", errors="replace") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            parent = None
        return target == -1 or parent is not None and target == parent

    def _c_string(self, address, most=4096):
        """The string of C at `address` in the program's memory, decoded as
        the system takes a file's name, or None."""
        found = b""
        while address and len(found) < most:
            chunk = self.memory.read(address + len(found), 256 - (address + len(found)) % 256)
            if chunk is None:
                return None
            if b"\0" in chunk:
                return os.fsdecode(found + chunk[: chunk.index(b"\0")])
            found += chunk
        return None

    def _heap_caller(self, code):
        """Where the operator new or delete the program is stopped at the
        start of returns to, and the line of the program's own code that
        called it, or None where the library called it, as a container or
        another operator does."""
        try:
            to = self.part.pc(1)
        except Exception:  # noqa: BLE001 - the debugger cannot tell where
            return None
        if to is None or code.function_at(to - 1) is None:
            return None
        return to, code.line_of(to - 1)

    def _deleted_by(self, code):
        """Where the operator delete the program is stopped at the start of
        was called from, as _heap_caller tells it; but where a class's
        destructor called it, as a delete through a pointer to a base with
        a virtual destructor does, the line of the program's own code that
        called the destructor: the line of the delete."""
        try:
            to = self.part.pc(1)
            mangled = self.part.mangled_at(to - 1) if to is not None else None
        except Exception:  # noqa: BLE001 - the debugger cannot tell where
            return None
        # The deleting destructor, which the Itanium C++ ABI names D0: the
        # one a delete calls through a virtual destructor.
        if mangled and re.search(r"D0Ev$", mangled):
            try:
                above = self.part.pc(2)
            except Exception:  # noqa: BLE001
                above = None
            if above is not None and code.function_at(above - 1) is not None:
                return above, code.line_of(above - 1)
        return self._heap_caller(code)

    def _making(self, code, hook):
        """The program's code calls an operator new: where it returns to is
        stopped at, for the address it gives."""
        caller = self._heap_caller(code)
        if caller is None or self.making is not None:
            return
        to, line = caller
        handle = None if to in self.handles else self.part.breakpoint(to)
        # calloc's count and size, and realloc's memory and size.
        size, old = self.part.argument(0), None
        if hook == "calloc":
            size = size * self.part.argument(1)
        elif hook == "realloc":
            size, old = self.part.argument(1), size
        self.making = (to, handle, hook, size, line, old)

    def _made(self, state):
        """The operator new, or the C library's function, that the program's
        code called has returned, with the memory it made; with `state`
        None, it never will."""
        to, handle, hook, size, line, old = self.making
        self.making = None
        if handle is not None:
            self.part.remove(handle)
        if state is not None:
            address = self.part.result()
            if hook == "realloc":
                state.reallocated(old, size, address, line)
            elif address:
                state.allocated(hook, size, address, line)

    def _is_near(self, code, pc):
        """Whether the code at `pc` is of a function whose stops are set as
        the run comes near them."""
        function = code.function_at(pc)
        return function is not None and function.start in self.near

    def _goes_on(self, code, state, hooks):
        """At a breakpoint the resumed program came to: whether it is the
        start of a line and no more, which needs nothing but its step, and
        if it is, takes the step, for the debugger to go on at once (the
        part's run() says what may be asked here). Anything else is left
        to the stop the debugger then gives, as _run takes it: a function's
        first stop, a return, a hook, a report to read, the limits, and
        every stop where some function's stops are set as the run comes
        near them, or a breakpoint is turned off until the next stop."""
        pc = self.part.pc()
        if pc == self.passing and pc not in self.others:
            return True  # it would be turned off
        self.passing = None
        if not self.part.carries_on or self.reported or self.off is not None or self.near or self.interrupted:
            return False
        # A line's stop may take two steps, its block's closing brace and its
        # own: the run's last step is taken where it stops.
        if len(state.steps) + 2 >= self.max_steps or time.monotonic() > self.deadline:
            return False
        if pc not in code.line_starts or pc in code.returns or pc in hooks or not state.steps:
            return False
        if pc in code.entries and not code.mapped(code.entries[pc]):
            return False
        if self.making is not None and pc == self.making[0]:
            return False
        self.memory.forget()
        state.line_stop(pc)
        if pc in self.handles and self._passed(code, pc):
            self.passing = pc
        return True

    @staticmethod
    def _passed(code, pc):
        """Whether the breakpoint at a stop is turned off until the next stop,
        so that the debugger need not step over it, which takes a round trip
        of its own: all but those the next stop may be at again, a
        function's first line (a call of itself) and a loop's start within
        its line."""
        return pc not in code.first and pc not in code.pass_starts

    def _caught(self, code):
        """A catch takes the exception: the code goes on in the call that
        catches it, from where the catch's code begins."""
        try:
            frame, pc = self.part.frame_id(1), self.part.pc(1)
        except Exception:  # noqa: BLE001 - the debugger cannot tell where
            return
        if code.function_at(pc) is None:
            return  # the library's own catch, which goes on in the library
        self._anywhere(None)
        self._come_to(code, pc, frame, stopped=False)

    def _returns_somewhere(self, code, pc):
        """Whether the return the program is stopped at goes back to code
        that can run: the address it returns to is in the program's memory."""
        try:
            to = self.part.pc(1)
        except Exception:  # noqa: BLE001 - the debugger cannot tell where
            return False
        return to is not None and (code.function_at(to) is not None or self.memory.read(to, 1) is not None)

    def _before_main(self, code):
        """Where a run stopped before main began was: the innermost of the
        calls running then that is of the program's own code."""
        part = self.part
        for level in range(64):
            try:
                pc = part.pc(level)
            except Exception:  # noqa: BLE001 - past the outermost call
                break
            # A call that made another goes on after the call instruction,
            # which is the last of its line.
            function = code.function_at(pc if level == 0 else pc - 1)
            if function is not None:
                name = function_name(function.name)
                line = code.line_of(pc if level == 0 else pc - 1)
                return {"before main": True, "function": name, "line": line}
        return {"before main": True}

    def _waits_for_terminal(self, hook):
        """Whether the call the program is stopped at the start of waits for
        input from its terminal: a read of its standard input or of another
        descriptor of the terminal, or a poll or select that watches one."""
        part = self.part
        if hook == "read":
            watched = [integer_argument(part, 0)]
        elif hook == "poll":
            # struct pollfd: the descriptor, the events waited for, and those
            # that came, as int, short and short.
            count = min(part.argument(1) or 0, MOST_WATCHED)
            data = self.memory.read(part.argument(0) or 0, 8 * count) or b""
            entries = struct.iter_unpack("ihh", data)
            watched = [fd for fd, events, _ in entries if events & (select.POLLIN | select.POLLPRI)]
        else:
            # The set of descriptors read from: a bit for each, below nfds.
            count = max(min(integer_argument(part, 0) or 0, MOST_WATCHED), 0)
            data = self.memory.read(part.argument(1) or 0, (count + 7) // 8) if part.argument(1) else None
            bits = int.from_bytes(data or b"", "little")
            watched = [fd for fd in range(count) if bits >> fd & 1]
        found = [None if fd is None else self._is_terminal(fd) for fd in watched]
        # Standard input is taken to be the terminal where the system cannot
        # tell, but not where the program has closed it.
        return any(is_it or is_it is None and fd == 0 for fd, is_it in zip(watched, found))

    def _is_terminal(self, fd):
        """Whether the program's descriptor `fd` is its terminal: False where
        it is another file or closed, None where the system cannot tell."""
        folder = f"/proc/{self.part.pid()}/fd"
        try:
            return self.terminal.is_terminal(os.readlink(f"{folder}/{fd}"))
        except FileNotFoundError:
            return False if os.path.isdir(folder) else None
        except OSError:
            return None

    def _stopped(self, why):
        return {"how": "stopped", "why": why, "limit": self.max_steps if why == "steps" else self.max_seconds}

    def _watch(self):
        """Interrupts the program once the time is up, if it is running, and
        again while it runs on: an interrupt sent as the debugger resumes it
        may be lost."""
        sent = None
        while self.deadline is not None:
            now = time.monotonic()
            if not self.running:
                sent = None
            elif now > self.deadline and (sent is None or now - sent > 0.25):
                try:
                    self.part.interrupt()
                    self.interrupted = True
                    sent = now
                except Exception:  # noqa: BLE001 - not yet running, or ended: tried again
                    pass
            time.sleep(0.01)


def record(part, settings):
    """Records a trace through `part` as `settings` say, and writes it to
    settings["trace"]. Gives the exit status for the debugger's process."""
    try:
        trace = Recorder(part, settings).record()
    except CannotTrace as e:
        print(e, file=sys.stderr)
        return 3
    with open(settings["trace"], "w", encoding="utf-8") as f:
        f.write(json.dumps(trace, ensure_ascii=False, separators=(",", ":")))
    return 0


def _in_gdb(settings):
    import gdb  # noqa: PLC0415 - there only inside gdb

    import gdb_part  # noqa: PLC0415

    # gdb shows where the program is at every stop, whatever it is asked:
    # its standard output goes nowhere while it traces.
    gdb.flush()
    saved = os.dup(1)
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    try:
        status = record(gdb_part.Gdb(gdb.current_progspace().filename), settings)
    finally:
        gdb.flush()
        os.dup2(saved, 1)
        os.close(quiet)
        os.close(saved)
    gdb.execute(f"quit {status}")


def _in_lldb(settings, program):
    import lldb_part  # noqa: PLC0415

    lldb_part.load(settings["lldb_python"])
    part = lldb_part.Lldb(program)
    try:
        status = record(part, settings)
    finally:
        part.close()
    sys.exit(status)


def main():
    settings = json.loads(os.environ["STEP_THROUGH_SETTINGS"])
    if settings.get("stuck"):
        # Should the debugger never come back, where each thread was is told
        # before the run is stopped from outside.
        # gdb's own sys.stderr has no file descriptor: the process's is used.
        stderr = open(2, "w", closefd=False)  # noqa: SIM115 - open as long as the process is
        # Its thread starts now, and must not take the program's SIGCHLD
        # from gdb's own thread, as start_thread says.
        held = signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())
        try:
            faulthandler.dump_traceback_later(settings["stuck"], exit=False, file=stderr)
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, held)
    if settings["debugger"] == "gdb":
        try:
            _in_gdb(settings)
        except Exception:  # gdb would show only the message: show where, and fail
            import traceback  # noqa: PLC0415

            traceback.print_exc()
            import gdb  # noqa: PLC0415

            gdb.execute("quit 2")
    else:
        _in_lldb(settings, sys.argv[1])


if __name__ == "__main__":
    main()
