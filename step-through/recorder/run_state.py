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
import re

import source_text
import values
from terminal import character_offsets

# The calls whose variables are read at each step: the outermost and the
# innermost of a deeper recursion.
FRAMES = 20
# Of a scope's variables, the first ones are followed; the others counted.
VARIABLES = 50


def function_name(name):
    """A function's name as the page shows it: square, Point::length,
    max<int>, or lambda, from either debugger's way of writing it, and
    without the ABI tags a compiler adds, as in name[abi:cxx11]()."""
    # gdb writes a lambda's call main::{lambda(int)#1}::operator(), lldb
    # main::$_0::operator(); a function whose name holds the word is none.
    if re.search(r"\{lambda\(|\$_\d|<lambda|\(lambda at ", name):
        return "lambda"
    name = re.sub(r"\[abi:\w+\]", "", name)
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        c = name[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
            if depth == 0:
                name = name[:i]
                break
    return _without_return_type(name.strip())


def _without_return_type(name):
    """A function's name without the return type lldb writes before a
    template's: biggest<int> of int biggest<int>, operator<< of
    std::ostream& operator<<."""
    depth, start = 0, 0
    for i, c in enumerate(name):
        if c in "<([":
            depth += 1
        elif c in ">)]" and depth:
            depth -= 1
        elif c == " " and depth == 0:
            rest = name[i + 1 :]
            before = name[:i]
            # "operator new", "Shape::operator int": one name of two words.
            if re.search(r"(^|::)operator$", before):
                continue
            if rest:
                start = i + 1
    return name[start:]


class Instance:
    """One variable of one call, or of no call."""

    def __init__(self, vid, declaration, index=None):
        self.id = vid
        self.declaration = declaration
        self.index = index  # its place among its scope's variables
        self.listed = False
        self.made = False
        self.address = None
        self.data = None  # a constant's bytes, where it has no memory
        self.value = None  # as last told
        self.destructor = None  # the call of its destructor, once it runs
        self.since = 0  # the step since which it has held that value

    @property
    def size(self):
        t = self.declaration.type
        target = t.get("target") if t["kind"] == "reference" else t
        return (target or {}).get("size", 0)


class Block:
    """Memory the program's own code made with new or new[], or with the C
    library's malloc, calloc or realloc, until it is deleted or freed:
    where it is, how many bytes it asked for, and what it holds as the
    pointers into it say, once one does."""

    def __init__(self, number, hook, size, address):
        self.number = number
        self.hook = hook
        # Whether it holds an array: new[]'s does; the C library's, once
        # its type says that it holds more than one element.
        self.array = hook == "new[]"
        self.size = size
        self.address = address
        self.type = None  # its elements' type, once a pointer into it tells it
        self.start = address  # where its elements begin
        self.value = None  # as last told
        self.whole = None  # the type of the array it holds, for new[]
        self.made_at = 0  # the step it was made before
        self.since = 0  # the step since which it has held its value

    def holds(self, address):
        return self.address <= address < self.address + max(self.size, 1)


# The C library's functions that make memory on the heap.
C_HEAP = ("malloc", "calloc", "realloc")
# The blocks of the heap followed at once: the program's news past these are
# not shown.
BLOCKS = 1000


class ScopeState:
    """A scope alive in a call, with its variables."""

    def __init__(self, scope, sid, instances):
        self.scope = scope
        self.id = sid
        self.instances = instances


class Call:
    """One call of one of the program's functions, or the body of a function
    inlined into one (depth 1 and more, sharing its frame id)."""

    def __init__(self, number, name, scope, frame, depth, by, function):
        self.number = number
        self.name = name
        self.scope = scope  # the function's body, or the inlined body
        self.frame = frame
        self.depth = depth
        self.by = by
        self.scopes = []  # ScopeState, outermost first
        self.line = None
        self.pc = None
        self.lines_run = set()  # the lines it has stepped at
        self.loops = {}  # the start of each loop it is in -> its passes, and whether one is due
        self.function = function  # the code_map Function its code is in
        self.kept = None  # a block kept alive at its closing brace


class RunState:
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

    def _variable_id(self, declaration, sid):
        vid = f"v{len(self.variable_table) + 1}"
        entry = {
            "name": declaration.name,
            "line": declaration.line,
            "type": values.type_name(declaration.type["name"]),
            "scope": sid,
        }
        if declaration.argument:
            entry["argument"] = True
        if declaration.static:
            entry["static"] = True
        if declaration.artificial:
            entry["artificial"] = True
        self.variable_table[vid] = entry
        return vid

    def _scope_id(self, scope, parent):
        key = id(scope)
        if key not in self.scope_ids:
            sid = f"s{len(self.scope_table) + 1}"
            self.scope_ids[key] = sid
            rows = self.code.rows_in(scope)
            entry = {"kind": scope.kind, "line": rows[0][1] if rows else None}
            if scope.kind != "block":
                entry["function"] = function_name(scope.name or "")
                if entry["function"] == "lambda" and entry["line"]:
                    # A lambda has no name of its own: it is told by where
                    # it is written, where its code begins.
                    entry["function"] = f"lambda of line {entry['line']}"
            if parent is not None:
                entry["in"] = parent
            if len(scope.variables) > VARIABLES:
                entry["more"] = len(scope.variables) - VARIABLES
            self.scope_table[sid] = entry
            # Ids in the order the source declares the variables, which a
            # debugger need not list them in, as gdb does not the names of
            # a structured binding: parameters first, as the function
            # declares them, then by line, and by where on its line.
            listed = scope.variables[:VARIABLES]
            order = sorted(
                range(len(listed)),
                key=lambda i: (0, i, 0)
                if listed[i].argument
                else (1, listed[i].line or 0, self._column(listed[i])),
            )
            ids = [None] * len(listed)
            for i in order:
                ids[i] = self._variable_id(listed[i], sid)
            self.declared_ids[key] = ids
        return self.scope_ids[key]

    def _column(self, declaration):
        """Where on its line a variable's name is first written."""
        lines = self.code.source
        line = declaration.line or 0
        found = (
            re.search(rf"(?<![\w.]){re.escape(declaration.name)}\b", lines[line - 1])
            if 0 < line <= len(lines)
            else None
        )
        return found.start() if found else 1 << 20

    def _where(self, call, instance):
        return {"call": call.number if call else None, "variable": instance.id}

    # -- values ---------------------------------------------------------------------

    def value_of(self, instance):
        t = instance.declaration.type
        if instance.data is not None:
            data = instance.data

            def read(address, size):
                # The constant's bytes are at 0; what they point to, in memory.
                if 0 <= address and address + size <= len(data):
                    return data[address : address + size]
                return self.read(address, size)

            return values.decode(t, 0, read)
        if instance.address is None:
            return {"kind": "unreadable"}
        if t["kind"] == "reference":
            return {
                "kind": "reference",
                "target": instance.address,
                "value": values.decode(t.get("target") or {}, instance.address, self.read),
            }
        value = values.decode(t, instance.address, self.read)
        if value.get("iterator"):
            self._place_iterator(t, value)
        if instance.declaration.artificial and value.get("kind") == "pointer" and value["target"]:
            # A member function's `this`: the object it is called on, with
            # its fields, which the function's code names alone.
            value["value"] = values.decode(t.get("target") or {}, value["target"], self.read)
        return value

    def _place_iterator(self, t, value):
        """Puts in an iterator's value the container it is in, of those the
        running calls and the globals hold, and where in it: the index of
        its element, and that element's value; or that it is at the end."""
        element = values.iterator_of(t)[1]
        holders = [(c.number, i) for c in self._shown_calls() for state in c.scopes for i in state.instances]
        holders += [(None, i) for i in self.globals]
        for number, instance in holders:
            kind = instance.declaration.type.get("kind")
            if not instance.made or instance.address is None or kind != "class":
                continue
            found = values.positions(instance.declaration.type, instance.address, self.read)
            if found is None:
                continue
            addresses, end = found
            target = value["target"]
            value["in"] = {"call": number, "variable": instance.id}
            if target == end:
                value["end"] = True
                return
            if target in addresses:
                value["index"] = addresses.index(target)
                value["value"] = values.decode(element, target, self.read)
                return
            del value["in"]

    def _make(self, call, instance, scope=None):
        if scope is not None and instance.declaration.type["kind"] == "reference":
            # What a reference refers to is known once it is made, and is
            # another object each time its declaration runs again, as in a
            # range-for loop.
            instance.address = self._addresses(scope)[instance.index]
        instance.made = True
        instance.value = self.value_of(instance)
        instance.since = len(self.steps)
        event = dict(self._where(call, instance), value=instance.value)
        if not instance.listed and instance.declaration.type["kind"] != "reference":
            event.update(address=instance.address, size=instance.size)
        instance.listed = True
        self.emit("made", **event)

    def _declare(self, call, instance):
        instance.listed = True
        event = self._where(call, instance)
        if instance.declaration.type["kind"] != "reference":
            event.update(address=instance.address, size=instance.size)
        self.emit("declared", **event)

    def _destroy(self, call, instance):
        if instance.made and (instance.value or {}).get("kind") in ("scalar", "pointer"):
            # What the block's last line gave it, which no step has shown:
            # a plain value, which no destructor has touched.
            self._tell_value(call, instance)
        if instance.made:
            event = self._where(call, instance)
            if instance.destructor is not None:
                event["destructor"] = instance.destructor
            self.emit("destroyed", **event)
        instance.listed = instance.made = False
        instance.value = instance.destructor = None

    def _shown_calls(self):
        if len(self.calls) <= FRAMES:
            return self.calls
        return self.calls[:1] + self.calls[len(self.calls) - FRAMES + 1 :]

    def _read_values(self):
        """Tells each value shown that differs from what was told of it. A
        reference of the running frame is read afresh: what it refers to is
        where it says now, not where it said once."""
        frame = self.calls[-1].frame if self.calls else None
        for call in self._shown_calls():
            for state in call.scopes:
                if call.frame == frame and any(
                    i.made and i.declaration.type["kind"] == "reference" for i in state.instances
                ):
                    addresses = self._addresses(state.scope)
                    for instance in state.instances:
                        if instance.made and instance.declaration.type["kind"] == "reference":
                            instance.address = addresses[instance.index]
                for instance in state.instances:
                    self._tell_value(call, instance)
        for instance in self.globals:
            self._tell_value(None, instance)

    def _read_cin(self):
        """Tells std::cin's state where it differs from what was told of it:
        good until told otherwise."""
        if self.cin is None:
            # libstdc++'s name, then libc++'s.
            found = self._symbols("_ZSt3cin") or self._symbols("_ZNSt3__13cinE")
            self.cin = [min(found), None, "good"] if found else []
        if not self.cin:
            return
        address, base, told = self.cin
        found = values.stream_state_at(address, self.read, base)
        if found is None:
            return
        self.cin[1] = found[1]
        if found[0] != told:
            self.cin[2] = found[0]
            self.emit("stream", stream="std::cin", state=found[0])

    # -- the heap --------------------------------------------------------------------

    def allocated(self, hook, size, address, line):
        """The program's code at `line` made `size` bytes at `address` with
        new, or new[], or the C library's malloc or calloc."""
        self._allocated(hook, size, address, line)

    def _allocated(self, hook, size, address, line, **fields):
        if len(self.blocks) >= BLOCKS:
            return None
        self.block_count += 1
        block = Block(self.block_count, hook, size, address)
        block.made_at = len(self.steps)
        self.blocks.append(block)
        if hook in C_HEAP:
            fields["by"] = hook
        self._emit_heap("new", block, line, address=address, size=size, array=block.array, **fields)
        return block

    def freed(self, hook, address, line):
        """The program's code at `line` deletes the memory at `address`, or
        frees it."""
        for block in self.blocks:
            if block.address == address:
                self.blocks.remove(block)
                fields = {"by": "free"} if hook == "free" else {"array": hook == "delete[]"}
                self._emit_heap("delete", block, line, **fields)
                return

    def reallocated(self, old, size, address, line):
        """The program's code at `line` asked realloc for `size` bytes in
        place of the memory at `old`, and was given `address`: where that
        is 0, the old memory is kept, unless `size` was 0, which frees it.
        The new block holds what the old one held, as far as both reach
        ("kept" bytes), and where it stays where the old one was, the
        pointers that held its address point into it."""
        was = next((b for b in self.blocks if b.address == old), None) if old else None
        if not address:
            if size == 0 and was is not None:
                self.blocks.remove(was)
                self._emit_heap("delete", was, line, by="realloc")
            return
        # Memory not of a block, which the library made, is kept whole.
        fields = {"kept": size if old else 0}
        if was is not None:
            self.blocks.remove(was)
            self._emit_heap("delete", was, line, by="realloc")
            fields = {"kept": min(was.size, size), "from": was.number}
            if address == old:
                fields["since"] = was.made_at
        block = self._allocated("realloc", size, address, line, **fields)
        if block is not None and was is not None:
            block.made_at = fields.get("since", block.made_at)
            if was.type is not None:
                block.type = was.type
                block.array = size >= 2 * max(was.type.get("size", 1), 1)

    def undefined(self, call, line, told):
        """A sanitizer reported an error of undefined behaviour, as `told`
        (sanitizer_report.read), made at `line` of call `call`."""
        fields = {"call": call, "line": line, "kind": told["kind"], "said": told["said"]}
        fields.update((k, told[k]) for k in ("address", "size", "access") if k in told)
        self.events.append({"event": "undefined", **fields, "report": told["report"]})

    def _emit_heap(self, kind, block, line, **fields):
        call = self.calls[-1].number if self.calls else None
        self.emit(kind, block=block.number, line=line, call=call, **fields)

    def _pointers(self, t, value, depth=0):
        """The pointers a value holds, as (the type pointed to, where), in
        its fields and elements too."""
        if depth > values.DEPTH or not t or not value:
            return
        kind = value.get("kind")
        if kind == "pointer" and t.get("kind") == "pointer":
            if value["target"]:
                yield t.get("target") or {}, value["target"]
            if "value" in value:
                yield from self._pointers(t.get("target"), value["value"], depth + 1)
        elif kind == "reference":
            yield from self._pointers(t.get("target"), value.get("value"), depth + 1)
        elif kind == "array":
            element = t.get("element")
            for item in value["items"][:100]:
                yield from self._pointers(element, item, depth + 1)
        elif kind == "object":
            members = {m["name"]: m["type"] for m in t.get("fields", [])}
            for field in value["fields"]:
                if "name" in field:
                    yield from self._pointers(members.get(field["name"]), field["value"], depth + 1)

    def _typed_blocks(self, held):
        """Gives each block not yet typed the type of the first pointer into
        it, of the values `held` as (type, value, the step since which it
        held it): a pointer that has held its address since before the
        block was made points to memory deleted before, not into it."""
        untyped = [b for b in self.blocks if b.type is None]
        for t, value, since in held:
            if not untyped:
                return
            for pointee, target in self._pointers(t, value):
                size = pointee.get("size", 0)
                if size <= 0 or pointee.get("kind") in (None, "other"):
                    continue
                for block in untyped:
                    if block.holds(target) and since >= block.made_at:
                        block.type = pointee
                        if block.hook in C_HEAP:
                            # The C library's memory holds as many elements
                            # as fit in what was asked for.
                            block.array = block.size >= 2 * size
                        # An array of a class with a destructor begins with
                        # its count, which new[] asked room for.
                        elif block.array and block.size >= 8 and target >= block.address + 8:
                            count = int.from_bytes(self.read(block.address, 8) or b"", "little")
                            if count * size + 8 == block.size:
                                block.start = block.address + 8
                        untyped.remove(block)
                        break

    def _read_heap(self):
        """Tells what each block of the heap holds, where it differs from
        what was told of it."""
        if not self.blocks:
            return
        held = [
            (i.declaration.type, i.value, i.since)
            for call in self._shown_calls()
            for state in call.scopes
            for i in state.instances
            if i.made
        ]
        held += [(i.declaration.type, i.value, i.since) for i in self.globals if i.made]
        self._typed_blocks(held)
        self._typed_blocks([(b.type, b.value, b.since) for b in self.blocks if b.type is not None])
        for block in self.blocks:
            t = block.type
            if t is None:
                continue
            size = t.get("size", 1)
            if block.array:
                count = (block.address + block.size - block.start) // size
                if block.whole is None:
                    block.whole = {
                        "kind": "array",
                        "name": "",
                        "element": t,
                        "count": count,
                        "size": count * size,
                    }
                value = values.decode(block.whole, block.start, self.read)
            else:
                value = values.decode(t, block.start, self.read)
            if value != block.value:
                block.value = value
                block.since = len(self.steps)
                event = {"block": block.number, "type": values.type_name(t.get("name", "")), "value": value}
                if block.array:
                    event["count"] = count
                if block.start != block.address:
                    event["offset"] = block.start - block.address
                self.emit("block", **event)

    def _tell_value(self, call, instance):
        if not instance.made:
            return
        value = self.value_of(instance)
        if value != instance.value:
            instance.value = value
            instance.since = len(self.steps)
            self.emit("value", **self._where(call, instance), value=value)

    def _addresses(self, scope):
        found = self.part.addresses(scope)
        return found + [None] * (len(scope.variables) - len(found))

    # -- calls ----------------------------------------------------------------------

    def _push(self, scope, frame, depth, function):
        self.count += 1
        by = self.calls[-1].number if self.calls else None
        name = self.scope_table[self.scope_ids[id(scope)]].get("function") or function_name(scope.name or "?")
        call = Call(self.count, name, scope, frame, depth, by, function)
        self.calls.append(call)
        event = {"call": call.number, "function": call.name, "scope": self.scope_ids[id(scope)], "by": by}
        if depth:
            event["inlined"] = True
        elif self.signal is not None and self.code.function_at(self.part.pc(1)) is None:
            # Called from outside the program's code as a signal arrives:
            # the system runs the handler, on the stack of the call it
            # interrupted.
            event["signal"] = self.signal
            self.signal = None
        self.emit("call", **event)
        return call

    def _pop(self, how, **fields):
        call = self.calls.pop()
        if how == "return":
            event = {
                "call": call.number,
                "function": call.name,
                "to": self.calls[-1].number if self.calls else None,
            }
            if call.depth:
                event["inlined"] = True
            event.update(fields)
            self.emit("return", **event)
        else:
            self.emit("unwound", call=call.number)
        return call

    @staticmethod
    def _segments(chain):
        """The scopes at an address, outermost first, cut into one list for
        the function and one for each body inlined into it."""
        segments = []
        for scope in chain:
            if scope.kind != "block" or not segments:
                segments.append([])
            segments[-1].append(scope)
        return segments

    def _follow_calls(self, frame, segments, function):
        """Brings the calls up to date at a stop where a line's code begins,
        in the frame `frame`: those that ended without a return, those of
        the frame that the code has left, and those begun. Gives the
        frame's calls, outermost first, and whether one of them is new."""
        while self.calls and self.calls[-1].frame < frame:
            self._pop("unwound")
        mine = [c for c in self.calls if c.frame == frame]
        if mine and mine[0].scope is not segments[0][0]:
            # Another function's call where the last one was: that one ended
            # unseen.
            for _ in mine:
                self._pop("unwound")
            mine = []
        keep = 0
        while keep < min(len(mine), len(segments)) and mine[keep].scope is segments[keep][0]:
            keep += 1
        # A body inlined that the code has left has returned.
        for _ in mine[keep:]:
            self._pop("return")
        mine = mine[:keep]
        for depth in range(len(mine), len(segments)):
            mine.append(self._push(segments[depth][0], frame, depth, function))
        return mine, keep < len(segments)

    # -- scopes ---------------------------------------------------------------------

    def _follow_scopes(self, call, scopes, pc):
        """Brings a call's alive scopes up to date at pc: those left, with
        their variables, and those entered. Gives the states entered."""
        alive = {id(s) for s in scopes}
        left = [s for s in call.scopes if id(s.scope) not in alive]
        # Where a block's code ends before its closing brace has run, as
        # clang has it, the brace's code is still the block's: its
        # variables are destroyed there. That code is within the block's
        # code, or just after it, on a line that begins with the brace.
        if (
            len(left) == 1
            and call.scopes[-1] is left[0]
            and left[0] is not call.kept
            and min(s for s, _ in left[0].scope.ranges) <= pc <= max(e for _, e in left[0].scope.ranges)
            and self.code.source[self.code.line_of(pc) - 1].lstrip().startswith("}")
        ):
            scopes = scopes + [left[0].scope]
            call.kept = left[0]
            left = []
        else:
            call.kept = None
        for state in reversed(left):
            for instance in reversed(state.instances):
                self._destroy(call, instance)
            self.emit("leave", call=call.number, scope=state.id)
        states = {id(s.scope): s for s in call.scopes if s not in left}
        entered = []
        for scope in scopes:
            if id(scope) in states:
                continue
            key = id(scope)
            # A static local is no variable of the call: it is made once, for
            # the run (_reach_statics).
            state = ScopeState(
                scope,
                self.scope_ids[key],
                [
                    Instance(v, d, i)
                    for i, (v, d) in enumerate(zip(self.declared_ids[key], scope.variables))
                    if not d.static
                ],
            )
            addresses = self._addresses(scope)
            for instance in state.instances:
                instance.address = addresses[instance.index]
            states[key] = state
            entered.append(state)
            if scope.kind == "block":
                self.emit("enter", call=call.number, scope=state.id)
        call.scopes = [states[id(s)] for s in scopes]
        return entered

    def _renew(self, call, pc):
        """The running call has gone back, round a loop: the declarations the
        loop holds run again, and their variables' lives begin anew."""
        held = [loop for loop in self.code.loops_at(pc) if loop.contains(call.pc)]
        back, end = (held[-1].start, held[-1].end) if held else (pc, call.pc)
        # A declaration on a line before the loop's is not in it, though its
        # code, where it has none of its own (int x;), is where the loop's
        # begins.
        first = held[-1].line if held else self.code.line_of(pc)
        for state in call.scopes:
            for instance in state.instances:
                if not instance.listed or instance.index is None:
                    continue
                if first and 0 < instance.declaration.line < first:
                    continue
                start, _ = self.code.declaration(state.scope, instance.index)
                if start is not None and back <= start <= end:
                    self._destroy(call, instance)

    def _reach(self, call, entered, pc, innermost=True):
        """Tells the variables of a call that the run has reached and made.
        The line at pc is the call's own where it is the innermost, and not
        of a body inlined into it."""
        line = (self.code.line_of(pc) or 0) if innermost else None
        for state in call.scopes:
            just_entered = state in entered
            self._reach_statics(state, pc, line)
            for instance in state.instances:
                if instance.made:
                    continue
                declaration = instance.declaration
                if declaration.argument:
                    if just_entered:
                        self._make(call, instance, state.scope)
                    continue
                if line is not None and line < declaration.line:
                    # Code of a line above the declaration: the run has not
                    # come to it, wherever the compiler put its code.
                    continue
                start, made = self.code.declaration(state.scope, instance.index)
                if start is None:
                    if (
                        self.catch is not None
                        and self.catch["call"] == call.number
                        and declaration.line == self.catch["line"]
                    ):
                        self._make(call, instance, state.scope)
                        self.catch["made"].append((call, instance))
                elif pc >= made and not self.code.apart(state.scope, instance.index, pc):
                    self._make(call, instance, state.scope)
                elif pc >= start and not instance.listed:
                    self._declare(call, instance)

    def _reach_statics(self, state, pc, line):
        """Makes each static local of a scope whose declaration runs for the
        first time in the run: one object, which lives on, with the
        globals, until the program ends, and is never made again."""
        scope = state.scope
        ids = self.declared_ids[id(scope)]
        for index, declaration in enumerate(scope.variables[: len(ids)]):
            if not declaration.static or ids[index] in self.statics:
                continue
            start, made = self.code.declaration(scope, index)
            if start is not None and (
                (line is not None and line < declaration.line)
                or pc < made
                or self.code.apart(scope, index, pc)
            ):
                continue
            instance = Instance(ids[index], declaration, index)
            instance.address = self._addresses(scope)[index]
            self.statics[instance.id] = instance
            self.globals.append(instance)
            self._make(None, instance, scope)

    def _follow_loops(self, call, pc, back):
        """Tells each pass a loop of the call begins: when the run comes to
        where its passes begin (code_map's Loop.body), once it has come
        into the loop or gone back to its start."""
        loops = [loop for loop in self.code.loops_at(pc) if call.scope.contains(loop.start)]
        inside = {loop.start for loop in loops}
        for start in [s for s in call.loops if s not in inside]:
            del call.loops[start]
        turned = None
        if back:
            # The loop that went round: the innermost holding both places.
            held = [loop for loop in loops if loop.contains(call.pc)]
            turned = held[-1] if held else None
        for loop in loops:
            passes, armed = call.loops.get(loop.start, (0, None))
            if armed is None:
                # Come into at the condition at its bottom, a loop waits for
                # the jump back to its start; else its first pass begins, as
                # where the run passed the condition at no stop (g++'s
                # range-for) and stops first in the body.
                armed = not (
                    loop.entered_late and pc > loop.start and self.code.line_of(pc) in self.code.loop_headers
                )
            elif loop is turned:
                armed = True
            if armed and pc >= loop.body:
                passes, armed = passes + 1, False
                self.emit("pass", call=call.number, loop=loop.line, **{"pass": passes})
            call.loops[loop.start] = (passes, armed)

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

    def _at_closing_brace(self, call, scopes, line):
        """A step at the closing brace of a block that the running call
        leaves, where that brace has no code of its own, when the block's
        last line gave one of its variables another value: the value is
        shown while the block is still alive, before it ends."""
        alive = {id(s) for s in scopes}
        left = [s for s in call.scopes if id(s.scope) not in alive]
        if not left or call.line is None:
            return
        if self.most_steps is not None and len(self.steps) + 1 >= self.most_steps:
            return  # no room for it and the step that follows
        if not any(i.made and self.value_of(i) != i.value for state in left for i in state.instances):
            return
        brace = source_text.closing_brace_after(self.code.source, call.line)
        if brace is None or brace == line:
            return
        call.line = brace
        self.step(brace)

    def _tie_object(self, call):
        """A member function called on a variable on the page names it, and a
        destructor's call is the end of that variable's life."""
        this = next(
            (
                i
                for state in call.scopes
                for i in state.instances
                if i.declaration.argument and i.declaration.name == "this"
            ),
            None,
        )
        if this is None or not this.value or this.value.get("kind") != "pointer":
            return
        candidates = [(c, i) for c in self.calls[:-1] for state in c.scopes for i in state.instances]
        candidates += [(None, i) for i in self.globals]
        for owner, instance in candidates:
            if (
                instance.listed
                and instance.address == this.value["target"]
                and instance.declaration.type["kind"] == "class"
            ):
                event = next(
                    e for e in reversed(self.events) if e["event"] == "call" and e["call"] == call.number
                )
                event["object"] = self._where(owner, instance)
                if "~" in call.name:
                    instance.destructor = call.number
                return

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

    def thrown(self, obj, type_info):
        """The program throws the object at `obj`, of the type `type_info`
        describes; or, with neither, throws again the one it caught."""
        if self.in_flight and obj is not None and obj == self.thrown_object:
            # The same throw, passed on: a sanitizer's runtime takes it
            # first, then the C++ runtime's own.
            return
        self.thrown_object = obj
        top = self.calls[-1] if self.calls else None
        event = {"call": top.number if top else None, "line": top.line if top else None}
        if obj is None:
            event["again"] = True
        else:
            event["object"] = obj
            name, what = self._exception(obj, type_info)
            if name:
                event["type"] = name
            if what is not None:
                event["what"] = what
        self.in_flight = True
        self.emit("throw", **event)

    def _pointer(self, address):
        data = self.read(address, 8) if address else None
        return int.from_bytes(data, "little") if data else None

    def _text(self, address):
        found = (
            values.decode(
                {"kind": "pointer", "size": 8, "target": {"kind": "char", "size": 1}}, address, self.read
            ).get("text")
            or {}
        )
        return found["text"] + "\u2026" if found.get("cut") else found.get("text")

    def _exception(self, obj, type_info):
        """The type of a thrown object, from its type_info, and its message,
        where it has one that can be read: a standard exception's, whose
        message follows its table of virtual functions, or a C string."""
        mangled = self._text(type_info + 8) if type_info else None
        if not mangled:
            return None, None
        mangled = mangled.lstrip("*")
        said = self.part.demangle("_ZTI" + mangled) or ""
        name = said[len("typeinfo for ") :] if said.startswith("typeinfo for ") else None
        if name is None:
            return None, None
        if name in ("char const*", "char*"):
            return values.type_name(name), self._text(obj)
        single_base = {a + 16 for a in self._symbols("_ZTVN10__cxxabiv120__si_class_type_infoE")}
        info, base = type_info, mangled
        for _ in range(20):
            if base in ("St13runtime_error", "St11logic_error"):
                return values.type_name(name), self._text(obj + 8)
            # A class with one base has its type_info point to its base's.
            if self._pointer(info) not in single_base:
                break
            info = self._pointer(info + 16)
            base = (self._text(info + 8) or "").lstrip("*") if info else ""
        return values.type_name(name), None

    def _symbols(self, name):
        if name not in self.symbols:
            self.symbols[name] = self.part.symbol_addresses(name)
        return self.symbols[name]

    def caught(self):
        """The program begins a catch: the call it is in takes the exception."""
        frame = self.part.frame_id(1)
        while self.calls and self.calls[-1].frame < frame:
            self._pop("unwound")
        catcher = self.calls[-1] if self.calls else None
        where = self.part.pc(1)
        line = self.code.line_of(where) if self.code.function_at(where) else None
        self.in_flight = False
        self.emit("catch", call=catcher.number if catcher else None, line=line)
        told = self.events[-1]
        self.catch = {"call": told["call"], "line": line, "made": [], "told": told}

    def _find_catch(self, call, line):
        """The line of the catch the running call is in, at its first step:
        clang gives the code that begins a catch the line of another catch.
        The catch is the nearest line at or above the first line of its
        code that holds one."""
        catch = self.catch
        if catch is None or catch["call"] != call.number or catch["made"] or catch.get("found"):
            return
        catch["found"] = True
        number = line
        while number > 0 and not self._is_catch_line(number):
            number -= 1
        if number > 0:
            catch["line"] = catch["told"]["line"] = number

    def _is_catch_line(self, number):
        source = self.code.source
        return number is not None and 0 < number <= len(source) and "catch" in source[number - 1]

    def ended_catch(self):
        """A catch has ended: its variable goes with it."""
        if self.catch is not None:
            for call, instance in self.catch["made"]:
                if call in self.calls:
                    self._destroy(call, instance)
            self.catch = None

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
