"""gdb's part of the step-through trace: it launches the program, sets and
hits breakpoints, and reads what the recorder asks for, through gdb's
Python API. It runs inside gdb:

    STEP_THROUGH_SETTINGS='{...}' gdb -q -batch -nx -x gdb_part.py PROGRAM

and hands itself to recorder.record, which decides what to do.
"""

import json
import os
import signal
import shlex
import sys

import gdb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recorder  # noqa: E402

_CODES = {
    gdb.TYPE_CODE_BOOL: "bool",
    gdb.TYPE_CODE_CHAR: "char",
    gdb.TYPE_CODE_INT: "int",
    gdb.TYPE_CODE_FLT: "float",
    gdb.TYPE_CODE_ENUM: "enum",
    gdb.TYPE_CODE_PTR: "pointer",
    gdb.TYPE_CODE_REF: "reference",
    gdb.TYPE_CODE_RVALUE_REF: "reference",
    gdb.TYPE_CODE_ARRAY: "array",
    gdb.TYPE_CODE_STRUCT: "class",
    gdb.TYPE_CODE_UNION: "other",
}
# gdb shows a few integer types as chars.
_CHAR_NAMES = {"char", "signed char", "unsigned char", "char8_t"}


class Gdb:
    def __init__(self, program):
        self.name = f"gdb {gdb.VERSION.split()[0]}"
        self.program = program
        self._types = {}
        self._blocks = {}
        self._stop = None
        self._memory = None
        gdb.events.stop.connect(self._stopped)
        gdb.events.exited.connect(self._exited)
        for setting in ("pagination off", "confirm off", "auto-load off",
                        # The libraries' code is run, never shown: their
                        # symbols are not needed, and loading them would
                        # take most of the trace's time.
                        "auto-solib-add off", "print thread-events off",
                        # A return from main is run like any other.
                        "backtrace past-main on",
                        "startup-with-shell on"):
            gdb.execute(f"set {setting}")
        # Signals that a program may use as it runs go straight to it.
        for name in ("SIGALRM", "SIGCHLD", "SIGPIPE", "SIGUSR1", "SIGUSR2", "SIGWINCH"):
            gdb.execute(f"handle {name} nostop noprint pass", to_string=True)

    # -- events -----------------------------------------------------------------

    def _stopped(self, event):
        if isinstance(event, gdb.SignalEvent):
            self._stop = recorder.Stop("signal", signal=event.stop_signal)
        else:
            self._stop = recorder.Stop("breakpoint")

    def _exited(self, event):
        status = getattr(event, "exit_code", None)
        self._stop = recorder.Stop("exited", status=0 if status is None else int(status))

    def _run(self, command):
        self._stop = None
        try:
            gdb.execute(command, to_string=True)
        except gdb.error:
            if self._stop is None:
                raise
        return self._stop or recorder.Stop("exited", status=None)

    # -- launching ----------------------------------------------------------------

    def launch(self, stdin, stdout):
        main = gdb.lookup_global_symbol("main")
        if main is None or main.symtab is None:
            raise recorder.CannotTrace("the program has no main with debug information")
        self._source = main.symtab
        gdb.execute("break main", to_string=True)
        stop = self._run(f"run < {shlex.quote(stdin)} > {shlex.quote(stdout)} 2>&1")
        gdb.execute("delete", to_string=True)
        # Addresses are known once the program is loaded where it runs.
        self._source = gdb.lookup_global_symbol("main").symtab
        if self._stop is None or stop.kind != "breakpoint":
            raise recorder.CannotTrace("the program did not reach main")
        return stop

    def pid(self):
        return gdb.selected_inferior().pid

    def source_path(self):
        return self._source.fullname()

    def line_table(self):
        return sorted((int(entry.pc), int(entry.line)) for entry in self._source.linetable()
                      if entry.line > 0)

    def functions(self):
        found = {}
        for address, _ in self.line_table():
            block = gdb.block_for_pc(address)
            while block is not None and block.function is None:
                block = block.superblock
            if block is not None and block.start not in found:
                found[block.start] = {"name": block.function.print_name, "start": block.start,
                                      "end": block.end}
        return sorted(found.values(), key=lambda f: f["start"])

    def instructions(self, start, end):
        arch = gdb.selected_frame().architecture()
        found = []
        for instruction in arch.disassemble(start, end - 1):
            mnemonic, _, operands = instruction["asm"].partition(" ")
            found.append((instruction["addr"], mnemonic, operands))
        return found

    # -- what the debug information says ---------------------------------------

    def type_of(self, gdb_type):
        key = str(gdb_type)
        if key in self._types:
            return self._types[key]
        t = {"name": str(gdb_type)}
        self._types[key] = t
        real = gdb_type.strip_typedefs()
        code = real.code
        t["size"] = real.sizeof
        kind = _CODES.get(code, "other")
        if kind == "int" and str(real.unqualified()) in _CHAR_NAMES:
            kind = "char"
        t["kind"] = kind
        if kind in ("int", "char", "enum"):
            t["signed"] = bool(real.is_signed)
        if kind == "enum":
            fields = real.fields()
            t["enumerators"] = [[int(f.enumval), f.name] for f in fields]
            t["scoped"] = any("::" in f.name for f in fields)
        elif kind in ("pointer", "reference"):
            t["target"] = self.type_of(real.target())
        elif kind == "array":
            low, high = real.range()
            t["element"] = self.type_of(real.target())
            t["count"] = high - low + 1
        elif kind == "class":
            t["canonical"] = str(real.unqualified())
            try:
                argument = real.template_argument(0)
                if isinstance(argument, gdb.Type):
                    t["element"] = self.type_of(argument)
            except (RuntimeError, gdb.error):
                pass
        return t

    def block_chain(self, address):
        chain = []
        block = gdb.block_for_pc(address)
        while block is not None:
            chain.append(block)
            if block.function is not None:
                break
            block = block.superblock
        depth = len(chain)
        result = []
        for block in chain:
            depth -= 1
            key = (block.start, block.end, depth)
            if key not in self._blocks:
                self._blocks[key] = (block, self._variables(block))
            result.append({"id": f"{block.start:x}-{block.end:x}-{depth}",
                           "function": block.function is not None,
                           "variables": self._blocks[key][1]})
        return result

    def _variables(self, block):
        found = []
        for symbol in block:
            if not (symbol.is_variable or symbol.is_argument) or symbol.line == 0:
                continue
            found.append({"name": symbol.name, "line": symbol.line,
                          "type": self.type_of(symbol.type), "argument": symbol.is_argument,
                          "static": symbol.addr_class == gdb.SYMBOL_LOC_STATIC})
        return found

    def globals(self):
        found = []
        for block in (self._source.global_block(), self._source.static_block()):
            for symbol in block:
                if not symbol.is_variable or symbol.line == 0 or symbol.symtab is None:
                    continue
                if symbol.symtab.fullname() != self._source.fullname():
                    continue
                try:
                    value = symbol.value()
                    address = int(value.address)
                except (gdb.error, TypeError):
                    continue
                found.append({"name": symbol.name, "line": symbol.line,
                              "type": self.type_of(symbol.type), "argument": False,
                              "static": True, "address": address})
        return found

    def addresses(self, block_id):
        """Where each variable of a block alive in the running frame lives,
        in the order block_chain gives them; a reference gives where what
        it refers to lives, or None if that cannot be read yet."""
        start, end, depth = (int(part, 16) if i < 2 else int(part)
                             for i, part in enumerate(block_id.split("-")))
        block, _ = self._blocks[(start, end, depth)]
        frame = gdb.selected_frame()
        found = []
        for symbol in block:
            if not (symbol.is_variable or symbol.is_argument) or symbol.line == 0:
                continue
            try:
                value = symbol.value(frame)
                if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
                    value = value.referenced_value()
                found.append(int(value.address))
            except (gdb.error, gdb.MemoryError, TypeError):
                found.append(None)
        return found

    # -- running --------------------------------------------------------------

    def breakpoint(self, address):
        return gdb.Breakpoint(f"*{address}", internal=True)

    def enable(self, handle, on):
        handle.enabled = on

    def read_breakpoint(self):
        """A breakpoint where the C library's read begins, which every read
        of standard input goes through."""
        gdb.execute("sharedlibrary libc\\.so", to_string=True)
        try:
            handle = gdb.Breakpoint("read", internal=True)
        except gdb.error:
            return None, None
        locations = [int(loc.address) for loc in getattr(handle, "locations", [])]
        return handle, set(locations)

    def resume(self):
        return self._run("continue")

    def pc(self):
        return int(gdb.selected_frame().pc())

    def frame_id(self):
        return int(gdb.selected_frame().read_register("fp"))

    def argument(self, n):
        frame = gdb.selected_frame()
        registers = {"i386:x86-64": ["rdi", "rsi", "rdx"], "aarch64": ["x0", "x1", "x2"]}
        names = registers.get(frame.architecture().name())
        if names is None:
            return None
        return int(frame.read_register(names[n])) & 0xFFFFFFFF

    def step_out(self):
        """Runs the return the program is stopped at, and gives what it
        returned, as its type and bytes."""
        finish = gdb.FinishBreakpoint(gdb.newest_frame(), internal=True)
        stop = self._run("continue")
        value = None
        if stop.kind == "breakpoint" and finish.return_value is not None:
            returned = finish.return_value
            t = self.type_of(returned.type)
            value = (t, _bytes_of(returned, t["size"]))
        if finish.is_valid():
            finish.delete()
        return stop, value

    def read_memory(self, address, size):
        if size == 0:
            return b""
        if self._memory is None:
            self._memory = recorder.ProcessMemory(self.pid(), gdb.selected_inferior().read_memory)
        return self._memory.read(address, size)

    def interrupt(self):
        os.kill(self.pid(), signal.SIGINT)

    def kill(self):
        if gdb.selected_inferior().pid:
            gdb.execute("kill", to_string=True)


def _bytes_of(value, size):
    byte = gdb.lookup_type("unsigned char")
    try:
        array = value.cast(byte.array(size - 1)) if size else None
        return bytes(int(array[i]) for i in range(size)) if size else b""
    except gdb.error:
        return None


def main():
    settings = json.loads(os.environ["STEP_THROUGH_SETTINGS"])
    # gdb shows where the program is at every stop, whatever it is asked:
    # its standard output goes nowhere while it traces.
    gdb.flush()
    saved = os.dup(1)
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    try:
        status = recorder.record(Gdb(gdb.current_progspace().filename), settings)
    finally:
        gdb.flush()
        os.dup2(saved, 1)
        os.close(quiet)
        os.close(saved)
    gdb.execute(f"quit {status}")


try:
    main()
except Exception:  # gdb would show only the message: show where, and fail
    import traceback

    traceback.print_exc()
    gdb.execute("quit 2")
