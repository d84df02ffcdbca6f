"""Which declaration each use of a name means, where the code says it, for
the names that mean more than one variable: the marks the page puts in the
code, what each says, and the question Predict first asks of a line that
uses such a name. The same for every debugger.

The meanings are clang's, where the trace's `names` holds what clang's
own name lookup resolved (lookup.py). Otherwise they are the debugger's:
at each step, a name on the line about to run means the variable of that
name in the innermost of the call's blocks the debugger shows there, among
those declared before the line, or else the global one. That way a name
before its declaration, in the declaration's own block, still means the
one it is about to hide. It can tell only of the lines the run came to.

    found = meanings.Meanings(analysis)
    found.model()           # for the page: how they were found, and the marks
    found.question(i)       # Predict first's question before step i, if any
"""

import re

import display
import names
import source_text

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")


def key(name, line):
    """How the page names a declaration: street@15."""
    return f"{name}@{line}"


class Declaration:
    def __init__(self, entry):
        self.name = entry["name"]
        self.line = entry["line"]
        self.column = entry.get("column")
        self.kind = entry.get("kind", "local")
        self.function = entry.get("function")
        scope = entry.get("scope") or {}
        self.scope_kind = scope.get("kind", "block")
        self.first = scope.get("from")
        self.last = scope.get("to")
        self.hides = []
        self.hidden_by = []
        self.label = None
        self.role = None

    @property
    def key(self):
        return key(self.name, self.line)

    def the(self):
        return f"the {self.label}"

    def one(self):
        """Itself, after its name: the inner one, or the street of line 9."""
        if self.role:
            return f"the {self.role}" if self.role in ("member", "parameter") else f"the {self.role} one"
        return f"the {names.by_line(self)}"

    def contains(self, line):
        return self.first is not None and self.last is not None and self.first <= line <= self.last


class Meanings:
    def __init__(self, analysis):
        self.analysis = analysis
        found = analysis.trace.get("names") or {}
        self.why_not = None
        if found.get("by") == "clang":
            self.by = "clang"
            self.declarations = [Declaration(d) for d in found["declarations"]]
            for inner, outer in found.get("hides", []):
                self.declarations[inner].hides.append(self.declarations[outer])
                self.declarations[outer].hidden_by.append(self.declarations[inner])
            self.uses = [(u["line"], u["column"], self.declarations[u["declaration"]]) for u in found["uses"]]
        else:
            self.by = "debugger"
            self.why_not = found.get("why")
            self._from_run()
        self._label()
        self.marks = self._marks()
        self._first_at = self._used_lines = None  # for question(), found as it is first asked

    # -- the debugger's meanings, from the run --------------------------------------

    def _from_run(self):
        analysis = self.analysis
        declarations = {}
        pairs = set()

        def declaration(v):
            made = declarations.get((v.name, v.line, v.scope))
            if made is None:
                scope = analysis.trace["scopes"].get(v.scope) or {}
                kind = "global" if v.call is None else "parameter" if v.argument else "local"
                column = _first(analysis.source, v.line, v.name)
                first, last = _braces(analysis.source, v.line, column) if v.call is not None else (None, None)
                made = Declaration(
                    {
                        "name": v.name,
                        "line": v.line,
                        "column": column,
                        "kind": kind,
                        "function": scope.get("function"),
                        "scope": {
                            "kind": "body" if scope.get("kind") == "function" else "block",
                            "from": first,
                            "to": last,
                        },
                    }
                )
                declarations[(v.name, v.line, v.scope)] = made
            return made

        # The analysis marked what hides what at each step: a call's
        # variables as its copy was made, which the steps after it share,
        # and the globals at every step.
        for state in analysis.states:
            for v in state.renewed():
                if v.hidden_by is not None:
                    pairs.add(
                        ((v.hidden_by.name, v.hidden_by.line, v.hidden_by.scope), (v.name, v.line, v.scope))
                    )
                    declaration(v)
                    declaration(v.hidden_by)
        for inner, outer in sorted(pairs):
            declarations[inner].hides.append(declarations[outer])
            declarations[outer].hidden_by.append(declarations[inner])
        self.declarations = sorted(declarations.values(), key=lambda d: (d.line, d.name))
        marked = {d.name for d in self.declarations}
        declarators = {(d.line, d.column) for d in self.declarations}
        uses = set()
        for i, step in enumerate(analysis.steps):
            line, state = step.get("line"), analysis.states[i]
            call = state.call(step.get("call"))
            if not line or call is None or not 0 < line <= len(analysis.source):
                continue
            code = source_text.masked_lines(analysis.source)[line - 1]
            for match in IDENTIFIER.finditer(code):
                name, column = match.group(), match.start() + 1
                if name not in marked or _qualified(code, match.start()) or _member(code, match.start()):
                    continue
                if (line, column) in declarators:
                    continue
                if code[: match.start()].rstrip().endswith("::"):
                    # ::x, the global one.
                    found = next((v for v in state.globals if v.name == name), None)
                    meant = found and next(
                        (d for d in self.declarations if (d.name, d.line) == (found.name, found.line)), None
                    )
                else:
                    meant = self._meant(call, state, name, line, column)
                if meant is not None and not (meant.line == line and meant.column == column):
                    uses.add((line, column, meant))
        self.uses = sorted(uses, key=lambda u: (u[0], u[1]))

    def _meant(self, call, state, name, line, column):
        """The variable a name means at a line of the running call: the
        innermost declared before it, else the global one."""
        best = None
        for scope in call.scopes:
            for v in call.variables.get(scope, []):
                if v.name != name:
                    continue
                first = _first(self.analysis.source, line, name)
                if v.line < line or (v.line == line and first is not None and first < column):
                    best = v
        if best is None:
            best = next((v for v in state.globals if v.name == name), None)
        if best is None:
            return None
        return next(
            (d for d in self.declarations if (d.name, d.line) == (best.name, best.line)),
            None,
        )

    # -- names -------------------------------------------------------------------

    def _label(self):
        """Each declaration's name on the page: the run's, where the run told
        it apart from another of its name (the inner street); else, of two
        that hide one another, by where each is (the outer, the global, the
        member); else by its line."""
        run = self.analysis.labels_by_line
        for d in self.declarations:
            group = self._group(d)
            told = run.get((d.name, d.line))
            if d.kind == "parameter" and len(group) == 2:
                # The run calls a parameter that hides a global the inner
                # one; here it is what it is.
                told = None
            if told and told[0] != d.name:
                d.label, d.role = told
                continue
            if len(group) == 2:
                other = next(g for g in group if g is not d)
                if d in other.hides:
                    d.role = {"global": "global", "member": "member"}.get(d.kind, "outer")
                else:
                    d.role = "parameter" if d.kind == "parameter" else "inner"
                d.label = f"{d.role} {d.name}"
            elif [g.kind for g in group].count(d.kind) == 1:
                # Of three or more, the only member, global, parameter or
                # local among them is told by what it is.
                d.role = d.kind
                d.label = f"{d.kind} {d.name}"
            else:
                d.label = names.by_line(d)

    def _group(self, d):
        """The declarations a declaration hides or is hidden by, at any
        remove, itself among them."""
        seen, todo = [], [d]
        while todo:
            x = todo.pop()
            if any(x is s for s in seen):
                continue
            seen.append(x)
            todo.extend(x.hides + x.hidden_by)
        return sorted(seen, key=lambda g: (g.line, g.column or 0))

    # -- the marks ------------------------------------------------------------------

    def tells(self, d, declares=False):
        """What a mark says of the declaration its name means."""
        said = f"{d.name}: {d.the()}, declared {'here, ' if declares else ''}at line {d.line}."
        if d.hides:
            hidden = [f"the {names.by_line(h)}" for h in d.hides]
            until = f" until line {d.last}" if d.last and d.kind != "global" else ""
            said += f" It hides {_listed(hidden)}{until}."
        return said

    def _marks(self):
        """Each mark as the page takes it: its line, its offsets in the line's
        UTF-16 code units, as the page counts, what it means and says."""
        marks = {}
        for d in self.declarations:
            if d.column:
                marks[(d.line, d.column)] = (d, True)
        for line, column, d in self.uses:
            marks.setdefault((line, column), (d, False))
        shown = []
        for (line, column), (d, declares) in sorted(marks.items()):
            start = _utf16(self.analysis.source[line - 1][: column - 1])
            shown.append(
                {
                    "line": line,
                    "from": start,
                    "to": start + _utf16(d.name),
                    "means": d.key,
                    "declares": declares,
                    "tells": self.tells(d, declares),
                }
            )
        return shown

    def said(self):
        if self.by == "clang":
            return "as clang's name lookup resolves it"
        why = f", since {self.why_not}" if self.why_not else ""
        return f"as the debugger's scopes show it at each step the run came to{why}"

    def model(self):
        """The page's marks, and how they were found; None if there are none."""
        if not self.marks:
            return None
        return {"by": self.by, "said": self.said(), "marks": self.marks}

    def meant_keys(self):
        return {d.key for d in self.declarations}

    # -- the question -------------------------------------------------------------

    def question(self, i):
        """Before a step whose line, run for the first time, uses a name that
        hides or is hidden, which of its declarations the line uses."""
        steps = self.analysis.steps
        if i == 0:
            return None
        line = steps[i - 1].get("line")
        if self._first_at is None:
            # The first step at each line, and the lines of the uses.
            self._first_at = {}
            for j, s in enumerate(steps):
                self._first_at.setdefault(s.get("line"), j)
            self._used_lines = {u[0] for u in self.uses}
        if not line or self._first_at[line] < i - 1:
            return None
        # A member reached through an object, this->age, is no question of
        # which the name means.
        if line not in self._used_lines or line > len(self.analysis.source):
            return None
        code = source_text.masked_lines(self.analysis.source)[line - 1]
        used = [(c, d) for (l, c, d) in self.uses if l == line and not _member(code, c - 1)]
        through = {d.name for (l, c, d) in self.uses if l == line and _member(code, c - 1)}
        if any(d.name in through for _, d in used):
            return None
        if not used or len({d.key for _, d in used}) != 1 or len({d.name for _, d in used}) != 1:
            return None
        column, d = used[0]
        choices = self._candidates(line, d)
        if len(choices) < 2 or d not in choices:
            return None
        listed = [f"the one declared at line {choices[0].line}"] + [
            f"the one at line {c.line}" for c in choices[1:]
        ]
        ask = f"Which {d.name} does line {line} use: {_listed(listed, 'or')}?"
        return {
            "kind": "which",
            "ask": ask,
            "choices": [{"text": f"Line {c.line}", "line": c.line, "means": c.key} for c in choices],
            "answer": d.line,
            "shown": f"the one declared at line {d.line}",
            "why": self.why(line, column, d, choices),
        }

    # -- mistakes a wrong answer may show ----------------------------------------

    def mistakes(self, i, asked):
        """The wrong answers to the question before step `i` that a known
        misconception gives, each with what it mistook: the value another
        variable of the name held, taken for the one the line uses, as if
        it had outlived its block, or had been the one changed."""
        steps, states = self.analysis.steps, self.analysis.states
        line = steps[i - 1].get("line")
        if not line or line > len(self.analysis.source):
            return []
        code = source_text.masked_lines(self.analysis.source)[line - 1]
        used = {d.key: d for (l, c, d) in self.uses if l == line and not _member(code, c - 1)}
        before = states[i - 1]
        answer = asked["answer"]
        found = []

        view = self.analysis.view
        running = before.call(steps[i - 1].get("call"))
        written = (
            [
                e.get("what")
                for e in view.effects(line, "write", function=running.function if running else None)
            ]
            if view.known
            else None
        )

        def instead(held_by_v, wrong, name):
            """The answer with the value the line read written as `wrong`:
            where the line prints the variable itself, as clang reads it, and
            not a value worked out from it, which the wrong rule would work
            out otherwise."""
            if asked["kind"] == "value":
                return wrong if answer == held_by_v else None
            if written is not None and name not in written:
                return None
            return answer.replace(held_by_v, wrong) if held_by_v and answer.count(held_by_v) == 1 else None

        for d in used.values():
            v = _variable(before, d)
            if v is None or not v.made:
                continue
            held = display.shown(v.value)[1]
            if held is None or display.is_cut(v.value):
                continue  # a text read in part is in no answer whole
            for e in self._group(d):
                if e is d or d not in e.hides:
                    continue
                other = _last_held(self.analysis.trace, i - 1, e)
                if other is None or other == held:
                    continue
                wrong = instead(held, other, d.name)
                if wrong is None:
                    continue
                if e.last is not None and e.last < line:
                    why = (
                        f"{display.quoted(other)} is what {e.the()} held, but it was destroyed at "
                        f"{_end(e)}, and it was another variable: nothing done to it changed "
                        f"{d.the()}, which line {line} uses."
                    )
                else:
                    why = (
                        f"{display.quoted(other)} is what {e.the()} holds, another variable of the same "
                        f"name: nothing done to it changed {d.the()}, which line {line} uses."
                    )
                found.append({"kind": "another variable", "answer": wrong, "why": why})
        return found

    def _candidates(self, line, d):
        """The declarations of the name a learner might take a line's name to
        mean: those whose scope holds the line, and those of blocks inside
        one of theirs that closed before it."""
        group = self._group(d)

        def holds(e):
            return e.kind == "global" and e.scope_kind in ("file", "block") or e.contains(line)

        around = [e for e in group if holds(e)]
        local = [e for e in around if e.kind in ("local", "parameter") and e.first and e.last]
        closed = [
            e
            for e in group
            if e not in around
            and e.line < line
            and e.first
            and e.last
            and any(c.first <= e.first and e.last <= c.last for c in local)
        ]
        return sorted(around + closed, key=lambda e: (e.line, e.column or 0))

    def why(self, line, column, d, group):
        """Why the line's name means the declaration it does."""
        later = [
            e
            for e in group
            if e is not d
            and e.function == d.function
            and e.contains(line)
            and (e.line, e.column or 0) > (line, column)
        ]
        if later:
            e = later[0]
            return (
                f"Line {line} comes before {e.the()} is declared at line {e.line}, "
                f"so {d.name} still means {d.one()}."
            )
        closed = [
            e
            for e in group
            if e is not d and e.last is not None and e.last < line and d in e.hides and e.line > d.line
        ]
        if closed:
            return f"Line {line} comes after {_end(closed[-1])}, so {d.name} means {d.one()} again."
        if d.hides and d.kind == "parameter" and d.function:
            hidden = _listed([h.the() for h in d.hides])
            return (
                f"Line {line} is inside {d.function}, whose parameter {d.name} hides {hidden}, "
                f"so {d.name} means {d.one()}."
            )
        if d.hides:
            if d.role == "inner" and d.scope_kind == "block":
                where = "the inner block"
            elif d.scope_kind == "body" and d.function:
                where = d.function
            elif d.first and d.last:
                where = f"the {d.scope_kind} of lines {d.first} to {d.last}"
            else:
                where = f"the block of {d.the()}"
            return (
                f"Line {line} is inside {where}, after {d.the()} is declared at line {d.line}, "
                f"so {d.name} means {d.one()}."
            )
        return f"No other {d.name} is in scope at line {line}, so {d.name} means {d.one()}."


def _variable(state, d):
    """The variable of the running call, or of no function, that a
    declaration is at a step: the innermost of its name and line."""
    found = None
    for v in state.near(state.running):
        if (v.name, v.line) == (d.name, d.line) and (v.call is None or v.call == state.running):
            found = v
    return found


def _last_held(trace, i, d):
    """What a declaration's variable held last before step `i`, as an
    answer: the value it was destroyed with, if it has gone, though it was
    given that value in the step that destroyed it. None for a reference,
    which is no variable of its own, and for a text read in part, which no
    answer holds whole."""
    table = trace["variables"]
    held = None
    for step in trace["steps"][: i + 1]:
        for e in step["events"]:
            entry = table.get(e.get("variable"), {})
            if e["event"] in ("made", "value") and (entry.get("name"), entry.get("line")) == (d.name, d.line):
                held = None if "&" in entry.get("type", "") else e["value"]
    return None if held is None or display.is_cut(held) else display.shown(held)[1]


def _end(e):
    """Where a declaration's scope ends, in words."""
    if e.role == "inner" and e.scope_kind == "block":
        return f"the inner block's closing brace at line {e.last}"
    return f"the end at line {e.last} of the {e.scope_kind} where {e.the()} is declared"


def _listed(items, last="and"):
    if len(items) <= 1:
        return "".join(items)
    if len(items) == 2:
        return f"{items[0]}, {last} {items[1]}" if last == "or" else f"{items[0]} {last} {items[1]}"
    return ", ".join(items[:-1]) + f", {last} {items[-1]}"


def _utf16(text):
    return len(text.encode("utf-16-le")) // 2


def _first(source, line, name):
    """The column of the name's first use as a name on a line, or None."""
    if not 0 < line <= len(source):
        return None
    code = source_text.masked_lines(source)[line - 1]
    for match in IDENTIFIER.finditer(code):
        if match.group() == name and not _member(code, match.start()):
            return match.start() + 1
    return None


def _braces(source, line, column):
    """The lines of the scope a local declared at a place is in, from the
    source's brackets: the statement whose parentheses it is in (a for
    loop's), or else the block whose braces it is in. (None, None) where
    they cannot be found."""
    if not column:
        return None, None
    lines = source_text.masked_lines(source)
    text = "\n".join(lines)
    at = sum(len(x) + 1 for x in lines[: line - 1]) + column - 1
    depth = {"(": 0, "{": 0}
    opening = None
    for i in range(at - 1, -1, -1):
        c = text[i]
        if c in ")}":
            depth["(" if c == ")" else "{"] -= 1
        elif c in "({":
            if depth[c] == 0:
                opening = i
                break
            depth[c] += 1
    if opening is None:
        return None, None
    end = _closing(text, opening)
    if end is not None and text[opening] == "(":
        after = end + 1
        while after < len(text) and text[after].isspace():
            after += 1
        if after < len(text) and text[after] == "{":
            end = _closing(text, after)
        else:
            end = text.find(";", after)
            end = None if end < 0 else end
    if end is None:
        return None, None
    return text.count("\n", 0, opening) + 1, text.count("\n", 0, end) + 1


def _closing(text, opening):
    """Where the bracket that opens at `opening` closes."""
    pair = {"(": ")", "{": "}"}[text[opening]]
    depth = 0
    for i in range(opening, len(text)):
        if text[i] == text[opening]:
            depth += 1
        elif text[i] == pair:
            depth -= 1
            if depth == 0:
                return i
    return None


def _qualified(code, at):
    """Whether a name is qualified by a namespace or class (ns::x), which
    the run's scopes cannot resolve; ::x, the global one, is not."""
    before = code[:at].rstrip()
    return before.endswith("::") and re.search(r"[A-Za-z_0-9>]\s*::$", before) is not None


def _member(code, at):
    """Whether a name is a member reached through an object: a.x, p->x."""
    before = code[:at].rstrip()
    return before.endswith(".") or before.endswith("->")
