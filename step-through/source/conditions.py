"""What a condition decided, from clang's reading of its statement
(statements.py) and the line the run went to next: the if, while,
do-while, for and switch statements, where their bodies and branches are.

A condition's result is told only where the run shows it: the line run
next is in the statement's body, or in its else branch, or past a body
that has code of its own. Where the two would run the same line next (a
body on the condition's own line, say), nothing is told.

`Source` reads the source's text as C++ splits it, with comments and
literals set aside, for the recorder's map of the machine code, which is
made before clang's reading is there: where a loop's lines are.
"""

import bisect
import re
from dataclasses import dataclass

import source_text

KEYWORD = re.compile(r"\b(if|while|for|switch)\b")
LABEL = re.compile(r"\b(case\b[^:;{}]*?|default\s*):(?!:)")


@dataclass
class Condition:
    kind: str  # "if", "while", "do" (a do-while's test), "for" or "switch"
    text: str  # the condition as written, its spaces run together
    line: int  # the line it is on
    body: tuple  # the first and last lines of the body's statements
    otherwise: tuple = None  # the same, for an if's else branch
    end: int = 0  # the last line of the whole statement
    # A switch's labels: each run of labels with no statement between them,
    # and the lines from its first statement to the next run's labels.
    cases: list = None
    start: int = 0  # the first line of the whole statement, a do loop's do


class Source:
    """The source with its comments and literals blanked out, and the lines
    each offset is on."""

    def __init__(self, lines):
        self.text = "\n".join(lines)
        self.masked = source_text.mask(self.text)
        self.starts = [0]
        for i, c in enumerate(self.text):
            if c == "\n":
                self.starts.append(i + 1)

    def line(self, offset):
        return bisect.bisect_right(self.starts, offset)

    def skip_space(self, at):
        while at < len(self.masked) and self.masked[at].isspace():
            at += 1
        return at

    def closing(self, at, opening, closing):
        """The offset of the bracket that closes the one at `at`."""
        depth = 0
        for i in range(at, len(self.masked)):
            if self.masked[i] == opening:
                depth += 1
            elif self.masked[i] == closing:
                depth -= 1
                if depth == 0:
                    return i
        return None

    def written(self, start, stop):
        """The code from `start` to `stop` as written, with its comments left
        out and the spaces between its words run together, but a literal's
        spaces kept."""
        out, space = [], False
        for i in range(start, stop):
            if self.masked[i] != source_text.LITERAL and (self.masked[i].isspace() or self.masked[i] == " "):
                space = bool(out)
                continue
            if space:
                out.append(" ")
                space = False
            out.append(self.text[i])
        return "".join(out)

    def statement(self, at):
        """The statement that begins at `at`: its first and last offsets."""
        at = self.skip_space(at)
        if at >= len(self.masked):
            return None
        if self.masked[at] == "{":
            end = self.closing(at, "{", "}")
            return None if end is None else (at, end)
        keyword = KEYWORD.match(self.masked, at)
        if keyword:
            found = self.condition_at(at)
            return None if found is None else (at, found[1])
        if self.masked.startswith("do", at) and not self.masked[at + 2 : at + 3].isalnum():
            body = self.statement(at + 2)
            if body is None:
                return None
            tail = re.compile(r"\s*while\s*\(").match(self.masked, body[1] + 1)
            if not tail:
                return None
            close = self.closing(tail.end() - 1, "(", ")")
            end = None if close is None else self.masked.find(";", close)
            return None if end is None or end < 0 else (at, end)
        # A plain statement ends at its semicolon, outside any brackets.
        depth = 0
        for i in range(at, len(self.masked)):
            c = self.masked[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
                if depth < 0:
                    return None
            elif c == ";" and depth == 0:
                return (at, i)
        return None

    def interior(self, span):
        """The first and last lines of a statement's own code: inside its
        braces if it is a block."""
        first, last = span
        if self.masked[first] == "{":
            inside = self.masked[first + 1 : last]
            if not inside.strip():
                return None
            first = first + 1 + (len(inside) - len(inside.lstrip()))
            last = first + len(inside.strip()) - 1
        return (self.line(first), self.line(last))

    def cases(self, block):
        """The labels of a switch's block, at its own depth: each run of
        labels with the first and last lines of the statements under it."""
        runs, depth, i = [], 0, block[0]
        while i <= block[1]:
            c = self.masked[i]
            if c in "({[":
                depth += 1
            elif c in ")}]":
                depth -= 1
            elif depth == 1:
                label = LABEL.match(self.masked, i)
                if label and (i == 0 or not (self.masked[i - 1].isalnum() or self.masked[i - 1] == "_")):
                    written = " ".join(self.text[i : label.end() - 1].split())
                    after = self.skip_space(label.end())
                    if runs and runs[-1]["next"] == i:
                        runs[-1]["labels"].append(written)
                    else:
                        runs.append({"labels": [written], "at": self.line(i)})
                    runs[-1]["next"] = after
                    runs[-1]["first"] = self.line(after)
                    i = label.end()
                    continue
            i += 1
        for this, following in zip(runs, runs[1:] + [None]):
            ends = self.line(block[1]) if following is None else following["at"]
            this["last"] = ends
        return [(run["labels"], run["first"], run["last"]) for run in runs]

    def condition_at(self, at):
        """The if, while or for statement at `at`: its condition and where
        its parts are, and the offset of its last character."""
        keyword = KEYWORD.match(self.masked, at)
        opening = self.skip_space(keyword.end())
        if opening >= len(self.masked) or self.masked[opening] != "(":
            return None
        close = self.closing(opening, "(", ")")
        if close is None:
            return None
        kind = keyword.group(1)
        start, stop = opening + 1, close
        if kind == "for":
            parts = _top_level_split(self.masked[opening + 1 : close], ";")
            if len(parts) != 3:
                return None  # a range-for has no condition to tell
            start = opening + 1 + len(parts[0]) + 1
            stop = start + len(parts[1])
        text = self.written(start, stop)
        after = self.skip_space(close + 1)
        if kind == "while" and after < len(self.masked) and self.masked[after] == ";":
            return Condition("do", text, self.line(at), None, end=self.line(after)), after
        body = self.statement(close + 1)
        if body is None:
            return None
        condition = Condition(kind, text, self.line(at), self.interior(body))
        last = body[1]
        if kind == "switch":
            if self.masked[body[0]] != "{":
                return None
            condition.cases = self.cases(body)
        if kind == "if":
            following = re.compile(r"\s*else\b").match(self.masked, last + 1)
            if following:
                branch = self.statement(following.end())
                if branch is None:
                    return None
                condition.otherwise = self.interior(branch)
                last = branch[1]
        condition.end = self.line(last)
        return condition, last


def from_statements(found):
    """Each condition of the program, as clang reads its statements
    (statements.py), by the line it is on; a line of more than one, or of
    none, has none, and without clang's reading there are none."""
    if not found or found.get("by") != "clang":
        return {}
    statements = found.get("statements", [])

    def interior(body):
        """The first and last lines of a body's statements."""
        if body is None:
            return None
        inside = [t for t in statements if body["from"] <= t["from"] and t["to"] <= body["to"]]
        if not inside:
            return None
        return (min(t["from"][0] for t in inside), max(t["to"][0] for t in inside))

    conditions = {}
    for s in statements:
        kind = s["kind"]
        if kind not in ("if", "while", "for", "do", "switch"):
            continue
        tested = s.get("condition")
        # Written as in the source, a condition over several lines on one.
        text = re.sub(r"[ \t]*\n\s*", " ", tested["text"]) if tested else ""
        if kind == "do":
            line = tested["from"][0] if tested and tested.get("from") else s["to"][0]
            condition = Condition("do", text, line, None, end=s["to"][0], start=s["from"][0])
        else:
            condition = Condition(kind, text, s["from"][0], interior(s.get("body")), end=s["to"][0])
        if kind == "if":
            condition.otherwise = interior(s.get("else"))
        if kind == "switch":
            condition.cases = _cases(s, statements)
            # Its body's code begins at its first label.
            if condition.body and s.get("cases"):
                condition.body = (min(condition.body[0], s["cases"][0]["at"][0]), condition.body[1])
        conditions.setdefault(condition.line, []).append(condition)
    return {line: c[0] for line, c in conditions.items() if len(c) == 1}


def _cases(switch, statements):
    """A switch's labels: each run of labels with no statement between
    them, with the lines from its first statement to the next run's label."""
    labels = switch.get("cases", [])
    end = (switch.get("body") or switch)["to"]
    runs = []
    for i, case in enumerate(labels):
        written = "default" if case["value"] is None else "case " + " ".join(case["value"].split())
        following = labels[i + 1]["at"] if i + 1 < len(labels) else end
        under = [t["from"] for t in statements if case["at"] < t["from"] < following]
        if runs and runs[-1]["open"]:
            runs[-1]["labels"].append(written)
        else:
            runs.append({"labels": [written], "at": case["at"][0]})
        runs[-1]["open"] = not under
        runs[-1]["first"] = min(under)[0] if under else following[0]
    for this, following in zip(runs, runs[1:] + [None]):
        this["last"] = end[0] if following is None else following["at"]
    return [(run["labels"], run["first"], run["last"]) for run in runs]


def loop_lines(lines):
    """The lines of the source's loops: for each for, while and do, the
    lines of its header (from its keyword to its closing parenthesis) and
    the lines of the whole statement; and each goto's line, in both. A loop
    the compiler writes itself, to make or destroy each element of an
    array, is in neither unless it is inside one of the program's."""
    source = Source(lines)
    headers, statements = set(), set()
    for keyword in re.finditer(r"\b(for|while|do|goto)\b", source.masked):
        first = last = source.line(keyword.start())
        opening = source.skip_space(keyword.end())
        if keyword.group(1) in ("for", "while") and source.masked[opening : opening + 1] == "(":
            close = source.closing(opening, "(", ")")
            if close is not None:
                last = source.line(close)
        headers.update(range(first, last + 1))
        span = source.statement(keyword.start()) if keyword.group(1) != "goto" else None
        statements.update(range(first, (source.line(span[1]) if span else last) + 1))
    return headers, statements


def enclosing(found, line, kinds):
    """The innermost statement of one of `kinds` that holds `line`."""
    holding = [c for c in found.values() if c.kind in kinds and (c.start or c.line) < line <= c.end]
    return max(holding, key=lambda c: c.start or c.line, default=None)


def outcome(condition, line, code_lines):
    """What the condition decided, given the line run next, as a clause, or
    None where that line does not show it."""
    if condition.text.strip() == "" or line is None or line == condition.line:
        return None

    def within(span):
        return span is not None and span[0] <= line <= span[1]

    def has_code(span):
        return span is not None and any(span[0] <= n <= span[1] and n != condition.line for n in code_lines)

    text = condition.text
    # Run next, a line outside the statement: after it, or back at the top
    # of a loop around it.
    past = line > condition.end or line < condition.line
    if condition.kind == "switch":
        runs = [labels for labels, first, last in condition.cases if first <= line <= last]
        if len(runs) == 1:
            return f"the switch on {text} goes to {' or '.join(runs[0])}"
        default = any(label == "default" for labels, _, _ in condition.cases for label in labels)
        if past and not default and has_code(condition.body):
            return f"the switch on {text} matches no case"
        return None
    if condition.kind == "do":
        if line < condition.line:
            return f"{text} is true: the loop goes round again"
        return f"{text} is false: the loop ends" if line > condition.end else None
    if within(condition.body):
        return f"{text} is true: the {'if body' if condition.kind == 'if' else 'loop body'} runs"
    if condition.kind == "if":
        if within(condition.otherwise):
            return f"{text} is false: the else branch runs"
        if (
            past
            and has_code(condition.body)
            and (condition.otherwise is None or has_code(condition.otherwise))
        ):
            return f"{text} is false: the if body is skipped" + (
                "" if condition.otherwise is None else ", and so is the else branch"
            )
        return None
    if past and has_code(condition.body):
        return f"{text} is false: the loop ends"
    return None


def _top_level_split(text, separator):
    parts, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == separator and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return parts
