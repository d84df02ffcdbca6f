"""The scopes alive in each call of a run: which variables each has
reached, made and ended, as the stops of the program say, a loop's passes,
and the events that tell them."""

import re

import source_text
import values
from calls_of_run import function_name

# Of a scope's variables, the first ones are followed; the others counted.
VARIABLES = 50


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


class ScopeState:
    """A scope alive in a call, with its variables."""

    def __init__(self, scope, sid, instances):
        self.scope = scope
        self.id = sid
        self.instances = instances


class ScopesOfRun:
    """Part of RunState (run_state.py): its methods share its fields."""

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

    def _addresses(self, scope):
        found = self.part.addresses(scope)
        return found + [None] * (len(scope.variables) - len(found))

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
        # The code of a catch, which the compilers place after the rest of
        # the function, leaves no loop: a catch inside one goes back to it.
        catching = self.catch is not None and self.catch["call"] == call.number
        for start in [s for s in call.loops if s not in inside]:
            if not (catching and pc > start and call.scope.contains(pc)):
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
