"""lldb's part of the step-through trace: the contract of debugger.py, over
lldb's SB API. recorder.py loads it into a Python that can import lldb:

    STEP_THROUGH_SETTINGS='{...}' python3 recorder.py PROGRAM

The build first asks it where lldb's module and lldb-server are:

    python3 lldb_part.py --locate lldb PRIVATE_DIRECTORY
"""

import bisect
import glob
import os
import re
import shutil
import subprocess
import sys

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
    stop_before_main,
)

lldb = None  # imported in main, from the directory given

_BASIC = {}

# Where a function leaves what it gives back, by architecture: an integer,
# enum or pointer, a float or double, and a long double. aarch64's long
# double is a 128-bit IEEE one, which values.py does not read.
_RETURNED = {"x86_64": ("rax", "xmm0", "st0"), "aarch64": ("x0", "v0", None)}


def _constant_bytes(value):
    """The bytes of a variable that lldb has only a value of, a constant's,
    or None: one whose type is not const, as one whose memory lldb cannot
    find, is no constant."""
    sbtype = value.GetType().GetCanonicalType()
    if sbtype.GetName() == sbtype.GetUnqualifiedType().GetName():
        return None
    data, error = value.GetData(), lldb.SBError()
    size = sbtype.GetByteSize()
    if not data.IsValid() or data.GetByteSize() != size:
        return None
    found = data.ReadRawData(error, 0, size) if size else b""
    return bytes(found) if error.Success() and found is not None else None


def _basic_kinds():
    kinds = {
        "bool": [lldb.eBasicTypeBool],
        "char": [
            lldb.eBasicTypeChar,
            lldb.eBasicTypeSignedChar,
            lldb.eBasicTypeUnsignedChar,
            getattr(lldb, "eBasicTypeChar8", -1),
        ],
        "float": [
            lldb.eBasicTypeFloat,
            lldb.eBasicTypeDouble,
            lldb.eBasicTypeLongDouble,
            getattr(lldb, "eBasicTypeHalf", -1),
        ],
    }
    signed = [
        lldb.eBasicTypeShort,
        lldb.eBasicTypeInt,
        lldb.eBasicTypeLong,
        lldb.eBasicTypeLongLong,
        lldb.eBasicTypeInt128,
        lldb.eBasicTypeWChar,
        lldb.eBasicTypeSignedWChar,
    ]
    unsigned = [
        lldb.eBasicTypeUnsignedShort,
        lldb.eBasicTypeUnsignedInt,
        lldb.eBasicTypeUnsignedLong,
        lldb.eBasicTypeUnsignedLongLong,
        lldb.eBasicTypeUnsignedInt128,
        lldb.eBasicTypeUnsignedWChar,
        lldb.eBasicTypeChar16,
        lldb.eBasicTypeChar32,
    ]
    for kind, basics in kinds.items():
        for basic in basics:
            _BASIC[basic] = (kind, basic in (lldb.eBasicTypeChar, lldb.eBasicTypeSignedChar))
    for basic in signed:
        _BASIC[basic] = ("int", True)
    for basic in unsigned:
        _BASIC[basic] = ("int", False)


# The instructions whose operands name where they go: jumps and calls, and
# the prefixes a disassembler writes as a mnemonic.
_WITH_TARGETS = ("j", "b", "call", "cb", "tb", "notrack", "bnd", "rep", "lock", "data16", "cs", "ds")


def _template_names(name):
    """The template arguments of a class's name, as written in it:
    ["char", "std::string"] of std::tuple<char, std::string>."""
    start = name.find("<")
    if start < 0 or not name.endswith(">"):
        return []
    found, depth, at = [], 0, start + 1
    for i, c in enumerate(name[start + 1 : -1], start + 1):
        if c in "<(":
            depth += 1
        elif c in ">)":
            depth -= 1
        elif c == "," and depth == 0:
            found.append(name[at:i].strip())
            at = i + 1
    found.append(name[at:-1].strip())
    return [n for n in found if n]


class Lldb(Debugger):
    # lldb gives a program a signal ended the signal's number as its exit status.
    tells_signal_deaths = False

    def __init__(self, program):
        lldb.SBDebugger.Initialize()
        self.name = "lldb " + lldb.SBDebugger.GetVersionString().split()[2]
        self.program = program
        self.debugger = lldb.SBDebugger.Create(False)
        self.debugger.SetAsync(False)
        # lldb's own messages never reach the page or the build's output.
        self._quiet = open(os.devnull, "w")  # noqa: SIM115 - open as long as lldb is
        self.debugger.SetOutputFileHandle(self._quiet, False)
        self.debugger.SetErrorFileHandle(self._quiet, False)
        # The program is started by the launcher, which runs it in its place:
        # where lldb-server lists the libraries loaded, lldb reads that list
        # once as the launcher's exec stops the program, before the dynamic
        # loader has loaded any, and finds the libraries no more; read from
        # the program's own memory, the list is read again as each is loaded.
        self.debugger.HandleCommand("settings set plugin.process.gdb-remote.use-libraries-svr4 false")
        error = lldb.SBError()
        self.target = self.debugger.CreateTarget(program, None, None, False, error)
        if not self.target.IsValid():
            raise CannotTrace(f"lldb cannot load it: {error.GetCString()}")
        self.process = None
        self._types = {}
        self._scopes = {}
        self._frame = None
        self._rows = None
        self._row_addresses = None
        _basic_kinds()

    # -- the program ----------------------------------------------------------

    def launch(self, stdin, stdout, environment=None):
        program = self.target.GetExecutable().GetFilename()
        # lldb opens the terminal for the program, but makes it no session of
        # its own, and hands it the signals lldb-server ignores: the program
        # is started by the launcher, which gives it both, as a shell at a
        # terminal would, and which lldb follows into the program.
        command = launched(self.target.GetExecutable().fullpath)
        info = lldb.SBLaunchInfo(command[1:])
        info.SetExecutableFile(lldb.SBFileSpec(command[0]), True)
        info.AddOpenFileAction(0, stdin, True, stdin == stdout)
        info.AddOpenFileAction(1, stdout, stdin == stdout, True)
        info.AddOpenFileAction(2, stdout, stdin == stdout, True)
        info.SetWorkingDirectory(os.getcwd())
        given = dict(os.environ)
        for name in (environment or {}).get("unset", []):
            given.pop(name, None)
        given.update((environment or {}).get("set", {}))
        info.SetEnvironmentEntries([f"{k}={v}" for k, v in given.items()], False)
        error = lldb.SBError()
        self.process = self.target.Launch(info, error)
        if not error.Success() or not self.process.IsValid():
            raise CannotTrace(f"lldb cannot start it: {error.GetCString()}")
        # The launcher's exec of the program stops it first. Only then is main's
        # breakpoint set: one set before, in the launcher's process, leaves
        # lldb-server a breakpoint of that process's that it never writes
        # again, and a breakpoint set later at the same address is never hit.
        main = None
        while self.process.GetState() == lldb.eStateStopped and self._exec_stop():
            if main is None:
                main = self.target.BreakpointCreateByName("main", program)
            self.process.Continue()
        if main is not None:
            self.target.BreakpointDelete(main.GetID())
        if self.process.GetState() != lldb.eStateStopped:
            raise CannotTrace("the program did not reach main")
        self.thread = self.process.GetSelectedThread()
        stop = self._state()
        # Every signal stops the program on its way, and is handed on as it
        # goes on, SIGINT too; SIGSTOP is how lldb interrupts it.
        signals = self.process.GetUnixSignals()
        for index in range(signals.GetNumSignals()):
            number = signals.GetSignalAtIndex(index)
            name = signals.GetSignalAsCString(number)
            if name != "SIGSTOP":
                signals.SetShouldStop(number, name not in PASSED_SIGNALS)
                signals.SetShouldNotify(number, False)
                signals.SetShouldSuppress(number, False)
        functions = self.target.FindFunctions("main", lldb.eFunctionNameTypeFull)
        self.unit = functions[0].GetCompileUnit() if functions.GetSize() else None
        if self.unit is None or not self.unit.IsValid():
            self.unit = self.thread.GetFrameAtIndex(0).GetCompileUnit()
        return stop

    def pid(self):
        return self.process.GetProcessID()

    def source_path(self):
        return self.unit.GetFileSpec().fullpath

    def line_rows(self):
        if self._rows is not None:
            return self._rows
        found = []
        source = self.source_path()
        for i in range(self.unit.GetNumLineEntries()):
            entry = self.unit.GetLineEntryAtIndex(i)
            if entry.GetLine() == 0 or entry.GetFileSpec().fullpath != source:
                continue
            # The entry that ends a run of code takes up no bytes.
            if entry.GetStartAddress() == entry.GetEndAddress():
                continue
            address = entry.GetStartAddress().GetLoadAddress(self.target)
            if address != lldb.LLDB_INVALID_ADDRESS:
                found.append((address, entry.GetLine()))
        self._rows = sorted(set(found))
        return self._rows

    def functions(self):
        found = {}
        for address, _ in self.line_rows():
            function = self.target.ResolveLoadAddress(address).GetFunction()
            if not function.IsValid():
                continue
            start = function.GetStartAddress().GetLoadAddress(self.target)
            if start not in found:
                found[start] = Function(
                    function.GetName(), start, function.GetEndAddress().GetLoadAddress(self.target)
                )
        return sorted(found.values(), key=lambda f: f.start)

    def instructions(self, function):
        """The function's instructions. lldb stops decoding at bytes that are
        no instruction, as some prologues hold, and each line's code begins
        on one: where the code decoded does not reach the start of a line,
        it is decoded again from there."""
        found = []
        start, end = function.start, function.end
        rows = self.line_rows()
        addresses = [a for a, _ in rows] if self._row_addresses is None else self._row_addresses
        self._row_addresses = addresses
        inside = addresses[bisect.bisect_left(addresses, start) : bisect.bisect_left(addresses, end)]
        starts = sorted(set(inside) | {start})
        error = lldb.SBError()
        memory = self.process.ReadMemory(start, end - start, error) if end > start else b""
        if not error.Success() or not memory:
            return found
        k = 0  # the next line's start to come to
        while k < len(starts):
            a = starts[k]
            where = self.target.ResolveLoadAddress(a)
            # Decoded from bytes, a jump names its target by the address in
            # the file, which the program is loaded away from.
            slide = a - where.GetFileAddress()
            reached, lost = a, False
            for instruction in self.target.GetInstructions(where, memory[a - start :]):
                address = instruction.GetAddress().GetFileAddress() + slide
                if k < len(starts) and starts[k] < address:
                    lost = True  # a line's start inside the last instruction
                    break
                while k < len(starts) and starts[k] <= address:
                    k += 1
                mnemonic = instruction.GetMnemonic(self.target)
                operands = ""
                if mnemonic.startswith(_WITH_TARGETS):
                    operands = re.sub(
                        r"0x[0-9a-fA-F]+",
                        lambda m: hex(int(m.group(0), 16) + slide),
                        instruction.GetOperands(self.target),
                    )
                found.append((address, mnemonic, operands))
                reached = address + instruction.GetByteSize()
            if lost:
                found.pop()  # it runs into the line's start: decoded again from there
            # On from the next line's start past what was decoded, if the
            # decoding stopped before the function's end.
            while k < len(starts) and starts[k] < reached and not lost:
                k += 1
        return found

    # -- what the debug information says ---------------------------------------

    def type_of(self, sbtype):
        key = sbtype.GetName()
        # lldb leaves out the qualifiers of a typedef's name, as in volatile
        # sig_atomic_t, which its name as shown keeps.
        shown = sbtype.GetDisplayTypeName() or key
        if shown.endswith(" " + key) and set(shown[: -len(key) - 1].split()) <= {"const", "volatile"}:
            key = shown
        name = key
        real = sbtype.GetCanonicalType()
        if key.startswith(("(unnamed", "(anonymous", "(lambda")):
            # Classes with no name, as every lambda's is, may share the one
            # lldb writes for them: they are told apart by their fields.
            fields = [real.GetFieldAtIndex(i) for i in range(real.GetNumberOfFields())]
            key += (
                "{"
                + ";".join(f"{f.GetName()}:{f.GetType().GetName()}@{f.GetOffsetInBits()}" for f in fields)
                + "}"
            )
        if key in self._types:
            return self._types[key]
        t = {"name": name}
        self._types[key] = t
        t["size"] = real.GetByteSize()
        type_class = real.GetTypeClass()
        basic = _BASIC.get(real.GetBasicType())
        if type_class == lldb.eTypeClassMemberPointer:
            # A pointer to a member is an offset, or all ones for none: no
            # address, which lldb would have it read as, and not shown, as
            # gdb's part shows it.
            t["kind"] = "other"
        elif real.IsReferenceType():
            t["kind"] = "reference"
            t["target"] = self.type_of(sbtype.GetDereferencedType())
        elif real.IsPointerType():
            t["kind"] = "pointer"
            t["target"] = self.type_of(sbtype.GetPointeeType())
        elif real.IsArrayType():
            element = real.GetArrayElementType()
            t["kind"] = "array"
            t["element"] = self.type_of(element)
            t["count"] = t["size"] // element.GetByteSize() if element.GetByteSize() else 0
        elif type_class == lldb.eTypeClassEnumeration:
            t["kind"] = "enum"
            integer = real.GetEnumerationIntegerType()
            t["signed"] = _BASIC.get(integer.GetBasicType(), ("int", False))[1]
            members = real.GetEnumMembers()
            listed = [members.GetTypeEnumMemberAtIndex(i) for i in range(members.GetSize())]
            t["enumerators"] = [
                [m.GetValueAsSigned() if t["signed"] else m.GetValueAsUnsigned(), m.GetName()] for m in listed
            ]
            t["scoped"] = real.IsScopedEnumerationType()
        elif basic is not None:
            t["kind"], t["signed"] = basic
        elif type_class in (lldb.eTypeClassClass, lldb.eTypeClassStruct):
            t["kind"] = "class"
            t["canonical"] = real.GetUnqualifiedType().GetName()
            arguments = []
            for i in range(real.GetNumberOfTemplateArguments()):
                kind = real.GetTemplateArgumentKind(i)
                if kind == lldb.eTemplateArgumentKindPack:
                    # lldb gives a pack, as std::tuple's, as one argument
                    # with nothing in it: its types are found by their names.
                    for name in _template_names(t["canonical"])[i:]:
                        found = self.target.FindFirstType(name)
                        arguments.append(self.type_of(found) if found.IsValid() else None)
                    break
                argument = real.GetTemplateArgumentType(i)
                typed = kind == lldb.eTemplateArgumentKindType
                arguments.append(self.type_of(argument) if typed and argument.IsValid() else None)
            t["arguments"] = arguments
            if arguments and arguments[0] is not None:
                t["element"] = arguments[0]
            if has_own_layout(t["canonical"]) or self._declared_in_source(real):
                self._layout(t, real)
        else:
            t["kind"] = "other"
        return t

    def _declared_in_source(self, real):
        """Whether the debug information declares a class in the program's
        source file, whatever its name: a C struct's tag, as _point, is
        the program's own as much as any. lldb's SB API tells no type's
        declaration: its command that looks a type up in the program does,
        by the file's name alone."""
        name = real.GetUnqualifiedType().GetName()
        if not name or re.match(r"(std|__gnu_cxx|__cxxabiv1)::", name) or '"' in name:
            return False  # the standard library's, which no program may declare
        told = lldb.SBCommandReturnObject()
        module = self.target.GetExecutable().fullpath
        self.debugger.GetCommandInterpreter().HandleCommand(f'image lookup -t "{name}" "{module}"', told)
        declared = re.findall(r"\bdecl = (.+?):\d+(?::\d+)?, compiler_type = ", told.GetOutput() or "")
        return os.path.basename(self.source_path()) in declared

    def _layout(self, t, real):
        """A class's fields and bases, with where each is in its object."""
        fields, bases = [], []
        # A virtual base is where the object's table says, not at an
        # offset the type tells; lldb lists it among the direct ones too.
        virtual = {
            real.GetVirtualBaseClassAtIndex(i).GetType().GetName()
            for i in range(real.GetNumberOfVirtualBaseClasses())
        }
        for i in range(real.GetNumberOfDirectBaseClasses()):
            base = real.GetDirectBaseClassAtIndex(i)
            if base.GetType().GetName() in virtual:
                continue
            bases.append(
                {
                    "name": base.GetName() or "",
                    "offset": base.GetOffsetInBytes(),
                    "type": self.type_of(base.GetType()),
                }
            )
        for i in range(real.GetNumberOfFields()):
            f = real.GetFieldAtIndex(i)
            name = f.GetName()
            if not name or name.startswith("_vptr"):
                continue
            member = {"name": name, "offset": f.GetOffsetInBytes(), "type": self.type_of(f.GetType())}
            if f.IsBitfield():
                member["offset"] = 0
                member["bits"] = [f.GetOffsetInBits(), f.GetBitfieldSizeInBits()]
            fields.append(member)
        t["fields"], t["bases"] = fields, bases

    def _ranges(self, block):
        return tuple(
            (
                block.GetRangeStartAddress(i).GetLoadAddress(self.target),
                block.GetRangeEndAddress(i).GetLoadAddress(self.target),
            )
            for i in range(block.GetNumRanges())
        )

    def _values(self, block, frame=None):
        """A block's variables: its parameters first, as the debug
        information lists them, then its locals and statics."""
        found = []
        for arguments, locals_, statics in ((True, False, False), (False, True, True)):
            if frame is None:
                listed = block.GetVariables(self.target, arguments, locals_, statics)
            else:
                listed = block.GetVariables(frame, arguments, locals_, statics, lldb.eNoDynamicValues)
            for i in range(listed.GetSize()):
                found.append((listed.GetValueAtIndex(i), arguments))
        # A member function's `this` is declared on no line; a parameter
        # left unnamed, as in on_alarm(int), is no variable.
        return [
            (v, a)
            for v, a in found
            if v.GetName() and (v.GetDeclaration().GetLine() > 0 or (a and v.GetName() == "this"))
        ]

    def scopes(self, address):
        where = self.target.ResolveLoadAddress(address)
        top = where.GetFunction().GetBlock()
        chain = []
        block = where.GetBlock()
        while block.IsValid():
            chain.append(block)
            if block == top:
                break
            block = block.GetParent()
        found = []
        for depth, block in zip(range(len(chain) - 1, -1, -1), chain):
            ranges = self._ranges(block)
            key = (ranges, depth)
            if key not in self._scopes:
                # The outermost block of the chain is the function's body.
                if depth == 0:
                    kind, name = "function", where.GetFunction().GetName()
                    if name.startswith("operator()") and where.GetSymbol().IsValid():
                        # A lambda's, as g++ writes it, which lldb names
                        # with no class: its symbol says whose it is.
                        name = where.GetSymbol().GetName() or name
                elif block.IsInlined():
                    kind, name = "inlined", block.GetInlinedName()
                else:
                    kind, name = "block", None
                variables = [
                    Declaration(
                        v.GetName(),
                        v.GetDeclaration().GetLine(),
                        self.type_of(v.GetType()),
                        argument,
                        v.GetValueType() == lldb.eValueTypeVariableStatic,
                        v.GetDeclaration().GetLine() == 0,
                    )
                    for v, argument in self._values(block)
                ]
                # The body the scope's variables belong to, for addresses():
                # the nearest inlined body around it, if any.
                owner = block
                while owner.IsValid() and not owner.IsInlined():
                    owner = owner.GetParent()
                self._scopes[key] = Scope(
                    kind, ranges, name, variables, handle=(block, owner if owner.IsValid() else None)
                )
            found.append(self._scopes[key])
        return found

    def globals(self):
        # lldb lists them for a frame of code of the file: main's, or before
        # main has begun, a global object's constructor's.
        frame = self._top()
        for index in range(self.thread.GetNumFrames()):
            if self.thread.GetFrameAtIndex(index).GetCompileUnit() == self.unit:
                frame = self.thread.GetFrameAtIndex(index)
                break
        listed = frame.GetVariables(False, False, True, False)
        statics = self._static_locals(frame.GetFunction().GetBlock())
        source = self.source_path()
        found = []
        for i in range(listed.GetSize()):
            value = listed.GetValueAtIndex(i)
            declaration = value.GetDeclaration()
            if declaration.GetLine() == 0 or declaration.GetFileSpec().fullpath != source:
                continue
            if value.GetValueType() not in (lldb.eValueTypeVariableGlobal, lldb.eValueTypeVariableStatic):
                continue
            address = value.GetLoadAddress()
            if address == lldb.LLDB_INVALID_ADDRESS:
                # Kept by the compiler only as a value, with no memory of
                # its own, as clang++ keeps a const int it never needs the
                # address of: its bytes are all lldb has of it.
                address = _constant_bytes(value)
                if address is None:
                    continue
            # A static local of the frame's function is listed too: it is
            # its block's.
            if (value.GetName(), declaration.GetLine()) in statics:
                continue
            found.append(
                (
                    Declaration(
                        value.GetName().lstrip(":"),
                        declaration.GetLine(),
                        self.type_of(value.GetType()),
                        False,
                        True,
                    ),
                    address,
                )
            )
        return found

    def _static_locals(self, block):
        """The name and line of each static local of a block and the blocks
        within it."""
        found = set()
        pending = [block] if block.IsValid() else []
        while pending:
            block = pending.pop()
            listed = block.GetVariables(self.target, False, True, True)
            for i in range(listed.GetSize()):
                value = listed.GetValueAtIndex(i)
                if value.GetValueType() == lldb.eValueTypeVariableStatic:
                    found.add((value.GetName(), value.GetDeclaration().GetLine()))
            child = block.GetFirstChild()
            while child.IsValid():
                pending.append(child)
                child = child.GetSibling()
        return found

    def addresses(self, scope):
        block, owner = scope.handle
        # Code inlined into a call is a frame of its own to lldb, with the
        # same stack: the scope's variables are read in the frame of the
        # body they belong to.
        frame = self._top()
        index = 0
        while frame.IsInlined() and (owner is None or not _same_block(frame.GetFrameBlock(), owner)):
            index += 1
            older = self.thread.GetFrameAtIndex(index)
            if not older.IsValid():
                break
            frame = older
        found = []
        for value, _ in self._values(block, frame):
            if value.GetType().GetCanonicalType().IsReferenceType():
                target = value.Dereference()
                if not target.GetError().Success():
                    # A reference to a type the program's debug information
                    # leaves incomplete, such as std::exception: the
                    # reference itself holds the address it refers to.
                    error = lldb.SBError()
                    address = value.GetValueAsUnsigned(error, 0)
                    found.append(address if error.Success() and address else None)
                    continue
                value = target
            address = value.GetLoadAddress()
            found.append(None if address == lldb.LLDB_INVALID_ADDRESS else address)
        return found

    def symbol_addresses(self, name):
        found = set()
        symbols = self.target.FindSymbols(name)
        for i in range(symbols.GetSize()):
            symbol = symbols.GetContextAtIndex(i).GetSymbol()
            if symbol.GetType() not in (lldb.eSymbolTypeCode, lldb.eSymbolTypeData):
                continue
            address = symbol.GetStartAddress().GetLoadAddress(self.target)
            if address != lldb.LLDB_INVALID_ADDRESS:
                found.add(address)
        return found

    def symbol_at(self, address):
        symbol = self.target.ResolveLoadAddress(address).GetSymbol()
        return symbol.GetName() if symbol.IsValid() else None

    def mangled_at(self, address):
        symbol = self.target.ResolveLoadAddress(address).GetSymbol()
        return (symbol.GetMangledName() or None) if symbol.IsValid() else None

    def demangle(self, symbol):
        symbols = self.target.FindSymbols(symbol)
        for i in range(symbols.GetSize()):
            name = symbols.GetContextAtIndex(i).GetSymbol().GetName()
            if name and name != symbol and "@" not in name:
                return name
        return None

    # -- running --------------------------------------------------------------

    def breakpoint(self, address):
        handle = self.target.BreakpointCreateByAddress(address)
        handle.SetThreadID(self.thread.GetThreadID())
        return handle

    def enable(self, handle, on):
        handle.SetEnabled(on)

    def remove(self, handle):
        self.target.BreakpointDelete(handle.GetID())

    def _state(self):
        state = self.process.GetState()
        if state == lldb.eStateExited:
            status = self.process.GetExitStatus()
            # lldb gives -1 where it lost the program, as when lldb-server
            # that ran it is killed: no program exits with a status below 0.
            return Stop("lost") if status < 0 else Stop("exited", status=status)
        if state != lldb.eStateStopped:
            return Stop("exited")
        if self._exec_stop():
            return Stop("exec", program=self.target.GetExecutable().fullpath)
        # A signal that stops another thread, as a crash in it does, stops
        # the program as one that stops the main thread does: handed on, it
        # ends the program as it would have natively. Where the main thread
        # stopped of itself at the same time, a signal that would not end
        # the program waits for the next stop, which hands it on.
        main = self.thread.GetThreadID()
        for thread in sorted(self.process, key=lambda t: t.GetThreadID() != main):
            if thread.GetStopReason() == lldb.eStopReasonSignal:
                number = thread.GetStopReasonDataAtIndex(0)
                name = self.process.GetUnixSignals().GetSignalAsCString(number)
                if thread.GetThreadID() == main or not self._main_stopped() or self.signal_ends(name):
                    return Stop("signal", signal=name)
        return Stop("breakpoint")

    def _main_stopped(self):
        """Whether the main thread stopped of itself: at a breakpoint, or at the
        end of a step."""
        return self.thread.GetStopReason() in (lldb.eStopReasonBreakpoint, lldb.eStopReasonPlanComplete)

    def _exec_stop(self):
        """Whether a thread of the stopped program stopped where it ran a new
        program in place of its own."""
        return any(t.GetStopReason() == lldb.eStopReasonExec for t in self.process)

    def replaced(self):
        self.target.DeleteAllBreakpoints()
        self.thread = self.process.GetSelectedThread()
        self._frame = None

    def resume(self):
        self.process.Continue()
        return self._state()

    def _top(self):
        """The running frame, asked of lldb once for each stop."""
        stop = self.process.GetStopID()
        if self._frame is None or self._frame[0] != stop:
            self._frame = (stop, self.thread.GetFrameAtIndex(0))
        return self._frame[1]

    def _frame_at(self, level):
        frame = self._top()
        index = 0
        for _ in range(level):
            cfa = frame.GetCFA()
            while frame.IsValid() and frame.GetCFA() == cfa:
                index += 1
                frame = self.thread.GetFrameAtIndex(index)
        return frame

    def pc(self, level=0):
        return self._frame_at(level).GetPC()

    def frame_id(self, level=0):
        return self._frame_at(level).GetCFA()

    def argument(self, n):
        register = self._top().FindRegister(f"arg{n + 1}")
        if not register.IsValid():
            return None
        return register.GetValueAsUnsigned()

    def step_out(self):
        function = self._top().GetFunction()
        self.thread.StepOut()
        stop = self._state()
        value = None
        if stop.kind == "breakpoint":
            returned = self.thread.GetStopReturnValue()
            if returned.IsValid() and returned.GetType().IsValid():
                t = self.type_of(returned.GetType())
                error = lldb.SBError()
                data = returned.GetData().ReadRawData(error, 0, t["size"]) if t["size"] else b""
                value = (t, data if error.Success() else None)
            elif function.IsValid():
                value = self._in_registers(function.GetType().GetFunctionReturnType())
        return stop, value

    def _in_registers(self, sbtype):
        """What a function just gave back, of a type that lldb gives no
        value of, such as an enum or a long double, read from where the
        calling convention leaves it, or None."""
        if not sbtype.IsValid():
            return None
        t = self.type_of(sbtype)
        arch = self.target.GetTriple().split("-")[0]
        names = _RETURNED.get("aarch64" if arch == "arm64" else arch)
        if names is None or not 0 < t["size"] <= 16:
            return None
        if t["kind"] == "float":
            name = names[1] if t["size"] <= 8 else names[2]
        elif t["kind"] in ("bool", "char", "int", "enum", "pointer") and t["size"] <= 8:
            name = names[0]
        else:
            return None
        register = self._top().FindRegister(name) if name else None
        if register is None or not register.IsValid():
            return None
        error = lldb.SBError()
        data = register.GetData().ReadRawData(error, 0, register.GetByteSize())
        if not error.Success() or len(data) < min(t["size"], 10):
            return None
        # The x87 register holds a long double's ten bytes, of its sixteen.
        return t, data[: t["size"]].ljust(t["size"], b"\0")

    def result(self):
        arch = self.target.GetTriple().split("-")[0]
        names = _RETURNED.get("aarch64" if arch == "arm64" else arch)
        register = self._top().FindRegister(names[0]) if names else None
        if register is None or not register.IsValid():
            return None
        return register.GetValueAsUnsigned()

    def threads(self):
        return self.process.GetNumThreads()

    def read_memory(self, address, size):
        error = lldb.SBError()
        data = self.process.ReadMemory(address, size, error)
        return data if error.Success() else None

    def interrupt(self):
        # lldb takes this one from any thread, once the program has begun;
        # while it is being launched, the program is sent the SIGSTOP that
        # lldb would send.
        if self.process is not None:
            self.process.SendAsyncInterrupt()
            return
        stop_before_main(self.program)

    def kill(self):
        if self.process is not None and self.process.IsValid():
            self.process.Kill()

    def close(self):
        lldb.SBDebugger.Destroy(self.debugger)


def _same_block(a, b):
    return (
        a.IsValid()
        and b.IsValid()
        and a.GetRangeStartAddress(0).GetFileAddress() == b.GetRangeStartAddress(0).GetFileAddress()
        and a.GetNumRanges() == b.GetNumRanges()
    )


def _imports(directory):
    """Whether this Python imports lldb from `directory`, tried in a process
    of its own, since a failed import leaves half a module behind."""
    try:
        return (
            subprocess.run(
                [
                    sys.executable,
                    "-c",
                    "import sys; sys.path.insert(0, sys.argv[1]); import lldb",
                    directory,
                ],
                capture_output=True,
                timeout=60,
            ).returncode
            == 0
        )
    except subprocess.TimeoutExpired:
        return False


def locate(lldb_program, private):
    """Finds the directory lldb's Python module imports from, in this
    Python, the lldb-server it launches programs with, and this Python's
    own interpreter, and prints the three, a line each. Where the module's
    link to lldb's library is broken, as in some releases' packages, a
    directory of links of our own, `private`, mends it."""
    real = os.path.realpath(shutil.which(lldb_program) or lldb_program)
    root = os.path.dirname(os.path.dirname(real))
    try:
        said = subprocess.run([lldb_program, "-P"], capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        said = ""
    candidates = [line.strip() for line in said.splitlines()[-1:] if line.strip()]
    candidates += sorted(glob.glob(os.path.join(root, "lib", "python3*", "*-packages")))
    packages = [c for c in candidates if os.path.isfile(os.path.join(c, "lldb", "__init__.py"))]
    found = next((c for c in packages if _imports(c)), None)
    if found is None and packages:
        libraries = sorted(
            glob.glob(os.path.join(root, "lib", "liblldb*.so*"))
            + glob.glob(os.path.join(root, "lib", "liblldb*.dylib"))
        )
        if libraries:
            module = os.path.join(private, "lldb")
            shutil.rmtree(private, ignore_errors=True)
            os.makedirs(module)
            package = os.path.join(packages[0], "lldb")
            for entry in os.listdir(package):
                target = os.path.join(package, entry)
                if entry.startswith("_lldb"):
                    target = libraries[0]
                os.symlink(target, os.path.join(module, entry))
            if _imports(private):
                found = private
    if found is None:
        sys.exit(
            f"lldb's Python module does not load in {sys.executable} "
            "(on Debian and Ubuntu: sudo apt-get install python3-lldb)"
        )
    server = os.environ.get("LLDB_DEBUGSERVER_PATH") or next(
        iter(sorted(glob.glob(os.path.join(os.path.dirname(real), "lldb-server*")))), ""
    )
    if not server and sys.platform.startswith("linux"):
        sys.exit("lldb-server, which lldb launches programs with, was not found")
    print(found)
    print(server)
    # The interpreter itself, not a version manager's shim that starts it
    # through a shell script, which costs a tenth of a second each time.
    print(sys.executable)


def load(directory):
    """Imports lldb's Python module from `directory`, for this part."""
    global lldb
    sys.path.insert(0, directory)
    import lldb as module

    lldb = module


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--locate":
        locate(sys.argv[2], sys.argv[3])
        return
    sys.exit("usage: lldb_part.py --locate LLDB PRIVATE_DIRECTORY")


if __name__ == "__main__":
    main()
