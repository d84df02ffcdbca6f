"""Which declaration each use of a name means, as clang's own name lookup
resolves it, for the names of a program that mean more than one variable:
a variable that hides another of its name, and the one it hides.

    python3 lookup.py --clang /usr/bin/clang --source main.cpp [--std c++17]

prints, as JSON, either what clang resolved:

    {"by": "clang",
     "declarations": [{"name": "street", "line": 9, "column": 15, "kind": "local",
                       "function": "main", "scope": {"kind": "block", "from": 8, "to": 22}}, ...],
     "uses": [{"line": 17, "column": 17, "declaration": 1}, ...],
     "hides": [[1, 0]]}

or why it could not: {"by": null, "why": "clang cannot parse main.cpp: ..."}.
Lines and columns count from 1, columns in characters of the line.

It asks libclang, the library the clang found is built on, through its C
interface, so any Python can, and needs nothing but clang installed.
"""

import argparse
import ctypes
import glob
import json
import os
import subprocess
import sys

# The kinds of cursor of libclang's C interface (clang-c/Index.h) used here.
STRUCT, UNION, CLASS, FIELD, FUNCTION, VARIABLE, PARAMETER = 2, 3, 4, 6, 8, 9, 10
METHOD, NAMESPACE, CONSTRUCTOR, DESTRUCTOR, CONVERSION, FUNCTION_TEMPLATE, CLASS_TEMPLATE = (
    21,
    22,
    24,
    25,
    26,
    30,
    31,
)
DECL_REF, MEMBER_REF, LAMBDA = 101, 102, 144
COMPOUND, IF, SWITCH, WHILE, DO, FOR, CATCH, RANGE_FOR = 202, 205, 206, 207, 208, 209, 223, 225
UNIT, LINKAGE = 300, 23
CLASSES = (STRUCT, UNION, CLASS, CLASS_TEMPLATE)
FUNCTIONS = (FUNCTION, METHOD, CONSTRUCTOR, DESTRUCTOR, CONVERSION, FUNCTION_TEMPLATE, LAMBDA)
# What each statement that opens a scope is called.
STATEMENTS = {
    COMPOUND: "block",
    IF: "if",
    SWITCH: "switch",
    WHILE: "while loop",
    DO: "do loop",
    FOR: "for loop",
    CATCH: "catch block",
    RANGE_FOR: "for loop",
}
RECURSE, CONTINUE = 2, 1
ERROR = 3  # CXDiagnostic_Error; 4 is Fatal


class Unavailable(Exception):
    """clang cannot say, and why."""


class Cursor(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("xdata", ctypes.c_int), ("data", ctypes.c_void_p * 3)]


class Location(ctypes.Structure):
    _fields_ = [("ptr_data", ctypes.c_void_p * 2), ("int_data", ctypes.c_uint)]


class Range(ctypes.Structure):
    _fields_ = [("ptr_data", ctypes.c_void_p * 2), ("begin", ctypes.c_uint), ("end", ctypes.c_uint)]


class String(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("flags", ctypes.c_uint)]


VISITOR = ctypes.CFUNCTYPE(ctypes.c_int, Cursor, Cursor, ctypes.c_void_p)


def library_of(clang):
    """The libclang beside the clang given: in its LLVM's lib (bin on
    Windows), two folders above its resource directory."""
    try:
        resources = subprocess.run(
            [clang, "-print-resource-dir"], capture_output=True, text=True, timeout=30, check=True
        ).stdout.strip()
    except (OSError, subprocess.SubprocessError) as e:
        raise Unavailable(f"{clang} cannot be run ({e})")
    lib = os.path.dirname(os.path.dirname(resources))
    for pattern in ("libclang.so", "libclang.so.*", "libclang-*.so*", "libclang.dylib"):
        found = [p for p in sorted(glob.glob(os.path.join(lib, pattern))) if "clang-cpp" not in p]
        if found:
            return found[0]
    dll = os.path.join(os.path.dirname(lib), "bin", "libclang.dll")
    if os.path.exists(dll):
        return dll
    raise Unavailable(f"libclang was not found beside {clang} (in {lib})")


def _bind(path):
    try:
        lib = ctypes.CDLL(path)
    except OSError as e:
        raise Unavailable(f"libclang cannot be loaded ({e})")
    signatures = {
        "clang_createIndex": (ctypes.c_void_p, [ctypes.c_int, ctypes.c_int]),
        "clang_disposeIndex": (None, [ctypes.c_void_p]),
        "clang_parseTranslationUnit2": (
            ctypes.c_int,
            [
                ctypes.c_void_p,
                ctypes.c_char_p,
                ctypes.POINTER(ctypes.c_char_p),
                ctypes.c_int,
                ctypes.c_void_p,
                ctypes.c_uint,
                ctypes.c_uint,
                ctypes.POINTER(ctypes.c_void_p),
            ],
        ),
        "clang_disposeTranslationUnit": (None, [ctypes.c_void_p]),
        "clang_getNumDiagnostics": (ctypes.c_uint, [ctypes.c_void_p]),
        "clang_getDiagnostic": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_uint]),
        "clang_getDiagnosticSeverity": (ctypes.c_int, [ctypes.c_void_p]),
        "clang_getDiagnosticSpelling": (String, [ctypes.c_void_p]),
        "clang_getDiagnosticLocation": (Location, [ctypes.c_void_p]),
        "clang_disposeDiagnostic": (None, [ctypes.c_void_p]),
        "clang_getTranslationUnitCursor": (Cursor, [ctypes.c_void_p]),
        "clang_visitChildren": (ctypes.c_uint, [Cursor, VISITOR, ctypes.c_void_p]),
        "clang_getCursorLocation": (Location, [Cursor]),
        "clang_getCursorExtent": (Range, [Cursor]),
        "clang_getRangeEnd": (Location, [Range]),
        "clang_getRangeStart": (Location, [Range]),
        "clang_getCursorSpelling": (String, [Cursor]),
        "clang_getCursorReferenced": (Cursor, [Cursor]),
        "clang_getCursorSemanticParent": (Cursor, [Cursor]),
        "clang_Cursor_isNull": (ctypes.c_int, [Cursor]),
        "clang_getExpansionLocation": (
            None,
            [
                Location,
                ctypes.POINTER(ctypes.c_void_p),
                ctypes.POINTER(ctypes.c_uint),
                ctypes.POINTER(ctypes.c_uint),
                ctypes.POINTER(ctypes.c_uint),
            ],
        ),
        "clang_getFile": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_char_p]),
        "clang_getCString": (ctypes.c_char_p, [String]),
        "clang_disposeString": (None, [String]),
    }
    for name, (returns, takes) in signatures.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise Unavailable(f"libclang at {path} has no {name}")
        function.restype, function.argtypes = returns, takes
    return lib


class _Walk:
    """One walk of the program's own cursors, outermost first, keeping the
    scopes it is inside."""

    def __init__(self, lib, lines, main):
        self.lib, self.lines, self.main = lib, lines, main
        self.declarations = {}  # offset of the declaration -> its entry
        self.order = []
        self.uses = []  # (line, column, offset of the declaration)
        self.scopes = []  # (kind, from, to, cursor kind, class offset)

    def text(self, string):
        try:
            return (self.lib.clang_getCString(string) or b"").decode("utf-8", errors="replace")
        finally:
            self.lib.clang_disposeString(string)

    def where(self, location):
        """(line, column in characters, offset), of where the code is written
        in the main file, a macro's use for what a macro wrote, or None."""
        file, line, column, offset = ctypes.c_void_p(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.lib.clang_getExpansionLocation(
            location, ctypes.byref(file), ctypes.byref(line), ctypes.byref(column), ctypes.byref(offset)
        )
        if file.value != self.main or not 0 < line.value <= len(self.lines):
            return None
        before = self.lines[line.value - 1][: column.value - 1]
        return line.value, len(before.decode("utf-8", errors="replace")) + 1, offset.value

    def at(self, line, column, name):
        """Whether the name is written at the place."""
        text = self.lines[line - 1].decode("utf-8", errors="replace")
        return text[column - 1 : column - 1 + len(name)] == name

    def extent_lines(self, cursor):
        extent = self.lib.clang_getCursorExtent(cursor)
        start = self.where(self.lib.clang_getRangeStart(extent))
        end = self.where(self.lib.clang_getRangeEnd(extent))
        return (start[0] if start else None), (end[0] if end else None)

    def visit(self, cursor, parent, _data):
        location = self.lib.clang_getCursorLocation(cursor)
        # The headers' declarations are passed over; inside the program's
        # own, everything is looked at, what its macros wrote too.
        if parent.kind in (UNIT, NAMESPACE, LINKAGE) and self.where(location) is None:
            return CONTINUE
        kind = cursor.kind
        if kind in (VARIABLE, PARAMETER, FIELD):
            self.declare(cursor, kind)
        elif kind in (DECL_REF, MEMBER_REF):
            self.use(cursor)
        if not (kind in STATEMENTS or kind in FUNCTIONS or kind in CLASSES or kind == NAMESPACE):
            return RECURSE
        first, last = self.extent_lines(cursor)
        owner = None
        if kind in FUNCTIONS:
            parent_of = self.lib.clang_getCursorSemanticParent(cursor)
            if parent_of.kind in CLASSES:
                owner = self.where(self.lib.clang_getCursorLocation(parent_of))
        elif kind in CLASSES:
            owner = self.where(location)
        name = STATEMENTS.get(kind) or (
            "class" if kind in CLASSES else "namespace" if kind == NAMESPACE else "function"
        )
        if kind == COMPOUND and parent.kind in FUNCTIONS:
            name = "body"
        self.scopes.append(
            (name, first, last, kind, owner and owner[2], self.text(self.lib.clang_getCursorSpelling(cursor)))
        )
        self.lib.clang_visitChildren(cursor, self.visitor, None)
        self.scopes.pop()
        return CONTINUE

    def declare(self, cursor, kind):
        name = self.text(self.lib.clang_getCursorSpelling(cursor))
        place = self.where(self.lib.clang_getCursorLocation(cursor))
        if not name or place is None or not self.at(place[0], place[1], name):
            return
        line, column, offset = place
        scope = self.scopes[-1] if self.scopes else ("file", 1, len(self.lines), UNIT, None, "")
        functions = [s for s in self.scopes if s[3] in FUNCTIONS]
        if kind == FIELD:
            role = "member"
        elif kind == PARAMETER:
            role = "parameter"
        elif functions:
            role = "local"
        elif scope[3] in CLASSES:
            role = "member"
        else:
            role = "global"
        self.declarations[offset] = {
            "name": name,
            "line": line,
            "column": column,
            "kind": role,
            "function": functions[-1][5] if functions else None,
            "scope": {"kind": scope[0], "from": scope[1], "to": scope[2]},
            # Inside which class's members it is, for a member or a member
            # function's variable.
            "_class": scope[4] if scope[3] in CLASSES else (functions[-1][4] if functions else None),
            "_offset": offset,
        }
        self.order.append(offset)

    def use(self, cursor):
        meant = self.lib.clang_getCursorReferenced(cursor)
        if self.lib.clang_Cursor_isNull(meant) or meant.kind not in (VARIABLE, PARAMETER, FIELD):
            return
        declared = self.where(self.lib.clang_getCursorLocation(meant))
        place = self.where(self.lib.clang_getCursorLocation(cursor))
        if declared is None or place is None:
            return
        name = self.text(self.lib.clang_getCursorSpelling(meant))
        # A use written through a macro is marked only where its name is.
        if self.at(place[0], place[1], name):
            self.uses.append((place[0], place[1], declared[2]))


def _hides(inner, outer):
    """Whether a declaration hides another of its name where it is declared."""
    if inner is outer or inner["name"] != outer["name"]:
        return False
    if outer["kind"] == "member":
        # A member is hidden inside its class's member functions.
        return (
            inner["kind"] != "member" and inner["_class"] is not None and inner["_class"] == outer["_class"]
        )
    scope = outer["scope"]
    after = (inner["line"], inner["column"]) > (outer["line"], outer["column"])
    inside = scope["from"] is not None and scope["from"] <= inner["line"] <= (scope["to"] or 0)
    return after and inside and inner["scope"] != scope


def parsed(clang, source, std, *readers):
    """Parses the source once, and gives each reader (lib, unit, walk,
    source's bytes) in turn: what each returns, in order."""
    lib = _bind(library_of(clang))
    with open(source, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n").replace(b"\r", b"\n")
    lines = text.split(b"\n")
    index = lib.clang_createIndex(0, 0)
    unit = ctypes.c_void_p()
    arguments = [f"-std={std}".encode(), b"-x", b"c++"]
    try:
        failed = lib.clang_parseTranslationUnit2(
            index,
            os.fsencode(source),
            (ctypes.c_char_p * len(arguments))(*arguments),
            len(arguments),
            None,
            0,
            0,
            ctypes.byref(unit),
        )
        if failed or not unit:
            raise Unavailable(f"clang cannot read {os.path.basename(source)} (error {failed})")
        walk = _Walk(lib, lines, lib.clang_getFile(unit, os.fsencode(source)))
        for i in range(lib.clang_getNumDiagnostics(unit)):
            diagnostic = lib.clang_getDiagnostic(unit, i)
            try:
                if lib.clang_getDiagnosticSeverity(diagnostic) >= ERROR:
                    place = walk.where(lib.clang_getDiagnosticLocation(diagnostic))
                    said = walk.text(lib.clang_getDiagnosticSpelling(diagnostic))
                    at = f" at line {place[0]}" if place else ""
                    raise Unavailable(f"clang cannot compile {os.path.basename(source)}{at}: {said}")
            finally:
                lib.clang_disposeDiagnostic(diagnostic)
        found = []
        for reader in readers:
            found.append(reader(lib, unit.value, walk, text))
        return found
    finally:
        if unit:
            lib.clang_disposeTranslationUnit(unit)
        lib.clang_disposeIndex(index)


def names_of(lib, unit, walk, _text):
    walk.visitor = VISITOR(walk.visit)
    lib.clang_visitChildren(lib.clang_getTranslationUnitCursor(unit), walk.visitor, None)
    return _chosen(walk)


def resolve(clang, source, std="c++17"):
    """What clang resolves in the source, as the module's JSON says."""
    return parsed(clang, source, std, names_of)[0]


def _chosen(walk):
    """The declarations that hide or are hidden, their uses, and which hides which."""
    everything = [walk.declarations[o] for o in walk.order]
    pairs = [(d, e) for d in everything for e in everything if _hides(d, e)]
    kept = [d for d in everything if any(d is a or d is b for a, b in pairs)]
    number = {d["_offset"]: i for i, d in enumerate(kept)}
    uses = sorted({(line, column, number[o]) for line, column, o in walk.uses if o in number})
    declarations = [{k: v for k, v in d.items() if not k.startswith("_")} for d in kept]
    return {
        "by": "clang",
        "declarations": declarations,
        "uses": [{"line": line, "column": column, "declaration": d} for line, column, d in uses],
        "hides": [[number[a["_offset"]], number[b["_offset"]]] for a, b in pairs],
    }


def lookup(clang, source, std="c++17"):
    """What clang resolves, or why it cannot."""
    if not clang:
        return {"by": None, "why": "clang was not found"}
    try:
        return resolve(clang, source, std)
    except Unavailable as e:
        return {"by": None, "why": str(e)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--clang", help="the clang whose libclang resolves the names")
    parser.add_argument("--source", required=True, help="the program's source file")
    parser.add_argument("--std", default="c++17", help="the C++ standard it is written to")
    args = parser.parse_args()
    json.dump(lookup(args.clang, args.source, args.std), sys.stdout)
    print()


if __name__ == "__main__":
    main()
