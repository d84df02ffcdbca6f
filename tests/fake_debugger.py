"""A debugger part for tests, behind the same contract as gdb's and lldb's
(step-through/debugger.py): it plays a program written by hand, with no
debugger and no compiler, so that the recorder's rules can be tried one
at a time.

    program = Program(source, functions=[...], rows=[...], scopes=[...], run=[...])
    part = FakeDebugger(program)

A program has its source, its functions with the rows of its line table,
its return instructions and jumps, its scopes with their variables, and its
run: the places its code comes to, in order. Each place of the run is a
dict:

    {"pc": 0x110, "frame": 0x7f00}        the code comes to an address, in
                                          the call of that frame id
    {"pc": 0x1f0, "frame": 0x7f00, "returns": 4}
                                          a return instruction, giving back
                                          an int, or None for nothing
    {"set": 0x7ef0, "to": 5}              the program stores an int (or a
                                          pointer, with "size": 8)
    {"write": "text"}                     the program writes to its terminal
    {"wait": 10}                          it waits, in a call such as sleep()
    {"read": 0}                           it calls read() on a file descriptor
    {"throw": 0x9000, "type": "St13runtime_error", "what": "no"}
                                          it throws an object of that type
    {"catch": 0x7f00, "at": 0x130}        a catch in the call of that frame
                                          takes it, from that address
    {"end catch": True}                   the catch ends
    {"new": 4, "by": 0x1008, "gives": 0x9000}
                                          it calls operator new (operator
                                          new[] with "array": True) for 4
                                          bytes from the code that goes on
                                          at "by", which gives 0x9000
    {"delete": 0x9000, "by": 0x1014}      it calls operator delete (delete[]
                                          with "array": True) on 0x9000
    {"signal": "SIGSEGV", "pc": 0x11c, "frame": 0x7f00}
                                          a signal stops it there
    {"report": 0x1008}                    a sanitizer begins to report an
                                          error, in the code that goes on at
                                          that address (UndefinedBehavior-
                                          Sanitizer's hook, with "ubsan": True)
    {"log": "text"}                       it writes to the sanitizers' log,
                                          the file the program's "log" names
    {"exit": 0}                           it ends with an exit status
    {"exec": "/bin/sh"}                   it replaces itself with that program
    {"call": "kill", "arguments": [-1, 15], "by": 0x11c}
                                          it calls a function of the C
                                          library (execve, kill or ptrace)
                                          from the code that goes on at
                                          "by"; "strings" puts strings of C
                                          in its memory first, by address

Every variable of a scope is an int (or what its type says) at a fixed
offset from its call's frame id, and reads what was stored there.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "step-through"))

import layers  # noqa: E402, F401
from debugger import Debugger, Declaration, Function, Scope, Stop  # noqa: E402

INT = {"kind": "int", "name": "int", "size": 4, "signed": True}
TYPES = {
    "int": INT,
    "int&": {"kind": "reference", "name": "int&", "size": 8, "target": INT},
    "Noisy": {"kind": "class", "name": "Noisy", "size": 4, "canonical": "Noisy"},
    "Noisy*": {
        "kind": "pointer",
        "name": "Noisy*",
        "size": 8,
        "target": {"kind": "class", "name": "Noisy", "size": 4},
    },
    "int*": {"kind": "pointer", "name": "int*", "size": 8, "target": INT},
}
# Where the C++ runtime and the C library's functions are, in the fake.
SYMBOLS = {
    "read": 0xF000,
    "__cxa_throw": 0xF100,
    "__cxa_rethrow": 0xF200,
    "__cxa_begin_catch": 0xF300,
    "__cxa_end_catch": 0xF400,
    "_Znwm": 0xF500,
    "_Znam": 0xF600,
    "_ZdlPv": 0xF700,
    "_ZdaPv": 0xF800,
    "execve": 0xF900,
    "kill": 0xFA00,
    "ptrace": 0xFB00,
    "__asan_on_error": 0xFC00,
    "__ubsan_on_report": 0xFD00,
    "malloc": 0xFE00,
    "calloc": 0xFE40,
    "realloc": 0xFE80,
    "free": 0xFEC0,
}
_TYPE_INFOS = 0xE000
# The signals that stop a program, as Ctrl-Z does, rather than end it.
STOPPING = ("SIGSTOP", "SIGTSTP", "SIGTTIN", "SIGTTOU")


def variable(name, line, offset, type_="int", argument=False, static=False, address=None):
    """A variable of a scope: its name, line, and offset from the frame id;
    or, for a static local, the one address it has in every call."""
    return {
        "name": name,
        "line": line,
        "offset": offset,
        "type": type_,
        "argument": argument,
        "static": static,
        "address": address,
    }


def scope(kind, start, end, *variables, name=None):
    return {"kind": kind, "ranges": [(start, end)], "name": name, "variables": list(variables)}


class Program:
    def __init__(
        self,
        source,
        functions,
        rows,
        scopes,
        run,
        returns=(),
        jumps=(),
        calls=(),
        globals_=(),
        references=None,
    ):
        self.source = source
        self.functions = [Function(name, start, end) for name, start, end in functions]
        self.rows = sorted(rows)
        self.returns = set(returns)
        self.jumps = list(jumps)  # (from, to)
        self.calls = list(calls)  # (from, the name of the function called)
        self.globals = list(globals_)  # (variable, address)
        self.references = references or {}  # a reference's name -> where it refers, by pc
        self.scopes = []
        for found in scopes:
            declared = [
                Declaration(
                    v["name"], v["line"], TYPES[v["type"]], v["argument"], v["static"], v["line"] == 0
                )
                for v in found["variables"]
            ]
            made = Scope(found["kind"], tuple(found["ranges"]), found["name"], declared, handle=found)
            self.scopes.append(made)
        self.run = list(run)


class FakeDebugger(Debugger):
    """With carries_on, it plays a debugger that asks run()'s carry_on at a
    breakpoint without stopping for good, as gdb's part does, and fails
    the test if carry_on changes a breakpoint or runs the program there;
    `carried_on` counts the breakpoints it went on from so."""

    name = "fake 1"

    def __init__(self, program, source_path, carries_on=False):
        self.carries_on = carries_on
        self.carried_on = 0
        self.asking = False  # whether carry_on is being asked
        self.program = program
        self.source = source_path
        self.memory = {}
        self.at = -1  # the place of the run the program is at
        self.enabled = set()
        self.interrupted = False
        self.out = None
        self.type_infos = {}
        self.replaced_by = None  # the program it replaced itself with
        self.mangled = getattr(program, "mangled", {})  # address -> the linker's name there

    # -- the program ----------------------------------------------------------

    def launch(self, stdin, stdout, environment=None):
        self.out = os.open(stdout, os.O_WRONLY)
        return self._go(lambda place: "pc" in place)

    def pid(self):
        return -1  # no process: memory is read through read_memory

    def source_path(self):
        return self.source

    def line_rows(self):
        return list(self.program.rows)

    def functions(self):
        return list(self.program.functions)

    def instructions(self, function):
        # An instruction at each row, and the returns, jumps and calls.
        found = [
            (address, "nop", "")
            for address, _ in self.program.rows
            if function.start <= address < function.end
        ]
        for address in sorted(self.program.returns):
            if function.start <= address < function.end:
                found.append((address, "ret", ""))
        for source, target in self.program.jumps:
            if function.start <= source < function.end:
                found.append((source, "jmp", hex(target)))
        for source, name in self.program.calls:
            if function.start <= source < function.end:
                found.append((source, "call", hex(SYMBOLS[name])))
        return sorted(set(found))

    def scopes(self, address):
        inside = [s for s in self.program.scopes if s.contains(address)]
        function = next((f for f in self.program.functions if f.start <= address < f.end), None)
        inside = [
            s
            for s in inside
            if function is None or function.start <= min(a for a, _ in s.ranges) < function.end
        ]
        return sorted(
            inside,
            key=lambda s: (s.kind == "function", max(e for _, e in s.ranges) - min(a for a, _ in s.ranges)),
        )

    def globals(self):
        return [
            (Declaration(v["name"], v["line"], TYPES[v["type"]], False, True), address)
            for v, address in self.program.globals
        ]

    def addresses(self, scope):
        place = self.program.run[self.at]
        found = []
        for v in scope.handle["variables"]:
            if v["type"].endswith("&"):
                found.append(self.program.references.get(v["name"], {}).get(place.get("pc")))
            elif v.get("address") is not None:
                found.append(v["address"])
            else:
                found.append(place["frame"] + v["offset"])
        return found

    def symbol_addresses(self, name):
        if name in SYMBOLS:
            return {SYMBOLS[name]}
        return set()

    def symbol_at(self, address):
        return next((f"{name}@plt" for name, at in SYMBOLS.items() if at == address), None)

    def mangled_at(self, address):
        return self.mangled.get(address)

    def demangle(self, symbol):
        names = {
            "St13runtime_error": "std::runtime_error",
            "St11logic_error": "std::logic_error",
            "5Noisy": "Noisy",
            "i": "int",
        }
        mangled = symbol[len("_ZTI") :] if symbol.startswith("_ZTI") else None
        return f"typeinfo for {names[mangled]}" if mangled in names else None

    # -- running --------------------------------------------------------------

    def _go(self, stops):
        """Runs the program on from the place after this one, doing what each
        place does, to the first place `stops` says it stops at."""
        while True:
            if self.interrupted:
                self.interrupted = False
                return Stop("signal", signal="SIGINT")
            self.at += 1
            if self.at >= len(self.program.run):
                return Stop("exited", status=0)
            place = self.program.run[self.at]
            if "set" in place:
                size = place.get("size", 4)
                self.memory[place["set"]] = int(place["to"]).to_bytes(size, "little", signed=size == 4)
                continue
            if "write" in place:
                os.write(self.out, place["write"].encode())
                continue
            if "log" in place:
                with open(self.program.log, "a", encoding="utf-8") as f:
                    f.write(place["log"])
                continue
            if "wait" in place:
                # A call that blocks, such as sleep(), until it is interrupted.
                deadline = time.monotonic() + place["wait"]
                while time.monotonic() < deadline and not self.interrupted:
                    time.sleep(0.01)
                continue
            if "exit" in place:
                return Stop("exited", status=place["exit"])
            if "signal" in place:
                return Stop("signal", signal=place["signal"])
            if "exec" in place:
                # The code the breakpoints were set in is gone, but for
                # what replaced() takes away: the new program's code may be
                # at the same addresses.
                self.replaced_by = place["exec"]
                return Stop("exec", program=place["exec"])
            if "throw" in place:
                self._type_info(place)
            for address, text in place.get("strings", {}).items():
                self.memory[address] = text.encode() + b"\0"
            if self.replaced_by is not None and self._address(place) in self.enabled:
                # A breakpoint left at an address the new program's code is
                # at breaks that code, as the old program's did under gdb.
                return Stop("signal", signal="SIGSEGV")
            if stops(place):
                return Stop("breakpoint")

    def _type_info(self, place):
        """Lays out a type_info for a throw: a table pointer, then its name."""
        info = _TYPE_INFOS + 0x100 * len(self.type_infos)
        name = info + 0x40
        self.memory[info + 8] = name.to_bytes(8, "little")
        self.memory[name] = place["type"].encode() + b"\0"
        message = info + 0x80
        self.memory[place["throw"] + 8] = message.to_bytes(8, "little")
        self.memory[message] = place.get("what", "").encode() + b"\0"
        self.type_infos[self.at] = info

    def _address(self, place):
        for key, symbol in (
            ("read", "read"),
            ("throw", "__cxa_throw"),
            ("catch", "__cxa_begin_catch"),
            ("end catch", "__cxa_end_catch"),
        ):
            if key in place:
                return SYMBOLS[symbol]
        if "call" in place:
            return SYMBOLS[place["call"]]
        if "report" in place:
            return SYMBOLS["__ubsan_on_report" if place.get("ubsan") else "__asan_on_error"]
        if "new" in place:
            return SYMBOLS["_Znam" if place.get("array") else "_Znwm"]
        if "delete" in place:
            return SYMBOLS["_ZdaPv" if place.get("array") else "_ZdlPv"]
        return place.get("pc")

    def _not_asking(self, call):
        if self.asking:
            raise AssertionError(f"{call} was called at a breakpoint run() went on from")

    def breakpoint(self, address):
        self._not_asking("breakpoint")
        self.enabled.add(address)
        return address

    def enable(self, handle, on):
        self._not_asking("enable")
        (self.enabled.add if on else self.enabled.discard)(handle)

    def remove(self, handle):
        self._not_asking("remove")
        self.enabled.discard(handle)

    def resume(self):
        self._not_asking("resume")
        return self._go(lambda place: self._address(place) in self.enabled)

    def run(self, carry_on):
        if not self.carries_on:
            return super().run(carry_on)
        self._not_asking("run")
        while True:
            stop = self._go(lambda place: self._address(place) in self.enabled)
            if stop.kind != "breakpoint":
                return stop
            self.asking = True
            try:
                goes_on = carry_on()
            finally:
                self.asking = False
            if not goes_on:
                return stop
            self.carried_on += 1

    def replaced(self):
        self._not_asking("replaced")
        self.enabled.clear()

    def step_out(self):
        self._not_asking("step_out")
        returned = self.program.run[self.at].get("returns")
        stop = self._go(lambda place: "pc" in place)
        value = None if returned is None else (INT, int(returned).to_bytes(4, "little", signed=True))
        return stop, value

    def pc(self, level=0):
        place = self.program.run[self.at]
        if level == 1 and "catch" in place:
            return place["at"]
        if level == 1 and ("new" in place or "delete" in place or "call" in place):
            return place["by"]
        if level >= 1 and "report" in place:
            # The sanitizer's own calls, then the program's code.
            return 0xFC80 if level == 1 else place["report"]
        return self._address(place)

    def frame_id(self, level=0):
        place = self.program.run[self.at]
        if level == 1 and "catch" in place:
            return place["catch"]
        return place.get("frame", 0)

    def argument(self, n):
        place = self.program.run[self.at]
        if "read" in place:
            return [place["read"]][n] if n == 0 else None
        if "throw" in place:
            return [place["throw"], self.type_infos[self.at]][n]
        if "new" in place or "delete" in place:
            return place.get("new", place.get("delete")) if n == 0 else None
        if "call" in place:
            return (place["arguments"] + [None] * 6)[n]
        return None

    def read_memory(self, address, size):
        found = b""
        while len(found) < size:
            at = address + len(found)
            held = next(
                ((start, data) for start, data in self.memory.items() if start <= at < start + len(data)),
                None,
            )
            if held is None:
                found += b"\0"
                continue
            start, data = held
            found += data[at - start : at - start + size - len(found)]
        return found[:size]

    def result(self):
        # What the operator new, or the C library's call, that returns here gave.
        here = self._address(self.program.run[self.at])
        made = [p for p in self.program.run[: self.at] if ("new" in p or "gives" in p) and p["by"] == here]
        return made[-1]["gives"] if made else None

    def threads(self):
        return 1

    def signal_ends(self, name):
        # A signal the script's program handles says so.
        return name not in STOPPING and not self.program.run[self.at].get("handled", False)

    def signal_stops(self, name):
        return name == "SIGSTOP" or name in STOPPING and not self.program.run[self.at].get("handled", False)

    def interrupt(self):
        self.interrupted = True

    def kill(self):
        self._not_asking("kill")
        if self.out is not None:
            os.close(self.out)
            self.out = None
