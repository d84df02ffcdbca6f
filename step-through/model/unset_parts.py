"""The parts of a value that the program has not yet given a value: the
elements of an array and the members of a struct that default-initialisation
leaves holding whatever their memory held, until a line gives them one.

A part is named by its path from the whole: "[2]", "[1][0]", ".grade",
"[3].x". A pattern from clang's reading of a declaration (statements.py)
may stand for every element: "[].x".

    parts = unset_parts.expand([".grade"], value)       # {".grade"}
    shown = unset_parts.masked(value, parts)             # grade as unset
"""

import re

UNSET = {"kind": "unset"}


def leaves(value, path=""):
    """Each part of a value that holds no parts of its own, by its path."""
    kind = value.get("kind") if isinstance(value, dict) else None
    if kind == "array" and len(value.get("items", [])) == value.get("count") and not value.get("apart"):
        found = {}
        for i, item in enumerate(value["items"]):
            found.update(leaves(item, f"{path}[{i}]"))
        return found
    if kind == "object":
        found = {}
        for field in value.get("fields", []):
            if "name" in field:
                found.update(leaves(field["value"], f"{path}.{field['name']}"))
        return found
    return {path: value}


def _pattern(part):
    return re.compile(re.escape(part).replace(r"\[\]", r"\[\d+\]") + r"(?=$|[.\[])")


def expand(patterns, value):
    """The paths of the parts of a value that a declaration's patterns name."""
    found = set()
    for pattern in patterns:
        matcher = _pattern(pattern)
        found.update(p for p in leaves(value) if matcher.match(p))
    return found


def everything(value):
    """Every part of a value, where it has parts; None for a scalar."""
    parts = leaves(value)
    return None if set(parts) == {""} else set(parts)


def changed(old, new):
    """The paths of the parts of a value that hold another value, where both
    have the same parts; None where they do not."""
    was, now = leaves(old), leaves(new)
    if set(was) != set(now):
        return None
    return {p for p in now if was[p] != now[p]}


def masked(value, parts):
    """The value with the parts named shown as given no value."""
    if not parts:
        return value
    return _masked(value, "", parts)


def _masked(value, path, parts):
    if path in parts:
        return UNSET
    kind = value.get("kind") if isinstance(value, dict) else None
    if kind == "array" and len(value.get("items", [])) == value.get("count") and not value.get("apart"):
        return dict(
            value, items=[_masked(item, f"{path}[{i}]", parts) for i, item in enumerate(value["items"])]
        )
    if kind == "object":
        return dict(
            value,
            fields=[
                dict(f, value=_masked(f["value"], f"{path}.{f['name']}", parts)) if "name" in f else f
                for f in value.get("fields", [])
            ],
        )
    return value


def holds_unset(value):
    """Whether any part of a value is shown as given no value."""
    return any(leaf == UNSET for leaf in leaves(value).values())
