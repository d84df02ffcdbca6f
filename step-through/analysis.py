"""What a trace means to a learner, the same whichever debugger recorded it:
the name of each block, which variables are hidden by an inner one of the
same name, what each step did, said in one sentence, and the question the
page asks before a step that gives a variable a value or writes output.

    model = analysis.page_model(trace)

The model holds no address, so that the pages made through gdb and lldb
from one build are the same page.
"""

import re

import lesson_words
import values

DECLARED = "declared, not yet made"
READS = re.compile(r"\b(cin|getline|scanf|getchar|fgets|gets|fread)\b")
LOOPS = re.compile(r"\b(for|while|do)\b")
WRITES = re.compile(r"\b(cout|cerr|clog|printf|puts|putchar|fputs|fwrite)\b")
SIGNALS = {
    "SIGSEGV": "a segmentation fault: it used memory that is not its own, such as through a "
               "null pointer or past the end of an array",
    "SIGBUS": "a bus error: it used memory in a way the machine cannot",
    "SIGFPE": "an arithmetic error, such as a division by zero",
    "SIGILL": "an illegal instruction",
    "SIGABRT": "it aborted, for example because an exception was not caught or an assertion "
               "failed",
    "SIGTRAP": "a trap",
    "SIGSYS": "a bad system call",
}


def quoted(text):
    return f"\u201c{text}\u201d"


def ordinal(n):
    suffix = "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return f"{n}{suffix}"


# What colours a terminal's text, or moves about in it, rather than text.
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(\x07|\x1b\\)?")


def without_escapes(text, offsets):
    """The terminal's text as it reads, without escape sequences, and where
    each of the offsets into it comes in that."""
    spans = [(m.start(), m.end()) for m in ESCAPES.finditer(text)]
    if not spans:
        return text, {o: o for o in offsets}
    plain = "".join(text[a:b] for a, b in zip([0] + [e for _, e in spans], [s for s, _ in spans] + [len(text)]))
    moved = {}
    for offset in offsets:
        removed = 0
        for start, end in spans:
            if start >= offset:
                break
            removed += min(end, offset) - start
        moved[offset] = offset - removed
    return plain, moved


def utf16_offsets(text, offsets):
    """Offsets into `text`, counted as JavaScript counts a string's length."""
    result, at, count = {}, 0, 0
    for offset in sorted(set(offsets)):
        count += len(text[at:offset].encode("utf-16-le")) // 2
        at = offset
        result[offset] = count
    return result


# -- the blocks ------------------------------------------------------------------


class Blocks:
    """A name for every block the trace shows: the function's name for its
    body, and for a block inside it what the source says it is."""

    def __init__(self, trace):
        self.source = trace["source"]["lines"]
        self.parent = {}
        self.first_line = {}
        self.function = {}
        self.plain_children = {}
        for step in trace["steps"]:
            for frame in step["frames"]:
                previous = None
                for block in frame["blocks"]:
                    key = block["id"]
                    self.first_line[key] = block["line"]
                    self.function[key] = frame["function"] if block["function"] else None
                    self.parent[key] = previous
                    previous = key
        self.kind = {key: self._kind(key) for key in self.parent}
        for key, parent in self.parent.items():
            if self.kind[key] == "block" and parent and self.kind[parent] == "block":
                self.plain_children.setdefault(parent, set()).add(key)
        self.names = {key: self._name(key) for key in self.parent}

    def _line(self, number):
        return self.source[number - 1].strip() if 0 < number <= len(self.source) else ""

    def _opening(self, key):
        """The nearest line above the block's first that is not blank or a comment."""
        number = self.first_line[key] - 1
        while number > 0 and (not self._line(number) or self._line(number).startswith("//")):
            number -= 1
        return self._line(number)

    def _kind(self, key):
        if self.function[key]:
            return "function"
        first = self._line(self.first_line[key])
        if re.match(r"(for|while)\b", first):
            return "loop"
        parent = self.parent[key]
        opening = self._opening(key)
        if re.match(r"(for|while|do)\b", opening) or (parent and self._kind(parent) == "loop"):
            return "loop body"
        if re.match(r"(\}\s*)?else\b", opening):
            return "else"
        if re.match(r"(if|switch)\b", opening):
            return "if"
        return "block"

    def _depth(self, key):
        depth, parent = 0, self.parent[key]
        while parent and self.kind[parent] == "block":
            depth, parent = depth + 1, self.parent[parent]
        return depth

    def _name(self, key):
        kind = self.kind[key]
        if kind == "function":
            return self.function[key]
        if kind == "loop":
            return f"{self._line(self.first_line[key]).split('(')[0].strip()} loop"
        if kind in ("loop body", "else", "if"):
            return {"loop body": "loop body", "else": "else block", "if": "if block"}[kind]
        depth = self._depth(key)
        if depth == 0:
            return "outer block" if key in self.plain_children else "block"
        return "inner block" if depth == 1 and not self.plain_children.get(key) else \
            f"block at line {self.first_line[key]}"


# -- values as the page shows them ---------------------------------------------------


class Place:
    """Which variable shown lives where, at one step, for the pointers and
    references that point there."""

    def __init__(self):
        self.spans = []

    def add(self, variable, where):
        # A reference is another name for what it refers to, not a place.
        if "address" in variable and variable.get("made") and \
                variable.get("value", {}).get("kind") != "reference":
            self.spans.append((variable["address"], max(variable.get("size", 0), 1), variable,
                               where))

    def of(self, address):
        for start, size, variable, where in self.spans:
            if start == address:
                return variable["name"], where
        for start, size, variable, where in self.spans:
            value = variable.get("value", {})
            if start < address < start + size and value.get("kind") == "array" and value["count"]:
                element = size // value["count"]
                if element and (address - start) % element == 0:
                    return f"{variable['name']}[{(address - start) // element}]", where
        return None


def shown(value, place=None):
    """A value as the page shows it, and the part of it that is an answer
    to "what will it hold?"."""
    kind = value.get("kind")
    if kind == "string":
        text = value["text"] + ("\u2026" if value.get("cut") else "")
        return quoted(text), value["text"]
    if kind == "scalar":
        return value["text"], value["text"]
    if kind == "pointer":
        if not value["target"]:
            return "nullptr", "nullptr"
        target = place.of(value["target"]) if place else None
        if target:
            return f"\u2192 {target[0]}", target[0]
        if "text" in value:
            return shown(value["text"])
        return "\u2192 memory not shown here", None
    if kind == "reference":
        target = place.of(value["target"]) if place else None
        if target:
            name, where = target
            return f"refers to {name} ({where})", name
        inner, answer = shown(value.get("value", {}), place)
        return f"refers to {inner}", answer
    if kind == "array":
        items = [shown(v, place)[0] for v in value["items"]]
        more = ", \u2026" if value["count"] > len(items) else ""
        return "{" + ", ".join(items) + more + "}", None
    if kind == "unreadable":
        return "(cannot be read)", None
    return "(not shown)", None


def length_note(value):
    if value.get("kind") == "string" and value.get("cut") and "length" in value:
        return f"({value['length']:,} {value['unit']})"
    if value.get("kind") == "array":
        return f"({value['count']:,} element{'s' if value['count'] != 1 else ''})"
    return None


# -- one step --------------------------------------------------------------------


class Variable:
    """One variable as it stands at one step, with the names the sentences
    and the boxes give it."""

    def __init__(self, raw, frame_index, block_key, depth, global_):
        self.raw = raw
        self.frame = frame_index
        self.block = block_key
        self.depth = depth
        self.global_ = global_
        self.key = (frame_index, block_key, raw["name"], raw["line"])
        self.made = raw["made"]
        self.hidden_by = None
        self.label = raw["name"]

    @property
    def name(self):
        return self.raw["name"]


def variables_of(step):
    found = []
    for frame in step["frames"]:
        for depth, block in enumerate(frame["blocks"]):
            for raw in block["variables"]:
                found.append(Variable(raw, frame["call"], block["id"], depth, False))
    for raw in step["globals"]:
        found.append(Variable(raw, None, None, -1, True))
    return found


def running_call(step):
    """The number of the call running at a step, if any is."""
    return step["frames"][-1]["call"] if step["frames"] else None


def mark_hidden(variables, running):
    """Marks each variable hidden by a made one of the same name in a block
    inside its own, in the same call; a global is hidden by such a local of
    the running call."""
    for v in variables:
        for w in variables:
            if w is v or w.name != v.name or not w.made:
                continue
            inner = (w.frame == v.frame and not v.global_ and w.depth > v.depth) or \
                    (v.global_ and not w.global_ and w.frame == running)
            if inner and (v.hidden_by is None or w.depth > v.hidden_by.depth):
                v.hidden_by = w


def label(variables, running):
    """Gives same-named variables of one call alive at once names that tell
    them apart: the inner and the outer street, or the street of line 9. The
    globals count as the running call's."""
    groups = {}
    for v in variables:
        groups.setdefault((running if v.global_ else v.frame, v.name), []).append(v)
    for (_, name), same in groups.items():
        if len(same) == 2:
            inner, outer = sorted(same, key=lambda v: -v.depth)
            inner.label = f"inner {name}"
            outer.label = f"global {name}" if outer.global_ else f"outer {name}"
        elif len(same) > 2:
            for v in same:
                v.label = f"{name} of line {v.raw['line']}"


def the(variable):
    """The variable as a sentence names it."""
    if variable.label != variable.name:
        return f"the {variable.label}"
    return f"the global {variable.name}" if variable.global_ else variable.name


class Analysis:
    def __init__(self, trace):
        self.trace = trace
        self.source = trace["source"]["lines"]
        self.blocks = Blocks(trace)
        self.steps = trace["steps"]
        terminal = trace["terminal"]
        self.terminal = terminal
        self.typed_ranges = trace.get("typed", [])
        self.inputs = trace["input"].splitlines()
        # A variable that is told apart from another of its name anywhere in
        # the run keeps that name all through it: the outer street is the
        # outer street before the inner one is declared, too.
        self.labels = {}
        self.identifiers = set()
        self.reads = {}  # step -> the variable a read gave a value to
        labelled = []
        for step in self.steps:
            variables = variables_of(step)
            label(variables, running_call(step))
            for v in variables:
                self.identifiers.add(v.name)
                if v.label != v.name:
                    self.labels.setdefault((v.block, v.name, v.raw["line"]), v.label)
            self.identifiers.update(f["function"] for f in step["frames"])
            labelled.append(variables)
        # Each step's variables, named and marked, and where each one lives.
        self.states = [self.state(step, variables) for step, variables in zip(self.steps, labelled)]

    def printed(self, start, end):
        """What the program wrote to the terminal between two offsets, without
        the lines typed."""
        text, at = "", start
        for a, b in self.typed_ranges:
            if b <= at or a >= end:
                continue
            text += self.terminal[at:a]
            at = b
        return text + self.terminal[at:end]

    def line_text(self, number):
        if number is None or not 0 < number <= len(self.source):
            return ""
        return self.source[number - 1].split("//")[0].strip()

    def state(self, step, variables):
        """The step's variables, labelled as at that step, marked and named
        as all through the run, and where each one lives."""
        mark_hidden(variables, running_call(step))
        for v in variables:
            if v.label == v.name:
                v.label = self.labels.get((v.block, v.name, v.raw["line"]), v.name)
        place = Place()
        for v in variables:
            if v.global_:
                where = "a global"
            elif self.blocks.kind.get(v.block) == "function":
                where = f"in {self.blocks.names[v.block]}"
            else:
                where = f"{self.blocks.names[v.block]} of {self._frame_name(step, v.frame)}"
            place.add(v.raw, where)
        return variables, place

    def _frame_name(self, step, call):
        for frame in step["frames"]:
            if frame["call"] == call:
                return frame["function"]
        return "?"

    # -- the page's boxes ---------------------------------------------------------

    def row(self, v, place, before):
        raw = v.raw
        row = {"name": raw["name"], "type": raw["type"]}
        if not v.made:
            row["text"], row["unmade"] = DECLARED, True
        else:
            row["text"], _ = shown(raw["value"], place)
            note = length_note(raw["value"])
            if note:
                row["note"] = note
            if raw["value"].get("kind") == "other":
                row["other"] = True
        if v.hidden_by is not None:
            row["hidden"] = f"hidden by the {v.hidden_by.label}" if v.hidden_by.label != v.name \
                else f"hidden by {v.name} of line {v.hidden_by.raw['line']}"
        old = before.get(v.key)
        if v.made and (old is None or not old.made or old.raw.get("value") != raw.get("value")):
            row["changed"] = True
        return row

    def frames(self, step, variables, place, before):
        by_key = {(v.frame, v.block, v.name, v.raw["line"]): v for v in variables}
        shown_frames = []
        for i, frame in enumerate(step["frames"]):
            boxes = []
            for block in frame["blocks"]:
                rows = [self.row(by_key[(frame["call"], block["id"], raw["name"], raw["line"])],
                                 place, before) for raw in block["variables"]]
                box = {"label": self.blocks.names[block["id"]], "rows": rows}
                if block.get("more"):
                    box["more"] = block["more"]
                boxes.append(box)
            shown_frames.append({"name": frame["function"], "line": frame["line"],
                                 "running": i == len(step["frames"]) - 1, "blocks": boxes})
        return shown_frames

    # -- what a step did -------------------------------------------------------------

    def sentence(self, i, state, previous_state):
        step = self.steps[i]
        if i == 0:
            return "The program starts, at the first line of main."
        before = self.steps[i - 1]
        variables, place = state
        old_variables, old_place = previous_state
        old = {v.key: v for v in old_variables}
        new = {v.key: v for v in variables}
        ran = self.line_text(before["line"])
        clauses = []
        again = False
        same_call = bool(step["frames"] and before["frames"] and
                         running_call(step) == running_call(before))

        if step.get("pass", 1) > 1 and same_call:
            if LOOPS.search(self.line_text(step["line"])):
                clauses.append(f"the loop goes round again, for the {ordinal(step['pass'])} time")
            elif step["line"] == before["line"]:
                clauses.append(f"line {step['line']} runs again, for the {ordinal(step['pass'])} time")

        old_calls = {f["call"]: f for f in before["frames"]}
        new_calls = {f["call"]: f for f in step["frames"]}
        for event in step.get("returned", []):
            value = event.get("value")
            gives = f" {shown(value, place)[0]}" if value is not None and value.get("kind") != "other" \
                else ""
            if event["function"] == "main" and step.get("end"):
                continue
            caller = event.get("to")
            clauses.append(f"{event['function']} returns{gives}" + (f" to {caller}" if caller else ""))
        # A new call is made by the call below it, which need not be the
        # one that ran before: in f(g()), g returns before f is called.
        for at, frame in enumerate(step["frames"]):
            call = frame["call"]
            if call not in old_calls:
                arguments = [v for v in variables if v.frame == call and v.raw.get("argument")]
                listed = ", ".join(f"{v.name} = {shown(v.raw['value'], place)[0]}" for v in arguments)
                caller = step["frames"][at - 1]["function"] if at > 0 else "the program"
                clauses.append(f"{caller} calls {frame['function']}({listed})")

        typed_now = step.get("typed", 0) - before.get("typed", 0)
        ended_now = step.get("input ended", 0) - before.get("input ended", 0)
        printed = self.printed(before["terminal"], step["terminal"])
        reads = bool(READS.search(ran))
        read_into = None
        for key, v in new.items():
            if not v.made:
                continue
            was = old.get(key)
            text = shown(v.raw["value"], place)[0]
            if was is None or not was.made:
                if v.raw.get("argument") and key[0] not in old_calls:
                    continue
                hides = v.hidden_by is None and any(w.hidden_by is v for w in variables)
                kind = v.raw["value"].get("kind")
                if kind == "reference":
                    clause = f"{the(v)} is created and {text}"
                elif kind == "pointer" and text.startswith("\u2192"):
                    clause = f"{the(v)} is created, pointing to {text[2:]}"
                else:
                    clause = f"{the(v)} is created as {text}"
                if hides:
                    hidden = [w for w in variables if w.hidden_by is v][0]
                    clause += f" and hides the {hidden.label.split()[0]} one" \
                        if hidden.label != hidden.name else f" and hides {hidden.name} of line {hidden.raw['line']}"
                clauses.append(clause)
            elif was.raw.get("value") != v.raw.get("value"):
                if reads and read_into is None:
                    read_into = v
                    continue
                old_text = shown(was.raw["value"], old_place)[0]
                clauses.append(f"{the(v)} is assigned {text}, replacing {old_text}")

        if reads:
            if printed.strip():
                clauses.append("the prompt appears" if not printed.endswith("\n")
                               else f"{quoted(_one_line(printed))} is written to the screen")
                printed = ""
            if read_into is not None:
                word = shown(read_into.raw["value"], place)[0]
                self.reads[i] = read_into.label
                if typed_now:
                    line = self.inputs[step["typed"] - 1] if step["typed"] <= len(self.inputs) else ""
                    if len(line) > values.SHOWN:
                        line = line[:values.SHOWN] + "\u2026"
                    clauses.append(f"you type {quoted(line)} and press Enter, and {the(read_into)} "
                                   f"reads {word}")
                else:
                    clauses.append(f"{the(read_into)} reads {word}, left over from the line typed before")
            elif ended_now or typed_now:
                kept = [v for v in variables if v.frame == running_call(step)]
                target = next((v for v in reversed(kept) if v.made and v.hidden_by is None
                               and re.search(rf"\b{re.escape(v.name)}\b", ran)), None)
                keeps = f", so {the(target)} keeps {shown(target.raw['value'], place)[0]}" if target else ""
                clauses.append(("the input ends before any word" if not typed_now else
                                "what is typed holds no word") + keeps)
        if printed:
            clauses.append(f"{quoted(_one_line(printed))} is written to the screen")
        elif WRITES.search(ran) and not reads and same_call and not step.get("end"):
            clauses.append(f"what line {before['line']} writes waits in the output buffer: it "
                           "shows when the program next reads, or ends a line")

        # Blocks that ended, in calls that go on.
        for call, frame in old_calls.items():
            if call not in new_calls:
                continue
            alive = {b["id"] for b in new_calls[call]["blocks"]}
            for block in frame["blocks"]:
                if block["id"] in alive:
                    continue
                gone = [v for v in old_variables if v.block == block["id"] and v.frame == call
                        and v.made]
                name = self.blocks.names[block["id"]]
                brace = "" if self.blocks.kind[block["id"]] == "loop" else " at its closing brace"
                if not gone:
                    clauses.append(f"the {name} ends")
                    continue
                held = [f"{quoted(shown(v.raw['value'])[1] or '')}" for v in gone
                        if v.raw["value"].get("kind") == "string"]
                what = " and ".join(the(v) for v in gone)
                clause = f"the {name} ends{brace}: {what} {'is' if len(gone) == 1 else 'are'} destroyed"
                if len(gone) == 1 and held:
                    clause = f"the {name} ends{brace}: its {gone[0].name} is destroyed, and {held[0]} with it"
                clauses.append(clause)
                for v in gone:
                    uncovered = [w for w in old_variables if w.hidden_by is v]
                    if uncovered and any(w.name == v.name for w in variables
                                         if w.frame == call or w.global_):
                        again = (v.name, f"the {uncovered[0].label.split()[0]} one"
                                 if uncovered[0].label != v.name
                                 else f"{v.name} of line {uncovered[0].raw['line']}")

        if step.get("end"):
            clauses.append(self.ending(step))
        if not clauses:
            if ran.startswith("return"):
                call = running_call(before)
                value = self._returned_later(i, call)
                name = before["frames"][-1]["function"] if before["frames"] else "the function"
                clauses.append(f"{name} is about to return" + (f" {value}" if value else ""))
            elif re.match(r"(\}\s*)?(else\s+)?(if|while|for|switch)\b", ran):
                clauses.append(f"line {before['line']} checks its condition")
            else:
                clauses.append(f"line {before['line']} runs")
        sentence = "; ".join(clauses)
        # A sentence may begin with a name from the program, which keeps its case.
        first = re.match(r"[A-Za-z_]\w*", sentence)
        if first is None or first.group(0) not in self.identifiers:
            sentence = sentence[0].upper() + sentence[1:]
        sentence += "."
        if again:
            sentence += f" The name {again[0]} means {again[1]} again."
        return sentence

    def _returned_later(self, i, call):
        for step in self.steps[i:]:
            for event in step.get("returned", []):
                if event.get("call") == call and event.get("value"):
                    return shown(event["value"])[0]
        return None

    def ending(self, step):
        end = self.trace["end"]
        how = end["how"]
        if how == "exited":
            main = next((e for e in step.get("returned", []) if e["function"] == "main"), None)
            said = ""
            if main is not None and main.get("value"):
                said = f"main returns {shown(main['value'])[0]}, and "
            return f"{said}the program ends with exit status {end['status']}"
        if how == "signal":
            why = SIGNALS.get(end["signal"], "a signal")
            where = f" at line {end['line']}" if end.get("line") else ""
            return f"the program crashes{where}: {end['signal']}, {why}"
        if end["why"] == "steps":
            return (f"the trace stops here: after {end['limit']:,} steps the program was still "
                    "running, which is as far as a page follows it; a loop whose condition never "
                    "becomes false runs forever")
        return (f"the trace stops here: after {end['limit']:g} seconds the program was still running, "
                "which is as long as a page follows it")

    # -- the question before a step ------------------------------------------------

    def question(self, i, state, previous_state):
        """What the page asks before showing step i, if it gives a variable a
        new value or writes output."""
        if i == 0:
            return None
        step, before = self.steps[i], self.steps[i - 1]
        variables, place = state
        old = {v.key: v for v in previous_state[0]}
        for v in variables:
            was = old.get(v.key)
            if not v.made or v.raw.get("value", {}).get("kind") in ("other", "unreadable", "array"):
                continue
            if v.raw.get("argument") and (was is None):
                continue
            if was is None or not was.made or was.raw.get("value") != v.raw.get("value"):
                display, answer = shown(v.raw["value"], place)
                if answer is None or v.raw["value"].get("cut"):
                    continue
                return {"ask": f"What will {the(v)} hold?", "answer": answer, "shown": display}
        printed = self.printed(before["terminal"], step["terminal"])
        if printed.strip():
            return {"ask": "What will the program print?", "answer": printed.strip(),
                    "shown": quoted(_one_line(printed))}
        return None

    # -- the whole page ------------------------------------------------------------

    def model(self):
        states = self.states
        shown_steps = []
        for i, step in enumerate(self.steps):
            previous = states[i - 1] if i else ([], Place())
            before = {v.key: v for v in previous[0]}
            variables, place = states[i]
            globals_ = [self.row(v, place, before) for v in variables if v.global_]
            item = {
                "line": step["line"],
                "ran": self.steps[i - 1]["line"] if i else None,
                "terminal": step["terminal"],
                "says": self.sentence(i, states[i], previous),
                "frames": self.frames(step, variables, place, before),
                "globals": globals_,
            }
            if step.get("frames hidden"):
                item["hidden frames"] = step["frames hidden"]
            if step.get("pass", 1) > 1:
                item["pass"] = step["pass"]
            question = self.question(i, states[i], previous)
            if question:
                item["question"] = question
            shown_steps.append(item)
        lesson_words.apply(self, shown_steps)
        wanted = [s["terminal"] for s in shown_steps] + [x for r in self.typed_ranges for x in r]
        terminal, plain = without_escapes(self.terminal, wanted)
        offsets = utf16_offsets(terminal, plain.values())
        for item in shown_steps:
            item["terminal"] = offsets[plain[item["terminal"]]]
        return {
            "title": lesson_words.title(self),
            "shadowed": lesson_words.shadowed_name(self),
            "file": self.trace["source"]["file"],
            "source": self.source,
            "terminal": terminal + (f"\n\u2026 ({self.trace['terminal dropped']:,} more bytes "
                                    "not shown)" if self.trace.get("terminal dropped") else ""),
            "typed": [[offsets[plain[a]], offsets[plain[b]]] for a, b in self.typed_ranges],
            "steps": shown_steps,
            "end": self.trace["end"]["how"],
        }


def _one_line(text):
    return text.rstrip("\n").replace("\n", " \u21b5 ")


def page_model(trace):
    return Analysis(trace).model()
