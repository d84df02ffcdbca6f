"""The recorder: it drives a debugger part through a run of the program and
writes down what a learner would want to see at each line that runs, within
a limit of steps and of seconds. What it writes is described in
trace-format.md.

A part (gdb_part.py, lldb_part.py) only launches the program, sets
breakpoints, resumes, and reads addresses, types and memory. Everything
else is decided here, the same way for every debugger:

- A breakpoint sits where each line's code begins, where a loop jumps back
  to, at each function's returns, and where the C library's read begins.
- A step begins each time a line starts to run: a new line, the same line
  again after a jump back (a loop's next pass), or a line in another call.
- The program runs as at a terminal of its own. What it writes goes to a
  pseudo-terminal; each line of its input is typed, and shown, when the
  program first asks to read past what was typed before.
"""

import bisect
import codecs
import fcntl
import json
import os
import re
import select
import struct
import sys
import termios
import threading
import time
import tty

import values

# Signals that end a program that has no handler of its own for them, as a
# crash rather than a request.
CRASHES = {"SIGSEGV", "SIGBUS", "SIGFPE", "SIGILL", "SIGABRT", "SIGTRAP", "SIGSYS"}
# How much a page shows at most: of what the terminal showed, of the
# frames of a deep recursion, and of the variables of one block.
TERMINAL_BYTES = 200_000
# What a terminal's input holds before the program reads it.
TYPED_AT_ONCE = 4000
FRAMES = 20
VARIABLES = 50
# Names the compilers give to code they write themselves.
COMPILER_MADE = re.compile(r"^(_GLOBAL__|__static_initialization|__cxx_global|__clang_|__tls_)")


class CannotTrace(Exception):
    """The program cannot be traced at all, for the reason given."""


class Stop:
    """How a resumed program stopped: at a breakpoint, by a signal, or by
    exiting with a status."""

    def __init__(self, kind, signal=None, status=None):
        self.kind = kind
        self.signal = signal
        self.status = status


class ProcessMemory:
    """Reads a stopped program's memory straight from /proc where the system
    has it, which is much quicker than asking the debugger; `fallback` is
    the debugger's own way."""

    def __init__(self, pid, fallback):
        self.fallback = fallback
        try:
            self.fd = os.open(f"/proc/{pid}/mem", os.O_RDONLY)
        except OSError:
            self.fd = None

    def read(self, address, size):
        if address < 0 or size < 0 or address + size > 1 << 64:
            return None
        if self.fd is not None:
            try:
                data = os.pread(self.fd, size, address)
                return data if len(data) == size else None
            except OSError:
                return None
        try:
            return bytes(self.fallback(address, size))
        except Exception:  # noqa: BLE001 - the debugger's own error type
            return None


def function_name(name):
    """A function's name as the page shows it: square, Point::length,
    max<int>, or lambda, from either debugger's way of writing it."""
    if "lambda" in name or "$_" in name or "::<lambda" in name:
        return "lambda"
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        c = name[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
            if depth == 0:
                return name[:i].strip()
    return name.strip()


# -- the terminal ----------------------------------------------------------------


class Terminal:
    """A terminal of the program's own, as two pseudo-terminals: one for its
    standard input, where each line of the input is typed when the program
    asks for more, and one for its standard output and error, which a
    thread drains so that the program never waits on a full terminal."""

    def __init__(self, typed):
        self.lines = typed.splitlines(keepends=True)
        self.text = bytearray()
        self.typed_ranges = []  # [start, end) of each line typed, in bytes of text
        self.dropped = 0
        self.ended = 0  # how many times the end of the input was signalled
        self.pending = b""
        self.lock = threading.Lock()
        self.in_master, self.in_slave = os.openpty()
        self.out_master, self.out_slave = os.openpty()
        # What is typed goes to the program as it is, and is shown only by
        # what this class writes into the text; what the program writes is
        # shown as it is, without a carriage return before each line feed.
        tty.setraw(self.in_slave)
        tty.setraw(self.out_slave)
        os.set_blocking(self.in_master, False)
        os.set_blocking(self.out_master, False)
        self.stdin_path = os.ttyname(self.in_slave)
        self.stdout_path = os.ttyname(self.out_slave)
        self.closing = False
        self.wake, self.woken = os.pipe()
        self.thread = threading.Thread(target=self._drain_forever, daemon=True)
        self.thread.start()

    def _append(self, data):
        room = TERMINAL_BYTES - len(self.text)
        self.text += data[:max(room, 0)]
        self.dropped += max(len(data) - max(room, 0), 0)

    def _drain(self):
        while True:
            try:
                data = os.read(self.out_master, 65536)
            except (BlockingIOError, OSError):
                return
            if not data:
                return
            self._append(data)

    def _drain_forever(self):
        while not self.closing:
            try:
                ready, _, _ = select.select([self.out_master, self.wake], [], [])
            except (OSError, ValueError):
                return
            if self.out_master in ready:
                with self.lock:
                    self._drain()

    def position(self):
        """How much the terminal shows now, with the program stopped."""
        with self.lock:
            self._drain()
            return len(self.text)

    @property
    def lines_typed(self):
        return len(self.typed_ranges)

    def reading(self):
        """The program is about to read its standard input: if what was
        typed has all been read, type the next line, or signal the end of
        the input once no line is left."""
        with self.lock:
            self._drain()
            if self._waiting():
                return
            if self.pending:
                self._type(self.pending)
                return
            if self.lines_typed < len(self.lines):
                line = self.lines[self.lines_typed]
                start = len(self.text)
                self._append(_echo(line))
                self.typed_ranges.append([start, len(self.text)])
                self._type(line)
                return
            # A terminal ends the input when Ctrl-D is typed on an empty
            # line, which only a terminal in its line-by-line mode reads.
            attributes = termios.tcgetattr(self.in_slave)
            attributes[3] |= termios.ICANON
            termios.tcsetattr(self.in_slave, termios.TCSANOW, attributes)
            os.write(self.in_master, attributes[6][termios.VEOF])
            self.ended += 1

    def _waiting(self):
        return struct.unpack("i", fcntl.ioctl(self.in_slave, termios.FIONREAD, b"\0" * 4))[0]

    def _type(self, data):
        """Types what the terminal's input can hold, and waits until the
        terminal has taken it in, so that what it holds says what the
        program has not read yet; the rest waits for the next read."""
        chunk = data[:TYPED_AT_ONCE]
        written = os.write(self.in_master, chunk)
        deadline = time.monotonic() + 1
        while self._waiting() < written and time.monotonic() < deadline:
            time.sleep(0.0005)
        self.pending = data[written:]

    def close(self):
        self.closing = True
        os.write(self.woken, b"x")
        self.thread.join(timeout=1)
        for fd in (self.in_master, self.in_slave, self.out_master, self.out_slave, self.wake,
                   self.woken):
            try:
                os.close(fd)
            except OSError:
                pass


def _echo(line):
    """What a terminal shows of a line typed: the line, cut as a street is
    cut if it is long."""
    end = b"\n" if line.endswith(b"\n") else b""
    text = line[:len(line) - len(end)].decode("utf-8", errors="backslashreplace")
    if len(text) > values.SHOWN:
        text = text[:values.SHOWN] + f"\u2026 ({len(text):,} characters)"
    return text.encode() + end


def character_offsets(data, offsets):
    """Byte offsets into `data`, as offsets into its text decoded from UTF-8."""
    decoder = codecs.getincrementaldecoder("utf-8")(errors="backslashreplace")
    result, at, count = {}, 0, 0
    for offset in sorted(set(offsets)):
        count += len(decoder.decode(bytes(data[at:offset])))
        at = offset
        result[offset] = count
    return result


# -- the program's code, as the debug information has it ----------------------


class Code:
    """Where the program's own functions, lines, blocks and returns are."""

    def __init__(self, part):
        self.part = part
        self.entries = part.line_table()
        self.entry_addresses = [a for a, _ in self.entries]
        # The program's own functions: those whose code begins on a line of
        # its source file, and that the compiler did not write itself.
        starts = {a for a, _ in self.entries}
        self.functions = [f for f in part.functions()
                          if f["start"] in starts and not COMPILER_MADE.match(f["name"])]
        self.lines_with_code = {line for _, line in self.entries}
        self.starts = [f["start"] for f in self.functions]
        self.chains = {}

        # Where each line's code begins, after each function's prologue.
        self.plain = set()
        self.first = set()
        self.returns = {}
        self.jump_targets = set()
        jumps = []
        previous = None
        for address, line in self.entries:
            function = self.function_at(address)
            if function is None:
                previous = None
                continue
            if address == function["start"]:
                # Before the prologue: the code after it starts the first line.
                previous = None
                continue
            if previous != (function["start"], line):
                self.plain.add(address)
            previous = (function["start"], line)
        back_edges = set()
        for function in self.functions:
            for address, mnemonic, operands in part.instructions(function["start"], function["end"]):
                if mnemonic.startswith("ret"):
                    self.returns[address] = function
                elif mnemonic.startswith(("j", "b")) and not mnemonic.startswith("bl"):
                    target = re.search(r"0x[0-9a-fA-F]+", operands)
                    if target and function["start"] < int(target.group(0), 16) <= address:
                        jumps.append((int(target.group(0), 16), address))
                        if mnemonic in ("jmp", "jmpq", "b"):
                            back_edges.add(address)
        # A loop's jump back, where the compiler gives it a line of its own
        # (clang gives it the loop's), is not where a line begins to run.
        self.plain -= back_edges
        for function in self.functions:
            inside = [a for a in self.plain if function["start"] <= a < function["end"]]
            if inside:
                self.first.add(min(inside))
        # A loop that goes round within one line's code, such as a loop on
        # one line, meets no other breakpoint on its way: it gets one where
        # it jumps back to, which is never passed over.
        ordered = sorted(self.plain)
        for target, jump in jumps:
            i = bisect.bisect_right(ordered, target)
            if i == len(ordered) or ordered[i] > jump:
                self.jump_targets.add(target)
        self.breakpoints = self.plain | self.jump_targets

    def function_at(self, address):
        i = bisect.bisect_right(self.starts, address) - 1
        if i >= 0 and address < self.functions[i]["end"]:
            return self.functions[i]
        return None

    def line_of(self, address):
        i = bisect.bisect_right(self.entry_addresses, address) - 1
        return self.entries[i][1] if i >= 0 else None

    def chain_at(self, address):
        """The blocks alive at an address, innermost first."""
        if address not in self.chains:
            self.chains[address] = self.part.block_chain(address)
        return self.chains[address]


# -- the run --------------------------------------------------------------------


class Frame:
    """One call of one of the program's functions, as the recorder follows it."""

    def __init__(self, number, function, frame_id):
        self.number = number
        self.function = function
        self.frame_id = frame_id
        self.line = None
        self.pc = None
        self.chain = []  # alive blocks, outermost first
        self.blocks = {}  # block id -> its state in this call
        self.previous = None  # (line, pc) of this call's last step


class BlockState:
    def __init__(self, block, addresses, line):
        self.block = block
        self.variables = block["variables"][:VARIABLES]
        self.more = len(block["variables"]) - len(self.variables)
        self.made = [v["argument"] or v["static"] for v in self.variables]
        # What a reference refers to is known once it has been made.
        self.addresses = [a if m or v["type"]["kind"] != "reference" else None
                          for v, a, m in zip(self.variables, addresses, self.made)]
        self.declared_at = [None] * len(self.variables)
        self.counts = {}
        self.entered = line


class Recorder:
    def __init__(self, part, settings):
        self.part = part
        self.max_steps = int(settings.get("steps", 1000))
        self.max_seconds = float(settings.get("seconds", 5))
        with open(settings["input"], "rb") as f:
            self.typed = f.read()
        self.steps = []
        self.frames = []
        self.calls = 0
        self.returned = []
        self.interrupted = False
        self.running = False
        self.deadline = None

    # -- reading values -----------------------------------------------------------

    def memory(self, address, size):
        return self.part.read_memory(address, size)

    def value_of(self, variable, address):
        t = variable["type"]
        if address is None:
            return {"kind": "unreadable"}
        if t["kind"] == "reference":
            return {"kind": "reference", "target": address,
                    "value": values.decode(t.get("target") or {}, address, self.memory)}
        return values.decode(t, address, self.memory)

    def snapshot_variable(self, variable, address, made):
        t = variable["type"]
        shown = {"name": variable["name"], "line": variable["line"],
                 "type": values.type_name(t["name"]), "made": made}
        if variable["argument"]:
            shown["argument"] = True
        if variable["static"]:
            shown["static"] = True
        if address is not None:
            shown["address"] = address
            target = t.get("target") if t["kind"] == "reference" else t
            shown["size"] = (target or {}).get("size", 0)
        if made:
            shown["value"] = self.value_of(variable, address)
        return shown

    def snapshot_frame(self, frame):
        blocks = []
        for block_id in frame.chain:
            state = frame.blocks[block_id]
            shown = {"id": block_id, "line": state.entered,
                     "function": state.block["function"],
                     "variables": [self.snapshot_variable(v, a, m) for v, a, m in
                                   zip(state.variables, state.addresses, state.made)]}
            if state.more:
                shown["more"] = state.more
            blocks.append(shown)
        return {"function": function_name(frame.function["name"]), "call": frame.number,
                "line": frame.line, "blocks": blocks}

    def snapshot(self, line, **extra):
        frames = self.frames
        hidden = 0
        if len(frames) > FRAMES:
            hidden = len(frames) - FRAMES
            frames = frames[:1] + frames[hidden + 1:]
        step = {"line": line, "terminal": self.terminal.position(),
                "frames": [self.snapshot_frame(f) for f in frames],
                "globals": [self.snapshot_variable(v, v["address"], True) for v in self.globals]}
        if hidden:
            step["frames hidden"] = hidden
        if self.returned:
            step["returned"] = self.returned
            self.returned = []
        step["typed"] = self.terminal.lines_typed
        if self.terminal.ended:
            step["input ended"] = self.terminal.ended
        step.update(extra)
        return step

    # -- following the frames ----------------------------------------------------

    def enter(self, function, frame_id):
        """The frame the program is in now, after a call or a return."""
        while self.frames and self.frames[-1].frame_id < frame_id:
            self.frames.pop()  # left without a return of its own: by an exception
        top = self.frames[-1] if self.frames else None
        if top is not None and top.frame_id == frame_id and top.function is function:
            return top, False
        if top is not None and top.frame_id == frame_id:
            self.frames.pop()
        self.calls += 1
        frame = Frame(self.calls, function, frame_id)
        self.frames.append(frame)
        return frame, True

    def update_blocks(self, frame, chain, line, pc, again):
        """Moves a frame to a new step at `line`: its blocks alive now, and
        which of their variables have been made. A declaration that has code
        is made once a step at its line has run; one without, once the
        program has gone past its line. A line that runs again has made what
        it declares."""
        alive = [b["id"] for b in reversed(chain)]
        for block_id in list(frame.blocks):
            if block_id not in alive:
                del frame.blocks[block_id]
        entered = []
        for block in chain:
            if block["id"] not in frame.blocks:
                frame.blocks[block["id"]] = BlockState(block, self.part.addresses(block["id"]), line)
                entered.append(block["id"])
        frame.chain = alive
        previous_line = frame.previous[0] if frame.previous else None
        previous_pc = frame.previous[1] if frame.previous else None
        innermost = frame.blocks[alive[-1]]
        for block_id in alive:
            state = frame.blocks[block_id]
            for i, variable in enumerate(state.variables):
                declared = variable["line"]
                if state.made[i] and state.declared_at[i] == pc:
                    state.made[i] = False  # its declaration runs again
                if state.made[i]:
                    continue
                if again and declared == line == state.entered and block_id not in entered:
                    state.made[i] = True
                    if variable["type"]["kind"] == "reference":
                        state.addresses[i] = self.part.addresses(block_id)[i]
                    continue
                if declared >= line:
                    continue
                codeless = declared not in self.code.lines_with_code
                if previous_line == declared or (codeless and (
                        block_id in entered or (previous_line is not None and previous_line < declared))):
                    state.made[i] = True
                    state.declared_at[i] = previous_pc if previous_line == declared else None
                    if variable["type"]["kind"] == "reference":
                        state.addresses[i] = self.part.addresses(block_id)[i]
        innermost.counts[line] = innermost.counts.get(line, 0) + 1
        frame.previous = (line, pc)
        return innermost.counts[line]

    # -- the run ------------------------------------------------------------------

    def record(self):
        self.terminal = Terminal(self.typed)
        try:
            return self._record()
        finally:
            self.terminal.close()

    def _record(self):
        part = self.part
        part.launch(self.terminal.stdin_path, self.terminal.stdout_path)
        with open(part.source_path(), encoding="utf-8", errors="replace") as f:
            self.source = f.read().splitlines()
        code = self.code = Code(part)
        self.globals = part.globals()
        handles = {address: part.breakpoint(address) for address in code.breakpoints | set(code.returns)}
        # These are never passed over: the next stop may be the same one.
        kept = code.first | code.jump_targets | set(code.returns)
        _, self.read_addresses = part.read_breakpoint()
        self.read_addresses = self.read_addresses or set()

        started = time.monotonic()
        self.deadline = started + self.max_seconds
        watchdog = threading.Thread(target=self._watch, daemon=True)
        watchdog.start()
        disabled = None
        end = None
        stop = Stop("breakpoint")
        try:
            while True:
                if stop.kind == "exited":
                    end = {"how": "exited", "status": stop.status}
                    break
                if stop.kind == "signal":
                    if self.interrupted:
                        end = self.cut_short()
                        break
                    if stop.signal in CRASHES:
                        end = self.crashed(stop.signal)
                        break
                if self.interrupted or time.monotonic() > self.deadline:
                    end = self.cut_short()
                    break
                pc = part.pc() if stop.kind == "breakpoint" else None
                if pc in code.returns:
                    stop = self.returning(code.returns[pc])
                    continue
                if pc in self.read_addresses:
                    if part.argument(0) == 0:
                        self.terminal.reading()
                elif pc in code.breakpoints or (pc is not None and not self.steps):
                    if self.line_stop(pc) and len(self.steps) > self.max_steps:
                        self.steps[-1]["end"] = True
                        end = self.stopped("steps")
                        break
                if disabled is not None:
                    part.enable(disabled, True)
                    disabled = None
                if pc in handles and pc not in kept:
                    disabled = handles[pc]
                    part.enable(disabled, False)
                self.running = True
                stop = part.resume()
                self.running = False
        finally:
            self.running = False
            self.deadline = None
        end["seconds"] = round(time.monotonic() - started, 3)
        try:
            part.kill()
        except Exception:  # noqa: BLE001 - the program may be gone already
            pass
        return self.trace(end)

    def _watch(self):
        """Interrupts the program once the time is up, if it is running."""
        while self.deadline is not None:
            if self.running and time.monotonic() > self.deadline and not self.interrupted:
                self.interrupted = True
                try:
                    self.part.interrupt()
                except Exception:  # noqa: BLE001 - the program may have ended
                    pass
            time.sleep(0.01)

    def line_stop(self, pc):
        """A stop where a line's code begins; True if it begins a step."""
        code = self.code
        function = code.function_at(pc)
        line = code.line_of(pc)
        frame, new = self.enter(function, self.part.frame_id())
        again = not new and frame.line == line and frame.pc is not None and pc <= frame.pc
        if not new and frame.line == line and not again:
            frame.pc = pc
            return False
        frame.line, frame.pc = line, pc
        chain = code.chain_at(pc)
        if self.source[line - 1].strip().startswith("}"):
            # Where a block's code ends before its closing brace has run, as
            # clang has it, the brace's code is still the block's: its
            # variables are destroyed there.
            ids = {b["id"] for b in chain}
            ended = [i for i in frame.chain if i not in ids]
            if ended:
                chain = [frame.blocks[ended[0]].block] + chain
        passes = self.update_blocks(frame, chain, line, pc, again)
        extra = {"pass": passes} if passes > 1 else {}
        self.steps.append(self.snapshot(line, **extra))
        return True

    def returning(self, function):
        """A stop at a return: run it, and note what it gave back."""
        top = self.frames[-1] if self.frames else None
        stop, returned = self.part.step_out()
        event = {"function": function_name(function["name"])}
        if top is not None and top.function is function:
            self.frames.pop()
            event["call"] = top.number
            if self.frames:
                event["to"] = function_name(self.frames[-1].function["name"])
        if returned is not None and returned[1] is not None:
            t, data = returned
            event["type"] = values.type_name(t["name"])
            event["value"] = values.decode(t, 0, self.memory, data=data)
        self.returned.append(event)
        return stop

    def crashed(self, signal):
        code = self.code
        pc = self.part.pc()
        line = code.line_of(pc) if code.function_at(pc) else (self.frames[-1].line if self.frames else None)
        step = self.snapshot(line, end=True)
        self.steps.append(step)
        return {"how": "signal", "signal": signal, "line": line}

    def stopped(self, why):
        return {"how": "stopped", "why": why,
                "limit": self.max_steps if why == "steps" else self.max_seconds}

    def cut_short(self):
        """The time is up: the state the program is in is the last step."""
        self.steps.append(self.snapshot(self.frames[-1].line if self.frames else None, end=True))
        return self.stopped("seconds")

    def trace(self, end):
        if end["how"] == "exited":
            # What static storage held is gone with the program.
            self.frames, self.globals = [], []
            self.steps.append(self.snapshot(None, end=True))
        terminal = self.terminal
        offsets = [s["terminal"] for s in self.steps] + [x for r in terminal.typed_ranges for x in r]
        offsets.append(len(terminal.text))
        chars = character_offsets(terminal.text, offsets)
        for step in self.steps:
            step["terminal"] = chars[step["terminal"]]
        text = codecs.decode(bytes(terminal.text), "utf-8", errors="backslashreplace")
        trace = {
            "format": "scope-lesson step-through trace",
            "version": 1,
            "debugger": self.part.name,
            "source": {"file": os.path.basename(self.part.source_path()), "lines": self.source},
            "input": self.typed.decode("utf-8", errors="backslashreplace"),
            "terminal": text,
            "typed": [[chars[a], chars[b]] for a, b in terminal.typed_ranges],
            "limits": {"steps": self.max_steps, "seconds": self.max_seconds},
            "steps": self.steps,
            "end": end,
        }
        if terminal.dropped:
            trace["terminal dropped"] = terminal.dropped
        return trace


def record(part, settings):
    """Records a trace through `part` as `settings` say, and writes it to
    settings["trace"]. Returns the exit status for the debugger's process."""
    try:
        trace = Recorder(part, settings).record()
    except CannotTrace as e:
        print(f"The program cannot be traced: {e}", file=sys.stderr)
        return 3
    with open(settings["trace"], "w", encoding="utf-8") as f:
        f.write(json.dumps(trace, ensure_ascii=False, separators=(",", ":")))
    return 0
