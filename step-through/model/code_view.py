"""The compiler's view of the program's statements (statements.py), as the
analysis of a run asks it: what the statements that begin on a line do,
which statement declares a variable, and which calls of the library call
back into the program.

    view = code_view.CodeView(trace.get("statements"))
    if view.known: ...

A trace without the view, or one where clang could not read the program,
gives a view that knows nothing (`known` is false), and the analysis then
tells each step from what changed, as it always could.
"""


class CodeView:
    def __init__(self, found):
        found = found or {"by": None, "why": "the trace holds no reading of the statements"}
        self.known = found.get("by") == "clang"
        self.why_not = None if self.known else found.get("why")
        self.statements = found.get("statements", []) if self.known else []
        self.functions = found.get("functions", []) if self.known else []
        self.by_line = {}
        self._on = {}
        for s in self.statements:
            self.by_line.setdefault(s["from"][0], []).append(s)
        # Conditions whose header is on a line, with a body on the same
        # line: whether the body ran there cannot be told by the line.
        self.guarded = []
        for s in self.statements:
            for part in ("body", "else"):
                body = s.get(part)
                if body and s.get("condition") and body["from"][0] == s["from"][0]:
                    self.guarded.append((s["from"][0], body["from"], body["to"]))

    def bare_braces(self, source):
        """The lines that hold nothing but the closing brace of a block that
        is a statement's body or a block of its own, inside a function: not
        a function's own, where its locals are destroyed and it returns."""
        ends = set()
        for s in self.statements:
            for part in ("body", "else"):
                if s.get(part) and s[part].get("braced"):
                    ends.add(s[part]["to"][0])
        ends -= {f["to"][0] for f in self.functions}
        ends -= set(self.by_line)
        return {line for line in ends if 0 < line <= len(source) and source[line - 1].strip() == "}"}

    def said(self):
        """How the sentences know what each statement does."""
        if self.known:
            return None
        why = f", since {self.why_not}" if self.why_not else ""
        return (
            "Each step is told from what changed in the run, not from what clang reads each statement "
            f"to do{why}."
        )

    def on(self, line, function=None):
        """The statements that begin on a line, in the order written, but
        those in the body of a condition written on the same line; of the
        function given, as the page names it, if one is (a lambda's body
        may share a line with the statement that makes the lambda). Found
        once for each line and function, as a loop's lines are asked at
        every pass."""
        found = self._on.get((line, function))
        if found is None:
            found = self._on[(line, function)] = [
                s
                for s in self.by_line.get(line, [])
                if not self._guarded(s) and (function is None or _same_function(s.get("function"), function))
            ]
        return list(found)

    def guarded_on(self, line, function=None):
        """The statements in the body of a condition written on their line,
        with the condition's statement: [(statement, guard)]."""
        found = []
        for s in self.by_line.get(line, []):
            if function is not None and not _same_function(s.get("function"), function):
                continue
            for guard in self.by_line.get(line, []):
                for part in ("body", "else"):
                    body = guard.get(part)
                    if (
                        body
                        and guard.get("condition")
                        and body["from"][0] == guard["from"][0]
                        and body["from"] <= s["from"]
                        and s["to"] <= body["to"]
                        and s is not guard
                    ):
                        found.append((s, guard, part))
        return found

    def _guarded(self, s):
        return any(
            s["from"][0] == line and start <= s["from"] and s["to"] <= end
            for line, start, end in self.guarded
        )

    def effects(self, line, *kinds, function=None):
        """What the statements that begin on a line do, of the kinds given
        (all if none), with the conditions' own."""
        found = []
        for s in self.on(line, function):
            for e in s.get("effects", []) + s.get("condition", {}).get("effects", []):
                if not kinds or e["effect"] in kinds:
                    found.append(e)
        return found

    def kinds(self, line, function=None):
        """The kinds of the statements that begin on a line."""
        return [s["kind"] for s in self.on(line, function)]

    def declaration(self, name, line):
        """The statement that declares a variable of a name at a line, and
        what it says of it: (statement, entry), or (None, None)."""
        for s in self.by_line.get(line, []) + [t for t in self.statements if t["from"][0] < line]:
            for entry in s.get("variables", []):
                if entry["name"] == name and entry["line"] == line:
                    return s, entry
        return None, None

    def left_before(self, name, line, ran, function=None):
        """Whether the line that ran last is a jump (a return, a break, a
        continue, a goto or a throw) that leaves before the declaration of
        a variable, which an ordinary declaration statement makes: so the
        declaration never ran. False for a parameter, a catch's variable,
        a loop's range variable, or one clang does not tell of."""
        s, _ = self.declaration(name, line)
        if s is None or s["kind"] != "declaration" or ran >= s["from"][0]:
            return False
        jumps = ("return", "break", "continue", "goto")
        return any(k in jumps for k in self.kinds(ran, function)) or bool(
            self.effects(ran, "throw", function=function)
        )

    def unset(self, name, line):
        """What the declaration of a variable leaves without a value: "all",
        a list of its parts, or None where clang does not tell."""
        s, entry = self.declaration(name, line)
        if entry is None:
            return None
        return entry.get("unset", [])

    def assigned(self, line, function=None):
        """The names of the variables a line's statements give a value to,
        by assignment, increment, read or by taking their address."""
        found = set()
        for e in self.effects(line, function=function):
            if e["effect"] in ("assign", "increment", "decrement", "address"):
                targets = [e["target"]]
            elif e["effect"] == "read":
                targets = e["targets"]
            else:
                continue
            for t in targets:
                if "variable" in t and not any("through" in p for p in t.get("path", [])):
                    found.add(t["variable"]["name"])
        return found

    def targets(self, line, function=None):
        """The objects a line's statements assign, increment or read into."""
        found = []
        for e in self.effects(line, function=function):
            if e["effect"] in ("assign", "increment", "decrement", "address"):
                found.append(e["target"])
            elif e["effect"] == "read":
                found.extend(e["targets"])
        return [t for t in found if "variable" in t]

    def callbacks(self, line, function=None):
        """The library's calls on a line that are given a function of the
        program's own to call: (function as written, what it is given)."""
        found = []
        for e in self.effects(line, "call", function=function):
            for given in e.get("calls back", []):
                found.append((e["function"], given))
        return found


def _same_function(written, shown):
    """Whether a function clang names as written (bump, lambda of line 9)
    is the one the page names (Counter::bump, biggest<int>)."""
    if written is None or shown is None:
        return True
    if written == shown or shown.endswith("::" + written):
        return True
    bare = shown.split("<")[0]
    return bare == written or bare.endswith("::" + written)
