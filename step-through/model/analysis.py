"""What a trace means to a learner, the same whichever debugger recorded it.
It reads the events of a trace (trace-format.md) into what the program held
at each step, and makes the page's model of the run: the boxes of each call
and block, named (names.py), one sentence for each step (sentences.py), and
the question Predict first asks before it (questions.py).

    model = analysis.page_model(trace)

The model holds no address, so that the pages made through gdb and lldb
from one build are the same page. It carries marks for the lesson's own
words (lesson_words.py) to find their moments by: each step's `read`,
each row's `role`, and each question's `kind`.
"""

import bisect
import gc
import re

import code_view
import conditions
import display
import meanings
import names
import questions
import sentences
import source_text
import trace_shape
import undefined
import unset_parts

FORMAT = "scope-lesson step-through trace"
VERSION = 2
DECLARED = "declared, not yet made"
UNSET = "not yet given a value"
# The calls a step shows: the outermost, and the innermost of a deeper
# recursion.
FRAMES = 20


class WrongTrace(Exception):
    """The file is not a trace this renderer reads."""


def check(trace):
    """Refuses anything but a trace of this format and version, saying what
    it is instead, and one of them with a field missing or wrong, saying
    which and where (trace_shape.py): what follows takes the trace as the
    format has it."""
    if not isinstance(trace, dict) or trace.get("format") != FORMAT:
        got = trace.get("format") if isinstance(trace, dict) else None
        raise WrongTrace(f"this is not a step-through trace (its format is {got!r}, not {FORMAT!r})")
    if trace.get("version") != VERSION:
        raise WrongTrace(
            f"this is a step-through trace of version {trace.get('version')!r}, "
            f"and this renderer reads version {VERSION} only"
        )
    problem = trace_shape.problem(trace)
    if problem is not None:
        raise WrongTrace(f"the trace is damaged: {problem}")


class Var:
    """A variable as it stands at one step."""

    def __init__(self, call, vid, entry):
        self.call = call
        self.id = vid
        self.name = entry["name"]
        self.line = entry["line"]
        self.type = entry["type"]
        self.scope = entry["scope"]
        self.argument = entry.get("argument", False)
        self.made = False
        self.value = None
        self.address = None
        self.size = 0
        self.depth = -1
        self.label = self.name
        self.role = None
        self.hidden_by = None
        self.unset = False  # made with no value given, and given none since
        # The parts of it given no value yet, where some are: "[2]", ".grade".
        self.unset_parts = None
        self.raw = None  # its value as its memory holds it, all parts shown
        self.since = None  # the step since which it has held its value
        # The function of a static local, which is one object for the run,
        # shown with the globals.
        self.static_of = None

    @property
    def key(self):
        return (self.call, self.id)

    def copy(self):
        other = Var.__new__(Var)
        other.__dict__.update(self.__dict__)
        return other


class Call:
    """A call as it stands at one step: its scopes alive, outermost first,
    and their variables."""

    def __init__(self, event):
        self.number = event["call"]
        self.function = event["function"]
        self.signal = event.get("signal")  # the signal whose handler it is
        self.line = None
        self.scopes = [event["scope"]]
        self.variables = {event["scope"]: []}

    def copy(self):
        other = Call.__new__(Call)
        other.__dict__.update(self.__dict__)
        other.scopes = list(self.scopes)
        other.variables = {key: [v.copy() for v in vs] for key, vs in self.variables.items()}
        return other


class _Stack:
    """The calls of one step, as a stack of cells each made once and shared
    by every step whose calls below it are the same: a step of a deep
    recursion adds a cell or two, not a list of every call alive."""

    __slots__ = ("call", "below", "size", "bottom")

    def __init__(self, call, below):
        self.call = call
        self.below = below
        self.size = below.size + 1 if below is not None else 1
        self.bottom = below.bottom if below is not None else self


class State:
    """What the program held at one step: its calls, outermost first, and
    its variables of no function.

    Its calls are its `stack`, whose calls are shared with the steps before
    and after it where a step changed nothing of them; `fresh` holds the
    calls copied anew for it, outermost first, and only those can hold
    anything that changed since the step before."""

    def __init__(self, calls, globals_, heap=(), deleted=(), fresh=None):
        if fresh is None:
            # A list of calls, every one of them new here.
            fresh, stack = list(calls), None
            for call in fresh:
                stack = _Stack(call, stack)
            calls = stack
        self.stack = calls
        self.fresh = fresh
        self.globals = globals_
        self.heap = list(heap)  # the blocks made with new and not deleted, in order
        self.deleted = list(deleted)  # those deleted, newest first
        self.never_deleted = []  # at the last step, the blocks the program never deleted
        top = self.stack.call if self.stack is not None else None
        self.running = top.number if top is not None else None
        self.function = top.function if top is not None else None  # the running call's
        for call in self.fresh:
            _set_depths(call)

    @property
    def calls(self):
        """Every call, outermost first."""
        found = []
        cell = self.stack
        while cell is not None:
            found.append(cell.call)
            cell = cell.below
        found.reverse()
        return found

    def count(self):
        return self.stack.size if self.stack is not None else 0

    def innermost(self, count):
        """The innermost `count` calls, outermost of them first."""
        found = []
        cell = self.stack
        while cell is not None and len(found) < count:
            found.append(cell.call)
            cell = cell.below
        found.reverse()
        return found

    def outermost(self):
        return self.stack.bottom.call if self.stack is not None else None

    def variables(self):
        """Every variable, the calls' outermost first, then the globals."""
        found = []
        for call in self.calls:
            found.extend(listed_in(call))
        return found + self.globals

    def renewed(self):
        """The variables of the calls copied anew for this step, then the
        globals: those of variables() that can differ from the step
        before's, in its order."""
        return [v for call in self.fresh for v in listed_in(call)] + self.globals

    def near(self, number):
        """The variables of one call, then the globals: those of
        variables() whose call is `number` or None, in its order."""
        call = self.call(number) if number is not None else None
        return (listed_in(call) if call is not None else []) + self.globals

    def find(self, call, vid):
        if call is None:
            return next((v for v in self.globals if v.id == vid), None)
        found = self.call(call)
        if found is None:
            return None
        for vs in found.variables.values():
            for v in vs:
                if v.id == vid:
                    return v
        return None

    def call(self, number):
        """The call of a number, looked for from the running call down: the
        numbers of the calls fall from the top of the stack to its bottom."""
        if number is None:
            return None
        cell = self.stack
        while cell is not None and cell.call.number > number:
            cell = cell.below
        return cell.call if cell is not None and cell.call.number == number else None


class _Place(display.Place):
    """A Place whose variables are listed as a pointer first asks where one
    is: most steps show no pointer, and listing every variable alive at
    every step is what a deep recursion cannot afford."""

    def __init__(self, state, where):
        self._unlisted = (state, where)
        super().__init__()

    @property
    def spans(self):
        if self._unlisted is not None:
            state, where = self._unlisted
            self._unlisted = None
            for v in state.variables():
                self.add(v, where(state, v))
        return self._spans

    @spans.setter
    def spans(self, value):
        self._spans = value


def listed_in(call):
    """A call's variables of its scopes alive, outermost scope first."""
    return [v for scope in call.scopes for v in call.variables.get(scope, [])]


def _set_depths(call):
    for depth, scope in enumerate(call.scopes):
        for v in call.variables.get(scope, []):
            v.depth = depth


def exception_held(value, variable, thrown, source):
    """A value with the exception thrown last shown in it, where the
    debugger shows nothing of that object: a reference that refers to the
    exception object, or a catch's own copy of it, of the very type thrown
    or of the standard base whose copy keeps its message (a copy of another
    base holds only part of it)."""
    if thrown is None or "type" not in thrown:
        return value
    exception = {"kind": "exception", "type": thrown["type"], "line": thrown["line"]}
    if "what" in thrown:
        exception["what"] = thrown["what"]
    if (
        value.get("kind") == "reference"
        and value.get("target") == thrown.get("object")
        and value.get("value", {}).get("kind") == "other"
    ):
        return dict(value, value=exception)
    if value.get("kind") != "other" or not source_text.catches(source, variable.line or 0):
        return value
    written = " ".join(re.sub(r"\bconst\b", "", variable.type).split())
    if written == thrown["type"]:
        return dict(exception, copy=True)
    if written in ("std::runtime_error", "std::logic_error") and "what" in thrown:
        return dict(exception, type=written, copied=thrown["type"])
    return value


def plain(v, source):
    """Whether a variable's value is of a type that a declaration with no
    value leaves holding whatever its memory held: a number, a char, a
    pointer, a C array of those, or a plain struct of them. Another class
    type is constructed even so, as a std::string is made empty."""
    kind = v.value.get("kind")
    if kind in ("scalar", "pointer"):
        return True
    if kind == "object":
        return all(
            f.get("name") and f["value"].get("kind") in ("scalar", "pointer") for f in v.value["fields"]
        ) and source_text.plain_class(source, v.type)
    return (
        kind == "array"
        and (v.type or "").rstrip().endswith("]")
        and all(item.get("kind") in ("scalar", "pointer") for item in v.value.get("items", []))
    )


def captures(v, value):
    """A lambda's value as its captures, each by the name it captures: g++
    names the field of a capture of total __total."""
    if v.type != "lambda" or value.get("kind") != "object":
        return value
    fields = [
        dict(f, name=f["name"][2:]) if f.get("name", "").startswith("__") and len(f["name"]) > 2 else f
        for f in value["fields"]
    ]
    return dict(value, fields=fields)


def replay(trace):
    """The state at each step, from the events of the trace."""
    table = trace["variables"]
    scopes = trace["scopes"]
    calls = {}
    globals_ = {}

    def depth(scope):
        found = 0
        while scopes.get(scope, {}).get("in"):
            scope, found = scopes[scope]["in"], found + 1
        return found

    def variable(event):
        if event["call"] is None:
            return globals_.get(event["variable"])
        call = calls.get(event["call"])
        if call is None:
            return None
        scope = table[event["variable"]]["scope"]
        return next((v for v in call.variables.get(scope, []) if v.id == event["variable"]), None)

    def function_of(scope):
        while scope in scopes and "function" not in scopes[scope]:
            scope = scopes[scope].get("in")
        return scopes.get(scope, {}).get("function")

    def listed(event):
        found = variable(event)
        if found is not None:
            return found
        entry = table[event["variable"]]
        if entry.get("artificial") and entry["name"] != "this":
            return None  # one the compiler declares for its own use
        if entry.get("artificial") and (function_of(entry["scope"]) or "").startswith("lambda of line "):
            # The lambda itself, which one compiler lets its call name and
            # the other does not: its captures are shown where it is made.
            return None
        found = Var(event["call"], event["variable"], table[event["variable"]])
        if is_lambda(found):
            found.type = "lambda"
        if event["call"] is None:
            if found.scope is not None:
                found.static_of = function_of(found.scope) or "?"
                found.label = names.static_label(found)
            globals_[found.id] = found
        else:
            call = calls.get(event["call"])
            if call is None or found.scope not in call.variables:
                return None
            same = call.variables[found.scope]
            same.append(found)
            same.sort(key=lambda v: int(v.id[1:]))
        return found

    source = trace["source"]["lines"]
    masked = source_text.masked_lines(source)
    view = code_view.CodeView(trace.get("statements"))

    def is_lambda(v):
        """Whether a variable of a class with no name is a lambda, as its
        declaration says: auto add = [&total](int n) { ... }."""
        if not re.fullmatch(r"\(unnamed (struct|class)\)( const)?", v.type) or not 0 < (v.line or 0) <= len(
            masked
        ):
            return False
        return re.search(rf"\b{re.escape(v.name)}\s*(=\s*|\{{\s*|\(\s*)\[", masked[v.line - 1]) is not None

    def given_on(line, call):
        """A variable given no value where it is declared is given one by a
        line that assigns it, reads into it or takes its address, though
        what it is given may be what its memory held already, which the
        trace does not tell again."""
        if call is None or not 0 < line <= len(masked):
            return
        innermost = {}
        for scope in call.scopes:
            for v in call.variables.get(scope, []):
                innermost[v.name] = v
        assigned = view.assigned(line, call.function) if view.known else None
        for v in innermost.values():
            if v.unset_parts and view.known:
                for target in view.targets(line, call.function):
                    if target.get("variable", {}).get("name") == v.name:
                        give(v, part_of(target, call))
                continue
            if not v.unset:
                continue
            if v.name in assigned if assigned is not None else source_text.assigns(masked[line - 1], v.name):
                part = None
                if view.known:
                    found = [t for t in view.targets(line, call.function) if t["variable"]["name"] == v.name]
                    part = part_of(found[0], call) if len(found) == 1 else None
                give(v, part)
        if view.known and heap:
            for target in view.targets(line, call.function):
                give_block(target, innermost, call)

    def give_block(target, innermost, call):
        """A line that assigns through a pointer into a block of the C
        library's or one new left without a value, or reads into it, gives
        that part of the block a value, though the value may be what its
        memory held already, which the block's bytes then do not tell."""
        path = target.get("path", [])
        if not path or not ("through" in path[0] or "element" in path[0]):
            return
        v = innermost.get(target.get("variable", {}).get("name"))
        if v is None or not v.made or (v.value or {}).get("kind") != "pointer":
            return
        address = v.value.get("target")
        found = [
            b
            for b in heap.values()
            if (b.by or b.left) and b.address <= (address or -1) < b.address + max(b.size, 1)
        ]
        if len(found) != 1 or not found[0].unset:
            return
        block = found[0]
        first = part_of({"path": path[:1]}, call) if "element" in path[0] else "[0]"
        rest = part_of({"path": path[1:]}, call)
        if first is None or rest is None:
            return
        size = (block.address + block.size - block.start) // block.count if block.count else block.size
        index = ((address - block.start) // size if size else 0) + int(first[1:-1])
        if not block.array and index != 0:
            return
        copy = heap[block.number] = block.copy()
        copy.give((f"[{index}]" if block.array else "") + rest)

    def part_of(target, call):
        """The path of the part of a variable a target names, as "[1][2]",
        where each subscript is a number or a variable of the call; "" for
        the whole, and None where it cannot be told."""
        path = ""
        for step in target.get("path", []):
            if "member" in step:
                path += f".{step['member']}"
            elif "number" in step:
                path += f"[{step['number']}]"
            elif "index" in step:
                index = step["index"]
                held = [
                    w
                    for vs in call.variables.values()
                    for w in vs
                    if w.name == index["name"] and w.line == index["line"] and w.made
                ]
                text = held[-1].value.get("text", "") if held else ""
                if not re.fullmatch(r"-?\d+", text):
                    return None
                path += f"[{text}]"
            else:
                return None
        return path

    def give(v, part):
        """A line gives a variable's part a value (None: some part, which
        one cannot be told, so the whole is taken as given)."""
        if part is None or part == "":
            v.unset, v.unset_parts = False, None
        else:
            parts = v.unset_parts if v.unset_parts else (unset_parts.everything(v.raw) if v.unset else None)
            v.unset = False
            if parts is not None:
                parts = {
                    p
                    for p in parts
                    if not (p == part or p.startswith(part + ".") or p.startswith(part + "["))
                }
            v.unset_parts = parts or None
        v.value = unset_parts.masked(v.raw, v.unset_parts) if v.raw is not None else v.value

    def declaration_ran(v, event):
        """Whether the declaration that makes a variable ran in its call,
        as clang reads the statements: a return, a break, a continue, a
        goto or a throw that left before it makes nothing."""
        if not view.known or v.call is None or v.argument or table[v.id].get("static"):
            return True
        call = calls.get(v.call)
        if call is None or call.line is None or v.line is None:
            return True
        return not view.left_before(v.name, v.line, call.line, call.function)

    # Which of the blocks its line made each block is, where a line makes
    # more than one.
    made_by = {}
    for step in trace["steps"]:
        for event in step["events"]:
            if event["event"] == "new":
                made_by.setdefault(event["line"], []).append(event["block"])
    times = {b: i + 1 for blocks in made_by.values() if len(blocks) > 1 for i, b in enumerate(blocks)}
    heap, deleted = {}, []

    ran, ran_call = None, None
    thrown = None
    states = []
    # Each call's copy of the step before, kept for the next step where the
    # step changes nothing of the call: a deep recursion's calls below the
    # running one are copied once, not at every step.
    copies = {}
    # The numbers of the calls alive, in order, and the cells of the stack
    # of the step before, of as many of them as are still the same.
    numbers, cells = [], []
    for step in trace["steps"]:
        touched = set()
        begun, ended = [], []  # the numbers of the calls made and ended
        for event in step["events"]:
            kind = event["event"]
            if "call" in event:
                touched.add(event["call"])
            if kind == "throw" and not event.get("again"):
                thrown = event
            elif kind == "call":
                calls[event["call"]] = Call(event)
                begun.append(event["call"])
            elif kind in ("return", "unwound"):
                if calls.pop(event["call"], None) is not None:
                    ended.append(event["call"])
            elif kind == "enter" and event["call"] in calls:
                call = calls[event["call"]]
                call.scopes.append(event["scope"])
                call.scopes.sort(key=depth)
                call.variables[event["scope"]] = []
            elif kind == "leave" and event["call"] in calls:
                call = calls[event["call"]]
                if event["scope"] in call.scopes:
                    call.scopes.remove(event["scope"])
                call.variables.pop(event["scope"], None)
            elif kind in ("declared", "made"):
                v = listed(event)
                if v is None:
                    continue
                if "address" in event:
                    v.address, v.size = event["address"], event.get("size", 0)
                if kind == "made":
                    if not declaration_ran(v, event):
                        continue
                    v.since = len(states)
                    v.made, v.value = True, captures(v, exception_held(event["value"], v, thrown, source))
                    v.raw, v.unset_parts = v.value, None
                    # A local of a type that default-initialisation leaves
                    # without a value holds whatever its memory held until
                    # it is given one: the whole of it, or some parts.
                    local = v.call is not None and not v.argument and not table[v.id].get("static")
                    unset = view.unset(v.name, v.line) if view.known else None
                    if unset is not None:
                        v.unset = local and unset == "all"
                        if local and isinstance(unset, list) and unset:
                            v.unset_parts = unset_parts.expand(unset, v.raw) or None
                            v.value = unset_parts.masked(v.raw, v.unset_parts)
                    else:
                        v.unset = (
                            local
                            and plain(v, source)
                            and source_text.without_value(source, v.line or 0, v.name)
                        )
            elif kind == "value":
                v = variable(event)
                if v is not None:
                    new = captures(v, exception_held(event["value"], v, thrown, source))
                    # The parts the new value changed are given a value; the
                    # others of an array or a struct given none keep none.
                    parts = v.unset_parts
                    if v.unset and v.raw is not None:
                        parts = unset_parts.everything(v.raw)
                    if parts:
                        changed = unset_parts.changed(v.raw, new) if v.raw is not None else None
                        parts = parts - changed if changed is not None else None
                    v.unset, v.unset_parts = False, parts or None
                    v.raw = new
                    v.value = unset_parts.masked(new, v.unset_parts)
                    v.since = len(states)
            elif kind == "destroyed":
                v = variable(event)
                if v is not None and v.call is None:
                    del globals_[v.id]
                elif v is not None:
                    calls[v.call].variables[v.scope].remove(v)
            elif kind == "new":
                block = heap[event["block"]] = display.HeapBlock(
                    event, times.get(event["block"]), len(states)
                )
                made = view.effects(event["line"], "new") if view.known and event.get("by") is None else []
                if len(made) == 1 and not made[0].get("valued"):
                    block.left = made[0].get("unset")
            elif kind == "block" and event["block"] in heap:
                block = heap[event["block"]] = heap[event["block"]].copy()
                block.type, block.value = event["type"], event["value"]
                block.count = event.get("count")
                block.start = block.address + event.get("offset", 0)
            elif kind == "delete" and event["block"] in heap:
                block = heap.pop(event["block"]).copy()
                block.deleted = event["line"]
                deleted.insert(0, block)
            elif kind == "end" and event["how"] == "exited":
                ended.extend(calls)
                calls.clear()
                globals_.clear()
        # A line that the run comes back to before it is done with it, as
        # g++'s while loop jumps from its line to its test, has given
        # nothing yet.
        # Nor has a line that calls a function of the program's, until the
        # call returns to it.
        calling = any(e["event"] == "call" and e.get("by") == ran_call for e in step["events"])
        if ran is not None and (step.get("line"), step.get("call")) != (ran, ran_call) and not calling:
            given_on(ran, calls.get(ran_call))
            touched.add(ran_call)
        ran, ran_call = step.get("line"), step.get("call")
        if step.get("call") in calls:
            if calls[step["call"]].line != step["line"]:
                touched.add(step["call"])
            calls[step["call"]].line = step["line"]
        # Calls are numbered as they are made, and each is made by one below
        # it on the stack: their numbers' order is the stack's. The stack's
        # cells from the lowest call that changed up are made again; those
        # below it are the step before's.
        for number in ended:
            at = bisect.bisect_left(numbers, number)
            if at < len(numbers) and numbers[at] == number:
                del numbers[at], cells[at:]
            copies.pop(number, None)
        for number in begun:
            at = bisect.bisect_left(numbers, number)
            if number in calls and (at == len(numbers) or numbers[at] != number):
                numbers.insert(at, number)
                del cells[at:]
        lowest = min((bisect.bisect_left(numbers, n) for n in touched if n in calls), default=len(numbers))
        del cells[lowest:]
        fresh = []
        for number in numbers[len(cells) :]:
            if number in touched or number not in copies:
                copies[number] = calls[number].copy()
                fresh.append(copies[number])
            cells.append(_Stack(copies[number], cells[-1] if cells else None))
        # Globals in the order the source declares them, which the debuggers
        # need not list them in.
        shown = sorted(globals_.values(), key=lambda v: (v.line or 0, v.name))
        alive = list(heap.values()) if not (step.get("end") and trace["end"]["how"] == "exited") else []
        stack = cells[-1] if cells else None
        states.append(State(stack, [v.copy() for v in shown], alive, deleted, fresh))
        if step.get("end"):
            # What the program never deleted, which ends with it.
            states[-1].never_deleted = list(heap.values())
    return states


class Analysis:
    def __init__(self, trace):
        check(trace)
        self.trace = trace
        self.source = trace["source"]["lines"]
        # The lines with code of their own, where the trace says.
        self.code_lines = set(trace["source"].get("code", []))
        self.conditions = conditions.from_statements(trace.get("statements"))
        self.view = code_view.CodeView(trace.get("statements"))
        trace = self.trace = dict(trace, steps=_without_bare_braces(trace["steps"], self.view, self.source))
        # Which library function called each call it was given, as the
        # sentences find it.
        self.callbacks = {}
        # Whether the run tells how much of the input the program took.
        self.counts_reads = any(e["event"] == "read" for step in trace["steps"] for e in step["events"])
        self.scopes = names.ScopeNames(trace["scopes"], trace)
        self.steps = trace["steps"]
        self.terminal = trace["terminal"]
        self.typed_ranges = trace.get("typed", [])
        self.inputs = source_text.typed_lines(trace["input"])
        self.not_shown = self._not_shown()
        self.states = replay(trace)
        self._buffered = None  # what buffered_before tells, by step
        self.wholes = {}
        self.texts = {}
        self.rows = {}
        self.marking = {}  # what C++ leaves undefined, by the rows it marks, at the step being made
        # A variable that is told apart from another of its name anywhere in
        # the run keeps that name all through it: the outer street is the
        # outer street before the inner one is declared, too.
        # A name of which three or more are alive at once somewhere in the
        # run is told by line all through it: never the outer one here and
        # the one of line 5 there.
        labels = {}
        crowded = set()
        self.identifiers = set()
        # A call's variables are named again only where that can name them
        # otherwise than the step before did: in a call copied anew, and in
        # the running call and the one that ran the step before, whose
        # variables share names with the globals. Those of another call are
        # as they were.
        ran = None
        for state in self.states:
            variables = [v for v in self._named_again(state, ran) if v.static_of is None]
            ran = state.running
            names.label(variables, state.running)
            for v in variables:
                self.identifiers.add(v.name)
                if v.label != v.name:
                    labels.setdefault((v.scope, v.name, v.line), (v.label, v.role))
                if v.label == names.by_line(v):
                    crowded.add(v.name)
            self.identifiers.update(c.function for c in state.fresh)
            # A function's name begins a sentence as it is written:
            # biggest<int>, Shape::area.
            self.identifiers.update(re.match(r"[~\w]*", c.function).group(0) for c in state.fresh)
        # The same, by name and line, for the marks in the code.
        self.labels_by_line = {
            (name, line): ((f"{name} of line {line}", None) if name in crowded else told)
            for (_, name, line), told in labels.items()
        }
        self.places = []
        # Where a variable is depends on its call's function and its scope
        # alone, which a call keeps all its life: worked out once for each,
        # not at each step for every variable alive.
        wheres = {}

        def where(state, v):
            key = (v.static_of, v.call, v.scope)
            if key not in wheres:
                wheres[key] = self.where(state, v)
            return wheres[key]

        for state in self.states:
            # What hides a call's variable is in its own call, and so the
            # same at every step that shares the call's copy: marked once,
            # as the copy is made. A global is hidden by the running call's.
            for call in state.fresh:
                names.mark_hidden(listed_in(call), state.running, state.function)
            running = state.call(state.running)
            alongside = listed_in(running) if running is not None else []
            names.mark_hidden(alongside + state.globals, state.running, state.function)
            for v in [v for call in state.fresh for v in listed_in(call)] + state.globals:
                if v.static_of is not None:
                    continue
                if v.name in crowded:
                    v.label, v.role = names.by_line(v), None
                elif v.label == v.name:
                    v.label, v.role = labels.get((v.scope, v.name, v.line), (v.name, None))
            place = _Place(state, where)
            place.heap, place.deleted = state.heap, state.deleted
            self.places.append(place)
        self.meanings = meanings.Meanings(self)
        self.meant = self.meanings.meant_keys()

    @staticmethod
    def _named_again(state, ran):
        """The variables of a step whose names the step may change: those of
        the calls copied anew for it, of the running call and of the call
        that ran the step before, and the globals, in the order of
        state.variables()."""
        calls = list(state.fresh)
        for number in (state.running, ran):
            call = state.call(number)
            if call is not None and call not in calls:
                calls.append(call)
        calls.sort(key=lambda c: c.number)
        return [v for c in calls for v in listed_in(c)] + state.globals

    def read_into(self, i):
        """The variable a read gave its value to in the line that ran before
        step i, if the program read then."""
        events = self.steps[i]["events"]
        # A line typed as the program waited for one, in poll or select, is
        # read by no variable then.
        if not any(e["event"] in ("read", "typed", "input ended") and not e.get("waited") for e in events):
            return None
        for e in events:
            if e["event"] == "value":
                found = self.states[i].find(e["call"], e["variable"])
                if found is not None:
                    return found
        return None

    def where(self, state, v):
        """Where a variable is, as a pointer to it says."""
        if v.static_of is not None:
            return f"{v.static_of}'s static"
        if v.call is None:
            return "a global"
        call = state.call(v.call)
        function = call.function if call else "?"
        if self.scopes.kind.get(v.scope) == "function":
            return f"in {self.scopes.names[v.scope]}"
        return f"{self.scopes.names[v.scope]} of {function}"

    def printed(self, start, end):
        """What the program wrote to the terminal between two offsets, without
        the lines typed, as a terminal shows it: without escape sequences."""
        text, at = "", start
        for a, b in self.typed_ranges:
            if b <= at or a >= end:
                continue
            text += self.terminal[at:a]
            at = b
        return display.ESCAPES.sub("", text + self.terminal[at:end])

    def _not_shown(self):
        """How many bytes the terminal was given past where its record is
        cut, by each step: none before the step whose line made the cut.
        A trace that says only how many in all has them by the first step
        that shows the whole record."""
        counts, total = [], 0
        told = any("not shown" in e for step in self.steps for e in step["events"])
        for step in self.steps:
            total += sum(e.get("not shown", 0) for e in step["events"] if e["event"] == "output")
            if not told and step["terminal"] >= len(self.terminal):
                total = self.trace.get("terminal dropped", 0)
            counts.append(total)
        return counts

    def buffered_before(self, i):
        """How many bytes waited in the program's output buffer before the
        line that ran before step i, as the trace last told it."""
        if self._buffered is None:
            self._buffered, held = [], 0
            for step in self.steps:
                self._buffered.append(held)
                told = [e for e in step["events"] if e["event"] == "buffered"]
                if told:
                    held = told[-1]["bytes"]
        return self._buffered[i]

    def step_not_shown(self, i):
        """How many bytes the line that ran before step i gave the terminal
        past where its record is cut."""
        counts = self.not_shown
        return counts[i] - (counts[i - 1] if i else 0)

    def line_text(self, number):
        """A line's code, without its comment: a // inside a string, as in
        "http://", begins none."""
        if number is None or not 0 < number <= len(self.source):
            return ""
        text, masked = self.source[number - 1], source_text.masked_lines(self.source)[number - 1]
        cut = next(
            (i for i in range(len(text) - 1) if text.startswith("//", i) and masked[i : i + 2] == "  "),
            len(text),
        )
        return text[:cut].strip()

    def changed_at(self, i):
        """The variables a step made or gave a new value, by key."""
        return {
            (e["call"], e["variable"]) for e in self.steps[i]["events"] if e["event"] in ("made", "value")
        }

    # -- the page's boxes ---------------------------------------------------------

    def row(self, v, place, changed, before=None, state=None):
        """A variable's row at a step. The row of one the step did not
        change, mark, or show a pointer in, is the same at every step that
        shows that very variable, as the calls below a deep recursion's
        running one are: made once, and copied."""
        key = v.key
        steady = key not in changed and key not in self.marking
        kept = self.rows.get(id(v)) if steady else None
        if kept is not None and kept[0] is v:
            return dict(kept[1])
        row = self._row(v, place, changed, before, state)
        if steady and v.name != "this" and not (v.value is not None and display.needs_place(v.value)):
            self.rows[id(v)] = (v, dict(row))
        return row

    def _row(self, v, place, changed, before=None, state=None):
        row = {"name": v.name if v.static_of is None else f"{v.label} (static)", "type": v.type}
        if not v.made:
            row["text"], row["unmade"] = DECLARED, True
        elif v.unset:
            row["text"], row["unset"] = UNSET, True
        else:
            # A container is folded after its first elements, but for those
            # the step changed; what it folds is there to unfold.
            was = before.find(v.call, v.id) if before is not None and v.key in changed else None
            keep = display.changed_items(was.value if was and was.made else None, v.value)
            value = v.value
            if self.being_made(v, state, before):
                # A constructor's object, as it begins, holds what its memory
                # held before: its members are made as the constructor runs.
                value = {k: held for k, held in value.items() if k != "value"}
            place.since = v.since
            answer = self.texts_of(row, value, place, keep)
            place.since = None
            if answer is not None:
                row["answer"] = answer
            note = display.length_note(v.value, place, v.since)
            if note:
                row["note"] = note
        if v.role:
            row["role"] = v.role
        if meanings.key(v.name, v.line) in self.meant:
            row["means"] = meanings.key(v.name, v.line)
        hidden = self.hidden_members(v, state)
        if hidden:
            row["members hidden"] = hidden
        if v.hidden_by is not None:
            hider = v.hidden_by
            row["hidden"] = (
                f"hidden by {hider.label}"
                if hider.static_of is not None
                else f"hidden by the {hider.label}"
                if hider.label != v.name
                else f"hidden by {v.name} of line {hider.line}"
            )
        if v.made and v.key in changed:
            row["changed"] = True
        if v.key in getattr(self, "marking", {}):
            row["undefined"] = self.marking[v.key]
        return row

    def heap_rows(self, i):
        """The rows of the blocks of the heap at step i, in the order they
        were made."""
        state, place = self.states[i], self.places[i]
        before = {b.number: b for b in self.states[i - 1].heap} if i else {}
        changed = {e["block"] for e in self.steps[i]["events"] if e["event"] in ("new", "block")}
        rows = []
        for block in state.heap:
            row = {"name": block.made_by, "type": block.type_text}
            if block.value is None:
                row["text"] = "(not shown)"
            else:
                was = before.get(block.number)
                keep = display.changed_items(was.value if was is not None else None, block.value)
                self.texts_of(row, block.value, place, keep)
                note = display.length_note(block.value)
                if note and block.array:
                    row["note"] = note
            if block.number in changed:
                row["changed"] = True
            rows.append(row)
        return rows

    def texts_of(self, row, value, place, keep):
        """Puts a value's texts in its row: folded but for what `keep`
        holds, and unfolded where that differs. Gives its answer."""
        row["text"], answer = self.folded(value, place, keep)
        whole = self.whole(value, place)
        if whole != row["text"]:
            row["whole"] = whole
        return answer

    def folded(self, value, place, keep):
        """A value's text and answer as a row shows it, folded: the same at
        every step it is held, with nothing changed in it to unfold and no
        pointer in it, so kept once made."""
        if keep:
            return display.shown(value, place, display.FOLD, keep)
        kept = self.texts.get(id(value))
        if kept is not None and kept[0] is value:
            return kept[1]
        found = display.shown(value, place, display.FOLD, keep)
        if value.get("kind") in ("array", "map", "object") and not display.needs_place(value):
            self.texts[id(value)] = (value, found)
        return found

    def whole(self, value, place):
        """A value's text unfolded: the same at every step it is held, but
        for the pointers in it, so kept once made."""
        kept = self.wholes.get(id(value))
        if kept is not None and kept[0] is value:
            return kept[1]
        text = display.shown(value, place, None)[0]
        if value.get("kind") in ("array", "map", "object") and not display.needs_place(value):
            self.wholes[id(value)] = (value, text)
        return text

    @staticmethod
    def being_made(v, state, before):
        """Whether `v` is the `this` of a constructor at the step its call
        begins, before any of its object's members are made."""
        if v.name != "this" or state is None or v.call is None:
            return False
        call = state.call(v.call)
        if call is None or before is not None and before.call(v.call) is not None:
            return False
        parts = re.sub(r"<[^<>]*>", "", call.function).split("::")
        return len(parts) >= 2 and parts[-1] == parts[-2]

    def hidden_members(self, v, state):
        """In a member function, the fields of the object `this` points to
        that a parameter or local of the same name hides, as the page says
        it: "its size is hidden by the parameter size"."""
        value = v.value or {}
        if v.name != "this" or state is None or value.get("kind") != "pointer" or "value" not in value:
            return None
        call = state.call(v.call)
        fields = {f.get("name") for f in value["value"].get("fields", [])}
        hiders = [
            w
            for vs in (call.variables.values() if call else [])
            for w in vs
            if w is not v and w.made and w.name in fields
        ]
        said = [
            f"its {w.name} is hidden by the {'parameter' if w.argument else 'local'} {w.name}" for w in hiders
        ]
        return "; ".join(said) or None

    def frames(self, i):
        state, place, changed = self.states[i], self.places[i], self.changed_at(i)
        before = self.states[i - 1] if i else None
        count = state.count()
        calls = (
            state.innermost(FRAMES) if count <= FRAMES else [state.outermost()] + state.innermost(FRAMES - 1)
        )
        shown = []
        for call in calls:
            boxes = []
            for scope in call.scopes:
                box = {
                    "label": self.scopes.names[scope],
                    "rows": [
                        self.row(v, place, changed, before, state) for v in call.variables.get(scope, [])
                    ],
                }
                more = self.trace["scopes"][scope].get("more")
                if more:
                    box["more"] = more
                boxes.append(box)
            shown.append(
                {
                    "name": call.function,
                    "line": call.line,
                    "running": call.number == state.running,
                    "blocks": boxes,
                }
            )
        return shown, count - len(calls)

    # -- the whole page ------------------------------------------------------------

    def model(self):
        shown_steps = []
        faults = []
        undefined_yet = False
        for i, step in enumerate(self.steps):
            # What C++ leaves undefined that the line that ran did, told
            # after the step's sentence, and marked on the rows involved.
            found = undefined.at(self, i)
            faults.append(found)
            undefined_yet = undefined_yet or bool(found)
            self.marking = undefined.rows(found)
            frames, hidden = self.frames(i)
            changed = self.changed_at(i)
            state = self.states[i]
            says = sentences.sentence(self, i)
            if found:
                says += " " + " ".join(f.said for f in found)
            item = {
                "line": step["line"],
                "ran": self.steps[i - 1]["line"] if i else None,
                "terminal": step["terminal"],
                "says": says,
                "frames": frames,
                "globals": [
                    self.row(v, self.places[i], changed, self.states[i - 1] if i else None)
                    for v in state.globals
                ],
            }
            if state.heap:
                item["heap"] = self.heap_rows(i)
            if step.get("end") and self.trace["end"]["how"] == "signal":
                # A program killed where it was runs no line next, and no
                # call of it is running: its calls are shown as they were.
                item["line"] = None
                for frame in frames:
                    frame["running"], frame["crashed"] = False, True
            if hidden:
                item["hidden frames"] = hidden
            passes = [
                e["pass"]
                for e in step["events"]
                if e["event"] == "pass" and e["call"] == step.get("call") and e["pass"] > 1
            ]
            if passes:
                item["pass"] = passes[-1]
            read = self.read_into(i)
            if read is not None:
                item["read"] = {"name": read.name, "role": read.role}
            report = "\n\n".join(f.report for f in found if f.report)
            if report:
                item["report"] = report
            # A value undefined behaviour gave is no one's to predict: from
            # the first step it happens at on, the program may do anything.
            question = questions.question(self, i) if not undefined_yet else None
            if question:
                mistaken = self.meanings.mistakes(i, question)
                if mistaken:
                    question.setdefault("mistakes", []).extend(mistaken)
                item["question"] = question
            which = self.meanings.question(i)
            if which:
                item["which"] = which
            shown_steps.append(item)
        wanted = [s["terminal"] for s in shown_steps] + [x for r in self.typed_ranges for x in r]
        terminal, plain = display.without_escapes(self.terminal, wanted)
        offsets = display.utf16_offsets(terminal, plain.values())
        for item in shown_steps:
            item["terminal"] = offsets[plain[item["terminal"]]]
        for item, count in zip(shown_steps, self.not_shown):
            if count:
                item["cut"] = display.not_shown(count)
        told = {"told": self.view.said()} if self.view.said() else {}
        heading = undefined.heading(self, faults)
        if heading is not None:
            told["undefined"] = heading
        return {
            **told,
            "title": f"{self.trace['source']['file']}, step by step",
            "shadowed": self.shadowed_name(),
            "file": self.trace["source"]["file"],
            "source": self.source,
            "terminal": terminal,
            "typed": [[offsets[plain[a]], offsets[plain[b]]] for a, b in self.typed_ranges],
            # The lines typed, quoted as a sentence quotes them.
            "input": [display.excerpt(line) for line in self.inputs],
            "steps": shown_steps,
            "end": self.trace["end"]["how"],
            "names": self.meanings.model(),
        }

    def shadowed_name(self):
        """The name of the two variables of the run that hide one another, one
        in a block inside the other's, if there is exactly one such name and
        the run declares exactly two variables of it."""
        found = set()
        declared = {}
        # Each call's copy once: the steps that share it hold the very same
        # variables, marked the same.
        for state in self.states:
            for v in [v for call in state.fresh for v in listed_in(call)]:
                if v.call is not None:
                    declared.setdefault(v.name, set()).add(v.id)
                if v.hidden_by is not None and v.call is not None:
                    found.add(v.name)
        if len(found) != 1:
            return None
        name = found.pop()
        return name if len(declared[name]) == 2 else None


def _without_bare_braces(steps, view, source):
    """The steps, but those at a closing brace where nothing happens: a
    block's that the compiler gives the jump back to its loop's test, as
    clang++ does, where no variable ends and nothing is written before the
    next step. What happened before the brace is told at the next step."""
    if not view.known:
        return steps
    braces = view.bare_braces(source)
    kept, carried = [], None
    for i, step in enumerate(steps):
        if carried is not None:
            step = dict(step, events=carried)
            carried = None
        if (
            step.get("line") in braces
            and 0 < i < len(steps) - 1
            and not steps[i + 1]["events"]
            and not steps[i + 1].get("end")
            and steps[i - 1].get("call") == step.get("call") == steps[i + 1].get("call")
        ):
            carried = step["events"]
            continue
        kept.append(step)
    return kept


def page_model(trace):
    """The page's model of a trace. It is made of some millions of small
    dicts and lists, made and kept, in no cycle: Python's collector of
    cycles, run as they pile up, would look them all over again and again,
    which doubles the time a trace of 10,000 steps takes. It is held off
    while the model is made."""
    collecting = gc.isenabled()
    gc.disable()
    try:
        return Analysis(trace).model()
    finally:
        if collecting:
            gc.enable()
