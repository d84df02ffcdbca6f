"""gdb's part of the step-through trace: the contract of debugger.py, over
gdb's Python API. It is loaded inside gdb, where recorder.py runs:

    STEP_THROUGH_SETTINGS='{...}' gdb -q -batch -nx -x recorder.py PROGRAM
"""

import os
import re
import shlex
import sys

import gdb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debugger import (  # noqa: E402
    PASSED_SIGNALS,
    CannotTrace,
    Debugger,
    Declaration,
    Function,
    Scope,
    Stop,
    has_own_layout,
    launched,
    send_stop,
    signal_name,
    stop_before_main,
)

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
_REGISTERS = {"i386:x86-64": ("rdi", "rsi", "rdx", "rcx"), "aarch64": ("x0", "x1", "x2", "x3")}
_RESULT = {"i386:x86-64": "rax", "aarch64": "x0"}
_LIBRARIES = (r"libc\.so", r"libstdc++", r"libc++abi", r"libc++\.so")


def _fields_signature(real):
    """A class's fields, each by its name, type and place, as text."""
    try:
        return "{" + ";".join(f"{f.name}:{f.type}@{getattr(f, 'bitpos', '')}" for f in real.fields()) + "}"
    except (RuntimeError, gdb.error, TypeError):
        return "{?}"


def _is_function_block(block):
    """Whether a block is a function's body of its own: not one inlined into
    another function. gdb puts a lambda's body inside the block of the
    function that declares it, but its code is elsewhere."""
    if block.function is None:
        return False
    outer = block.superblock
    return outer is None or outer.is_static or not outer.start <= block.start < outer.end


class _Breakpoint(gdb.Breakpoint):
    """A breakpoint of the recorder's, which asks the part, as the program
    comes to it, whether the program stops there for good."""

    def __init__(self, where, part):
        super().__init__(where, internal=True)
        self._part = part

    def stop(self):
        return self._part._stops_here()


class Gdb(Debugger):
    carries_on = True

    def __init__(self, program):
        self.name = f"gdb {gdb.VERSION.split()[0]}"
        self.program = program
        self._types = {}
        self._scopes = {}
        self._stop = None
        self._newest = None  # the running frame, asked of gdb once for each stop
        self._pid = None
        self._main = None  # the main thread, the one followed
        self._handles = set()  # every breakpoint set, for replaced()
        self._exec_catch = None  # the number of the catchpoint of an exec
        self._execve = set()  # where the C library's execve begins
        self._caught = set()  # the numbers of the user's breakpoints the last stop was at
        self._carry_on = None  # what run() asks at each breakpoint, as the program runs
        self._failed = None  # what that raised, to be raised again once gdb has stopped
        gdb.events.stop.connect(self._stopped)
        gdb.events.exited.connect(self._exited)
        for setting in (
            "pagination off",
            "confirm off",
            "auto-load off",
            # The libraries' code is run, never shown: only the
            # symbols asked for are loaded.
            "auto-solib-add off",
            "print thread-events off",
            # Types are named as C++ names them, wherever the program stops.
            "language c++",
            # A return from main is run like any other.
            "backtrace past-main on",
            "startup-with-shell on",
            # The breakpoints stay in the program as it stops and goes on:
            # gdb would take them all out and put them back at every stop.
            "breakpoint always-inserted on",
            # Only the main thread is followed: gdb knows the others by the
            # system's own threads, without the C library's thread_db,
            # which loses a thread that is still being made.
            f"libthread-db-search-path {os.devnull}",
        ):
            gdb.execute(f"set {setting}")
        # Every signal stops the program on its way, and is handed on as it
        # goes on, SIGINT too; SIGSTOP is how interrupt() stops it, and gdb's
        # own SIGTRAP is left as it is.
        gdb.execute("handle all stop print pass", to_string=True)
        gdb.execute("handle SIGINT stop print pass", to_string=True)
        gdb.execute("handle SIGSTOP stop print nopass", to_string=True)
        for name in PASSED_SIGNALS:
            gdb.execute(f"handle {name} nostop noprint pass", to_string=True)

    # -- events -----------------------------------------------------------------

    def _stopped(self, event):
        caught = getattr(event, "breakpoints", None) or []
        self._caught = {b.number for b in caught}
        if self._exec_catch is not None and any(b.number == self._exec_catch for b in caught):
            self._stop = Stop("exec", program=gdb.current_progspace().filename)
        elif isinstance(event, gdb.SignalEvent):
            self._stop = Stop("signal", signal=event.stop_signal)
        else:
            self._stop = Stop("breakpoint")

    def _exited(self, event):
        status = getattr(event, "exit_code", None)
        if status is None:
            killed = gdb.parse_and_eval("$_exitsignal")
            if killed.type.code != gdb.TYPE_CODE_VOID:
                self._stop = Stop("killed", signal=signal_name(int(killed)))
                return
        self._stop = Stop("exited", status=None if status is None else int(status))

    def _run(self, command):
        self._stop = None
        self._caught = set()
        self._newest = None
        try:
            gdb.execute(command, to_string=True)
        except gdb.error:
            if self._stop is None:
                raise
        # Another thread may have stopped: the main one is the one followed.
        if self._main is not None and self._main.is_valid():
            self._main.switch()
        return self._stop or Stop("exited")

    # -- the program ----------------------------------------------------------

    def launch(self, stdin, stdout, environment=None):
        main = gdb.lookup_global_symbol("main")
        if main is None or main.symtab is None:
            raise CannotTrace("the program has no main with debug information")
        gdb.execute("break main", to_string=True)
        # The inferior's terminal is made its controlling terminal, in a
        # session of its own, and its standard input, output and error.
        gdb.execute(f"set inferior-tty {stdin}", to_string=True)
        # It starts with gdb's own first signal dispositions, which what
        # started gdb left: the launcher gives it every signal's default, as
        # a shell at a terminal would, and runs it in its place.
        wrapper = " ".join(shlex.quote(word) for word in launched(self.program)[:-1])
        gdb.execute(f"set exec-wrapper {wrapper}", to_string=True)
        for name in (environment or {}).get("unset", []):
            gdb.execute(f"unset environment {name}", to_string=True)
        for name, value in (environment or {}).get("set", {}).items():
            gdb.execute(f"set environment {name}={value}", to_string=True)
        redirected = "" if stdout == stdin else f" > {shlex.quote(stdout)} 2>&1"
        stop = self._run("run" + redirected)
        gdb.execute("delete", to_string=True)
        if self._stop is None or stop.kind not in ("breakpoint", "signal"):
            raise CannotTrace("the program did not reach main")
        self._pid = gdb.selected_inferior().pid
        self._main = gdb.selected_inferior().threads()[-1]
        for thread in gdb.selected_inferior().threads():
            if thread.ptid[1] == self._pid:
                self._main = thread
        # Addresses are known once the program is loaded where it runs.
        self._source = gdb.lookup_global_symbol("main").symtab
        # Kept, for gdb forgets the program's symbols once it replaces itself.
        self._source_path = self._source.fullname()
        for library in _LIBRARIES:
            gdb.execute(f"sharedlibrary {library}", to_string=True)
        # An exec that replaces the program stops it, as the new one begins.
        gdb.execute("catch exec", to_string=True)
        self._exec_catch = max(b.number for b in gdb.breakpoints())
        self._execve = self.symbol_addresses("execve")
        for address in self._execve:
            self.breakpoint(address)
        return stop

    def pid(self):
        return self._pid

    def source_path(self):
        return self._source_path

    def line_rows(self):
        return sorted(
            {(int(entry.pc), int(entry.line)) for entry in self._source.linetable() if entry.line > 0}
        )

    def functions(self):
        found = {}
        for address, _ in self.line_rows():
            block = gdb.block_for_pc(address)
            while block is not None and not _is_function_block(block):
                block = block.superblock
            if block is not None and block.start not in found:
                found[block.start] = Function(self._function_name(block), block.start, block.end)
        return sorted(found.values(), key=lambda f: f.start)

    def instructions(self, function):
        arch = gdb.selected_frame().architecture()
        found = []
        for instruction in arch.disassemble(function.start, function.end - 1):
            mnemonic, _, operands = instruction["asm"].partition(" ")
            found.append((instruction["addr"], mnemonic, operands.strip()))
        return found

    # -- what the debug information says ---------------------------------------

    def type_of(self, gdb_type):
        name = key = str(gdb_type)
        real = gdb_type.strip_typedefs()
        if "{...}" in key:
            # Classes with no name, as every lambda's is, share the one gdb
            # writes for them: they are told apart by their fields.
            key += _fields_signature(real)
        if key in self._types:
            return self._types[key]
        t = {"name": name}
        self._types[key] = t
        t["size"] = real.sizeof
        kind = _CODES.get(real.code, "other")
        if kind == "int" and str(real.unqualified()) in _CHAR_NAMES:
            kind = "char"
        t["kind"] = kind
        if kind in ("int", "char", "enum"):
            t["signed"] = bool(real.is_signed)
        if kind == "enum":
            fields = real.fields()
            t["enumerators"] = [[int(f.enumval), f.name] for f in fields]
            # gdb names each enumerator with the scopes it is in, and a
            # scoped one with its enum's own name too: Box::small of
            # Box::Size, but Colour::green of enum class Colour.
            t["scoped"] = bool(real.name and fields) and all(
                f.name.startswith(real.name + "::") for f in fields
            )
        elif kind in ("pointer", "reference"):
            t["target"] = self.type_of(real.target())
        elif kind == "array":
            low, high = real.range()
            t["element"] = self.type_of(real.target())
            t["count"] = high - low + 1
        elif kind == "class":
            t["canonical"] = str(real.unqualified())
            if real.name is None:
                # A class with no name of its own is known by the typedef
                # that names it, as lldb knows it: __sigset_t.
                named = gdb_type
                while named.code == gdb.TYPE_CODE_TYPEDEF:
                    t["canonical"] = named.name or t["canonical"]
                    named = named.target()
            arguments = []
            while True:
                try:
                    argument = real.template_argument(len(arguments))
                except (RuntimeError, gdb.error):
                    break
                arguments.append(self.type_of(argument) if isinstance(argument, gdb.Type) else None)
            t["arguments"] = arguments
            if arguments and arguments[0] is not None:
                t["element"] = arguments[0]
            if has_own_layout(t["canonical"]) or self._declared_in_source(real):
                try:
                    self._layout(t, real)
                except (RuntimeError, gdb.error, TypeError, ValueError):
                    t.pop("fields", None)  # a class gdb cannot lay out is not shown
        return t

    def _declared_in_source(self, real):
        """Whether the debug information declares a class in the program's
        source file, whatever its name: a C struct's tag, as _point, is
        the program's own as much as any."""
        name = real.unqualified().name or real.unqualified().tag
        if not name or re.match(r"(std|__gnu_cxx|__cxxabiv1)::", name):
            return False  # the standard library's, which no program may declare
        try:
            symbol = gdb.lookup_symbol(name, self._source.static_block(), gdb.SYMBOL_STRUCT_DOMAIN)[0]
        except (RuntimeError, gdb.error):
            return False
        return bool(
            symbol is not None
            and symbol.symtab is not None
            and symbol.symtab.fullname() == self._source.fullname()
        )

    def _layout(self, t, real):
        """A class's fields and bases, with where each is in its object."""
        fields, bases = [], []
        for f in real.fields():
            # A static member has no place in the object; a virtual base
            # has none that the type tells.
            if not hasattr(f, "bitpos") or f.artificial or getattr(f, "is_virtual", False):
                continue
            try:
                bitpos = f.bitpos
            except (RuntimeError, gdb.error):
                continue
            if bitpos is None:
                continue  # a virtual base, which is where the object's table says
            member = {"name": f.name or "", "offset": bitpos // 8, "type": self.type_of(f.type)}
            if f.is_base_class:
                bases.append(member)
            elif f.name and not f.name.startswith("_vptr"):
                if f.bitsize:
                    member["offset"] = 0
                    member["bits"] = [bitpos, f.bitsize]
                fields.append(member)
        t["fields"], t["bases"] = fields, bases

    def _symbols(self, block):
        # A member function's `this` is declared on no line.
        return [
            s
            for s in block
            if (s.is_variable or s.is_argument) and (s.line != 0 or (s.is_argument and s.name == "this"))
        ]

    def scopes(self, address):
        chain = []
        block = gdb.block_for_pc(address)
        while block is not None:
            chain.append(block)
            if _is_function_block(block):
                break
            block = block.superblock
        found = []
        for depth, block in zip(range(len(chain) - 1, -1, -1), chain):
            key = (block.start, block.end, depth)
            if key not in self._scopes:
                if _is_function_block(block):
                    kind = "function"
                else:
                    kind = "inlined" if block.function is not None else "block"
                variables = [
                    Declaration(
                        s.name,
                        s.line,
                        self.type_of(s.type),
                        s.is_argument,
                        s.addr_class == gdb.SYMBOL_LOC_STATIC,
                        s.line == 0,
                    )
                    for s in self._symbols(block)
                ]
                # The function the scope's variables belong to, for
                # addresses(): the nearest function or inlined body around it.
                owner = block
                while owner.function is None:
                    owner = owner.superblock
                self._scopes[key] = Scope(
                    kind,
                    ((block.start, block.end),),
                    self._function_name(block) if block.function else None,
                    variables,
                    handle=(block, owner.function),
                )
            found.append(self._scopes[key])
        return found

    def _function_name(self, block):
        """A function's name as the debug information writes it; for a body
        declared inside another function's, such as a lambda's, the name of
        its code's symbol, which says whose it is."""
        name = block.function.print_name
        if re.search(r"CI[12](\d|S)", getattr(block.function, "linkage_name", "") or "") and "::" in name:
            # A constructor inherited through `using Base::Base;`, which gdb
            # names after the base's: it makes an object of its own class.
            head = re.sub(r"\(.*$", "", name)
            owner = head.rsplit("::", 1)[0]
            name = f"{owner}::{owner.split('::')[-1]}{name[len(head):]}"
        if _is_function_block(block) and block.superblock is not None and not block.superblock.is_static:
            name = self.symbol_at(block.start) or name
        return name

    def globals(self):
        found = []
        for block in (self._source.global_block(), self._source.static_block()):
            for symbol in block:
                if symbol.line == 0 or symbol.symtab is None:
                    continue
                if symbol.symtab.fullname() != self._source.fullname():
                    continue
                if _is_constant(symbol):
                    # Kept by the compiler only as a value, with no memory
                    # of its own, as clang++ keeps a const int it never
                    # needs the address of.
                    data = _bytes_of(symbol.value(), symbol.type.sizeof)
                    if data is not None:
                        found.append(
                            (
                                Declaration(symbol.name, symbol.line, self.type_of(symbol.type), False, True),
                                data,
                            )
                        )
                    continue
                if not symbol.is_variable:
                    continue
                try:
                    address = int(symbol.value().address)
                except (gdb.error, TypeError):
                    continue
                found.append(
                    (Declaration(symbol.name, symbol.line, self.type_of(symbol.type), False, True), address)
                )
        return found

    def addresses(self, scope):
        # In code inlined into a call, gdb shows the inlined body as a frame
        # of its own: the scope's variables are read in the frame of the
        # function they belong to.
        block, owner = scope.handle
        frame = self._frame_at(0)
        while frame.type() == gdb.INLINE_FRAME and frame.function() != owner and frame.older():
            frame = frame.older()
        found = []
        for symbol in self._symbols(block):
            try:
                value = symbol.value(frame)
                if value.type.strip_typedefs().code in (gdb.TYPE_CODE_REF, gdb.TYPE_CODE_RVALUE_REF):
                    value = value.referenced_value()
                found.append(int(value.address))
            except (gdb.error, gdb.MemoryError, TypeError):
                found.append(None)
        return found

    def symbol_addresses(self, name):
        try:
            said = gdb.execute(f"info address {name}", to_string=True)
        except gdb.error:
            return set()
        # A variable; or a symbol named as the compilers mangle it, which
        # gdb finds in the program or the library that defines it.
        data = re.search(r"(static storage at address|is at) (0x[0-9a-fA-F]+)", said)
        if data and ("static storage" in data.group(1) or name.startswith("_Z")):
            return {int(data.group(2), 16)}
        # A function: where a breakpoint on it goes, in its library rather
        # than in the program's table of calls into libraries.
        try:
            probe = gdb.Breakpoint(name, internal=True)
        except gdb.error:
            return set()
        found = {int(location.address) for location in getattr(probe, "locations", []) if location.address}
        probe.delete()
        return found

    def symbol_at(self, address):
        try:
            said = gdb.execute(f"info symbol {address:#x}", to_string=True).strip()
        except gdb.error:
            return None
        match = re.match(r"(.+?)(?: \+ \d+)? in section ", said)
        if not match:
            return None
        return re.sub(r"@\S+$", "", match.group(1))

    def mangled_at(self, address):
        try:
            block = gdb.block_for_pc(address)
        except (RuntimeError, gdb.error):
            return None
        while block is not None and block.function is None:
            block = block.superblock
        return block.function.linkage_name if block is not None else None

    def demangle(self, symbol):
        try:
            said = gdb.execute(f"demangle -l c++ -- {symbol}", to_string=True).strip()
        except gdb.error:
            return None
        return said if said and said != symbol and "Can't demangle" not in said else None

    # -- running --------------------------------------------------------------

    def breakpoint(self, address):
        handle = _Breakpoint(f"*{address}", self)
        handle.thread = self._main.num
        self._handles.add(handle)
        return handle

    def enable(self, handle, on):
        handle.enabled = on

    def remove(self, handle):
        self._handles.discard(handle)
        handle.delete()

    def resume(self):
        if self._execve and self.pc() in self._execve:
            return self._exec()
        return self._run("continue")

    def run(self, carry_on):
        # gdb asks each breakpoint's stop() as the program comes to it, and
        # goes on at once, within the one continue, where it gives False: no
        # stop is made of it, and no command is run. The program may be read
        # there, but no breakpoint changed, nor the program run.
        if self._execve and self.pc() in self._execve:
            return self._exec()
        self._carry_on = carry_on
        try:
            stop = self._run("continue")
        finally:
            self._carry_on = None
            self._newest = None
        if self._failed is not None:
            failed, self._failed = self._failed, None
            raise failed
        return stop

    def _stops_here(self):
        """What stop() of a breakpoint of the part's gives: whether the
        program stops there for good, as run()'s carry_on says."""
        if self._carry_on is None or self._failed is not None:
            return True
        # The frames are the stop's own.
        self._newest = None
        try:
            goes_on = self._carry_on()
        except BaseException as e:  # noqa: BLE001 - raised again once stopped
            self._failed = e
            goes_on = False
        self._newest = None
        return not goes_on

    def _exec(self):
        """Goes on from the start of execve. gdb puts each breakpoint back
        into the program an exec replaces this one with, at its address, as
        soon as it has replaced it, where it breaks the new program's code
        or cannot be put: they are all turned off until the exec has failed
        or replaced the program, which the system call's own catchpoint
        tells, with no breakpoint of its own."""
        on = [h for h in self._handles if h.is_valid() and h.enabled]
        for handle in on:
            handle.enabled = False
        gdb.execute("catch syscall execve", to_string=True)
        syscall = max(b.number for b in gdb.breakpoints())
        try:
            stop = self._run("continue")  # to the call's entry, or a signal on the way
            if self._caught == {syscall}:
                stop = self._run("continue")  # replaced, or back with the call failed
        finally:
            for b in gdb.breakpoints():
                if b.number == syscall:
                    b.delete()
        if stop.kind == "exec":
            return stop
        for handle in on:
            if handle.is_valid():
                handle.enabled = True
        if self._caught == {syscall}:
            return self._run("continue")
        return stop

    def replaced(self):
        for handle in self._handles:
            if handle.is_valid():
                handle.delete()
        self._handles.clear()
        self._execve = set()
        self._newest = None

    def step_out(self):
        finish = gdb.FinishBreakpoint(gdb.newest_frame(), internal=True)
        finish.thread = self._main.num
        stop = self._run("continue")
        value = None
        if stop.kind == "breakpoint" and finish.return_value is not None:
            returned = finish.return_value
            t = self.type_of(returned.type)
            value = (t, _bytes_of(returned, t["size"]))
        if finish.is_valid():
            finish.delete()
        return stop, value

    def _frame_at(self, level, inlined=True):
        """The frame `level` calls out from the running one, counting a body
        inlined into a call as part of it; with inlined=False, the frame
        of the call itself rather than of the body inlined into it."""
        if self._newest is None or not self._newest.is_valid():
            self._newest = gdb.newest_frame()
        frame = self._newest
        for _ in range(level):
            while frame.type() == gdb.INLINE_FRAME:
                frame = frame.older()
            frame = frame.older()
        while not inlined and frame.type() == gdb.INLINE_FRAME:
            frame = frame.older()
        return frame

    def pc(self, level=0):
        return int(self._frame_at(level).pc())

    def frame_id(self, level=0):
        # gdb gives a body inlined into a call no frame pointer of its own.
        return int(self._frame_at(level, inlined=False).read_register("fp"))

    def argument(self, n):
        frame = self._frame_at(0)
        names = _REGISTERS.get(frame.architecture().name())
        if names is None or n >= len(names):
            return None
        return int(frame.read_register(names[n])) & 0xFFFFFFFFFFFFFFFF

    def result(self):
        frame = self._frame_at(0)
        name = _RESULT.get(frame.architecture().name())
        return None if name is None else int(frame.read_register(name)) & 0xFFFFFFFFFFFFFFFF

    def read_memory(self, address, size):
        return bytes(gdb.selected_inferior().read_memory(address, size))

    def threads(self):
        return len(gdb.selected_inferior().threads())

    def interrupt(self):
        # gdb may be called from its own thread only, and a call handed to
        # it with gdb.post_event that it has not run by the time it quits
        # makes it crash on the way out: the program is sent the SIGSTOP that
        # gdb stops it at, with no call of gdb's, which it can neither block
        # nor catch. Before it has reached main its id is found as that of
        # the process gdb started that runs it, once gdb has let it run: gdb
        # hands on to the program a signal that comes as it starts it.
        if self._pid:
            send_stop([self._pid])
        else:
            stop_before_main(self.program)

    def kill(self):
        if gdb.selected_inferior().pid:
            gdb.execute("kill", to_string=True)


def _is_constant(symbol):
    """Whether a symbol is a variable the debug information gives only a
    constant value of, not an enumerator: the variable's type is const."""
    if not symbol.is_constant or symbol.addr_class not in (gdb.SYMBOL_LOC_CONST, gdb.SYMBOL_LOC_CONST_BYTES):
        return False
    real = symbol.type.strip_typedefs()
    return real != real.unqualified()


def _bytes_of(value, size):
    byte = gdb.lookup_type("unsigned char")
    try:
        array = value.cast(byte.array(size - 1)) if size else None
        return bytes(int(array[i]) for i in range(size)) if size else b""
    except gdb.error:
        return None
