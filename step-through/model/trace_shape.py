"""Whether a trace of this format and version has the shape that
trace-format.md gives it, everywhere the page is made from: each field there
and of its type, each id a step names listed, each line and offset within
what it counts, each value of a kind a value can be, and values nested no
deeper than the renderer goes. The analysis can then take the trace as it
comes.

    problem = trace_shape.problem(trace)

gives None for a trace of that shape, or one line saying what is missing or
wrong and where: `steps[3].events[0] has no "call"`.
"""

import json

import source_text

# How deep values may be nested, a value inside another: the recorder reads
# eight deep, and the renderer writes them by going into each in turn.
DEEPEST = 64


class Damaged(Exception):
    """What is missing or wrong in a trace, and where."""


def _shown(found):
    """A piece of the trace as the message shows it: as JSON, cut short."""
    try:
        text = json.dumps(found, ensure_ascii=False)
    except RecursionError:
        return "a list" if isinstance(found, list) else "an object"
    return text if len(text) <= 40 else text[:39] + "\u2026"


def _at(where, key):
    """The path of a piece of the trace: steps[3].events[0].call."""
    if isinstance(key, int):
        return f"{where}[{key}]"
    step = key if key.isidentifier() else json.dumps(key)
    if not where:
        return step
    return f"{where}.{step}" if key.isidentifier() else f"{where}[{step}]"


def _in(where):
    return where or "the trace"


# What a field may be: each a test and the words that name it.
def _whole(found):
    return isinstance(found, int) and not isinstance(found, bool)


def _number(found):
    return isinstance(found, (int, float)) and not isinstance(found, bool)


KINDS = {
    "whole": (lambda x: _whole(x) and x >= 0, "a whole number, 0 or more"),
    "integer": (_whole, "a whole number"),
    "number": (_number, "a number"),
    "text": (lambda x: isinstance(x, str), "a text"),
    "name": (lambda x: isinstance(x, str) and x != "", "a text of one character or more"),
    "true or false": (lambda x: isinstance(x, bool), "true or false"),
    "object": (lambda x: isinstance(x, dict), "an object"),
    "list": (lambda x: isinstance(x, list), "a list"),
}


def _is(found, kind):
    if kind.endswith(" or null"):
        return found is None or _is(found, kind[: -len(" or null")])
    return KINDS[kind][0](found)


def _words(kind):
    if kind.endswith(" or null"):
        return _words(kind[: -len(" or null")]) + " or null"
    return KINDS[kind][1]


def _field(entry, where, key, kind, needed=True):
    """Gives entry[key], of the kind said, or None if it may be left out and
    is; raises Damaged otherwise."""
    if key not in entry:
        if needed:
            raise Damaged(f"{_in(where)} has no {json.dumps(key)}")
        return None
    found = entry[key]
    if not _is(found, kind):
        raise Damaged(f"{_at(where, key)} is {_shown(found)}, not {_words(kind)}")
    return found


def _object(found, where):
    if not isinstance(found, dict):
        raise Damaged(f"{_in(where)} is {_shown(found)}, not an object")
    return found


def _one_of(entry, where, key, allowed, needed=True):
    found = _field(entry, where, key, "text", needed)
    if found is not None and found not in allowed:
        listed = ", ".join(json.dumps(a) for a in allowed)
        raise Damaged(f"{_at(where, key)} is {_shown(found)}, not one of {listed}")
    return found


def _line(entry, where, key, lines, needed=True, null=False):
    """A line of the source, counted from 1."""
    found = _field(entry, where, key, "integer or null" if null else "integer", needed)
    if found is not None and not 0 < found <= lines:
        raise Damaged(f"{_at(where, key)} is {found}, not a line of the source, which has {lines}")
    return found


def _offset(entry, where, key, length):
    """An offset into the terminal's text, in characters."""
    found = _field(entry, where, key, "whole")
    if found > length:
        raise Damaged(f"{_at(where, key)} is {found}, past the end of the terminal's {length} characters")
    return found


def _id(entry, where, key, table, name, null=False, needed=True):
    """An id of a scope or a variable, which its table lists."""
    found = _field(entry, where, key, "text or null" if null else "text", needed)
    if found is not None and found not in table:
        raise Damaged(f"{_at(where, key)} is {_shown(found)}, which {json.dumps(name)} does not list")
    return found


# -- values ----------------------------------------------------------------------------

VALUES = ("scalar", "string", "pointer", "reference", "array", "map", "object", "tuple", "optional")
VALUES += ("other", "unreadable")


def _value(found, where):
    """Checks a value and every value inside it, one at a time, so that no
    nesting is too deep to look at."""
    waiting = [(found, where, 1)]
    while waiting:
        value, at, depth = waiting.pop()
        if depth > DEEPEST:
            raise Damaged(f"{where} holds values nested more than {DEEPEST} deep")
        _object(value, at)
        kind = _one_of(value, at, "kind", VALUES)
        inside = []
        if kind in ("scalar", "string"):
            _field(value, at, "text", "text")
        if kind == "string":
            _field(value, at, "cut", "true or false", False)
            if _field(value, at, "length", "whole", False) is not None:
                _one_of(value, at, "unit", ("characters", "bytes"))
        if kind in ("pointer", "reference"):
            _field(value, at, "target", "whole")
            for key in ("value", "text") if kind == "pointer" else ("value",):
                if key in value:
                    inside.append((value[key], _at(at, key)))
            if "text" in value and _object(value["text"], _at(at, "text")).get("kind") != "string":
                raise Damaged(f"{_at(at, 'text')} is {_shown(value['text'])}, not a string value")
        if kind in ("array", "map"):
            _field(value, at, "count", "whole")
            _field(value, at, "apart", "true or false", False)
        if kind in ("array", "map", "tuple"):
            items = _field(value, at, "items", "list")
            for i, item in enumerate(items):
                if kind == "map":
                    _object(item, _at(_at(at, "items"), i))
                    for key in ("key", "value"):
                        _field(item, _at(_at(at, "items"), i), key, "object")
                        inside.append((item[key], _at(_at(_at(at, "items"), i), key)))
                else:
                    inside.append((item, _at(_at(at, "items"), i)))
        if kind == "object":
            _field(value, at, "more", "whole", False)
            for i, field in enumerate(_field(value, at, "fields", "list")):
                field_at = _at(_at(at, "fields"), i)
                _object(field, field_at)
                if "base" in field:
                    _field(field, field_at, "base", "text")
                else:
                    _field(field, field_at, "name", "text")
                _field(field, field_at, "value", "object")
                inside.append((field["value"], _at(field_at, "value")))
        if kind == "optional" and "value" in value:
            inside.append((value["value"], _at(at, "value")))
        waiting.extend((v, w, depth + 1) for v, w in reversed(inside))


# -- the pieces of a trace ---------------------------------------------------------------

ENDS = ("exited", "signal", "stopped", "lost", "suspended", "signals its parent")


def _end(entry, where, lines):
    how = _one_of(entry, where, "how", ENDS)
    if how == "exited":
        _field(entry, where, "status", "integer")
    elif how in ("signal", "suspended", "signals its parent"):
        _field(entry, where, "signal", "text")
        _line(entry, where, "line", lines, needed=False, null=True)
    elif how == "stopped":
        _one_of(entry, where, "why", ("steps", "seconds"))
        _field(entry, where, "limit", "number")
        for key in ("before main", "setting up"):
            _field(entry, where, key, "true or false", False)
        # The function of the program's own code a run stopped before main
        # was in, and its line.
        function = _field(entry, where, "function", "text or null", False)
        _line(entry, where, "line", lines, needed=function is not None, null=True)
    _field(entry, where, "seconds", "number", False)


def _scopes(scopes):
    for sid, entry in scopes.items():
        where = _at("scopes", sid)
        _object(entry, where)
        _one_of(entry, where, "kind", ("function", "inlined", "block"))
        _field(entry, where, "line", "whole or null", False)
        _field(entry, where, "function", "text", False)
        _id(entry, where, "in", scopes, "scopes", null=True, needed=False)
        _field(entry, where, "more", "whole", False)
    # A scope is inside another, and that inside another, out to one that
    # is inside none: never back inside itself.
    for sid in scopes:
        seen, scope = set(), sid
        while scope is not None:
            if scope in seen:
                raise Damaged(f"{_at('scopes', sid)} is inside itself, through the scopes it is in")
            seen.add(scope)
            scope = scopes[scope].get("in")


def _variables(variables, scopes):
    for vid, entry in variables.items():
        where = _at("variables", vid)
        _object(entry, where)
        _field(entry, where, "name", "name")
        _field(entry, where, "line", "whole")
        _field(entry, where, "type", "text")
        _id(entry, where, "scope", scopes, "scopes", null=True)
        for key in ("argument", "static", "artificial"):
            _field(entry, where, key, "true or false", False)


def _event(event, where, trace, lines, inputs, arrays):
    """An event of a step, with the fields its kind has. `arrays` holds the
    numbers of the blocks made with new[] so far."""
    scopes, variables, length = trace["scopes"], trace["variables"], len(trace["terminal"])
    _object(event, where)
    kind = _one_of(event, where, "event", EVENTS)

    def call(key="call", null=False):
        return _field(event, where, key, "whole or null" if null else "whole")

    def variable():
        call(null=True)
        _id(event, where, "variable", variables, "variables")

    def value(needed=True):
        if _field(event, where, "value", "object", needed) is not None:
            _value(event["value"], _at(where, "value"))

    def place():
        # A constant the compiler keeps only as a value is nowhere.
        _field(event, where, "address", "whole or null", False)
        _field(event, where, "size", "whole", False)

    if kind == "call":
        call()
        _field(event, where, "function", "name")
        _id(event, where, "scope", scopes, "scopes")
        call("by", null=True)
        _field(event, where, "inlined", "true or false", False)
        _field(event, where, "signal", "text", False)
        if _field(event, where, "object", "object", False) is not None:
            at = _at(where, "object")
            _field(event["object"], at, "call", "whole or null")
            _id(event["object"], at, "variable", variables, "variables")
    elif kind == "return":
        call()
        _field(event, where, "function", "name")
        call("to", null=True)
        _field(event, where, "type", "text", False)
        value(False)
    elif kind == "throw":
        call()
        _line(event, where, "line", lines, null=True)
        _field(event, where, "object", "whole", False)
        _field(event, where, "type", "name", not event.get("again"))
        _field(event, where, "what", "text", False)
        _field(event, where, "again", "true or false", False)
    elif kind in ("unwound",):
        call()
    elif kind == "catch":
        call()
        _line(event, where, "line", lines, null=True)
    elif kind in ("enter", "leave"):
        call()
        _id(event, where, "scope", scopes, "scopes")
    elif kind in ("declared", "made", "value", "destroyed"):
        variable()
        if kind in ("declared", "made"):
            place()
        if kind in ("made", "value"):
            value()
        if kind == "destroyed":
            _field(event, where, "destructor", "whole", False)
    elif kind == "pass":
        call()
        _line(event, where, "loop", lines)
        _field(event, where, "pass", "whole")
    elif kind == "typed":
        typed = _field(event, where, "line", "whole")
        if typed >= inputs:
            raise Damaged(f"{_at(where, 'line')} is {typed}, and the input has {inputs} lines")
        _one_of(event, where, "waited", ("poll", "select"), False)
        _field(event, where, "hidden", "true or false", False)
    elif kind in ("read", "buffered"):
        _field(event, where, "bytes", "whole")
    elif kind == "output":
        start = _offset(event, where, "start", length)
        if _offset(event, where, "end", length) < start:
            raise Damaged(f"{where} ends before it starts")
        _field(event, where, "not shown", "whole", False)
    elif kind in ("new", "delete"):
        _field(event, where, "block", "whole")
        call(null=True)
        _line(event, where, "line", lines, null=True)
        if kind == "new":
            _field(event, where, "address", "whole")
            _field(event, where, "size", "whole")
        if _field(event, where, "array", "true or false", False) and kind == "new":
            arrays.add(event["block"])
    elif kind == "block":
        # What an array holds is counted.
        _field(event, where, "count", "whole", _field(event, where, "block", "whole") in arrays)
        _field(event, where, "type", "name")
        _field(event, where, "offset", "whole", False)
        value()
    elif kind == "stream":
        _field(event, where, "stream", "text")
        _field(event, where, "state", "text")
    elif kind == "undefined":
        call(null=True)
        _line(event, where, "line", lines, needed=False, null=True)
        _field(event, where, "kind", "text")
        for key in ("said", "report", "access"):
            _field(event, where, key, "text", False)
        for key in ("address", "size"):
            _field(event, where, key, "whole", False)
    elif kind == "end":
        _end(event, where, lines)


def _lives(event, where, variables, alive, made):
    """Follows which variables of each call are declared and which made, as
    the events say, and refuses a value given to one declared and not yet
    made, or made at the same step: what a value replaces is the value the
    variable held at the step before. `made` holds those the step made."""
    kind = event["event"]
    key = (event.get("call"), event.get("variable"))
    if kind in ("declared", "made"):
        of_call = alive.setdefault(event["call"], {})
        of_call[event["variable"]] = of_call.get(event["variable"], False) or kind == "made"
        if kind == "made":
            made.add(key)
    elif kind == "value" and alive.get(event["call"], {}).get(event["variable"]) is False:
        raise Damaged(f"{where} gives {event['variable']} a value before it is made")
    elif kind == "value" and key in made:
        raise Damaged(f"{where} gives {event['variable']} a value at the step that makes it")
    elif kind == "destroyed":
        alive.get(event["call"], {}).pop(event["variable"], None)
    elif kind == "leave":
        of_call = alive.get(event["call"], {})
        for vid in [vid for vid in of_call if variables[vid]["scope"] == event["scope"]]:
            del of_call[vid]
    elif kind in ("return", "unwound"):
        alive.pop(event["call"], None)
    elif kind == "end" and event["how"] == "exited":
        alive.clear()


EVENTS = ("call", "threads", "return", "throw", "unwound", "catch", "enter", "leave", "declared", "made")
EVENTS += ("value", "destroyed", "pass", "typed", "input ended", "read", "output", "buffered", "new")
EVENTS += ("block", "delete", "undefined", "end", "stream")


def _names(found, lines):
    where = "names"
    _object(found, where)
    if _field(found, where, "by", "text or null") != "clang":
        _field(found, where, "why", "text or null", False)
        return
    declarations = _field(found, where, "declarations", "list")
    for i, entry in enumerate(declarations):
        at = _at(_at(where, "declarations"), i)
        _object(entry, at)
        _field(entry, at, "name", "text")
        _line(entry, at, "line", lines)
        _field(entry, at, "column", "whole or null", False)
        _field(entry, at, "kind", "text", False)
        _field(entry, at, "function", "text or null", False)
        if _field(entry, at, "scope", "object or null", False):
            _field(entry["scope"], _at(at, "scope"), "kind", "text", False)
            for key in ("from", "to"):
                _field(entry["scope"], _at(at, "scope"), key, "whole or null", False)

    def declaration(entry, at, key):
        number = _field(entry, at, key, "whole")
        if number >= len(declarations):
            raise Damaged(f"{_at(at, key)} is {number}, and there are {len(declarations)} declarations")

    for i, use in enumerate(_field(found, where, "uses", "list")):
        at = _at(_at(where, "uses"), i)
        _object(use, at)
        _line(use, at, "line", lines)
        _field(use, at, "column", "whole")
        declaration(use, at, "declaration")
    for i, pair in enumerate(_field(found, where, "hides", "list", False) or []):
        at = _at(_at(where, "hides"), i)
        if not isinstance(pair, list) or len(pair) != 2:
            raise Damaged(f"{at} is {_shown(pair)}, not a pair of declarations")
        for k in range(2):
            declaration({k: pair[k]}, at, k)


def _check(trace):
    source = _field(trace, "", "source", "object")
    _field(source, "source", "file", "text")
    lines = _field(source, "source", "lines", "list")
    for i, line in enumerate(lines):
        if not isinstance(line, str):
            raise Damaged(f"source.lines[{i}] is {_shown(line)}, not a text")
    for i, line in enumerate(_field(source, "source", "code", "list", False) or []):
        _line({i: line}, "source.code", i, len(lines))
    inputs = len(source_text.typed_lines(_field(trace, "", "input", "text")))
    terminal = _field(trace, "", "terminal", "text")
    for i, pair in enumerate(_field(trace, "", "typed", "list", False) or []):
        at = f"typed[{i}]"
        if not isinstance(pair, list) or len(pair) != 2:
            raise Damaged(f"{at} is {_shown(pair)}, not a pair of offsets")
        if _offset({1: pair[1]}, at, 1, len(terminal)) < _offset({0: pair[0]}, at, 0, len(terminal)):
            raise Damaged(f"{at} ends before it starts")
    _field(trace, "", "terminal dropped", "whole", False)
    _scopes(_field(trace, "", "scopes", "object"))
    _variables(_field(trace, "", "variables", "object"), trace["scopes"])
    steps = _field(trace, "", "steps", "list")
    _end(_field(trace, "", "end", "object"), "end", len(lines))
    if not steps:
        # The recorder ends every trace with the step at which the run
        # ended, even one stopped before main began.
        raise Damaged('"steps" is empty, where a run has at least the step at which it ended')
    arrays = set()
    alive = {}  # call -> variable -> whether it is made, of each declared
    for i, step in enumerate(steps):
        where = f"steps[{i}]"
        _object(step, where)
        _line(step, where, "line", len(lines), null=True)
        _field(step, where, "call", "whole or null")
        _offset(step, where, "terminal", len(terminal))
        _field(step, where, "end", "true or false", False)
        events = _field(step, where, "events", "list")
        made = set()
        for k, event in enumerate(events):
            _event(event, f"{where}.events[{k}]", trace, len(lines), inputs, arrays)
            _lives(event, f"{where}.events[{k}]", trace["variables"], alive, made)
        if step.get("end") and (i != len(steps) - 1 or not any(e["event"] == "end" for e in events)):
            raise Damaged(f"{where} ends the run, and is not the last step with the event of its end")
    if "names" in trace and trace["names"] is not None:
        _names(trace["names"], len(lines))


def problem(trace):
    """What is missing or wrong in a trace of this format and version, in
    one line, or None if nothing is."""
    try:
        _check(trace)
    except Damaged as e:
        return str(e)
    return None
