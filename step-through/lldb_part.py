"""lldb's part of the step-through trace: it launches the program, sets and
hits breakpoints, and reads what the recorder asks for, through lldb's SB
API. It runs in a Python that can import lldb:

    STEP_THROUGH_SETTINGS='{...}' python3 lldb_part.py LLDB_PYTHON_DIR PROGRAM

and hands itself to recorder.record, which decides what to do. The build
first asks it where lldb's module and lldb-server are:

    python3 lldb_part.py --locate lldb PRIVATE_DIRECTORY
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import recorder  # noqa: E402

lldb = None  # imported in main, from the directory given

_BASIC = {}


def _basic_kinds():
    kinds = {"bool": [lldb.eBasicTypeBool],
             "char": [lldb.eBasicTypeChar, lldb.eBasicTypeSignedChar, lldb.eBasicTypeUnsignedChar,
                      getattr(lldb, "eBasicTypeChar8", -1)],
             "float": [lldb.eBasicTypeFloat, lldb.eBasicTypeDouble, lldb.eBasicTypeLongDouble,
                       getattr(lldb, "eBasicTypeHalf", -1)]}
    signed = [lldb.eBasicTypeShort, lldb.eBasicTypeInt, lldb.eBasicTypeLong,
              lldb.eBasicTypeLongLong, lldb.eBasicTypeInt128, lldb.eBasicTypeWChar,
              lldb.eBasicTypeSignedWChar]
    unsigned = [lldb.eBasicTypeUnsignedShort, lldb.eBasicTypeUnsignedInt,
                lldb.eBasicTypeUnsignedLong, lldb.eBasicTypeUnsignedLongLong,
                lldb.eBasicTypeUnsignedInt128, lldb.eBasicTypeUnsignedWChar,
                lldb.eBasicTypeChar16, lldb.eBasicTypeChar32]
    for kind, basics in kinds.items():
        for basic in basics:
            _BASIC[basic] = (kind, basic in (lldb.eBasicTypeChar, lldb.eBasicTypeSignedChar))
    for basic in signed:
        _BASIC[basic] = ("int", True)
    for basic in unsigned:
        _BASIC[basic] = ("int", False)


class Lldb:
    def __init__(self, program):
        lldb.SBDebugger.Initialize()
        self.name = "lldb " + lldb.SBDebugger.GetVersionString().split()[2]
        self.debugger = lldb.SBDebugger.Create(False)
        self.debugger.SetAsync(False)
        # lldb's own messages never reach the page or the build's output.
        self._quiet = open(os.devnull, "w")  # noqa: SIM115 - open as long as lldb is
        self.debugger.SetOutputFileHandle(self._quiet, False)
        self.debugger.SetErrorFileHandle(self._quiet, False)
        error = lldb.SBError()
        self.target = self.debugger.CreateTarget(program, None, None, False, error)
        if not self.target.IsValid():
            raise recorder.CannotTrace(f"lldb cannot load it: {error.GetCString()}")
        self.process = None
        self._types = {}
        self._blocks = {}
        self._memory = None
        self._frame = None
        _basic_kinds()

    # -- launching ----------------------------------------------------------------

    def launch(self, stdin, stdout):
        main = self.target.BreakpointCreateByName("main", self.target.GetExecutable().GetFilename())
        info = lldb.SBLaunchInfo([])
        info.AddOpenFileAction(0, stdin, True, False)
        info.AddOpenFileAction(1, stdout, False, True)
        info.AddOpenFileAction(2, stdout, False, True)
        info.SetWorkingDirectory(os.getcwd())
        info.SetEnvironmentEntries([f"{k}={v}" for k, v in os.environ.items()], False)
        error = lldb.SBError()
        self.process = self.target.Launch(info, error)
        if not error.Success() or not self.process.IsValid():
            raise recorder.CannotTrace(f"lldb cannot start it: {error.GetCString()}")
        self.target.BreakpointDelete(main.GetID())
        if self.process.GetState() != lldb.eStateStopped:
            raise recorder.CannotTrace("the program did not reach main")
        signals = self.process.GetUnixSignals()
        for name in ("SIGALRM", "SIGCHLD", "SIGPIPE", "SIGUSR1", "SIGUSR2", "SIGWINCH"):
            number = signals.GetSignalNumberFromName(name)
            signals.SetShouldStop(number, False)
            signals.SetShouldNotify(number, False)
            signals.SetShouldSuppress(number, False)
        self.thread = self.process.GetSelectedThread()
        frame = self.thread.GetFrameAtIndex(0)
        self.unit = frame.GetCompileUnit()
        return recorder.Stop("breakpoint")

    def pid(self):
        return self.process.GetProcessID()

    def source_path(self):
        return self.unit.GetFileSpec().fullpath

    def line_table(self):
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
        return sorted(set(found))

    def functions(self):
        found = {}
        for address, _ in self.line_table():
            function = self.target.ResolveLoadAddress(address).GetFunction()
            if not function.IsValid():
                continue
            start = function.GetStartAddress().GetLoadAddress(self.target)
            if start not in found:
                found[start] = {"name": function.GetName(), "start": start,
                                "end": function.GetEndAddress().GetLoadAddress(self.target),
                                "lldb": function}
        return sorted(found.values(), key=lambda f: f["start"])

    def instructions(self, start, end):
        """The function's instructions, taken a line's code at a time: lldb
        stops at bytes that are no instruction, as some prologues hold, and
        each line's code begins on one."""
        found = []
        starts = sorted({a for a, _ in self.line_table() if start <= a < end} | {start}) + [end]
        for a, b in zip(starts, starts[1:]):
            error = lldb.SBError()
            where = self.target.ResolveLoadAddress(a)
            data = self.process.ReadMemory(a, b - a, error)
            if not error.Success():
                continue
            # Decoded from bytes, a jump names its target by the address in
            # the file, which the program is loaded away from.
            slide = a - where.GetFileAddress()
            for i in self.target.GetInstructions(where, data):
                operands = re.sub(r"0x[0-9a-fA-F]+", lambda m: hex(int(m.group(0), 16) + slide),
                                  i.GetOperands(self.target))
                found.append((i.GetAddress().GetFileAddress() + slide, i.GetMnemonic(self.target),
                              operands))
        return found

    # -- what the debug information says ---------------------------------------

    def type_of(self, sbtype):
        key = sbtype.GetName()
        if key in self._types:
            return self._types[key]
        t = {"name": key}
        self._types[key] = t
        real = sbtype.GetCanonicalType()
        t["size"] = real.GetByteSize()
        type_class = real.GetTypeClass()
        basic = _BASIC.get(real.GetBasicType())
        if real.IsReferenceType():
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
            t["enumerators"] = [[m.GetValueAsSigned() if t["signed"] else m.GetValueAsUnsigned(),
                                 m.GetName()] for m in listed]
            t["scoped"] = real.IsScopedEnumerationType()
        elif basic is not None:
            t["kind"], t["signed"] = basic
        elif type_class in (lldb.eTypeClassClass, lldb.eTypeClassStruct):
            t["kind"] = "class"
            t["canonical"] = real.GetUnqualifiedType().GetName()
            if real.GetNumberOfTemplateArguments() > 0 and \
                    real.GetTemplateArgumentKind(0) == lldb.eTemplateArgumentKindType:
                t["element"] = self.type_of(real.GetTemplateArgumentType(0))
        else:
            t["kind"] = "other"
        return t

    def _chain(self, address):
        where = self.target.ResolveLoadAddress(address)
        top = where.GetFunction().GetBlock()
        chain = []
        block = where.GetBlock()
        while block.IsValid():
            chain.append(block)
            if block == top:
                break
            block = block.GetParent()
        return chain

    def _span(self, block):
        ranges = [(block.GetRangeStartAddress(i).GetLoadAddress(self.target),
                   block.GetRangeEndAddress(i).GetLoadAddress(self.target))
                  for i in range(block.GetNumRanges())]
        return min(r[0] for r in ranges), max(r[1] for r in ranges)

    def block_chain(self, address):
        chain = self._chain(address)
        depth = len(chain)
        result = []
        for i, block in enumerate(chain):
            depth -= 1
            start, end = self._span(block)
            key = (start, end, depth)
            if key not in self._blocks:
                self._blocks[key] = (block, self._variables(block))
            result.append({"id": f"{start:x}-{end:x}-{depth}", "function": i == len(chain) - 1,
                           "variables": self._blocks[key][1]})
        return result

    def _block_values(self, block, frame=None):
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
        return [(v, a) for v, a in found if v.GetDeclaration().GetLine() > 0]

    def _variables(self, block):
        found = []
        for value, argument in self._block_values(block):
            static = value.GetValueType() == lldb.eValueTypeVariableStatic
            found.append({"name": value.GetName(), "line": value.GetDeclaration().GetLine(),
                          "type": self.type_of(value.GetType()), "argument": argument,
                          "static": static})
        return found

    def globals(self):
        listed = self._top().GetVariables(False, False, True, False)
        source = self.source_path()
        found = []
        for i in range(listed.GetSize()):
            value = listed.GetValueAtIndex(i)
            declaration = value.GetDeclaration()
            if declaration.GetLine() == 0 or declaration.GetFileSpec().fullpath != source:
                continue
            address = value.GetLoadAddress()
            if address == lldb.LLDB_INVALID_ADDRESS:
                continue
            if value.GetValueType() != lldb.eValueTypeVariableGlobal and \
                    value.GetValueType() != lldb.eValueTypeVariableStatic:
                continue
            # A function's static local is listed too: it is its block's.
            if self.target.ResolveLoadAddress(address).GetFunction().IsValid():
                continue
            found.append({"name": value.GetName().lstrip(":"), "line": declaration.GetLine(),
                          "type": self.type_of(value.GetType()), "argument": False,
                          "static": True, "address": address})
        return found

    def addresses(self, block_id):
        start, end, depth = (int(part, 16) if i < 2 else int(part)
                             for i, part in enumerate(block_id.split("-")))
        block, _ = self._blocks[(start, end, depth)]
        found = []
        for value, _ in self._block_values(block, self._top()):
            if value.GetType().GetCanonicalType().IsReferenceType():
                value = value.Dereference()
                if not value.GetError().Success():
                    found.append(None)
                    continue
            address = value.GetLoadAddress()
            found.append(None if address == lldb.LLDB_INVALID_ADDRESS else address)
        return found

    # -- running --------------------------------------------------------------

    def breakpoint(self, address):
        return self.target.BreakpointCreateByAddress(address)

    def enable(self, handle, on):
        handle.SetEnabled(on)

    def read_breakpoint(self):
        addresses = set()
        symbols = self.target.FindSymbols("read", lldb.eSymbolTypeCode)
        for i in range(symbols.GetSize()):
            symbol = symbols.GetContextAtIndex(i).GetSymbol()
            address = symbol.GetStartAddress().GetLoadAddress(self.target)
            if address != lldb.LLDB_INVALID_ADDRESS:
                addresses.add(address)
        handles = [self.target.BreakpointCreateByAddress(a) for a in sorted(addresses)]
        return handles, addresses

    def _state(self):
        state = self.process.GetState()
        if state == lldb.eStateExited:
            return recorder.Stop("exited", status=self.process.GetExitStatus())
        if state != lldb.eStateStopped:
            return recorder.Stop("exited", status=None)
        thread = self.thread
        if thread.GetStopReason() == lldb.eStopReasonSignal:
            number = thread.GetStopReasonDataAtIndex(0)
            return recorder.Stop("signal",
                                 signal=self.process.GetUnixSignals().GetSignalAsCString(number))
        return recorder.Stop("breakpoint")

    def resume(self):
        self.process.Continue()
        return self._state()

    def _top(self):
        """The running frame, asked of lldb once for each stop."""
        stop = self.process.GetStopID()
        if self._frame is None or self._frame[0] != stop:
            self._frame = (stop, self.thread.GetFrameAtIndex(0))
        return self._frame[1]

    def pc(self):
        return self._top().GetPC()

    def frame_id(self):
        return self._top().GetCFA()

    def argument(self, n):
        register = self._top().FindRegister(f"arg{n + 1}")
        if not register.IsValid():
            return None
        return register.GetValueAsUnsigned() & 0xFFFFFFFF

    def step_out(self):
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
        return stop, value

    def read_memory(self, address, size):
        if size == 0:
            return b""
        if self._memory is None:
            def fallback(a, n):
                error = lldb.SBError()
                data = self.process.ReadMemory(a, n, error)
                if not error.Success():
                    raise OSError(error.GetCString())
                return data
            self._memory = recorder.ProcessMemory(self.pid(), fallback)
        return self._memory.read(address, size)

    def interrupt(self):
        self.process.SendAsyncInterrupt()

    def kill(self):
        if self.process is not None and self.process.IsValid():
            self.process.Kill()


def _imports(directory):
    """Whether this Python imports lldb from `directory`, tried in a process
    of its own, since a failed import leaves half a module behind."""
    try:
        return subprocess.run([sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                               "import lldb", directory], capture_output=True, timeout=60).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def locate(lldb_program, private):
    """Finds the directory lldb's Python module imports from, in this
    Python, and the lldb-server it launches programs with, and prints both.
    Where the module's link to lldb's library is broken, as in Debian 12's
    lldb 14, a directory of links of our own, `private`, mends it."""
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
        libraries = sorted(glob.glob(os.path.join(root, "lib", "liblldb*.so*")) +
                           glob.glob(os.path.join(root, "lib", "liblldb*.dylib")))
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
        sys.exit(f"lldb's Python module does not load in {sys.executable} "
                 "(on Debian and Ubuntu: sudo apt-get install python3-lldb)")
    server = os.environ.get("LLDB_DEBUGSERVER_PATH") or next(
        iter(sorted(glob.glob(os.path.join(os.path.dirname(real), "lldb-server*")))), "")
    if not server and sys.platform.startswith("linux"):
        sys.exit("lldb-server, which lldb launches programs with, was not found")
    print(found)
    print(server)


def main():
    global lldb
    if sys.argv[1] == "--locate":
        locate(sys.argv[2], sys.argv[3])
        return
    sys.path.insert(0, sys.argv[1])
    import lldb as module

    lldb = module
    settings = json.loads(os.environ["STEP_THROUGH_SETTINGS"])
    part = Lldb(sys.argv[2])
    try:
        status = recorder.record(part, settings)
    finally:
        lldb.SBDebugger.Destroy(part.debugger)
    sys.exit(status)


if __name__ == "__main__":
    main()
