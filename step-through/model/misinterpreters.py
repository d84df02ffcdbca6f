"""What a run would show if a wrong rule of scope were true: each of the
mistakes of exercises/misconceptions.json written as a small "wrong
interpreter" over a recorded trace (trace-format.md).

The trace gives the path the run took: which line of which call ran, in
order, what each call was given and each declaration made. clang gives
what each statement does (statements.py) and which declaration each use of
a name means (lookup.py). A replay goes along the trace's steps holding a
world of its own, the variables alive and their values, and at each line
does what clang says the line does, reading each name as its rule says:

- the right rule, `Rule`, reads each name as clang does and ends each
  variable where the trace does, and so prints what the run printed;
- each wrong rule changes one thing: which variable a name means, or when
  a variable is made or ends.

A value the replay cannot work out, as what was read from the input, is
the one the trace recorded. Where a wrong rule would make a loop's or an
if's condition come out otherwise than the run did, the run would have
taken another path, which the trace does not hold, and the rule predicts
nothing there.

    worlds = misinterpreters.replay(trace, facts)   # {rule id: World}
    worlds["inner-for-outer"].output_lines()
"""

import json
import re
from collections import Counter

# The mistakes, by their ids in exercises/misconceptions.json.
RIGHT = "right"

TOKEN = re.compile(
    r"\s*(?:(?P<number>\d+)|(?P<string>\"(?:[^\"\\]|\\.)*\")|(?P<char>'(?:[^'\\]|\\.)+')"
    r"|(?P<name>[A-Za-z_]\w*)|(?P<op>::|<=|>=|==|!=|&&|\|\||[-+*/%()<>,.!]))"
)
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", "'": "'", '"': '"', "0": "\0"}
LOOPS = ("for", "while", "do", "range for")


class CannotTell(Exception):
    """The replay cannot work out what the program would do here."""


class Diverged(Exception):
    """A condition would come out otherwise than it did in the run."""


def _literal(text):
    body = text[1:-1]
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), body)


def _scalar(value):
    """A recorded value as the replay holds it: an int where it is one."""
    if not value or value.get("kind") != "scalar":
        return value
    text = value["text"]
    return int(text) if re.fullmatch(r"-?\d+", text) else text


def _short(function):
    return (function or "").split("::")[-1]


class Ref:
    """A variable, as a name in an expression means it."""

    def __init__(self, slot):
        self.slot = slot


class Itself(Ref):
    """What a call gives back where a rule takes it to be its variable itself."""


class Program:
    """What the replay knows of the program: the trace, and clang's facts
    of the same source (exercise_run.Facts)."""

    def __init__(self, trace, facts):
        self.trace = trace
        self.source = trace["source"]["lines"]
        self.facts = facts
        self.statements = facts.statements
        self.declarations = facts.declarations
        self.by_place = {(d["line"], d["column"]): d for d in facts.declarations}
        self.uses = {(line, column): d for line, column, d in facts.uses}
        self.hides = [(a, b) for a, b in facts.hides]
        self.blocks = list(facts.blocks)
        self.loop_bodies = [
            (s["body"]["from"][0], s["body"]["to"][0])
            for s in self.statements
            if s["kind"] in LOOPS and "body" in s
        ]
        self.variables = trace["variables"]

    def text(self, start, end):
        """The source from [line, column] to [line, column], columns from 1."""
        (l1, c1), (l2, c2) = start, end
        if l1 == l2:
            return self.source[l1 - 1][c1 - 1 : c2 - 1]
        lines = [self.source[l1 - 1][c1 - 1 :]] + self.source[l1 : l2 - 1] + [self.source[l2 - 1][: c2 - 1]]
        return "\n".join(lines)

    def declaration_of(self, variable_id):
        v = self.variables[variable_id]
        found = [d for d in self.declarations if d["name"] == v["name"] and d["line"] == v["line"]]
        return found[0] if found else None

    def statements_at(self, line, function):
        return [
            s
            for s in self.statements
            if s["from"][0] == line and _short(s.get("function")) == _short(function)
        ]

    def hidden_by(self, inner, kinds):
        """The declaration the inner one hides, of the kinds given (inner, outer)."""
        for a, b in self.hides:
            if a is inner and (a["kind"], b["kind"]) in kinds:
                return b
        return None

    def key(self, d):
        return (d["line"], d["column"])

    def words(self, d):
        if d["kind"] == "member":
            return f"the member {d['name']}"
        if d["kind"] == "parameter":
            return f"the parameter {d['name']}"
        if d["kind"] == "global":
            return f"the global {d['name']}"
        return f"the {d['name']} of line {d['line']}"


class Frame:
    def __init__(self, call, function, by, owner):
        self.call, self.function, self.by, self.owner = call, function, by, owner
        self.bound = {}  # declaration's key -> slot
        self.shadows = []  # (first line, last line, name, slot)
        self.returned = []  # what the calls of the line being run gave back
        self.giving = None  # what a return statement gives back
        self.line = None


class World:
    """What one rule makes of the run: its variables, its values, what it
    prints and the first step where it does otherwise than the run."""

    def __init__(self, program, rule):
        self.p, self.rule = program, rule
        self.values = {}
        self.frames = {}
        self.made = Counter()  # a variable's name -> how many times one was made
        self.variables = {}  # a variable's name -> the variables of that name made
        self.output = []
        self.effects = []
        self.log = []  # (step, line, effects) of each line run
        self.diverged = None
        self.stack = []

    # -- slots ---------------------------------------------------------------

    def describe(self, slot):
        kind = slot[0]
        if kind == "member":
            d = self.p.by_place.get(slot[1][-1]) if slot[1][0] == "local" else None
            return f"{d['name']}.{slot[2]}" if d else f"the member {slot[2]}"
        if kind == "new":
            return f"a new {slot[2]} of the block of lines {slot[3]} to {slot[4]}"
        d = self.p.by_place.get(slot[-1])
        return self.p.words(d) if d else "a variable"

    def slot_of(self, frame, d, line):
        """The variable a declaration means, seen from a frame at a line."""
        key = self.p.key(d)
        for first, last, name, slot in reversed(frame.shadows):
            if name == d["name"] and first <= line <= last:
                return slot
        if key in frame.bound:
            return frame.bound[key]
        if d["kind"] == "member" and frame.owner is not None:
            return ("member", frame.owner, d["name"])
        for f in reversed(self.stack):
            if key in f.bound:
                return f.bound[key]
        if key in self.globals_bound():
            return self.globals_bound()[key]
        raise CannotTell(f"{d['name']} of line {d['line']} is not alive")

    def globals_bound(self):
        return self.frames.get(None).bound if None in self.frames else {}

    def get(self, slot):
        if slot not in self.values:
            raise CannotTell("a variable with no value")
        return self.values[slot]

    def put(self, slot, value, how, line):
        if isinstance(value, Ref):
            value = self.get(value.slot)
        self.values[slot] = value
        self.effects.append((how, self.describe(slot), value))

    # -- evaluating ----------------------------------------------------------

    def evaluate(self, frame, start, text):
        """The value of an expression written at start ([line, column])."""
        tokens = []
        position = 0
        while position < len(text) and text[position:].strip():
            m = TOKEN.match(text, position)
            if not m or m.end() == position:
                raise CannotTell(f"cannot read {text!r}")
            kind = m.lastgroup
            offset = m.start(kind)
            before = text[:offset]
            line = start[0] + before.count("\n")
            column = (offset - before.rfind("\n")) if "\n" in before else start[1] + offset
            tokens.append((kind, m.group(kind), line, column))
            position = m.end()
        parser = _Parser(self, frame, tokens)
        value = parser.expression()
        if parser.i != len(tokens):
            raise CannotTell(f"cannot read all of {text!r}")
        return value

    def value_of(self, frame, start, text):
        value = self.evaluate(frame, start, text)
        return self.get(value.slot) if isinstance(value, Ref) else value


class _Parser:
    def __init__(self, world, frame, tokens):
        self.w, self.frame, self.tokens, self.i = world, frame, tokens, 0

    def peek(self, *texts):
        if self.i < len(self.tokens) and self.tokens[self.i][1] in texts:
            return self.tokens[self.i][1]
        return None

    def take(self):
        if self.i >= len(self.tokens):
            raise CannotTell("an expression ends too soon")
        self.i += 1
        return self.tokens[self.i - 1]

    def expression(self):
        left = self.sum()
        op = self.peek("<", ">", "<=", ">=", "==", "!=")
        if op:
            self.take()
            right = self.sum()
            a, b = self.plain(left), self.plain(right)
            return {"<": a < b, ">": a > b, "<=": a <= b, ">=": a >= b, "==": a == b, "!=": a != b}[op]
        return left

    def plain(self, value):
        return self.w.get(value.slot) if isinstance(value, Ref) else value

    def sum(self):
        value = self.product()
        while self.peek("+", "-"):
            op = self.take()[1]
            right = self.plain(self.product())
            value = self.plain(value) + right if op == "+" else self.plain(value) - right
        return value

    def product(self):
        value = self.unary()
        while self.peek("*", "/", "%"):
            op = self.take()[1]
            a, b = self.plain(value), self.plain(self.unary())
            if op != "*" and b == 0:
                raise CannotTell("a division by zero")
            value = a * b if op == "*" else int(a / b) if op == "/" else a - b * int(a / b)
        return value

    def unary(self):
        if self.peek("-"):
            self.take()
            return -self.plain(self.unary())
        return self.primary()

    def primary(self):
        kind, text, line, column = self.take()
        if kind == "number":
            return int(text)
        if kind in ("string", "char"):
            return _literal(text)
        if text == "(":
            value = self.expression()
            if not self.peek(")"):
                raise CannotTell("a parenthesis left open")
            self.take()
            return value
        qualified = False
        if text == "::":
            qualified = True
            kind, text, line, column = self.take()
        if kind != "name":
            raise CannotTell(f"cannot read {text!r}")
        if self.peek("("):
            # A call: what the call the line made gave back, in order.
            depth = 0
            while True:
                t = self.take()[1]
                depth += {"(": 1, ")": -1}.get(t, 0)
                if depth == 0:
                    break
            if not self.frame.returned:
                raise CannotTell(f"no call of {text} gave back a value")
            value = self.frame.returned.pop(0)
            if value is None:
                raise CannotTell(f"{text} gave back nothing")
            return value
        d = self.w.p.uses.get((line, column - 2 if qualified else column)) or self.w.p.uses.get(
            (line, column)
        )
        if d is None:
            raise CannotTell(f"clang names no declaration for {text} at line {line}")
        slot = self.w.rule.meaning(self.w, self.frame, d, line, qualified)
        while self.peek("."):
            self.take()
            member = self.take()[1]
            slot = ("member", slot, member)
        return Ref(slot)


# -- the rules -----------------------------------------------------------------


class Rule:
    """The rule C++ has: every name as clang reads it, every variable's life
    as the trace shows it."""

    id = RIGHT

    def meaning(self, world, frame, d, line, qualified):
        if frame.function and frame.function.startswith("lambda of line") and d["kind"] == "local":
            copy = self.captured(world, frame, d)
            if copy is not None:
                return copy
        return world.slot_of(frame, d, line)

    @staticmethod
    def captured(world, frame, d):
        """The lambda's own copy of a variable it captured by value, where
        the debugger shows the lambda's object holding it."""
        if frame.owner is None:
            return None
        fields = world.values.get(("fields",) + (frame.owner,), ())
        for name in fields:
            if name.lstrip("_") == d["name"]:
                return ("member", frame.owner, name)
        return None

    def declare(self, world, frame, d, line):
        """The variable a declaration that runs makes: None to make none."""
        return ("local", frame.call, world.p.key(d))

    def ends(self, world, frame, d):
        """Whether a variable's life ends where the trace ends it."""
        return True

    def assigned(self, world, frame, slot, d, line):
        """The variable an assignment gives its value to."""
        return slot

    def call_begins(self, world, frame):
        pass

    def call_ends(self, world, frame):
        for slot in list(frame.bound.values()):
            if slot[0] == "local" and slot[1] == frame.call:
                world.values.pop(slot, None)

    def gives_back(self, world, frame, value, slot):
        return value

    def excuses(self, facts, line, said, changed):
        """Whether the rule takes an error of clang's, at a line of the
        program changed, for none, by the declarations of the program as it
        was (exercise_run.Facts) but those of the lines changed."""
        return False


def _named(said, pattern):
    m = re.match(pattern, said)
    return m.group(1) if m else None


def _kept(facts, name, changed):
    return [d for d in facts.declarations if d["name"] == name and str(d["line"]) not in changed]


def _function_lines(facts, function):
    lines = [s["to"][0] for s in facts.statements if s.get("function") == function]
    return max(lines) if lines else 0


class InnerForOuter(Rule):
    """The inner variable is the outer one of its name: its declaration
    names the outer variable, and gives it its value."""

    id = "inner-for-outer"

    def declare(self, world, frame, d, line):
        outer = world.p.hidden_by(d, {("local", "local")})
        if outer is not None:
            try:
                return world.slot_of(frame, outer, line)
            except CannotTell:
                pass
        return super().declare(world, frame, d, line)


class AssignForDeclare(Rule):
    """An assignment, in a block, to a variable of an outer block declares a
    new variable of its name in that block."""

    id = "assign-for-declare"

    def assigned(self, world, frame, slot, d, line):
        if d["kind"] != "local":
            return slot
        blocks = [b for b in world.p.blocks if b[0] <= line <= b[1]]
        if not blocks:
            return slot
        first, last = max(blocks, key=lambda b: b[0])
        if first <= d["line"] <= last:
            return slot
        for f, la, name, s in frame.shadows:
            if name == d["name"] and (f, la) == (first, last):
                return s
        new = ("new", frame.call, d["name"], first, last, line)
        frame.shadows.append((first, last, d["name"], new))
        world.made[d["name"]] += 1
        world.variables.setdefault(d["name"], set()).add(new)
        return new


class _LivesOn(Rule):
    """A variable declared in a scope of the kinds given lives on after it,
    and a name written after it means it, as if it still hid the others."""

    scopes = ()

    def ends(self, world, frame, d):
        return d["scope"]["kind"] not in self.scopes

    def excuses(self, facts, line, said, changed):
        name = _named(said, r"use of undeclared identifier '(\w+)'")
        return any(
            d["kind"] == "local"
            and d["scope"]["kind"] in self.scopes
            and d["scope"]["to"] < line <= _function_lines(facts, d["function"])
            for d in _kept(facts, name, changed)
        )

    def meaning(self, world, frame, d, line, qualified):
        for other in world.p.declarations:
            if (
                other["name"] == d["name"]
                and other is not d
                and other["function"] == d["function"]
                and other["scope"]["kind"] in self.scopes
                and other["scope"]["to"] < line
                and other["line"] > (d["line"] if d["kind"] != "global" else 0)
                and world.p.key(other) in frame.bound
            ):
                return frame.bound[world.p.key(other)]
        return super().meaning(world, frame, d, line, qualified)


class OutlivesBlock(_LivesOn):
    id = "outlives-block"
    scopes = ("block",)


class HeaderLivesAfter(_LivesOn):
    id = "header-lives-after"
    scopes = ("for loop", "if")


class LoopKeepsValue(Rule):
    """A variable of a loop's body is made once, on the first pass, and
    keeps its value from one pass to the next."""

    id = "loop-keeps-value"

    def in_body(self, world, d):
        return any(first <= d["line"] <= last for first, last in world.p.loop_bodies)

    def declare(self, world, frame, d, line):
        if self.in_body(world, d) and world.p.key(d) in frame.bound:
            return None
        return super().declare(world, frame, d, line)

    def ends(self, world, frame, d):
        return not self.in_body(world, d)


class StaticRestarts(Rule):
    """A static local starts again, at its first value, at each call."""

    id = "static-restarts"

    def call_begins(self, world, frame):
        for slot, (function, d) in world.statics.items():
            if _short(function) == _short(frame.function) and slot in world.values:
                world.put(slot, world.first_values[slot], "starts again", d["line"])


class ColonsReachOuter(Rule):
    """:: in front of a name reaches the local variable of the block around
    the innermost one that declares it."""

    id = "colons-reach-outer"

    def meaning(self, world, frame, d, line, qualified):
        if qualified:
            locals_ = [
                o
                for o in world.p.declarations
                if o["name"] == d["name"]
                and o["kind"] == "local"
                and o["scope"]["from"] <= line <= o["scope"]["to"]
                and world.p.key(o) in frame.bound
            ]
            locals_.sort(key=lambda o: o["scope"]["from"])
            if len(locals_) >= 2:
                return frame.bound[world.p.key(locals_[-2])]
            if locals_:
                return frame.bound[world.p.key(locals_[0])]
        return super().meaning(world, frame, d, line, qualified)

    def excuses(self, facts, line, said, changed):
        name = _named(said, r"no member named '(\w+)' in the global namespace")
        return any(
            d["kind"] == "local" and d["scope"]["from"] <= line <= d["scope"]["to"]
            for d in _kept(facts, name, changed)
        )


class DeclareTwice(Rule):
    """A name can be declared twice in one block: of a run, it changes
    nothing the run shows, only what the compiler says."""

    id = "declare-twice"

    def excuses(self, facts, line, said, changed):
        name = _named(said, r"redefinition of '(\w+)'")
        return any(d["kind"] == "local" for d in _kept(facts, name, changed))


class _NoHide(Rule):
    """A name inside a function means the outer declaration its parameter
    hides, of the kinds given."""

    kinds = set()

    def meaning(self, world, frame, d, line, qualified):
        outer = world.p.hidden_by(d, self.kinds) if d["kind"] == "parameter" else None
        if outer is not None:
            return world.slot_of(frame, outer, line)
        return super().meaning(world, frame, d, line, qualified)


class ParameterNoHide(_NoHide):
    id = "parameter-no-hide"
    kinds = {("parameter", "global")}


class MemberNoHide(_NoHide):
    id = "member-no-hide"
    kinds = {("parameter", "member")}


class LocalOutlivesCall(Rule):
    """A function's local variable lives on after the call, one variable
    that every call takes up again, and what the call gives back is that
    variable itself."""

    id = "local-outlives-call"

    def declare(self, world, frame, d, line):
        if d["kind"] != "local" or frame.by is None:
            return super().declare(world, frame, d, line)
        slot = ("kept", world.p.key(d))
        if slot in world.values:
            frame.bound[world.p.key(d)] = slot
            return ("again", slot)
        return slot

    def call_ends(self, world, frame):
        pass

    def gives_back(self, world, frame, value, slot):
        return Itself(slot) if slot is not None and slot[0] == "kept" else value


class CaptureFollows(Rule):
    """A lambda's copy of a variable it captured by value follows the
    variable: inside the lambda, the name means the variable itself."""

    id = "capture-follows"

    def meaning(self, world, frame, d, line, qualified):
        return world.slot_of(frame, d, line)


RULES = [
    InnerForOuter,
    AssignForDeclare,
    OutlivesBlock,
    LoopKeepsValue,
    StaticRestarts,
    ColonsReachOuter,
    DeclareTwice,
    ParameterNoHide,
    MemberNoHide,
    HeaderLivesAfter,
    LocalOutlivesCall,
    CaptureFollows,
]
WRONG = {r.id: r for r in RULES}


# -- the replay ----------------------------------------------------------------


class _Replay:
    def __init__(self, program, world):
        self.p, self.w = program, world
        self.w.statics = {}
        self.w.first_values = {}
        self.recorded = {}  # (call, variable's id) -> the value the trace holds

    def running(self):
        return self.w.stack[-1] if self.w.stack else None

    def event(self, e, step):
        w, p = self.w, self.p
        kind = e["event"]
        if kind in ("made", "value"):
            self.recorded[(e["call"], e["variable"])] = _scalar(e.get("value"))
        if kind == "call":
            caller = self.w.frames.get(e["by"])
            owner = None
            if e.get("object") is not None:
                d = p.declaration_of(e["object"]["variable"])
                if d is not None and caller is not None:
                    owner = w.slot_of(caller, d, caller.line or 0)
            elif caller is not None:
                owner = self.called_object(caller)
            frame = Frame(e["call"], self.function_of(e), e["by"], owner)
            w.frames[e["call"]] = frame
            w.stack.append(frame)
            w.rule.call_begins(w, frame)
        elif kind == "return" or kind == "unwound":
            frame = w.frames.get(e["call"])
            if frame is None:
                return
            if frame in w.stack:
                w.stack.remove(frame)
            w.rule.call_ends(w, frame)
            if e.get("to") is not None and kind == "return":
                value, slot = frame.giving if frame.giving else (None, None)
                w.frames[e["to"]].returned.append(w.rule.gives_back(w, frame, value, slot))
        elif kind == "made":
            self.made(e, step)
        elif kind == "destroyed":
            frame = w.frames.get(e["call"])
            d = p.declaration_of(e["variable"])
            if frame is not None and d is not None and w.rule.ends(w, frame, d):
                slot = frame.bound.pop(p.key(d), None)
                if slot is not None and slot[0] == "local" and slot[-1] == p.key(d):
                    w.values.pop(slot, None)
                w.effects.append(("ends", p.words(d), None))
        elif kind == "value":
            self.incremented(e)

    def function_of(self, e):
        """A call's function as clang's statements name it: a lambda's as
        "lambda of line 6", by the line its body begins at, whichever name
        the debugger gave it."""
        function = e["function"]
        scope = self.p.trace["scopes"].get(e.get("scope")) or {}
        if "lambda" in function and not function.startswith("lambda of line") and scope.get("line"):
            return f"lambda of line {scope['line']}"
        return function

    def called_object(self, caller):
        """The object a call on the caller's line is made on, as clang reads the line."""
        for s in p_statements(self.p, caller):
            for effect in s.get("effects", []):
                target = effect.get("object") if effect.get("effect") == "call" else None
                if target and target.get("variable"):
                    v = target["variable"]
                    d = self.p.by_place.get((v["line"], v["column"]))
                    if d is not None:
                        try:
                            return self.w.slot_of(caller, d, caller.line)
                        except CannotTell:
                            return None
        return None

    def made(self, e, step):
        w, p = self.w, self.p
        d = p.declaration_of(e["variable"])
        if d is None:
            return
        variable = p.variables[e["variable"]]
        if e["call"] is None:
            frame = w.frames.setdefault(None, Frame(None, None, None, None))
            running = self.running() or frame
        else:
            frame = running = w.frames[e["call"]]
        if variable.get("static") and variable.get("scope"):
            slot = ("static", p.key(d))
            w.statics[slot] = (running.function, d)
        elif e["call"] is None:
            slot = ("global", p.key(d))
        else:
            slot = w.rule.declare(w, frame, d, running.line or d["line"])
        recorded = _scalar(e.get("value"))
        whole = isinstance(e.get("value"), dict) and e["value"].get("kind") == "object"
        value = None if whole else self.initial(running, d, recorded, e)
        if slot is None:
            w.effects.append(("keeps", p.words(d), w.values.get(frame.bound.get(p.key(d)))))
            return
        again = slot[0] == "again"
        if again:
            slot = slot[1]
        frame.bound[p.key(d)] = slot
        if isinstance(e.get("value"), dict) and e["value"].get("kind") == "object":
            fields = [f["name"] for f in e["value"].get("fields", [])]
            w.values[("fields", slot)] = fields
            for f in e["value"].get("fields", []):
                w.values[("member", slot, f["name"])] = _scalar(f["value"])
            w.values[slot] = "(object)"
            w.effects.append(("makes", w.describe(slot), "(object)"))
        elif isinstance(value, Itself) and slot[0] == "local":
            # Made from what a call gave back, taken as the variable itself.
            frame.bound[p.key(d)] = value.slot
            w.effects.append(("makes", p.words(d) + " as " + w.describe(value.slot), w.get(value.slot)))
            return
        else:
            w.put(slot, value, "gives" if again else "makes", d["line"])
        if slot[0] == "static" and slot not in w.first_values:
            w.first_values[slot] = w.values[slot]
        if not again:
            w.made[d["name"]] += 1
            w.variables.setdefault(d["name"], set()).add(slot)

    def initial(self, frame, d, recorded, e):
        """A declaration's first value, worked out where clang says how."""
        w, p = self.w, self.p
        if d["kind"] == "parameter":
            caller = w.frames.get(frame.by)
            if caller is not None:
                arguments = [
                    effect
                    for s in p_statements(p, caller)
                    for effect in s.get("effects", [])
                    if effect.get("effect") == "call"
                    and _short(effect.get("function")) == _short(frame.function)
                ]
                parameters = [
                    o for o in p.declarations if o["kind"] == "parameter" and o["function"] == d["function"]
                ]
                parameters.sort(key=lambda o: (o["line"], o["column"]))
                if arguments and d in parameters:
                    index = parameters.index(d)
                    texts = arguments[0].get("arguments", [])
                    if index < len(texts):
                        at = arguments[0].get("at") or [caller.line, 1]
                        found = p.source[at[0] - 1].find(texts[index], at[1] - 1)
                        try:
                            if found < 0:
                                raise CannotTell(f"cannot find the argument {texts[index]}")
                            return w.value_of(caller, [at[0], found + 1], texts[index])
                        except CannotTell:
                            if self.same(caller):
                                return recorded
                            raise
            return recorded
        for s in p.statements:
            if s["kind"] != "declaration":
                continue
            for v in s.get("variables", []):
                if (v["line"], v["column"]) == p.key(d) and v.get("initialised"):
                    line = p.source[d["line"] - 1]
                    rest = line[d["column"] - 1 + len(d["name"]) :]
                    m = re.match(r"\s*=\s*", rest)
                    end = s["to"]
                    if not m:
                        return recorded
                    start = [d["line"], d["column"] + len(d["name"]) + m.end()]
                    text = p.text(start, end).rstrip().rstrip(";")
                    try:
                        return w.evaluate(frame, start, text)
                    except CannotTell:
                        if recorded is not None and self.same(frame):
                            return recorded
                        raise
        return recorded

    def same(self, frame):
        """Whether a value the replay cannot work out may be the one the
        trace recorded: for the right rule alone, whose world is the run's."""
        return self.w.rule.id == RIGHT

    def incremented(self, e):
        """A value that changed by ++ or --, as the for's step or a line does."""
        w, p = self.w, self.p
        d = p.declaration_of(e["variable"])
        frame = w.frames.get(e["call"]) if e["call"] is not None else self.running()
        if d is None or frame is None or frame.line is None:
            return
        for s in p.statements:
            if _short(s.get("function")) != _short(frame.function) or s["from"][0] != frame.line:
                continue
            effects = (s.get("step") or {}).get("effects", []) if s["kind"] == "for" else []
            for effect in effects:
                if effect["effect"] in ("increment", "decrement"):
                    v = effect["target"].get("variable") or {}
                    if (v.get("line"), v.get("column")) == p.key(d):
                        slot = w.rule.meaning(w, frame, d, frame.line, False)
                        old = w.get(slot)
                        w.put(slot, old + (1 if effect["effect"] == "increment" else -1), "gives", frame.line)

    def finish(self, frame, step, real):
        """What the frame's line did, once the run has left it."""
        w, p = self.w, self.p
        line = frame.line
        if line is None:
            return
        for s in p_statements(p, frame):
            kind = s["kind"]
            if kind == "expression":
                self.expression(frame, s, real)
            elif kind == "return":
                text = p.text(s["from"], s["to"])
                inner = text.strip()[len("return") :].rstrip(";").strip()
                if inner:
                    start = self.place(s, text, text.find(inner, len("return")))
                    value = w.evaluate(frame, start, inner)
                    slot = value.slot if isinstance(value, Ref) else None
                    frame.giving = (w.get(slot) if slot else value, slot)
                    w.effects.append(("gives back", _short(frame.function), frame.giving[0]))
            elif kind in ("for", "while", "if") and "condition" in s and s["condition"]["from"][0] == line:
                c = s["condition"]
                try:
                    mine = bool(w.value_of(frame, c["from"], c["text"]))
                    theirs = bool(real.value_of(real.frames[frame.call], c["from"], c["text"]))
                except CannotTell:
                    continue
                if mine != theirs:
                    raise Diverged(
                        f"the condition {c['text']} of line {line} would come out {str(mine).lower()}"
                    )
        frame.returned = []

    def expression(self, frame, s, real):
        w, p = self.w, self.p
        text = p.text(s["from"], s["to"])
        cursor = 0
        for effect in s.get("effects", []):
            kind = effect["effect"]
            if kind == "write":
                what = effect["what"]
                at = text.find(what, cursor)
                if at < 0:
                    raise CannotTell(f"cannot find {what!r} in line {s['from'][0]}")
                cursor = at + len(what)
                start = self.place(s, text, at)
                value = w.value_of(frame, start, what)
                shown = (
                    value
                    if isinstance(value, str)
                    else str(value).lower()
                    if isinstance(value, bool)
                    else str(value)
                )
                w.output.append(shown)
                w.effects.append(("prints", None, shown))
            elif kind == "read":
                for target in effect["targets"]:
                    at = text.find(target["text"], cursor)
                    cursor = at + len(target["text"])
                    slot, d = self.target(frame, s, text, at, target)
                    value = self.read_value(frame, target)
                    w.put(slot, value, "reads", s["from"][0])
            elif kind == "assign":
                target = effect["target"]
                at = text.find(target["text"], cursor)
                eq = text.find(effect["operator"], at + len(target["text"]))
                slot, d = self.target(frame, s, text, at, target)
                slot = w.rule.assigned(w, frame, slot, d, s["from"][0])
                rest = text[eq + len(effect["operator"]) :].rstrip().rstrip(";")
                value = w.value_of(frame, self.place(s, text, eq + len(effect["operator"])), rest)
                if effect["operator"] != "=":
                    old = w.get(slot)
                    value = {"+=": old + value, "-=": old - value, "*=": old * value}.get(effect["operator"])
                    if value is None:
                        raise CannotTell(f"cannot work out {effect['operator']}")
                w.put(slot, value, "gives", s["from"][0])
                cursor = len(text)
            elif kind in ("increment", "decrement"):
                target = effect["target"]
                at = text.find(target["text"], cursor)
                slot, d = self.target(frame, s, text, at, target)
                slot = w.rule.assigned(w, frame, slot, d, s["from"][0])
                w.put(slot, w.get(slot) + (1 if kind == "increment" else -1), "gives", s["from"][0])

    def read_value(self, frame, target):
        """What a read put into its target, as the trace recorded it."""
        v = target.get("variable") or {}
        ids = [
            i for i, t in self.p.variables.items() if (t["name"], t["line"]) == (v.get("name"), v.get("line"))
        ]
        for i in ids:
            for call in (frame.call, None):
                if (call, i) in self.recorded:
                    value = self.recorded[(call, i)]
                    if target.get("path"):
                        raise CannotTell(f"a read into a member or an element of {v.get('name')}")
                    return value
        raise CannotTell(f"the trace holds no value read into {target['text']}")

    def place(self, s, text, at):
        before = text[:at]
        if "\n" in before:
            return [s["from"][0] + before.count("\n"), at - before.rfind("\n")]
        return [s["from"][0], s["from"][1] + at]

    def target(self, frame, s, text, at, target):
        start = self.place(s, text, at)
        qualified = target["text"].startswith("::")
        column = start[1] + (2 if qualified else 0)
        d = self.p.uses.get((start[0], column))
        if d is None:
            v = target["variable"]
            d = self.p.by_place.get((v["line"], v["column"]))
        slot = self.w.rule.meaning(self.w, frame, d, start[0], qualified)
        for link in target.get("path", []):
            if "member" in link:
                slot = ("member", slot, link["member"])
        return slot, d


def p_statements(program, frame):
    return program.statements_at(frame.line, frame.function) if frame.line else []


def replay(trace, facts, rules=None):
    """Each rule's world of the trace's run, by the rule's id; the right
    rule's under RIGHT. A world that could not follow the run has its
    `diverged` say why."""
    program = Program(trace, facts)
    chosen = [Rule] + [WRONG[r] for r in (rules if rules is not None else WRONG)]
    worlds = [World(program, rule()) for rule in chosen]
    replays = [_Replay(program, w) for w in worlds]
    real = worlds[0]
    for number, step in enumerate(trace["steps"], 1):
        for r in replays:
            if r.w.diverged:
                continue
            r.w.effects = []
            try:
                # The line a call ran is done with once the run moves on in
                # that call, returns from it, or ends a block of it.
                finished = set()
                for e in step["events"]:
                    if (
                        e["event"] in ("return", "unwound", "destroyed", "leave")
                        and e["call"] not in finished
                    ):
                        frame = r.w.frames.get(e["call"])
                        if frame is not None:
                            r.finish(frame, number, real)
                            finished.add(e["call"])
                    r.event(e, number)
                frame = r.w.frames.get(step["call"]) if step["call"] is not None else None
                line_run = frame.line if frame is not None else None
                if frame is not None:
                    if step["call"] not in finished:
                        r.finish(frame, number, real)
                    frame.line = step["line"]
                r.w.log.append((number, line_run, step["line"], r.w.effects))
            except (CannotTell, Diverged) as e:
                r.w.diverged = f"at step {number}: {e}"
    return {w.rule.id: w for w in worlds}


def output_lines(world):
    text = "".join(world.output)
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def first_difference(real, wrong):
    """The first step where a wrong rule's world does otherwise than the
    run: (step, the line that ran or None, the line the run came to, what
    the run alone did, what the rule alone would do), each in words."""
    for (number, line, now, theirs), (_, _, _, mine) in zip(real.log, wrong.log):
        theirs, mine = said(theirs), said(mine)
        if theirs != mine:
            return (
                number,
                line,
                now,
                [t for t in theirs if t not in mine],
                [m for m in mine if m not in theirs],
            )
    return None


def said(effects):
    """What a line did, in words, each beginning with its verb as after
    "would": read 4 into the total of line 7."""
    words, printed = [], None
    for how, what, value in effects + [("end of the line", None, None)]:
        if how == "prints":
            printed = (printed or "") + value
            continue
        if printed is not None:
            if printed.endswith("\n") and "\n" not in printed[:-1]:
                words.append(
                    f'print "{printed[:-1]}" and a line feed' if printed[:-1] else "print a line feed"
                )
            else:
                words.append("print " + json.dumps(printed))
            printed = None
        if how == "reads":
            words.append(f"read {value} into {what}")
        elif how == "gives":
            words.append(f"give {what} the value {value}")
        elif how == "makes":
            words.append(f"make {what}, with {value}")
        elif how == "keeps":
            words.append(f"keep {what} as it was, with {value}")
        elif how == "starts again":
            words.append(f"start {what} again, at {value}")
        elif how == "gives back":
            words.append(f"give back {value} from {what}")
        elif how == "ends":
            words.append(f"end {what}")
    return words


def third(phrase):
    """A phrase of said()'s with its verb as after "it": reads, gives."""
    verb, _, rest = phrase.partition(" ")
    return f"{verb}s {rest}"


def errors(clang, path):
    """clang's errors of the program at the path: [(line, what it says)]."""
    import ctypes
    import os

    import lookup

    lib = lookup._bind(lookup.library_of(clang))
    index = lib.clang_createIndex(0, 0)
    unit = ctypes.c_void_p()
    arguments = [b"-std=c++17", b"-x", b"c++"]
    found = []
    try:
        failed = lib.clang_parseTranslationUnit2(
            index,
            os.fsencode(path),
            (ctypes.c_char_p * len(arguments))(*arguments),
            len(arguments),
            None,
            0,
            0,
            ctypes.byref(unit),
        )
        if failed or not unit:
            raise lookup.Unavailable(f"clang cannot read {os.path.basename(path)} (error {failed})")
        for i in range(lib.clang_getNumDiagnostics(unit)):
            diagnostic = lib.clang_getDiagnostic(unit, i)
            try:
                if lib.clang_getDiagnosticSeverity(diagnostic) >= lookup.ERROR:
                    line = ctypes.c_uint()
                    lib.clang_getExpansionLocation(
                        lib.clang_getDiagnosticLocation(diagnostic), None, ctypes.byref(line), None, None
                    )
                    spelling = lib.clang_getDiagnosticSpelling(diagnostic)
                    said = (lib.clang_getCString(spelling) or b"").decode("utf-8", "replace")
                    lib.clang_disposeString(spelling)
                    found.append((line.value, said))
            finally:
                lib.clang_disposeDiagnostic(diagnostic)
    finally:
        if unit:
            lib.clang_disposeTranslationUnit(unit)
        lib.clang_disposeIndex(index)
    return found


def compiles(rule_id, facts, found, changed):
    """Whether, under a rule, the program whose errors clang found compiles."""
    rule = WRONG[rule_id]() if rule_id != RIGHT else Rule()
    return all(rule.excuses(facts, line, said, changed) for line, said in found)
