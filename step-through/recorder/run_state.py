"""The run's state as the recorder follows it, and the rules that turn each
stop of the program into the events of the trace (trace-format.md): which
calls are running, which scopes are alive in each, which variables have
been reached and made, what each holds, what was typed, read and written.

    state = RunState(part, code, memory, terminal, stdio)
    state.line_stop(pc)  # at a breakpoint where a line's code begins
    state.returned(function, value)  # at a return, and so on
    ...
    trace = state.trace(end, source, typed, debugger, limits)

Calls are told apart by the frame id of debugger.py, and the scopes and
declarations by their addresses (code_map.py): a variable is reached once
the running call is at its declaration's code, and made once that code has
run, within its scope.
"""

import codecs
import os

import values
from calls_of_run import CallsOfRun
from exceptions_of_run import ExceptionsOfRun
from heap_of_run import HeapOfRun
from scopes_of_run import Instance, ScopesOfRun
from terminal import character_offsets
from values_of_run import ValuesOfRun


class RunState(CallsOfRun, ScopesOfRun, HeapOfRun, ValuesOfRun, ExceptionsOfRun):
    def __init__(self, part, code, memory, terminal, stdio):
        self.part = part
        self.code = code
        self.read = memory.read
        self.terminal = terminal
        self.stdio = stdio
        self.calls = []
        self.count = 0
        self.steps = []
        self.events = []
        self.scope_ids = {}
        self.declared_ids = {}
        self.scope_table = {}
        self.variable_table = {}
        self.consumed = 0
        self.buffered = 0
        self.not_shown = 0  # bytes the terminal was given past its cut, so far
        self.symbols = {}
        # An exception thrown and not yet caught: the code that runs then is
        # the compilers' own, which destroys what the exception leaves.
        self.in_flight = False
        self.catch = None  # the catch the program is in, once it has begun
        self.thrown_object = None
        self.shown = 0  # how much of the terminal the last step showed
        self.signal = None  # a signal on its way to the program's handler
        self.threaded = False  # whether another thread has been told of
        self.most_steps = None  # the most steps the trace may hold, if it is told
        self.globals = []
        # A function's static local, once its declaration first runs: one
        # object for the whole run, shown with the globals, by variable id.
        self.statics = {}
        # std::cin, where the program has it: its address, where its std::ios
        # is in it, and its state as last told.
        self.cin = None
        self.blocks = []  # the heap's blocks the program made and has not deleted
        self.block_count = 0
        for declaration, address in part.globals():
            instance = Instance(self._variable_id(declaration, None), declaration)
            if isinstance(address, bytes):
                # A constant with no memory: its value is read from its bytes.
                instance.data = address
            else:
                instance.address = address
            self.globals.append(instance)

    # -- ids and events ------------------------------------------------------------

    def emit(self, kind, **fields):
        self.events.append({"event": kind, **fields})

    # -- values ---------------------------------------------------------------------

    # -- the heap --------------------------------------------------------------------

    def undefined(self, call, line, told):
        """A sanitizer reported an error of undefined behaviour, as `told`
        (sanitizer_report.read), made at `line` of call `call`."""
        fields = {"call": call, "line": line, "kind": told["kind"], "said": told["said"]}
        fields.update((k, told[k]) for k in ("address", "size", "access") if k in told)
        self.events.append({"event": "undefined", **fields, "report": told["report"]})

    # -- calls ----------------------------------------------------------------------

    # -- scopes ---------------------------------------------------------------------

    # -- stops ------------------------------------------------------------------------

    def line_stop(self, pc):
        """A stop where a line's code begins. Gives True if it begins a step:
        a new call, a new line of the running call, the same line again
        after the code went back, or a loop's start that the run comes into."""
        frame = self.part.frame_id()
        chain = list(reversed(self.code.scopes_at(pc)))
        parent = None
        for scope in chain:
            parent = self._scope_id(scope, parent)
        segments = self._segments(chain)
        calls, new = self._follow_calls(frame, segments, self.code.function_at(pc))
        top = calls[-1]
        line = self.code.line_of(pc)
        if not self.steps and pc not in self.code.line_starts:
            # The run begins where a debugger puts main's start, which may be
            # code g++ gives the line of main's closing brace, ahead of its
            # first line's: the line that begins next is about to run.
            later = self.code.next_start(pc)
            if later is not None:
                line = self.code.line_of(later)
        # Back to where a loop of the call goes round again; code placed
        # apart from the rest of its line and jumping back to it is no loop.
        back = (
            not new
            and top.pc is not None
            and pc <= top.pc
            and any(loop.contains(top.pc) for loop in self.code.loops_at(pc))
        )
        # Code of an earlier line that runs after a later one, going on and
        # not round a loop: g++ gives the code that destroys an array's
        # elements at its block's end the line of the array's declaration.
        earlier = (
            top.line is not None
            and line is not None
            and line < top.line
            and top.pc is not None
            and pc > top.pc
            and line in top.lines_run
            and not (line in self.code.loop_headers and self.code.loops_at(pc))
        )
        if not new and (
            self.in_flight
            or earlier
            or (
                top.line == line
                and not back
                and all(
                    loop.start in top.loops
                    for loop in self.code.loops_at(pc)
                    if top.scope.contains(loop.start)
                )
            )
        ):
            # The same line goes on, or the code of its block's end; or, as an
            # exception passes, the compilers' code that cleans up runs, of
            # which only the calls it makes, destructors, are shown.
            top.pc = pc
            return False
        if not new and not self.in_flight:
            self._at_closing_brace(top, segments[len(calls) - 1], line)
        self._find_catch(top, line)
        for call, scopes in zip(calls, segments):
            entered = self._follow_scopes(call, scopes, pc)
            if call is top and back:
                self._renew(call, pc)
            self._reach(call, entered, pc, call is top)
        self._follow_loops(top, pc, back)
        for call in calls:
            call.line, call.pc = line, pc
        top.lines_run.add(line)
        if new:
            self._tie_object(top)
        self.step(line)
        return True

    def returned(self, function, returned):
        """The program has run a return of `function`, which gave back
        `returned` (type and bytes), or nothing that could be read."""
        while self.calls and self.calls[-1].depth:
            self._pop("return")
        if not self.calls or self.calls[-1].function is not function:
            return
        fields = {}
        if returned is not None and returned[1] is not None:
            t, data = returned
            fields = {"type": values.type_name(t["name"]), "value": values.decode(t, 0, self.read, data=data)}
        self._pop("return", **fields)

    def reading(self, how="read"):
        """The program is about to read its terminal, or to wait until it
        can, as poll and select do."""
        shown = len(self.terminal.typed_ranges)
        what = self.terminal.reading()
        if what == "typed":
            event = {"line": self.terminal.lines_typed - 1}
            if how != "read":
                event["waited"] = how
            if len(self.terminal.typed_ranges) == shown:
                # With echo off, the terminal showed nothing of it.
                event["hidden"] = True
            self.emit("typed", **event)
        elif what == "ended":
            self.emit("input ended")

    # -- steps ------------------------------------------------------------------------

    def signalled(self, name):
        """A signal is on its way to the program, which handles it."""
        self.signal = name

    def step(self, line, end=None, alive=True):
        """Records a step before `line` runs, with what happened since the
        step before; the last step, with how the run ended. Of a program
        that is gone, nothing more is read."""
        if not self.steps:
            for instance in self.globals:
                self._make(None, instance)
        self.signal = None
        if alive:
            self._read_values()
            self._read_heap()
            self._read_cin()
            if not self.threaded and self.part.threads() > 1:
                self.threaded = True
                self.emit("threads")
        self._io()
        if end is not None:
            self.emit("end", **end)
        step = {
            "line": line,
            "call": self.calls[-1].number if self.calls else None,
            "terminal": self.shown,
            "events": self.events,
        }
        if end is not None:
            step["end"] = True
        self.events = []
        self.steps.append(step)
        return step

    def _io(self):
        terminal = self.terminal
        now = terminal.position()
        at = self.shown
        for start, end in terminal.typed_ranges:
            if end <= at or start >= now:
                continue
            if start > at:
                self.emit("output", start=at, end=start)
            at = end
        # What reached the terminal past where its record is cut was
        # written all the same, though the page shows none of it.
        not_shown = terminal.dropped - self.not_shown
        if now > at or not_shown:
            self.emit("output", start=at, end=now, **({"not shown": not_shown} if not_shown else {}))
        self.shown = now
        self.not_shown = terminal.dropped
        unconsumed = self.stdio.unconsumed()
        if unconsumed is not None:
            consumed = terminal.delivered - terminal.unread() - unconsumed
            if consumed > self.consumed:
                self.emit("read", bytes=consumed - self.consumed)
            self.consumed = max(consumed, self.consumed)
        buffered = self.stdio.buffered()
        if buffered is not None and buffered != self.buffered:
            self.buffered = buffered
            self.emit("buffered", bytes=buffered)

    def exited(self, status):
        """The program has ended: its calls, and what static storage held,
        are gone with it."""
        self.calls, self.globals = [], []
        self.step(None, {"how": "exited", "status": status})

    def last_step(self, line, end, alive=True):
        """The run ends here, with the program as it is: crashed, ended by a
        signal, lost, or still running at a limit. `end` says how; a signal
        is told with the line it arrived at. Where the program is gone
        (`alive` False), its values are the last ones read."""
        if self.calls and line is None:
            line = self.calls[-1].line
        if end["how"] == "signal":
            end["line"] = line
        self.step(line, end, alive)

    # -- the trace --------------------------------------------------------------------

    def trace(self, end, source, typed, debugger, limits):
        terminal = self.terminal
        offsets = {s["terminal"] for s in self.steps}
        offsets.update(x for r in terminal.typed_ranges for x in r)
        for step in self.steps:
            for event in step["events"]:
                if event["event"] == "output":
                    offsets.update((event["start"], event["end"]))
        offsets.add(len(terminal.text))
        chars = character_offsets(terminal.text, offsets)
        for step in self.steps:
            step["terminal"] = chars[step["terminal"]]
            for event in step["events"]:
                if event["event"] == "output":
                    event["start"], event["end"] = chars[event["start"]], chars[event["end"]]
        trace = {
            "format": "scope-lesson step-through trace",
            "version": 2,
            "debugger": debugger,
            "source": {
                "file": os.path.basename(self.part.source_path()),
                "lines": source,
                "code": sorted({line for _, line in self.code.rows if line}),
            },
            "input": typed.decode("utf-8", errors="backslashreplace"),
            "terminal": codecs.decode(bytes(terminal.text), "utf-8", errors="backslashreplace"),
            "typed": [[chars[a], chars[b]] for a, b in terminal.typed_ranges],
            "limits": limits,
            "scopes": self.scope_table,
            "variables": self.variable_table,
            "steps": self.steps,
            "end": end,
        }
        if terminal.dropped:
            trace["terminal dropped"] = terminal.dropped
        return trace
