"""What each statement of the program's own code does, as clang reads it:
the declarations and what they leave without a value, the assignments and
the object each assigns, the calls, the reads of a stream into each target
in order, the jumps, and the conditions with their statement's kind and the
extent of its body.

    python3 statements.py --clang /usr/bin/clang --source main.cpp [--std c++17]

prints, as JSON, what clang read (trace-format.md, "Statements"), or why it
could not: {"by": null, "why": "clang cannot compile main.cpp at line 3: ..."}.

It reads the translation unit that lookup.py parses, through libclang's C
interface, and its tokens for what that interface of older releases does
not say, such as which operator a binary operator is.
"""

import argparse
import ctypes
import json
import sys

import lookup

# The kinds of cursor of libclang's C interface (clang-c/Index.h) used here,
# beyond lookup's.
INTEGER_LITERAL = 106
UNEXPOSED_EXPR, CALL, ARRAY_SUBSCRIPT, UNARY, BINARY, COMPOUND_ASSIGN = 100, 103, 113, 112, 114, 115
PAREN, CONDITIONAL, CXX_THIS, CXX_THROW, CXX_NEW, CXX_DELETE = 111, 116, 132, 133, 134, 135
CASE, DEFAULT, GOTO, CONTINUE_STMT, BREAK, RETURN, DECL_STMT = 203, 204, 210, 212, 213, 214, 231
TRY, CXX_CATCH, NULL_STMT, LABEL = 224, 223, 230, 201
TYPE_REF, TEMPLATE_REF, NAMESPACE_REF, OVERLOADED_REF = 43, 45, 46, 49
CONDITIONS = {
    lookup.IF: "if",
    lookup.WHILE: "while",
    lookup.FOR: "for",
    lookup.DO: "do",
    lookup.SWITCH: "switch",
    lookup.RANGE_FOR: "range for",
}
JUMPS = {RETURN: "return", BREAK: "break", CONTINUE_STMT: "continue", GOTO: "goto"}
# Types (CXTypeKind) that default-initialisation leaves without a value.
TYPE_POINTER, TYPE_RECORD, TYPE_ENUM, TYPE_CONSTANT_ARRAY, TYPE_ELABORATED = 101, 105, 106, 112, 119
TYPE_MEMBER_POINTER = 117
SCALARS = set(range(3, 24)) | {TYPE_POINTER, TYPE_ENUM, TYPE_MEMBER_POINTER}
# The library functions that call a function they are given, and the
# streams' member functions that change the stream's own state.
STREAM_STATE = {"clear", "ignore", "peek", "get", "unget", "putback", "sync", "setstate"}


class Type(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int), ("data", ctypes.c_void_p * 2)]


class Token(ctypes.Structure):
    _fields_ = [("int_data", ctypes.c_uint * 4), ("ptr_data", ctypes.c_void_p)]


SIGNATURES = {
    "clang_getCursorType": (Type, [lookup.Cursor]),
    "clang_getCanonicalType": (Type, [Type]),
    "clang_getTypeSpelling": (lookup.String, [Type]),
    "clang_getArrayElementType": (Type, [Type]),
    "clang_getTypeDeclaration": (lookup.Cursor, [Type]),
    "clang_getPointeeType": (Type, [Type]),
    "clang_isPODType": (ctypes.c_uint, [Type]),
    "clang_getCursorLexicalParent": (lookup.Cursor, [lookup.Cursor]),
    "clang_getCursorDisplayName": (lookup.String, [lookup.Cursor]),
    "clang_Cursor_getNumArguments": (ctypes.c_int, [lookup.Cursor]),
    "clang_CXXMethod_isStatic": (ctypes.c_uint, [lookup.Cursor]),
    "clang_CXXMethod_isDefaulted": (ctypes.c_uint, [lookup.Cursor]),
    "clang_CXXConstructor_isDefaultConstructor": (ctypes.c_uint, [lookup.Cursor]),
    "clang_tokenize": (
        None,
        [ctypes.c_void_p, lookup.Range, ctypes.POINTER(ctypes.POINTER(Token)), ctypes.POINTER(ctypes.c_uint)],
    ),
    "clang_getTokenSpelling": (lookup.String, [ctypes.c_void_p, Token]),
    "clang_getTokenExtent": (lookup.Range, [ctypes.c_void_p, Token]),
    "clang_getTokenKind": (ctypes.c_int, [Token]),
    "clang_disposeTokens": (None, [ctypes.c_void_p, ctypes.POINTER(Token), ctypes.c_uint]),
    "clang_getCursorDefinition": (lookup.Cursor, [lookup.Cursor]),
    "clang_Cursor_getMangling": (lookup.String, [lookup.Cursor]),
    "clang_Cursor_Evaluate": (ctypes.c_void_p, [lookup.Cursor]),
    "clang_Cursor_getStorageClass": (ctypes.c_int, [lookup.Cursor]),
    "clang_EvalResult_getKind": (ctypes.c_int, [ctypes.c_void_p]),
    "clang_EvalResult_getAsLongLong": (ctypes.c_longlong, [ctypes.c_void_p]),
    "clang_EvalResult_dispose": (None, [ctypes.c_void_p]),
}
PUNCTUATION = 0
EVAL_INT = 1  # CXEval_Int
STATIC = 3  # CX_SC_Static


def bind(lib):
    """Gives the library the signatures of the functions used here."""
    for name, (returns, takes) in SIGNATURES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise lookup.Unavailable(f"libclang has no {name}")
        function.restype, function.argtypes = returns, takes


def children(lib, cursor):
    found = []

    def visit(child, _parent, _data):
        found.append(child)
        return lookup.CONTINUE

    visitor = lookup.VISITOR(visit)
    lib.clang_visitChildren(cursor, visitor, None)
    return found


def unwrapped(lib, cursor):
    """The expression under the implicit conversions and parentheses clang
    puts around it."""
    while cursor.kind in (UNEXPOSED_EXPR, PAREN):
        inner = [c for c in children(lib, cursor) if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)]
        if len(inner) != 1:
            break
        cursor = inner[0]
    return cursor


class Reader:
    """One walk of the program's own functions, statement by statement."""

    def __init__(self, lib, unit, walk, source_bytes):
        self.lib, self.unit, self.walk = lib, unit, walk
        self.lines = walk.lines
        self.source = source_bytes
        self.statements = []
        self.functions = []
        self.lambdas = []
        self.blocks = []

    # -- places ----------------------------------------------------------------

    def span(self, cursor):
        """((line, column), (line, column)) of a cursor's extent, the end
        one past its last character, or None outside the main file."""
        extent = self.lib.clang_getCursorExtent(cursor)
        start = self.walk.where(self.lib.clang_getRangeStart(extent))
        end = self.walk.where(self.lib.clang_getRangeEnd(extent))
        if start is None or end is None:
            return None
        return start, end

    def text(self, cursor):
        """The source text of a cursor, as written."""
        span = self.span(cursor)
        if span is None:
            return ""
        return self.source[span[0][2] : span[1][2]].decode("utf-8", errors="replace")

    def tokens(self, cursor):
        """The tokens of a cursor's extent: (spelling, kind, offset)."""
        extent = self.lib.clang_getCursorExtent(cursor)
        pointer, count = ctypes.POINTER(Token)(), ctypes.c_uint()
        self.lib.clang_tokenize(self.unit, extent, ctypes.byref(pointer), ctypes.byref(count))
        found = []
        try:
            for i in range(count.value):
                token = pointer[i]
                spelling = self.walk.text(self.lib.clang_getTokenSpelling(self.unit, token))
                where = self.walk.where(
                    self.lib.clang_getRangeStart(self.lib.clang_getTokenExtent(self.unit, token))
                )
                found.append((spelling, self.lib.clang_getTokenKind(token), where[2] if where else -1))
        finally:
            if count.value:
                self.lib.clang_disposeTokens(self.unit, pointer, count)
        return found

    def operator(self, cursor, parts):
        """The operator of a binary or compound assignment expression: the
        first token after its left operand."""
        span = self.span(parts[0]) if parts else None
        if span is None:
            return None
        for spelling, kind, offset in self.tokens(cursor):
            if offset >= span[1][2] and kind == PUNCTUATION:
                return spelling
        return None

    def unary(self, cursor, parts):
        """A unary operator and whether it comes after its operand."""
        tokens = self.tokens(cursor)
        if not tokens or not parts:
            return None, False
        operand = self.span(parts[0])
        first = tokens[0]
        if first[1] == PUNCTUATION and (operand is None or first[2] < operand[0][2]):
            return first[0], False
        last = [t for t in tokens if operand is None or t[2] >= operand[1][2]]
        return (last[0][0], True) if last else (None, False)

    def place(self, cursor):
        """[line, column] of a cursor's start."""
        span = self.span(cursor)
        return [span[0][0], span[0][1]] if span else None

    def name(self, cursor):
        return self.walk.text(self.lib.clang_getCursorSpelling(cursor))

    def in_main_file(self, cursor):
        return self.walk.where(self.lib.clang_getCursorLocation(cursor)) is not None

    def qualified(self, cursor):
        """A function's name with its classes and namespaces, as the source
        writes it: Shape::area, std::sort, biggest."""
        parts = [self.name(cursor)]
        parent = self.lib.clang_getCursorSemanticParent(cursor)
        while not self.lib.clang_Cursor_isNull(parent) and parent.kind not in (lookup.UNIT,):
            if parent.kind in lookup.CLASSES or parent.kind == lookup.NAMESPACE:
                spelled = self.name(parent)
                if spelled and not spelled.startswith("__"):
                    parts.insert(0, spelled)
            parent = self.lib.clang_getCursorSemanticParent(parent)
        return "::".join(parts)

    # -- objects ---------------------------------------------------------------

    def target(self, cursor):
        """What an expression names as an object: its text, the variable it
        starts from, and how: through a pointer, this, an element, a member."""
        cursor = unwrapped(self.lib, cursor)
        found = {"text": self.text(cursor)}
        how = []
        while True:
            kind = cursor.kind
            parts = [
                c for c in children(self.lib, cursor) if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)
            ]
            if kind == lookup.DECL_REF:
                meant = self.lib.clang_getCursorReferenced(cursor)
                if meant.kind in (lookup.VARIABLE, lookup.PARAMETER):
                    declared = self.walk.where(self.lib.clang_getCursorLocation(meant))
                    found["variable"] = {"name": self.name(meant)}
                    if declared:
                        found["variable"].update(line=declared[0], column=declared[1])
                break
            if kind == lookup.MEMBER_REF:
                how.insert(0, {"member": self.name(cursor)})
                if not parts or unwrapped(self.lib, parts[0]).kind == CXX_THIS:
                    found["this"] = True
                    break
                cursor = unwrapped(self.lib, parts[0])
                if self.text(cursor) and found["text"][len(self.text(cursor)) :].startswith("->"):
                    how.insert(0, {"through": "pointer"})
                continue
            if kind == ARRAY_SUBSCRIPT and parts:
                element = {"element": self.text(parts[1]) if len(parts) > 1 else ""}
                if len(parts) > 1:
                    element.update(self.index(parts[1]))
                how.insert(0, element)
                cursor = unwrapped(self.lib, parts[0])
                continue
            if kind == UNARY and parts:
                op, _ = self.unary(cursor, parts)
                if op == "*":
                    how.insert(0, {"through": "pointer"})
                    cursor = unwrapped(self.lib, parts[0])
                    continue
                break
            if (
                kind == CALL
                and self.name(cursor) in ("operator[]", "operator*", "operator->", "at")
                and parts
            ):
                if self.name(cursor) in ("operator[]", "at"):
                    how.insert(0, {"element": self.text(parts[-1])})
                else:
                    how.insert(0, {"through": "pointer"})
                inner = [
                    p for p in parts if self.name(p) not in ("operator[]", "operator*", "operator->", "at")
                ]
                if not inner:
                    break
                cursor = unwrapped(self.lib, inner[0])
                continue
            break
        if how:
            found["path"] = how
        return found

    def comparison(self, cursor):
        """A condition that compares two variables or numbers written, as
        i < 3: {"operator": "<", "left": {...}, "right": {...}}, each side
        {"variable": {...}} or {"number": 3}; None for any other."""
        cursor = unwrapped(self.lib, cursor)
        if cursor.kind != BINARY:
            return None
        parts = [
            c for c in children(self.lib, cursor) if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)
        ]
        operator = self.operator(cursor, parts)
        if operator not in ("<", "<=", ">", ">=", "==", "!=") or len(parts) != 2:
            return None
        sides = []
        for part in parts:
            part = unwrapped(self.lib, part)
            if part.kind == INTEGER_LITERAL:
                found = self.index(part)
                if "number" not in found or self.text(part)[-1:] in "uUlL":
                    return None
                sides.append(found)
            elif part.kind == lookup.DECL_REF:
                found = self.index(part)
                if "index" not in found:
                    return None
                sides.append({"variable": found["index"]})
            else:
                return None
        return {"operator": operator, "left": sides[0], "right": sides[1]}

    def index(self, cursor):
        """What a subscript is, where it is a number written or a variable:
        {"number": 2} or {"index": {"name": "i", "line": 4, "column": 14}}."""
        cursor = unwrapped(self.lib, cursor)
        if cursor.kind == INTEGER_LITERAL:
            written = self.text(cursor).rstrip("uUlL")
            try:
                return {"number": int(written, 0)}
            except ValueError:
                return {}
        if cursor.kind == lookup.DECL_REF:
            meant = self.lib.clang_getCursorReferenced(cursor)
            if meant.kind in (lookup.VARIABLE, lookup.PARAMETER):
                declared = self.walk.where(self.lib.clang_getCursorLocation(meant))
                if declared:
                    return {"index": {"name": self.name(meant), "line": declared[0], "column": declared[1]}}
        return {}

    # -- declarations ----------------------------------------------------------

    def unset(self, type_, depth=0):
        """What default-initialisation leaves without a value of an object of
        a type: "all", or the members' names (with a dot) and elements that
        it leaves so, or nothing."""
        lib = self.lib
        canonical = lib.clang_getCanonicalType(type_)
        kind = canonical.kind
        if kind in SCALARS:
            return "all"
        if kind == TYPE_CONSTANT_ARRAY:
            inner = self.unset(lib.clang_getArrayElementType(canonical), depth + 1)
            return "all" if inner == "all" else ([f"[]{p}" for p in inner] if inner else [])
        if kind == TYPE_RECORD and depth < 8:
            declaration = lib.clang_getTypeDeclaration(canonical)
            if not self.in_main_file(declaration):
                return []  # the library's classes make their own values
            parts, constructors, fields = [], False, 0
            for child in children(lib, declaration):
                if child.kind == lookup.CONSTRUCTOR:
                    # Default-initialisation runs the default constructor:
                    # one the compiler makes, or one written `= default`,
                    # gives no member a value that has no initialiser.
                    if lib.clang_CXXConstructor_isDefaultConstructor(
                        child
                    ) and not lib.clang_CXXMethod_isDefaulted(child):
                        constructors = True
                elif child.kind == lookup.FIELD:
                    fields += 1
                    # A member's initialiser follows = or {; an array's size,
                    # also among its children, is no initialiser.
                    initialised = any(t[0] in ("=", "{") for t in self.tokens(child))
                    if initialised:
                        continue
                    inner = self.unset(lib.clang_getCursorType(child), depth + 1)
                    name = self.name(child)
                    if inner == "all":
                        parts.append(f".{name}")
                    else:
                        parts += [f".{name}{p}" for p in inner]
            if constructors:
                # What a default constructor of the program's own gives, the
                # run shows.
                return []
            if fields and len(parts) == fields and all(p.count(".") == 1 and "[" not in p for p in parts):
                return "all"
            return parts
        return []

    def declaration(self, cursor):
        """A variable's declaration: its name and place, whether it has an
        initialiser, and what default-initialisation leaves without a value."""
        lib = self.lib
        place = self.walk.where(lib.clang_getCursorLocation(cursor))
        parts = children(lib, cursor)
        initialiser = [c for c in parts if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)]
        # An array's size is written among the children, before any initialiser.
        tokens = [t[0] for t in self.tokens(cursor)]
        has_initialiser = "=" in tokens or "{" in tokens or (initialiser and initialiser[-1].kind == CALL)
        entry = {
            "name": self.name(cursor),
            "line": place[0] if place else None,
            "column": place[1] if place else None,
            "initialised": bool(has_initialiser),
        }
        type_ = lib.clang_getCursorType(cursor)
        if initialiser and initialiser[-1].kind == CALL and not ("=" in tokens or "{" in tokens):
            # Made by a constructor with no arguments, or by a call.
            called = lib.clang_getCursorReferenced(initialiser[-1])
            if not lib.clang_Cursor_isNull(called) and called.kind == lookup.CONSTRUCTOR:
                entry["initialised"] = lib.clang_Cursor_getNumArguments(initialiser[-1]) > 0
        if lib.clang_Cursor_getStorageClass(cursor) == STATIC:
            # A function's static local: given its value before the program
            # begins where that value is a constant, or nothing but zeros,
            # and else where its declaration first runs.
            entry["static"] = True
            if entry["initialised"]:
                entry["constant"] = self.constant(initialiser[-1]) if initialiser else False
            else:
                entry["constant"] = bool(self.unset(type_))
            return entry
        if not entry["initialised"]:
            unset = self.unset(type_)
            if unset:
                entry["unset"] = unset
        return entry

    def constant(self, cursor):
        """Whether clang works out an expression's value as it compiles."""
        result = self.lib.clang_Cursor_Evaluate(cursor)
        if not result:
            return False
        self.lib.clang_EvalResult_dispose(result)
        return True

    # -- statements ------------------------------------------------------------

    def effects(self, cursor, found, top=True):
        """What an expression does, in the order clang's tree holds it:
        assignments, calls, reads of streams, throws, new and delete."""
        lib = self.lib
        kind = cursor.kind
        parts = [c for c in children(lib, cursor) if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)]
        if kind == UNEXPOSED_EXPR and len(parts) == 1:
            # An implicit conversion of an object's value to a value, which
            # is what reads it: of a variable, an element, a member, or what
            # a pointer points to. An array's conversion to a pointer to its
            # first element reads nothing.
            inner = parts[0]
            if inner.kind in (lookup.DECL_REF, ARRAY_SUBSCRIPT, lookup.MEMBER_REF) or (
                inner.kind == UNARY and self.unary(inner, [c for c in children(lib, inner)])[0] == "*"
            ):
                meant = lib.clang_getCursorReferenced(inner) if inner.kind == lookup.DECL_REF else None
                array = (
                    meant is not None
                    and lib.clang_getCanonicalType(lib.clang_getCursorType(meant)).kind == TYPE_CONSTANT_ARRAY
                )
                if not array and (meant is None or meant.kind in (lookup.VARIABLE, lookup.PARAMETER)):
                    self.effects(inner, found, False)
                    used = self.target(inner)
                    if "variable" in used:
                        found.append({"effect": "use", "target": used})
                    return
        if kind == lookup.LAMBDA:
            span = self.span(cursor)
            if span:
                self.lambdas.append({"from": [span[0][0], span[0][1]], "to": [span[1][0], span[1][1]]})
            found.append({"effect": "lambda", "at": self.place(cursor)})
            self.function_body(cursor)
            return
        if kind == BINARY:
            op = self.operator(cursor, parts)
            for p in parts:
                self.effects(p, found, False)
            if op == "=" and parts:
                found.append({"effect": "assign", "operator": "=", "target": self.target(parts[0])})
            elif op in ("&&", "||") and parts:
                found.append({"effect": "logic", "operator": op, "at": self.place(cursor)})
            elif op in ("/", "%", "<<", ">>") and len(parts) == 2:
                # What the result depends on, where C++ leaves it undefined:
                # a divisor of 0, a shift by too many bits.
                by = self.index(parts[1])
                entry = {
                    "effect": "divide" if op in ("/", "%") else "shift",
                    "operator": op,
                    "text": self.text(cursor),
                    "left": self.text(parts[0]),
                    "right": self.text(parts[1]),
                }
                if "number" in by:
                    entry["by"] = {"number": by["number"]}
                elif "index" in by:
                    entry["by"] = {"variable": by["index"]}
                found.append(entry)
            return
        if kind == COMPOUND_ASSIGN:
            op = self.operator(cursor, parts)
            for p in parts:
                self.effects(p, found, False)
            if parts:
                found.append({"effect": "assign", "operator": op, "target": self.target(parts[0])})
            return
        if kind == UNARY:
            op, after = self.unary(cursor, parts)
            for p in parts:
                self.effects(p, found, False)
            if op == "&" and parts:
                found.append({"effect": "address", "target": self.target(parts[0])})
            if op in ("++", "--") and parts:
                found.append(
                    {
                        "effect": "increment" if op == "++" else "decrement",
                        "operator": op,
                        "after": after,
                        "target": self.target(parts[0]),
                    }
                )
            return
        if kind == CXX_THROW:
            for p in parts:
                self.effects(p, found, False)
            found.append({"effect": "throw", "at": self.place(cursor)})
            return
        if kind in (CXX_NEW, CXX_DELETE):
            for p in parts:
                self.effects(p, found, False)
            tokens = [t[0] for t in self.tokens(cursor)[:3]]
            array = "[" in tokens
            word = "new" if kind == CXX_NEW else "delete"
            entry = {"effect": word, "array": array, "at": self.place(cursor)}
            if kind == CXX_NEW:
                text = self.text(cursor)
                entry["valued"] = text.rstrip().endswith((")", "}"))
                if not entry["valued"]:
                    # What default-initialisation leaves of each object made.
                    made = self.lib.clang_getPointeeType(self.lib.clang_getCursorType(cursor))
                    unset = self.unset(made)
                    if unset:
                        entry["unset"] = unset
            found.append(entry)
            return
        if kind == CALL:
            self.call(cursor, parts, found)
            return
        for p in parts:
            self.effects(p, found, False)

    def call(self, cursor, parts, found):
        lib = self.lib
        called = lib.clang_getCursorReferenced(cursor)
        name = self.name(cursor)
        if lib.clang_Cursor_isNull(called):
            for p in parts:
                self.effects(p, found, False)
            return
        if called.kind == lookup.CONSTRUCTOR and not self.in_main_file(called):
            # The library making an object: its arguments are what runs.
            for p in parts:
                self.effects(p, found, False)
            return
        member = called.kind in (lookup.METHOD, lookup.CONVERSION, lookup.DESTRUCTOR) and not (
            lib.clang_CXXMethod_isStatic(called)
        )
        operator = name.startswith("operator") and not name[8:9].isalnum() and name[8:9] != "_"
        # The object a member function is called on, and the arguments.
        obj, arguments = None, list(parts)
        if member:
            if operator:
                obj, arguments = (parts[0], parts[1:]) if parts else (None, [])
                first = unwrapped(lib, parts[0]) if parts else None
                if first is not None and first.kind == lookup.MEMBER_REF and self.name(first) == name:
                    # A conversion's call, as a stream's to bool in a
                    # condition: the object is inside the reference to it.
                    inner = [
                        c
                        for c in children(lib, first)
                        if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)
                    ]
                    obj = inner[0] if inner else None
                # The reference to the operator itself is no argument.
                arguments = [p for p in arguments if self.name(unwrapped(lib, p)) != name]
            else:
                callee = unwrapped(lib, parts[0]) if parts else None
                arguments = parts[1:]
                if callee is not None and callee.kind == lookup.MEMBER_REF:
                    inner = [
                        c
                        for c in children(lib, callee)
                        if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)
                    ]
                    obj = inner[0] if inner else None
                    if obj is not None and unwrapped(lib, obj).kind == CXX_THIS:
                        obj = None
                    arrow = obj is not None and self.text(callee).startswith(self.text(obj) + "->")
        else:
            # The first child names the function; the rest are arguments.
            if parts and not operator and unwrapped(lib, parts[0]).kind in (lookup.DECL_REF, OVERLOADED_REF):
                arguments = parts[1:]
            elif operator:
                arguments = [
                    p
                    for p in parts
                    if not (
                        unwrapped(lib, p).kind == lookup.DECL_REF and self.name(unwrapped(lib, p)) == name
                    )
                ]
        if obj is not None:
            self.effects(obj, found, False)
        for a in arguments:
            self.effects(a, found, False)
        own = self.in_main_file(called)
        stream = self.stream(obj if obj is not None else (arguments[0] if arguments else None))
        if name == "operator>>" and stream and len(arguments) >= 1:
            target = self.target(arguments[-1])
            read = next((f for f in reversed(found) if f.get("effect") == "read" and f.get("open")), None)
            if read is not None and read["stream"] == stream:
                read["targets"].append(target)
            else:
                found.append(
                    {"effect": "read", "how": ">>", "stream": stream, "targets": [target], "open": True}
                )
            return
        if name == "getline" and not own and stream and len(arguments) >= 2:
            found.append(
                {"effect": "read", "how": "getline", "stream": stream, "targets": [self.target(arguments[1])]}
            )
            return
        if name == "operator<<" and stream:
            found.append(
                {"effect": "write", "stream": stream, "what": self.text(arguments[-1]) if arguments else ""}
            )
            return
        entry = {
            "effect": "call",
            "function": self.qualified(called),
            "name": name,
            "own": own,
            "at": self.place(cursor),
            "text": self.text(cursor),
            "arguments": [
                t
                for t in (self.text(a) for a in (arguments[1:] if operator and not member else arguments))
                if t
            ],
        }
        if obj is not None:
            entry["object"] = self.target(obj)
            if member and not operator and locals().get("arrow"):
                entry["object"]["path"] = entry["object"].get("path", []) + [{"through": "pointer"}]
            if stream and name in STREAM_STATE:
                entry["stream"] = stream
        if called.kind == lookup.CONSTRUCTOR:
            entry["constructor"] = True
        if operator:
            entry["operator"] = name[8:].strip()
        if not own:
            # A function given to the library, which the library calls.
            given = []
            for a in arguments:
                a = unwrapped(lib, a)
                if a.kind == lookup.LAMBDA:
                    given.append({"lambda": self.place(a)})
                elif a.kind == lookup.DECL_REF:
                    meant = lib.clang_getCursorReferenced(a)
                    if meant.kind in (lookup.FUNCTION, lookup.FUNCTION_TEMPLATE) and self.in_main_file(meant):
                        given.append({"function": self.name(meant)})
            if given:
                entry["calls back"] = given
        found.append(entry)

    def stream(self, cursor):
        """The stream an expression is, if it is one: std::cin, or the
        variable of an istringstream."""
        if cursor is None:
            return None
        lib = self.lib
        cursor = unwrapped(lib, cursor)
        type_ = lib.clang_getCanonicalType(lib.clang_getCursorType(cursor))
        spelled = self.walk.text(lib.clang_getTypeSpelling(type_))
        if not any(
            word in spelled
            for word in ("basic_istream", "basic_ostream", "basic_iostream", "stringstream", "fstream")
        ):
            if cursor.kind == CALL and self.name(cursor) in ("operator>>", "operator<<"):
                inner = [c for c in children(lib, cursor) if c.kind not in (TYPE_REF, NAMESPACE_REF)]
                return self.stream(inner[0]) if inner else None
            return None
        if cursor.kind == CALL and self.name(cursor) in ("operator>>", "operator<<"):
            inner = [c for c in children(lib, cursor) if c.kind not in (TYPE_REF, NAMESPACE_REF)]
            return self.stream(inner[0]) if inner else None
        text = self.text(cursor)
        return text or None

    def statement(self, cursor, in_function, of="block"):
        """A statement of a function's body, and those inside it; a block
        is the body `of` the statement given, or a block of its own."""
        lib = self.lib
        kind = cursor.kind
        span = self.span(cursor)
        if span is None:
            return
        entry = {"from": [span[0][0], span[0][1]], "to": [span[1][0], span[1][1]], "function": in_function}
        parts = [c for c in children(lib, cursor) if c.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF)]
        if kind == lookup.COMPOUND:
            self.blocks.append({"from": entry["from"], "to": entry["to"], "function": in_function, "of": of})
            for p in parts:
                self.statement(p, in_function)
            return
        if kind in (CASE, DEFAULT, LABEL):
            for p in parts[1:] if kind == CASE else parts:
                if p.kind >= 200 or p.kind in (BINARY, CALL, COMPOUND_ASSIGN, UNARY, UNEXPOSED_EXPR):
                    self.statement(p, in_function)
            return
        if kind in CONDITIONS:
            self.conditional(cursor, kind, parts, entry, in_function)
            return
        if kind == TRY:
            for p in parts:
                self.statement(p, in_function, "try")
            return
        if kind == CXX_CATCH:
            entry["kind"] = "catch"
            declared = [p for p in parts if p.kind == lookup.VARIABLE]
            if declared:
                # Made from the exception caught.
                entry["variables"] = [dict(self.declaration(declared[0]), initialised=True)]
                entry["variables"][0].pop("unset", None)
            body = [p for p in parts if p.kind == lookup.COMPOUND]
            if body:
                entry["body"] = self.body_of(body[0])
            self.statements.append(entry)
            for p in body:
                self.statement(p, in_function, "catch")
            return
        if kind == NULL_STMT:
            return
        effects = []
        if kind in JUMPS:
            entry["kind"] = JUMPS[kind]
            for p in parts:
                self.effects(p, effects)
        elif kind == DECL_STMT:
            entry["kind"] = "declaration"
            entry["variables"] = []
            for p in parts:
                if p.kind == lookup.VARIABLE:
                    entry["variables"].append(self.declaration(p))
                    for q in children(lib, p):
                        if q.kind not in (TYPE_REF, NAMESPACE_REF, TEMPLATE_REF):
                            self.effects(q, effects)
                elif p.kind in lookup.CLASSES or p.kind in lookup.FUNCTIONS:
                    continue
        else:
            entry["kind"] = "expression"
            self.effects(cursor, effects)
        for e in effects:
            e.pop("open", None)
        if effects:
            entry["effects"] = effects
        self.statements.append(entry)

    def body_of(self, cursor):
        span = self.span(cursor)
        if span is None:
            return None
        return {
            "from": [span[0][0], span[0][1]],
            "to": [span[1][0], span[1][1]],
            "braced": cursor.kind == lookup.COMPOUND,
        }

    def conditional(self, cursor, kind, parts, entry, in_function):
        """An if, a loop or a switch: its condition, its body, and what is in it."""
        entry["kind"] = CONDITIONS[kind]
        # The bodies are what follows the parenthesis that closes the
        # condition; a do loop's comes first.
        tokens = self.tokens(cursor)
        closing, depth = None, 0
        for spelling, kind_of, offset in tokens:
            if kind_of != PUNCTUATION:
                continue
            if spelling == "(":
                depth += 1
            elif spelling == ")":
                depth -= 1
                if depth == 0:
                    closing = offset
                    break
        if kind == lookup.DO:
            statements = parts[:1]
        else:
            statements = [
                p for p in parts if closing is not None and (self.span(p) or ((0, 0, -1),))[0][2] > closing
            ]
        expressions = [p for p in parts if not any(p == q for q in statements)]
        condition = None
        if kind in (lookup.IF, lookup.WHILE, lookup.SWITCH):
            # An if's or a switch's initialiser comes first, then the condition.
            declared = [p for p in parts if p.kind == DECL_STMT]
            condition = next((p for p in expressions if p.kind < 200 or p.kind == lookup.VARIABLE), None)
            if declared:
                self.statement(declared[0], in_function)
            if condition is not None and condition.kind == lookup.VARIABLE:
                # A variable declared as the condition, made from its initialiser.
                entry["variables"] = [dict(self.declaration(condition), initialised=True)]
                entry["variables"][0].pop("unset", None)
        elif kind == lookup.DO:
            condition = next((p for p in reversed(parts) if p.kind < 200), None)
        elif kind == lookup.FOR:
            # for (init; condition; step): clang leaves out the parts not written.
            tokens = self.tokens(cursor)
            semis = [offset for spelling, _, offset in tokens if spelling == ";"][:2]
            for p in expressions:
                span = self.span(p)
                if span is None or len(semis) < 2:
                    continue
                if span[0][2] < semis[0]:
                    self.statement(p, in_function)
                elif span[0][2] < semis[1]:
                    condition = p
                elif span[0][2] > semis[1] and p.kind < 200 and entry.get("step") is None:
                    step = []
                    self.effects(p, step)
                    entry["step"] = {"text": self.text(p), "effects": step}
        elif kind == lookup.RANGE_FOR:
            declared = [p for p in parts if p.kind == lookup.VARIABLE]
            if declared:
                # Made from each element in turn: given a value each pass.
                entry["variables"] = [dict(self.declaration(declared[0]), initialised=True)]
                entry["variables"][0].pop("unset", None)
            ranged = [p for p in expressions if p.kind < 200]
            if ranged:
                entry["range"] = self.text(ranged[0])
        if condition is not None:
            effects = []
            self.effects(condition, effects)
            for e in effects:
                e.pop("open", None)
            span = self.span(condition)
            entry["condition"] = {
                "text": self.text(condition),
                "from": [span[0][0], span[0][1]] if span else None,
                "to": [span[1][0], span[1][1]] if span else None,
            }
            if effects:
                entry["condition"]["effects"] = effects
            named = self.target(condition)
            if "variable" in named and not named.get("path") and not named.get("this"):
                # A condition that is one variable, whose value the run shows.
                entry["condition"]["variable"] = named["variable"]
            compared = self.comparison(condition)
            if compared is not None:
                entry["condition"]["compare"] = compared
        bodies = [p for p in statements]
        if kind == lookup.IF and bodies:
            entry["body"] = self.body_of(bodies[0])
            if len(bodies) > 1:
                entry["else"] = self.body_of(bodies[1])
        elif bodies:
            entry["body"] = self.body_of(bodies[-1] if kind != lookup.DO else bodies[0])
        if kind == lookup.SWITCH and bodies:
            entry["cases"] = [self.case(c) for c in self.cases(bodies[0])]
        self.statements.append(entry)
        for i, body in enumerate(bodies):
            self.statement(body, in_function, "else" if kind == lookup.IF and i else entry["kind"])

    def case(self, cursor):
        """A case of a switch: where it is, its value as written, and the
        number clang works out it is."""
        if cursor.kind != CASE:
            return {"at": self.place(cursor), "value": None}
        label = children(self.lib, cursor)[0]
        found = {"at": self.place(cursor), "value": self.text(label)}
        result = self.lib.clang_Cursor_Evaluate(label)
        if result:
            try:
                if self.lib.clang_EvalResult_getKind(result) == EVAL_INT:
                    found["number"] = self.lib.clang_EvalResult_getAsLongLong(result)
            finally:
                self.lib.clang_EvalResult_dispose(result)
        return found

    def cases(self, cursor):
        found = []
        for child in children(self.lib, cursor):
            if child.kind in (CASE, DEFAULT):
                found.append(child)
                found += self.cases(child)
        return found

    def function_body(self, function):
        body = [c for c in children(self.lib, function) if c.kind == lookup.COMPOUND]
        if not body:
            return
        name = self.name(function) if function.kind != lookup.LAMBDA else None
        span = self.span(function)
        if function.kind == lookup.LAMBDA:
            name = f"lambda of line {span[0][0]}" if span else "lambda"
        for statement in children(self.lib, body[0]):
            self.statement(statement, name)

    def visit(self, cursor, parent, _data):
        lib = self.lib
        if parent.kind in (lookup.UNIT, lookup.NAMESPACE, lookup.LINKAGE) and not self.in_main_file(cursor):
            return lookup.CONTINUE
        if cursor.kind in lookup.FUNCTIONS and cursor.kind != lookup.LAMBDA:
            span = self.span(cursor)
            has_body = any(c.kind == lookup.COMPOUND for c in children(lib, cursor))
            if span and has_body:
                self.functions.append(
                    {
                        "name": self.name(cursor),
                        "qualified": self.qualified(cursor),
                        "shown": self.walk.text(lib.clang_getCursorDisplayName(cursor)),
                        "from": [span[0][0], span[0][1]],
                        "to": [span[1][0], span[1][1]],
                    }
                )
                self.function_body(cursor)
            return lookup.CONTINUE
        return lookup.RECURSE


def read(lib, unit, walk, source_bytes):
    """The statements of the program's own functions, in the order written."""
    bind(lib)
    reader = Reader(lib, unit, walk, source_bytes)
    reader.visitor = lookup.VISITOR(reader.visit)
    lib.clang_visitChildren(lib.clang_getTranslationUnitCursor(unit), reader.visitor, None)
    reader.statements.sort(key=lambda s: (s["from"], s["to"]))
    reader.blocks.sort(key=lambda b: (b["from"], b["to"]))
    return {
        "by": "clang",
        "statements": reader.statements,
        "functions": reader.functions,
        "lambdas": reader.lambdas,
        "blocks": reader.blocks,
    }


def compiler_view(clang, source, std="c++17"):
    """What clang resolves of the program's names (lookup.py) and reads of
    its statements, from one parse: {"names": ..., "statements": ...}, each
    saying why not where clang cannot."""
    if not clang:
        why = {"by": None, "why": "clang was not found"}
        return {"names": why, "statements": why}
    try:
        names, found = lookup.parsed(clang, source, std, lookup.names_of, read)
    except lookup.Unavailable as e:
        why = {"by": None, "why": str(e)}
        return {"names": why, "statements": why}
    return {"names": names, "statements": found}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--clang", help="the clang whose libclang reads the program")
    parser.add_argument("--source", required=True, help="the program's source file")
    parser.add_argument("--std", default="c++17", help="the C++ standard it is written to")
    args = parser.parse_args()
    json.dump(compiler_view(args.clang, args.source, args.std)["statements"], sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
