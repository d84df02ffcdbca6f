"""What went wrong at each step that C++ leaves undefined: what the
sanitizers reported in the run (the trace's "undefined" events), and what
the page finds itself from clang's reading of the line that ran and the
values the run gave it: a read of a part given no value yet, a subscript
outside an array whose size the page knows, a read through a pointer to
memory deleted, and a read through a null pointer that crashed.

    found = undefined.at(analysis, i)   # [Fault], in the order told
"""

import re

import unset_parts

BEHAVIOUR = "That is undefined behaviour: the program may print anything, stop, or seem to work."

# What each kind the sanitizers report is, in words.
KINDS = {
    "out of bounds": "reads or writes outside the object it means",
    "use after delete": "uses memory that was deleted",
    "use after return": "uses a local of a function that has returned",
    "use after scope": "uses a variable after its block ended",
    "double delete": "deletes memory that was deleted already",
    "mismatched delete": "frees memory in a way that does not match how it was made",
    "null": "uses a null pointer",
    "overflow": "makes a number too big for its type",
    "division by zero": "divides by zero",
    "shift": "shifts a number by more bits than it has, or by a negative count",
    "no return": "reaches the end of a function that must return a value, without returning one",
    "misaligned": "uses memory at an address its type cannot be at",
    "invalid enum or bool load": "reads a bool or an enum that holds no value of its type",
}


class Fault:
    def __init__(self, kind, line, said, variable=None, report=None, part=None, marked=None):
        self.kind, self.line, self.said = kind, line, said
        self.marked = marked  # what the row of the variable says, if not the kind's words
        self.variable = variable  # the key of the variable involved, if one is
        self.part = part  # the part of it, as "[3]"
        self.report = report  # the sanitizer's own report, whole

    def mark(self):
        """What the row of the variable involved says, in words."""
        if self.marked:
            return f"undefined behaviour: {self.marked}"
        where = f"{self.part} " if self.part else ""
        return f"undefined behaviour at line {self.line}: {where}{KINDS.get(self.kind, self.kind)}".rstrip()


def at(analysis, i):
    """The faults of the line that ran before step i."""
    if i == 0:
        return []
    step, before = analysis.steps[i], analysis.steps[i - 1]
    line, call = before.get("line"), before.get("call")
    found = []
    reported = [e for e in step["events"] if e["event"] == "undefined"]
    for e in reported:
        found.append(_reported(analysis, i, e))
    if line is None or not analysis.view.known:
        return found
    previous = analysis.states[i - 1]
    running = previous.call(call)
    function = running.function if running is not None else None
    kinds = {f.kind for f in found}
    # What a sanitizer reported is told once, in its words; what the page
    # finds itself, once for each part of each variable.
    reported = set(kinds)
    effects = analysis.view.effects(line, function=function)
    # A body written on its condition's line ran where its condition held,
    # as the values before the line say: a loop's at each pass.
    for s, guard, part in analysis.view.guarded_on(line, function):
        held = holds(previous, guard.get("condition", {}).get("compare"), call)
        if held is not None and held == (part == "body"):
            effects += s.get("effects", [])
    for e in effects:
        if e["effect"] in ("divide", "shift"):
            fault = _arithmetic(analysis, i, previous, e, line, call)
            if fault is not None and fault.kind not in kinds:
                found.append(fault)
                kinds.add(fault.kind)
            continue
        if e["effect"] == "call" and e.get("object", {}).get("path") == [{"through": "pointer"}]:
            v = _variable(previous, e["object"], call)
            if v is not None and v.made and (v.value or {}).get("kind") == "pointer" and "null" not in kinds:
                if v.value.get("target") == 0 and _crashed(analysis, i):
                    found.append(
                        Fault(
                            "null",
                            line,
                            f"Line {line} calls {e['text']}, but {v.name} is nullptr: "
                            "the program is stopped by SIGSEGV.",
                            v.key,
                            marked=f"line {line} calls {e['text']} through it, a null pointer",
                        )
                    )
                    kinds.add("null")
            continue
        if e["effect"] not in ("use", "assign", "increment", "decrement"):
            continue
        target = e["target"]
        v = _variable(previous, target, call)
        if v is None or not v.made:
            continue
        access = "reads" if e["effect"] == "use" else "writes"
        path = target.get("path", [])
        outside = _outside(analysis, previous, v, path, call)
        told = {(f.kind, f.part) for f in found}
        if outside is not None and "out of bounds" not in reported:
            fault = _out_of_bounds(analysis, i, v, target, access, outside, line)
            if (fault.kind, fault.part) not in told:
                found.append(fault)
            continue
        # A compound assignment, an increment and a decrement read the
        # value they change.
        reading = e["effect"] in ("use", "increment", "decrement") or e.get("operator", "=") != "="
        through = _through_pointer(analysis, i, previous, v, path, call)
        if through is not None:
            array, where, j, count, held = through
            heaped = where == "on the heap"
            # The element as the page names it: marks[3] in main, or [1] of
            # the 3 ints made by line 4.
            element = (
                f"[{j}] of {array.label}" if heaped else f"{array.name}[{j}]{' ' + where if where else ''}"
            )
            if not heaped and not 0 <= j < count and "out of bounds" not in reported:
                place = f"{array.name}{' ' + where if where else ''}"
                past = (
                    "before the start"
                    if j < 0
                    else "one past the end"
                    if j == count
                    else f"{j - count + 1} past the end"
                )
                said = (
                    f"Line {line} {access} {target['text']}, which is {array.name}[{j}], {past} of {place}, "
                    f"which {v.name} points into: {array.name}[0] to {array.name}[{count - 1}]. {BEHAVIOUR}"
                )
                marked = f"line {line} {access} {array.name}[{j}] through it, {past} of {array.name}"
                fault = Fault("out of bounds", line, said, v.key, part=target["text"], marked=marked)
                if (fault.kind, fault.part) not in told:
                    found.append(fault)
                continue
            if reading and held == unset_parts.UNSET and "uninitialised" not in kinds:
                found.append(
                    Fault(
                        "uninitialised",
                        line,
                        f"Line {line} reads {target['text']}, which is {element}, never given a value. "
                        f"{BEHAVIOUR} What it holds is whatever its memory held.",
                        v.key,
                        marked=f"line {line} reads {target['text']} through it, never given a value",
                    )
                )
                kinds.add("uninitialised")
                continue
        if reading and not path and v.unset and "uninitialised" not in kinds:
            verb = "prints" if _printed(analysis, line, function, target["text"]) else "reads"
            found.append(
                Fault(
                    "uninitialised",
                    line,
                    f"Line {line} {verb} {target['text']}, which was never given a value. {BEHAVIOUR}"
                    # What a change worked out from it is, its sentence says.
                    + (" What it holds is whatever its memory held." if e["effect"] == "use" else ""),
                    v.key,
                    marked=f"line {line} {verb} it, never given a value",
                )
            )
            kinds.add("uninitialised")
            continue
        if path[:1] == [{"through": "pointer"}] and (v.value or {}).get("kind") == "pointer":
            address = v.value.get("target")
            place = analysis.places[i - 1]
            if address == 0 and _crashed(analysis, i) and "null" not in kinds:
                found.append(
                    Fault(
                        "null",
                        line,
                        f"Line {line} {access} {target['text']}, but {v.name} is nullptr: "
                        "the program is stopped by SIGSEGV.",
                        v.key,
                        marked=f"line {line} {access} {target['text']} through it, a null pointer",
                    )
                )
                kinds.add("null")
            elif address and "use after delete" not in kinds:
                block = place.dangling(address)
                if block is not None:
                    found.append(
                        Fault(
                            "use after delete",
                            line,
                            f"Line {line} {access} {target['text']}, {block.label} "
                            f"and deleted by line {block.deleted}. {BEHAVIOUR} "
                            "The memory is no longer the program's to use.",
                            v.key,
                            marked=f"line {line} {access} {target['text']}, deleted by line {block.deleted}",
                        )
                    )
                    kinds.add("use after delete")
    return found


def holds(state, compare, call, unsigned=True):
    """Whether a comparison of variables and numbers (statements.py's
    "compare") holds in a state, or None where it cannot be told: a side
    that is no whole number the run shows, or, unless `unsigned`, a
    variable of an unsigned type, which C++ compares otherwise than its
    value's digits say against a negative number."""
    if not compare:
        return None
    sides = []
    for side in (compare["left"], compare["right"]):
        if "number" in side:
            sides.append(side["number"])
            continue
        if not unsigned:
            held = _variable(state, {"variable": side["variable"]}, call)
            if held is not None and re.search(r"unsigned|size_t", held.type or ""):
                return None
        found = _index(state, {"index": side["variable"]}, call)
        if found is None:
            return None
        sides.append(found)
    a, b = sides
    return {"<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b, "==": a == b, "!=": a != b}[
        compare["operator"]
    ]


def _variable(state, target, call):
    meant = target.get("variable")
    if not meant:
        return None
    return next(
        (
            v
            for v in reversed(state.near(call))
            if v.name == meant["name"] and v.line == meant.get("line") and v.call in (call, None)
        ),
        None,
    )


def _index(state, step, call):
    """The number a subscript is, where it is written or a variable's."""
    if "number" in step:
        return step["number"]
    meant = step.get("index")
    if not meant:
        return None
    held = _variable(state, {"variable": meant}, call)
    text = (held.value or {}).get("text", "") if held is not None and held.made and not held.unset else ""
    return int(text) if re.fullmatch(r"-?\d+", text) else None


def _outside(analysis, state, v, path, call):
    """The first subscript that is outside what it subscripts: of an array,
    the variable itself and the arrays in it, or of the array of the heap
    a pointer points to the start of: (written, index, count), or None."""
    if not path or "element" not in path[0]:
        return None
    value = v.raw if v.raw is not None else v.value
    written = v.name
    if (value or {}).get("kind") == "pointer" and (v.type or "").rstrip().endswith("*"):
        # An array made by new[], whose start the pointer holds.
        block = next((b for b in state.heap if b.start == value.get("target")), None)
        if block is None or not block.array or block.count is None:
            return None
        index = _index(state, path[0], call)
        if index is None:
            return None
        return (written, index, block.count, block) if not 0 <= index < block.count else None
    if not (v.type or "").rstrip().endswith("]"):
        return None
    for step in path:
        if "element" not in step or (value or {}).get("kind") != "array" or value.get("apart"):
            return None
        index = _index(state, step, call)
        if index is None:
            return None
        count = value["count"]
        if not 0 <= index < count:
            return (written, index, count, None)
        written += f"[{index}]"
        items = value.get("items", [])
        if index >= len(items):
            return None
        value = items[index]
    return None


def _through_pointer(analysis, i, state, v, path, call):
    """What a subscript of a pointer into an array shown reaches, as
    Place.element tells it, or None."""
    value = v.value or {}
    if not path or "element" not in path[0] or value.get("kind") != "pointer" or not value.get("target"):
        return None
    if not (v.type or "").rstrip().endswith("*"):
        return None
    index = _index(state, path[0], call)
    if index is None:
        return None
    block = next((b for b in state.heap if b.start == value["target"]), None)
    if block is None:
        return analysis.places[i - 1].element(value["target"], index)
    # An array of the heap's, whose start the pointer holds: out of its
    # bounds is _outside's to tell.
    held = block.value or {}
    items = held.get("items", [])
    if not block.array or held.get("kind") != "array" or not 0 <= index < len(items):
        return None
    return block, "on the heap", index, block.count, items[index]


def _out_of_bounds(analysis, i, v, target, access, outside, line):
    name, index, count, block = outside
    if index == count:
        where = f"one past the end of {name}"
    elif index > count:
        where = f"{index - count + 1} past the end of {name}"
    else:
        where = f"before the start of {name}"
    element = re.sub(r"(\[\d*\])+\s*$|\s*\*\s*$", "", v.type or "").strip() or "element"
    depth = name.count("[")
    if depth and (v.type or "").count("[") > depth:
        # A row of an array of arrays: what it holds is arrays.
        element = v.type[: v.type.index("[")].strip() + "".join(re.findall(r"\[\d*\]", v.type)[depth + 1 :])
    elements = f"{count} {element}{'s' if count != 1 and not element.endswith('s') else ''}"
    said = (
        f"Line {line} {access} {name}[{index}], {where}, which holds {elements}, "
        f"{name}[0] to {name}[{count - 1}]. {BEHAVIOUR}"
    )
    if block is not None:
        # The array is the heap's, which the pointer points to the start of.
        where = where.replace(f"of {name}", f"of {block.label}, which {name} points to")
        said = f"Line {line} {access} {name}[{index}], {where}: {name}[0] to {name}[{count - 1}]. {BEHAVIOUR}"
    return Fault(
        "out of bounds",
        line,
        said,
        v.key,
        part=f"{name}[{index}]",
        marked=f"line {line} {access} {name}[{index}], {where}",
    )


def _arithmetic(analysis, i, state, e, line, call):
    """A division by zero, or a shift by as many bits as its int has or
    more, or by fewer than none, by the values before the line."""
    by = e.get("by")
    if not by:
        return None
    if "number" in by:
        count, held = by["number"], None
    else:
        held = _variable(state, {"variable": by["variable"]}, call)
        count = _index(state, {"index": by["variable"]}, call)
        if count is None or held is None or re.search(r"float|double", held.type or ""):
            return None
    key = held.key if held is not None else None
    if e["effect"] == "divide":
        if count != 0:
            return None
        stopped = any(
            x["event"] == "end" and x["how"] == "signal" and x.get("signal") == "SIGFPE"
            for x in analysis.steps[i]["events"]
        )
        which = ", which is 0" if held is not None else ""
        said = f"Line {line} divides {e['left']} by {e['right']}{which}"
        said += ": the program is stopped by SIGFPE." if stopped else f". {BEHAVIOUR}"
        return Fault("division by zero", line, said, key, marked=f"line {line} divides by it, and it is 0")
    if 0 <= count < 32:
        return None
    said = (
        f"Line {line} shifts {e['left']} by {e['right']}, {count} bits, "
        f"{'fewer than none' if count < 0 else 'as many as an int has or more'}. {BEHAVIOUR}"
    )
    return Fault("shift", line, said, key, marked=f"line {line} shifts by it, {count} bits")


def _printed(analysis, line, function, text):
    return any(
        e["effect"] == "write" and e.get("what") == text
        for e in analysis.view.effects(line, function=function)
    )


def _crashed(analysis, i):
    return any(
        e["event"] == "end" and e["how"] == "signal" and e.get("signal") == "SIGSEGV"
        for e in analysis.steps[i]["events"]
    )


def _reported(analysis, i, event):
    """A fault the sanitizers reported, told in the page's words with what
    the page knows of the memory it names."""
    kind, line = event.get("kind", "other"), event.get("line")
    what = KINDS.get(kind, "does something C++ leaves undefined")
    said = event.get("said", "")
    place = analysis.places[i]
    variable, part = None, None
    address = event.get("address")
    if address is not None:
        named = place.of(address)
        block = place.dangling(address)
        if named is not None:
            part = named[0]
            found = next((v for v in analysis.states[i].variables() if v.name == part.split("[")[0]), None)
            variable = found.key if found is not None else None
            what += f": {part}" if kind not in ("out of bounds",) else f", {part}"
        elif block is not None:
            what += f": {block.label}"
    at_line = f"Line {line}" if line else "The program"
    text = f"{at_line} {what}" + (f" ({said})" if said else "") + f". {BEHAVIOUR}"
    return Fault(kind, line, text, variable, event.get("report"), part)


def heading(analysis, faults):
    """The page's word on a run with undefined behaviour: where it first
    happens. None for a run with none."""
    first = next(((i, f) for i, found in enumerate(faults) for f in found), None)
    if first is None:
        return None
    i, fault = first
    return {
        "step": i + 1,
        "says": f"This run has undefined behaviour: it first happens at step {i + 1}, at line {fault.line}.",
    }


def rows(faults):
    """The marks of the rows of the variables involved, by key."""
    return {f.variable: f.mark() for f in faults if f.variable is not None}
