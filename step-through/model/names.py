"""The names the page gives to what it shows, the same for every debugger: a
name for each scope (main, the for loop, the inner block), which variables
hide others of their name, and names that tell same-named variables apart
(the inner street, the outer street, the street of line 9).

The variables here are the analysis's: each has its `name`, `line`,
`scope`, `call` (None for a variable of no function), `depth` (its scope's
place in its call, from 0, or -1 for no function), whether it is `made`,
and the `label` and `hidden_by` given here.
"""

# What the page calls a block, by the statement clang reads it to be the
# body of (statements.py's "blocks").
BODIES = {
    "block": "block",
    "if": "if",
    "else": "else",
    "switch": "switch",
    "try": "try",
    "catch": "catch",
    "for": "loop body",
    "range for": "loop body",
    "while": "loop body",
    "do": "loop body",
}
# And by the statement whose own scope a variable is declared in, outside
# its bodies: a for loop's first part, a range-for's variable, a catch's.
HEADERS = {
    "for": ("loop", "for loop"),
    "range for": ("loop", "for loop"),
    "while": ("loop", "while loop"),
    "catch": ("catch", None),
    "if": ("if", None),
    "switch": ("switch", None),
}


class ScopeNames:
    """A name for every scope of the trace: the function's name for its body,
    and for a block inside it what clang reads it to be, from the place of a
    variable declared in it. Where clang could not read the program, or the
    block declares nothing of its own, it is a block."""

    def __init__(self, scopes, trace=None):
        self.scopes = scopes
        trace = trace or {}
        found = trace.get("statements") or {}
        known = found.get("by") == "clang"
        statements = found.get("statements", []) if known else []
        blocks = found.get("blocks", []) if known else []
        # Where each block and each statement's own scope reaches, with what
        # a block there is: (from, to, kind, the name of its loop).
        self.extents = [(b["from"], b["to"], BODIES.get(b["of"], "block"), None) for b in blocks]
        self.extents += [
            (s["from"], s["to"]) + HEADERS[s["kind"]] for s in statements if s["kind"] in HEADERS
        ]
        # Where clang has each variable declared, by its name and line.
        self.declared = {}
        for statement in statements:
            for v in statement.get("variables", []):
                self.declared.setdefault((v["name"], v["line"]), [v["line"], v["column"]])
        self.own = {}
        for v in trace.get("variables", {}).values():
            if not v.get("artificial"):
                self.own.setdefault(v.get("scope"), []).append(v)
        self.said = {key: self._said(key) for key in scopes}
        self.kind = {key: self._kind(key) for key in scopes}
        self.plain_children = {}
        for key, entry in scopes.items():
            parent = entry.get("in")
            if self.kind[key] == "block" and parent and self.kind.get(parent) == "block":
                self.plain_children.setdefault(parent, set()).add(key)
        self.names = {key: self._name(key) for key in scopes}

    def _first_line(self, key):
        return self.scopes[key].get("line") or 0

    def _said(self, key):
        """What clang reads the block to be, as (kind, name of its loop),
        from the place of the first of its variables that clang declares:
        the innermost block or statement's own scope it is in that holds
        the block's first code too."""
        if self.scopes[key]["kind"] != "block":
            return None
        first = self._first_line(key)
        for v in self.own.get(key, []):
            place = self.declared.get((v["name"], v.get("line")))
            if place is None:
                continue
            # Of those that hold both the declaration and the block's first
            # code: clang's builds put a catch's variable in the block
            # around the try.
            holding = [h for h in self.extents if h[0] <= place < h[1] and h[0][0] <= first <= h[1][0]]
            if holding:
                return max(holding, key=lambda h: (h[0], [-n for n in h[1]]))[2:]
        return None

    def _kind(self, key):
        entry = self.scopes[key]
        if entry["kind"] != "block":
            return "function"
        parent = entry.get("in")
        said = self.said[key]
        if said is None:
            # A block of nothing of its own around a loop's is the loop's,
            # as clang has a range-for's variable in a block of each pass.
            inside = [k for k, e in self.scopes.items() if e.get("in") == key]
            if len(inside) == 1 and (self.said[inside[0]] or ("",))[0] == "loop":
                return "loop"
            return "block"
        if said[0] == "loop" and parent in self.scopes and self.said[parent] is None:
            # The block of each pass of a range-for, inside the loop's.
            if self._kind(parent) == "loop":
                return "loop body"
        return said[0]

    def _depth(self, key):
        depth, parent = 0, self.scopes[key].get("in")
        while parent and self.kind.get(parent) == "block":
            depth, parent = depth + 1, self.scopes[parent].get("in")
        return depth

    def _name(self, key):
        kind = self.kind[key]
        if kind == "function":
            return self.scopes[key].get("function", "?")
        if kind == "loop":
            said = self.said[key] or self.said[next(k for k, e in self.scopes.items() if e.get("in") == key)]
            return said[1]
        if kind in ("loop body", "else", "if", "switch", "catch", "try"):
            return {
                "loop body": "loop body",
                "else": "else block",
                "if": "if block",
                "switch": "switch block",
                "catch": "catch block",
                "try": "try block",
            }[kind]
        depth = self._depth(key)
        if depth == 0:
            return "outer block" if key in self.plain_children else "block"
        return (
            "inner block"
            if depth == 1 and not self.plain_children.get(key)
            else f"block at line {self._first_line(key)}"
        )


def mark_hidden(variables, running, function=None):
    """Marks each variable hidden by a made one of the same name in a scope
    inside its own, in the same call; a variable of no function is hidden
    by such a variable of the running call, or by a static local of the
    running call's function (`function`). A static local is hidden by
    nothing here. Of several that would hide a variable, the innermost
    does, and of those as deep, the first listed.

    Each variable is looked at twice, whatever the number alive: once to
    find the innermost made variable of each name in each call, and once
    to mark what that hides. A deep recursion has a thousand variables of
    one name alive at once, which comparing each with each would make a
    million comparisons a step."""
    innermost = {}  # (call, name) -> the first made variable of the deepest scope
    statics = {}  # name -> the first made static local of the running call's function
    for v in variables:
        v.hidden_by = None
        if not v.made:
            continue
        static = getattr(v, "static_of", None)
        if v.call is not None:
            found = innermost.get((v.call, v.name))
            if found is None or v.depth > found.depth:
                innermost[(v.call, v.name)] = v
        elif static is not None and static == function:
            statics.setdefault(v.name, v)
    for v in variables:
        if getattr(v, "static_of", None) is not None:
            continue
        if v.call is not None:
            found = innermost.get((v.call, v.name))
            if found is not None and found.depth > v.depth:
                v.hidden_by = found
        else:
            # A variable of the running call is inside every scope of no
            # function, the function's static locals among them.
            found = innermost.get((running, v.name)) if running is not None else None
            v.hidden_by = found if found is not None else statics.get(v.name)


def label(variables, running):
    """Names same-named variables of one call alive at once so that they are
    told apart: the inner and the outer street, or the street of line 9.
    Variables of no function count as the running call's."""
    groups = {}
    for v in variables:
        groups.setdefault((running if v.call is None else v.call, v.name), []).append(v)
    for (_, name), same in groups.items():
        if len(same) == 2:
            inner, outer = sorted(same, key=lambda v: -v.depth)
            inner.label, inner.role = f"inner {name}", "inner"
            if outer.call is None:
                outer.label, outer.role = f"global {name}", "global"
            else:
                outer.label, outer.role = f"outer {name}", "outer"
        elif len(same) > 2:
            for v in same:
                v.label = by_line(v)


def by_line(variable):
    """A variable told apart by where it is declared: i of line 5."""
    return f"{variable.name} of line {variable.line}"


def static_label(variable):
    """A function's static local, named with its function: next_ticket's
    count, the lambda of line 9's count."""
    function = variable.static_of
    if function.startswith("lambda of line "):
        function = f"the {function}"
    return f"{function}'s {variable.name}"


def the(variable):
    """The variable as a sentence names it."""
    if getattr(variable, "static_of", None) is not None:
        return variable.label
    if variable.label != variable.name:
        return f"the {variable.label}"
    return f"the global {variable.name}" if variable.call is None else variable.name


def the_other(variable):
    """The variable a hiding one hides, as a sentence names it after its
    hider: the outer one, or the street of line 9."""
    if variable.call is None and getattr(variable, "static_of", None) is None:
        return "the global one"
    if variable.label.split()[0] in ("outer", "inner", "global"):
        return f"the {variable.label.split()[0]} one"
    return f"the {by_line(variable)}"
