"""What a variable holds, worked out from its bytes and its type.

Each debugger part describes a type as a plain dict, the same for every
debugger:

    {"kind": "int", "name": "unsigned long", "size": 8, "signed": False}

with "kind" one of bool, char, int, float, enum, pointer, reference, array,
class or other; a pointer or reference has a "target" type, an array an
"element" type and a "count", an enum its "enumerators" as [value, name]
pairs and whether it is "scoped", and a class the type of its first template
argument, if any, as "element". Values are read from memory through a
function read(address, size) that gives bytes, or None where there is no
memory to read, so that no debugger's printers and no library's private
field names are involved: std::string, std::vector and std::array are read
by the layouts libstdc++ and libc++ give them.
"""

import fractions
import functools
import math
import re
import struct

# A longer text is cut to this many characters, and its length stated: in
# characters if it is no longer than WHOLE bytes, which are all read to
# count them, and in bytes if it is longer.
SHOWN = 60
WHOLE = 65536
# The elements of one array or container read, the fields of one object,
# the values of one variable
# read in all (its elements', fields' and theirs), the bytes read for it,
# the bytes of an array read at once, and how deep values inside values are
# read.
ITEMS = 1000
FIELDS = 1000
VALUES = 5000
BYTES = 1 << 20
CHUNK = 65536
DEPTH = 8


@functools.lru_cache(maxsize=None)
def _closing(text, at):
    """Where the angle bracket opened at `at` closes, or None."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "<":
            depth += 1
        elif text[i] == ">":
            depth -= 1
            if depth == 0:
                return i
    return None


def _arguments(text):
    """A template's arguments, split at the commas outside brackets."""
    found, depth, start = [], 0, 0
    for i, c in enumerate(text):
        depth += {"<": 1, ">": -1, "(": 1, ")": -1}.get(c, 0)
        if c == "," and depth == 0:
            found.append(text[start:i].strip())
            start = i + 1
    return found + [text[start:].strip()]


def _tuple_elements(name):
    """A structured binding's type, which the compilers name by the tuple
    element it is, std::tuple_element<1, std::pair<std::string, int> const>::type,
    as the element's own type: const int."""
    while True:
        found = re.search(r"std::tuple_element(<)(\d+), ", name)
        end = _closing(name, found.start(1)) if found else None
        if end is None or not name.startswith(">::type", end):
            return name
        whole = name[found.end() : end].strip()
        const = whole.startswith("const ") or whole.endswith(" const")
        whole = re.sub(r"^const |\s*const$", "", whole)
        inner = re.fullmatch(r"std::(?:pair|tuple)<(.*)>", whole)
        items = _arguments(inner.group(1)) if inner else []
        index = int(found.group(2))
        if index >= len(items):
            return name
        element = items[index]
        if element.endswith(" const"):
            element, const = element[: -len(" const")], True
        if const and not element.startswith("const "):
            element = "const " + element
        name = name[: found.start()] + element + name[end + len(">::type") :]


def type_name(name):
    """A type's name as a learner writes it: std::string, std::vector<int>,
    int*, int[4], without the standard libraries' inline namespaces and
    default template arguments."""
    name = re.sub(r"\b(__cxx11|__1)::", "", name)
    name = re.sub(r"^(\w+) const\*$", r"const \1*", name)
    # A type without a name, as gdb and lldb write it.
    name = re.sub(r"\b(class|struct|union) \{\.\.\.\}", r"(unnamed \1)", name)
    name = re.sub(
        r"std::basic_string<char, std::char_traits<char>, std::allocator<char> ?>", "std::string", name
    )
    # A default argument: an allocator, comparator or traits of the element,
    # which lldb may write with no arguments of its own (std::allocator<>).
    while True:
        shorter = re.sub(
            r", std::(allocator|char_traits|less|hash|equal_to)<[^<>]*(<[^<>]*>)?[^<>]*> ?>", ">", name
        )
        if shorter == name:
            break
        name = shorter
    name = re.sub(r"std::basic_string<char> ?(?=\W|$)", "std::string", name)
    name = _tuple_elements(name)
    name = re.sub(r"(\d+)ul\b", r"\1", name)
    name = re.sub(r"> (?=>)", ">", name)
    name = re.sub(r" ([*&]+)", r"\1", name)
    # A qualifier lldb writes twice, of an array of volatile elements.
    name = re.sub(r"\b(const|volatile) \1\b", r"\1", name)
    # A const pointer, as gdb writes it: Account* const, where lldb writes
    # Account *const.
    name = re.sub(r"([*&])const\b", r"\1 const", name)
    # A const type argument, as lldb writes it: const std::string.
    name = re.sub(r"(?<=[<, ])([A-Za-z_][\w:]*) const(?=[,>])", r"const \1", name)
    name = re.sub(r"(\w|>) \[", r"\1[", name)
    return name.strip()


def _by_type(work):
    """A function of a type worked out once for each type: a type's dict is
    the same object, never changed, at every step of a run."""
    kept = {}

    def once(t):
        found = kept.get(id(t))
        if found is not None and found[0] is t:
            return found[1]
        value = work(t)
        kept[id(t)] = (t, value)
        return value

    return once


@_by_type
def _library_class(t):
    """Which of the classes read by their layout a class type is, if any."""
    canonical = re.sub(r"^(const |volatile )+", "", t.get("canonical", t.get("name", "")))
    name = re.sub(r"\b(__cxx11|__1)::", "", canonical)
    libcxx = "__1::" in canonical
    if (
        name.startswith("std::basic_string<char,")
        or name.startswith("std::basic_string<char>")
        or name == "std::string"
    ):
        return "string", libcxx
    if name.startswith("std::vector<bool"):
        return None, libcxx
    if name.startswith("std::basic_string_view<char"):
        return "string_view", libcxx
    if name.startswith("std::basic_istringstream<char") or name.startswith("std::basic_istream<char"):
        return "istream", libcxx
    for which in LIBRARY_CLASSES:
        if name.startswith(f"std::{which}<"):
            return which, libcxx
    return None, libcxx


# The standard library's classes read by their layouts, besides strings
# and std::vector<bool>, whose bits are not elements of their own.
LIBRARY_CLASSES = (
    "vector",
    "array",
    "map",
    "set",
    "unordered_map",
    "unordered_set",
    "list",
    "deque",
    "pair",
    "tuple",
    "optional",
    "unique_ptr",
    "shared_ptr",
)


def _word(data, offset, size=8):
    return int.from_bytes(data[offset : offset + size], "little")


def char_literal(code):
    """A char as C++ writes it: 'a', '\\n', '\\0', '\\x80'."""
    escapes = {
        0: "\\0",
        7: "\\a",
        8: "\\b",
        9: "\\t",
        10: "\\n",
        11: "\\v",
        12: "\\f",
        13: "\\r",
        39: "\\'",
        92: "\\\\",
    }
    if code in escapes:
        return f"'{escapes[code]}'"
    if 32 <= code < 127:
        return f"'{chr(code)}'"
    return f"'\\x{code:02x}'"


def _float_text(data):
    if len(data) == 4:
        value = struct.unpack("<f", data)[0]
        if value != value or value in (float("inf"), float("-inf")):
            return repr(value)
        # The shortest text that gives the same float back.
        for digits in range(1, 10):
            text = f"{value:.{digits}g}"
            if struct.pack("<f", float(text)) == data:
                value = float(text)
                break
        return repr(value)
    if len(data) == 8:
        return repr(struct.unpack("<d", data)[0])
    if len(data) in (10, 12, 16):
        return _extended_text(bytes(data[:10]))
    return None


# Worked out exactly, which takes a while: a variable that holds the same
# value from step to step is worked out once.
@functools.lru_cache(maxsize=4096)
def _extended_text(data):
    """An x87 long double: a 64-bit mantissa with its leading bit, then a
    sign and a 15-bit exponent. It is written with the fewest digits that
    read back as the same long double, which may be more than a double's
    17 and beyond a double's range: 1e+400, 1e-400, 0.1."""
    mantissa = _word(data, 0)
    top = _word(data, 8, 2)
    sign, exponent = "-" if top & 0x8000 else "", top & 0x7FFF
    if exponent == 0x7FFF:
        return sign + "inf" if mantissa << 1 == 0 else "nan"
    if mantissa == 0:
        return sign + "0.0"
    # The value is mantissa * 2**scale; a denormal's exponent is that of
    # the smallest normal one.
    scale = max(exponent, 1) - 16383 - 63
    value = fractions.Fraction(mantissa) * fractions.Fraction(2) ** scale
    ulp = fractions.Fraction(2) ** scale
    # What reads back as this long double lies within half the gap to each
    # neighbour, the ends included where the mantissa is even, as a tie
    # rounds to even. Below a power of two the gap is half as wide.
    below = ulp / 4 if mantissa == 1 << 63 and exponent > 1 else ulp / 2
    low, high, ends = value - below, value + ulp / 2, mantissa % 2 == 0

    def reads_back(candidate):
        return low < candidate < high or ends and candidate in (low, high)

    # The decimal exponent of the first digit, from the binary one and
    # then exactly.
    power = int(math.floor((scale + mantissa.bit_length() - 1) * math.log10(2)))
    while fractions.Fraction(10) ** power > value:
        power -= 1
    while fractions.Fraction(10) ** (power + 1) <= value:
        power += 1
    for digits in range(1, 22):
        unit = fractions.Fraction(10) ** (power - digits + 1)
        nearest = round(value / unit)
        for count in (nearest, nearest - 1, nearest + 1):
            if reads_back(count * unit):
                return sign + _decimal(str(count), power - digits + 1)
    return None


def _decimal(digits, exponent):
    """The number digits * 10**exponent as Python and the page write a
    double: 0.25, 100.0, 1e+16, 1.5e-05."""
    while digits.endswith("0") and len(digits) > 1:
        digits, exponent = digits[:-1], exponent + 1
    first = exponent + len(digits) - 1
    if -4 <= first < 16:
        if exponent >= 0:
            return digits + "0" * exponent + ".0"
        whole = digits[:exponent] or "0"
        return whole + "." + "0" * max(0, -exponent - len(digits)) + digits[exponent:]
    rest = digits[1:]
    return digits[0] + ("." + rest if rest else "") + f"e{'-' if first < 0 else '+'}{abs(first):02d}"


def _decoded(data):
    """Bytes as text, read as UTF-8: each byte that is not part of valid
    UTF-8 is U+FFFD in the text, and is given, as [index in the text,
    byte], among the second of the two."""
    # Python's surrogateescape gives each such byte, and no other, as one
    # of the lone surrogates U+DC80 to U+DCFF.
    text = data.decode("utf-8", errors="surrogateescape")
    undecoded = [[i, ord(c) - 0xDC00] for i, c in enumerate(text) if 0xDC80 <= ord(c) <= 0xDCFF]
    if undecoded:
        text = re.sub("[\udc80-\udcff]", "\ufffd", text)
    return text, undecoded


def shown_text(data, length):
    """A text for the page: whole if short, else cut, with its length if
    that is known; and where a byte of it is not UTF-8, which bytes."""
    text, undecoded = _decoded(bytes(data))
    if length is not None and length <= len(data) and len(text) <= SHOWN:
        found = {"kind": "string", "text": text}
    else:
        found = {"kind": "string", "text": text[:SHOWN], "cut": True}
        if length is not None:
            characters = len(text) if length == len(data) else None
            found.update(length=characters or length, unit="characters" if characters else "bytes")
        undecoded = [pair for pair in undecoded if pair[0] < SHOWN]
    if undecoded:
        found["undecoded"] = undecoded
    return found


def _string(data, read, libcxx, depth=0, budget=None, address=None):
    budget = budget or Budget()
    if len(data) >= 32 and not libcxx:
        pointer, length = _word(data, 0), _word(data, 8)
        # A short string is held in the object itself, in 15 bytes and its
        # terminating zero: a longer length there is one not yet made.
        if address is not None and pointer == address + 16 and length > 15:
            return {"kind": "unreadable"}
    elif len(data) == 24:
        pointer, length = _libcxx_string(data)
    elif len(data) == 8:
        # libstdc++'s old, reference-counted string: its length sits 24
        # bytes before its characters.
        pointer = _word(data, 0)
        head = read(pointer - 24, 8) if pointer else None
        if head is None:
            return {"kind": "unreadable"}
        length = _word(head, 0)
    else:
        return {"kind": "other"}
    if length > 1 << 40:
        return {"kind": "unreadable"}
    if isinstance(pointer, bytes):
        chars = pointer[:length]
    else:
        # A text inside another value is read in part: a line's worth.
        chars = budget.read(read, pointer, min(length, WHOLE if depth == 0 else SHOWN * 4)) if length else b""
    if chars is None:
        return {"kind": "unreadable"}
    return shown_text(chars, length)


def _libcxx_string(data):
    """libc++'s string: a long one holds its capacity, size and pointer, with
    the lowest bit of the first byte set; a short one its size times two in
    the first byte and its characters after it. Some platforms put the
    pointer first and the flag in the last byte's highest bit."""
    if data[0] & 1:
        capacity, size, pointer = _word(data, 0) & ~1, _word(data, 8), _word(data, 16)
        if size <= capacity:
            return pointer, size
    elif data[0] >> 1 <= 22:
        return data[1 : 1 + (data[0] >> 1)], data[0] >> 1
    if data[23] & 0x80:
        return _word(data, 0), _word(data, 8)
    return data[: data[23] & 0x7F], data[23] & 0x7F


class Budget:
    """What is left to read of one variable: values, and bytes, so that a
    container of a million elements, a corrupt size or an object of ten
    thousand fields is read within these cuts."""

    def __init__(self, values=VALUES, size=BYTES):
        self.values = values
        self.bytes = size

    def take(self, size=0):
        """Whether one more value, of `size` bytes, may be read."""
        if self.values <= 0 or self.bytes < size:
            return False
        self.values -= 1
        self.bytes -= size
        return True

    def read(self, read, address, size):
        """`size` bytes at `address`, or None if they cannot be read or are
        past the cut."""
        if size < 0 or size > self.bytes:
            return None
        self.bytes -= size
        return read(address, size)


def _align(offset, alignment):
    return -(-offset // alignment) * alignment


@_by_type
def alignment(t):
    """The alignment of a type, worked out from its description the same
    way for every debugger: a class's from its fields and bases, the
    standard library's from their layouts."""
    kind = t.get("kind")
    if kind == "array":
        return alignment(t.get("element") or {})
    if kind == "class":
        if "fields" in t:
            parts = [alignment(m["type"]) for m in t["fields"] + t.get("bases", [])]
            return max(parts, default=1)
        which, _ = _library_class(t)
        arguments = [a for a in t.get("arguments") or [] if a is not None]
        if which == "array":
            return alignment(t.get("element") or {}) if t.get("element") else 1
        if which in ("pair", "optional", "tuple"):
            return max([alignment(a) for a in arguments], default=1)
        return 8 if t.get("size", 0) >= 8 else max(t.get("size", 1), 1)
    size = t.get("size", 1)
    return size if size in (1, 2, 4, 8, 16) else 16 if size > 8 else 8


def _items(element, address, count, read, depth, budget, data=None):
    """Up to ITEMS elements of a contiguous sequence, within the budget."""
    size = element.get("size", 0)
    wanted = min(count, ITEMS)
    if size == 0 or wanted == 0:
        return []
    if data is None or len(data) < size * wanted:
        # A whole row at once where it is small, else each element alone.
        data = budget.read(read, address, size * wanted) if size * wanted <= CHUNK else None
    key = (
        (id(element), wanted, data[: size * wanted])
        if data is not None and _self_contained(element)
        else None
    )
    found = _recalled(key, element, budget)
    if found is not None:
        return found
    left = budget.values
    items = []
    for i in range(wanted):
        part = data[i * size : (i + 1) * size] if data is not None else None
        if not budget.take():
            break
        value = decode(element, address + i * size, read, depth + 1, part, budget=budget)
        if value.get("kind") == "unreadable" and not items and part is None:
            return None
        items.append(value)
    _remember(key, element, items, left, budget)
    return items


def _text_char(t):
    """Whether a type is plain char, whose arrays hold text: not signed
    char or unsigned char, which hold small numbers or bytes as often."""
    name = re.sub(r"\b(const|volatile)\b", "", t.get("name", ""))
    return t.get("kind") == "char" and t.get("size") == 1 and name.strip() == "char"


def _sequence(element, address, count, read, depth, budget, data=None):
    if element is None or count < 0 or count > 1 << 40:
        return {"kind": "unreadable"}
    if depth > DEPTH:
        return {"kind": "other"}
    text = _text_char(element) and count > 0
    if text and (data is None or len(data) < min(count, ITEMS)):
        data = budget.read(read, address, min(count, ITEMS))
    items = _items(element, address, count, read, depth, budget, data)
    if items is None:
        return {"kind": "unreadable"}
    value = {"kind": "array", "count": count, "items": items}
    end = bytes(data[: min(count, ITEMS)]).find(b"\0") if text and data is not None else -1
    if end >= 0:
        # An array of chars holds a text up to its terminating zero, if it
        # has one: what follows is left of what it held before, or zeros.
        value["text"] = shown_text(data[:end], end)
    return value


def _bits(t, data, first, bits):
    """A bit-field's value: `bits` bits from bit `first` of the object."""
    start, shift = first // 8, first % 8
    raw = int.from_bytes(data[start : start + (shift + bits + 7) // 8], "little") >> shift
    number = raw & ((1 << bits) - 1)
    if t.get("signed", t.get("kind") == "int") and t.get("kind") != "bool" and number >> (bits - 1) & 1:
        number -= 1 << bits
    return decode(
        t, 0, lambda a, s: None, data=number.to_bytes(t.get("size", 8), "little", signed=number < 0)
    )


def _object(t, address, read, depth, data, budget):
    """A class of the program's own: its bases' parts, then its fields."""
    if depth > DEPTH:
        return {"kind": "other"}
    size = t.get("size", 0)
    if data is None:
        data = budget.read(read, address, size)
        if data is None or len(data) < size:
            return {"kind": "unreadable"}
    key = (id(t), data) if _self_contained(t) else None
    found = _recalled(key, t, budget)
    if found is not None:
        return found
    left = budget.values
    value = {"kind": "object", "fields": []}
    members = [dict(m, base=True) for m in t.get("bases", [])] + t.get("fields", [])
    for at, member in enumerate(members):
        if at >= FIELDS or not budget.take():
            value["more"] = len(members) - at
            break
        mt, offset = member["type"], member["offset"]
        part = data[offset : offset + mt.get("size", 0)] if mt.get("kind") != "reference" else None
        if "bits" in member:
            held = _bits(mt, data, *member["bits"])
        elif mt.get("kind") == "reference":
            target = _word(data, offset)
            held = {
                "kind": "reference",
                "target": target,
                "value": decode(mt.get("target") or {}, target, read, depth + 1, budget=budget),
            }
        else:
            held = decode(mt, address + offset, read, depth + 1, part, budget=budget)
        if member.get("base"):
            if held.get("kind") == "object" and not held["fields"] and "more" not in held:
                continue  # an empty base, as a tag or a policy, holds nothing to show
            value["fields"].append({"base": type_name(mt.get("name", "")), "value": held})
        else:
            value["fields"].append({"name": member["name"], "value": held})
    _remember(key, t, value, left, budget)
    return value


# Values decoded from their bytes alone, by type and bytes, so that an
# array or an object that has not changed since the step before is not
# decoded again: the values of the page are never changed once made.
_DECODED = {}


def _remember(key, t, value, left, budget):
    """Keeps a value decoded with `left` values of the budget, unless the
    budget ran out, which may have cut it."""
    if key is None or budget.values <= 0:
        return
    if len(_DECODED) >= 256:
        _DECODED.clear()
    _DECODED[key] = (t, value, left - budget.values)


def _recalled(key, t, budget):
    """A value kept for these bytes of this type, taking from the budget
    what decoding it took, if the budget has that much left."""
    kept = _DECODED.get(key) if key is not None else None
    if kept is None or kept[0] is not t or kept[2] >= budget.values:
        return None
    budget.values -= kept[2]
    return kept[1]


_SELF_CONTAINED = {}


def _self_contained(t, seen=()):
    """Whether a value of type `t` is made from its own bytes alone: no
    pointer to a char, whose text is elsewhere, and no class read by its
    layout, whose elements are."""
    key = id(t)
    if key in _SELF_CONTAINED and _SELF_CONTAINED[key][0] is t:
        return _SELF_CONTAINED[key][1]
    if key in seen:
        return True
    kind = t.get("kind")
    if kind in ("bool", "char", "int", "float", "enum"):
        found = True
    elif kind == "pointer":
        found = (t.get("target") or {}).get("kind") != "char"
    elif kind == "array":
        found = _self_contained(t.get("element") or {}, seen + (key,))
    elif kind == "class" and "fields" in t:
        found = all(
            m["type"].get("kind") != "reference" and _self_contained(m["type"], seen + (key,))
            for m in t["fields"] + t.get("bases", [])
        )
    else:
        found = False
    _SELF_CONTAINED[key] = (t, found)
    return found


def _pointers(data, *offsets):
    return [_word(data, o) for o in offsets]


def _read_words(read, address, count, budget):
    data = budget.read(read, address, 8 * count)
    return None if data is None else [_word(data, 8 * i) for i in range(count)]


def _walk(first, following, limit):
    """The nodes of a linked structure from `first`, each next one given by
    following(node), until it gives None, at most `limit` of them, and
    never one twice, however the memory is corrupt."""
    found, seen, node = [], set(), first
    while node is not None and len(found) < limit and node not in seen:
        seen.add(node)
        found.append(node)
        node = following(node)
    return found


def _tree(t, data, address, read, libcxx, budget):
    """The nodes of a red-black tree, std::map's and std::set's, in order:
    libstdc++'s header holds the leftmost node, and each node its parent,
    left and right; libc++'s holds the leftmost node first, and each node
    its left, right and parent."""
    if libcxx:
        count, node, end = _word(data, 16), _word(data, 0), address + 8
        left, right, parent, value = 0, 8, 16, 25
    else:
        count, node, end = _word(data, 40), _word(data, 24), address + 8
        left, right, parent, value = 16, 24, 8, 32

    def word(at):
        words = _read_words(read, at, 1, budget)
        return words[0] if words else None

    def following(at):
        # The leftmost node of the right subtree, or else the nearest node
        # above whose left subtree this one is in.
        down = word(at + right)
        if down is None:
            return None
        if down:
            for _ in range(64):
                below = word(down + left)
                if not below:
                    return down if below == 0 else None
                down = below
            return None
        for _ in range(64):
            up = word(at + parent)
            if not up or up == end:
                return None
            if word(up + left) == at:
                return up
            at = up
        return None

    nodes = _walk(node, following, min(count, ITEMS)) if count and node and node != end else []
    return count, nodes, value


def _list(data, read, libcxx, budget):
    """std::list's nodes: libstdc++'s end node holds the next and the
    previous node, libc++'s the previous and the next; both then count."""
    count = _word(data, 16)
    first, at_next = (_word(data, 8), 8) if libcxx else (_word(data, 0), 0)

    def following(at):
        words = _read_words(read, at + at_next, 1, budget)
        return words[0] if words and words[0] else None

    end = None
    nodes = []
    for node in _walk(first, following, min(count, ITEMS) + 1):
        if end is None:
            end = node
        nodes.append(node)
    return count, nodes[: min(count, ITEMS)], 16


def _hashed(data, read, libcxx, budget):
    """An unordered container's nodes, in the order the library keeps
    them: each node begins with the next one, then libc++ has its hash."""
    if libcxx:
        count, first, value = _word(data, 24), _word(data, 16), 16
    else:
        count, first, value = _word(data, 24), _word(data, 16), 8

    def following(at):
        words = _read_words(read, at, 1, budget)
        return words[0] if words and words[0] else None

    nodes = _walk(first, following, min(count, ITEMS)) if first else []
    return count, nodes, value


def _deque(element, data, read, libcxx, budget):
    """The addresses of a std::deque's elements, block by block."""
    size = element.get("size", 0)
    if not size:
        return None
    if libcxx:
        per = 4096 // size if size < 256 else 16
        begin_map, start, count = _word(data, 8), _word(data, 32), _word(data, 40)
    else:
        per = 512 // size if size < 512 else 1
        start_cur, start_last, start_node = _word(data, 16), _word(data, 32), _word(data, 40)
        finish_cur, finish_first, finish_node = _word(data, 48), _word(data, 56), _word(data, 72)
        if finish_node < start_node:
            return None
        count = (finish_node - start_node - 8) // 8 * per + (finish_cur - finish_first) // size
        count += (start_last - start_cur) // size
        begin_map, start = start_node, None
    if count < 0 or count > 1 << 40:
        return None
    addresses = []
    if libcxx:
        blocks = {}
        for i in range(min(count, ITEMS)):
            block = (start + i) // per
            if block not in blocks:
                words = _read_words(read, begin_map + 8 * block, 1, budget)
                if words is None:
                    break
                blocks[block] = words[0]
            addresses.append(blocks[block] + (start + i) % per * size)
    else:
        node, at, last = start_node, start_cur, start_last
        for _ in range(min(count, ITEMS)):
            if at >= last:
                node += 8
                words = _read_words(read, node, 1, budget)
                if words is None:
                    break
                at, last = words[0], words[0] + per * size
            addresses.append(at)
            at += size
    return count, addresses


def _apart(element, count, addresses, read, depth, budget, mapped=None, value_offset=0):
    """The elements of a container whose elements are each in a node of
    their own; with `mapped`, a map's, each element a key and its value."""
    items = []
    offset = _align(value_offset, alignment(element if mapped is None else _pair_of(element, mapped)))
    for node in addresses:
        if not budget.take():
            break
        at = node + offset
        if read(at, 1) is None:
            break  # a node that is nowhere, as in a container not yet made
        if mapped is None:
            items.append(decode(element, at, read, depth + 1, budget=budget))
        else:
            key, value = _pair_parts(element, mapped, at, read, depth, budget)
            items.append({"key": key, "value": value})
    if count and not items and budget.values > 0:
        return {"kind": "unreadable"}
    if mapped is None:
        return {"kind": "array", "count": count, "items": items, "apart": True}
    return {"kind": "map", "count": count, "items": items}


def _pair_of(first, second):
    return {"kind": "class", "name": "std::pair", "canonical": "std::pair<>", "arguments": [first, second]}


def _pair_parts(first, second, address, read, depth, budget):
    """A std::pair's first and second: the second after the first, where
    its alignment puts it, under both libraries."""
    at = _align(first.get("size", 0), alignment(second))
    return (
        decode(first, address, read, depth + 1, budget=budget),
        decode(second, address + at, read, depth + 1, budget=budget),
    )


def _tuple(elements, address, read, libcxx, depth, budget):
    """A std::tuple's elements: libc++ puts each after the one before, and
    libstdc++, whose tuple holds its first element after a base that holds
    the rest, the last first. Each is where its alignment puts it."""
    if any(e is None or not e.get("size") for e in elements):
        return {"kind": "other"}
    offsets, at = {}, 0
    for i in range(len(elements)) if libcxx else reversed(range(len(elements))):
        at = _align(at, alignment(elements[i]))
        offsets[i] = at
        at += elements[i]["size"]
    items = [decode(e, address + offsets[i], read, depth + 1, budget=budget) for i, e in enumerate(elements)]
    return {"kind": "tuple", "items": items}


def _library(t, which, libcxx, address, read, depth, data, budget):
    """A value of one of the standard library's classes, by its layout."""
    arguments = t.get("arguments") or []
    first = arguments[0] if arguments else t.get("element")
    second = arguments[1] if len(arguments) > 1 else None
    size = t.get("size", 0)
    if which == "string":
        return _string(data, read, libcxx, depth, budget, address)
    if which == "string_view":
        length, pointer = (_word(data, 8), _word(data, 0)) if libcxx else (_word(data, 0), _word(data, 8))
        if length > 1 << 40:
            return {"kind": "unreadable"}
        chars = budget.read(read, pointer, min(length, WHOLE if depth == 0 else SHOWN * 4)) if length else b""
        return {"kind": "unreadable"} if chars is None else shown_text(chars, length)
    if which == "istream":
        # A type the debug information may hold no more than a declaration
        # of, of no size: the parts read are within its first 64 bytes.
        data = data if len(data) >= 64 else budget.read(read, address, 64)
        if data is None:
            return {"kind": "unreadable"}
        return stream(
            data, address, read, libcxx, budget, "istringstream" in t.get("canonical", t.get("name", ""))
        )
    if first is None or not first.get("size") and which != "pair":
        return {"kind": "other"}
    if depth > DEPTH:
        return {"kind": "other"}
    if which == "vector":
        begin, end = _word(data, 0), _word(data, 8)
        if end < begin or (end - begin) % first["size"]:
            return {"kind": "unreadable"}
        return _sequence(first, begin, (end - begin) // first["size"], read, depth, budget)
    if which == "array":
        return _sequence(first, address, size // first["size"], read, depth, budget, data)
    if which == "pair":
        if second is None:
            return {"kind": "other"}
        a, b = _pair_parts(first, second, address, read, depth, budget)
        return {"kind": "tuple", "items": [a, b]}
    if which == "tuple":
        return _tuple(arguments, address, read, libcxx, depth, budget)
    if which == "optional":
        if size < first["size"] + 1:
            return {"kind": "other"}
        if not data[first["size"]]:
            return {"kind": "optional"}
        return {"kind": "optional", "value": decode(first, address, read, depth + 1, budget=budget)}
    if which in ("unique_ptr", "shared_ptr"):
        target = _word(data, 0)
        value = {"kind": "pointer", "target": target, "owner": which}
        if target:
            value["value"] = decode(first, target, read, depth + 1, budget=budget)
        if which == "shared_ptr" and size >= 16 and _word(data, 8):
            owners = _owners(_word(data, 8), read, libcxx, budget)
            if owners is not None:
                value["owners"] = owners
        return value
    mapped = second if which in ("map", "unordered_map") else None
    if which in ("map", "set"):
        if size != (24 if libcxx else 48):
            return {"kind": "other"}
        count, nodes, offset = _tree(t, data, address, read, libcxx, budget)
    elif which == "list":
        if size != 24:
            return {"kind": "other"}
        count, nodes, offset = _list(data, read, libcxx, budget)
    elif which in ("unordered_map", "unordered_set"):
        if size != (40 if libcxx else 56):
            return {"kind": "other"}
        count, nodes, offset = _hashed(data, read, libcxx, budget)
    elif which == "deque":
        if size != (48 if libcxx else 80):
            return {"kind": "other"}
        found = _deque(first, data, read, libcxx, budget)
        if found is None:
            return {"kind": "unreadable"}
        count, nodes = found
        offset = 0
    else:
        return {"kind": "other"}
    if mapped is not None and mapped.get("size") is None:
        return {"kind": "other"}
    if count > 1 << 40:
        return {"kind": "unreadable"}
    return _apart(first, count, nodes, read, depth, budget, mapped, offset)


# The iterators of the containers read by their layouts, by the name of
# their class without the libraries' inline namespaces: a pointer to an
# element for a vector's and a string's, a node of a tree for a map's and a
# set's, a node of a list for a list's.
ITERATORS = (
    (r"__gnu_cxx::__normal_iterator<", "contiguous"),
    (r"std::__wrap_iter<", "contiguous"),
    (r"std::_Rb_tree(_const)?_iterator<", "tree"),
    (r"std::__tree(_const)?_iterator<", "tree"),
    (r"std::__map(_const)?_iterator<", "tree"),
    (r"std::_List(_const)?_iterator<", "list"),
    (r"std::__list(_const)?_iterator<", "list"),
)


@_by_type
def iterator_of(t):
    """Which kind of container's iterator a class is, the type of the
    elements it goes through, and whether it is libc++'s; or None."""
    if t.get("kind") != "class" or t.get("size") != 8:
        return None
    canonical = re.sub(r"^(const |volatile )+", "", t.get("canonical", t.get("name", "")))
    name = re.sub(r"\b(__cxx11|__1)::", "", canonical)
    which = next((kind for pattern, kind in ITERATORS if re.match(pattern, name)), None)
    element = (t.get("arguments") or [None])[0]
    if which is None or element is None:
        return None
    if which == "contiguous":
        element = element.get("target") if element.get("kind") == "pointer" else None
    elif name.startswith("std::__map"):
        # libc++'s map iterator goes through a tree iterator of its own.
        element = (element.get("arguments") or [None])[0]
    if element is not None and re.sub(r"\b__1::", "", element.get("canonical", "")).startswith(
        "std::__value_type<"
    ):
        # libc++ keeps a map's key and value as a pair, by another name.
        pair = element.get("arguments") or []
        size = element.get("size")
        element = dict(_pair_of(pair[0], pair[1]), size=size) if len(pair) == 2 and None not in pair else None
    if element is None or not element.get("size"):
        return None
    return which, element, "__1::" in canonical


def _node_value(which, element, libcxx):
    """Where in a node of a tree or a list its element is."""
    if which == "tree":
        return 32 if not libcxx else _align(25, alignment(element))
    return _align(16, alignment(element))


def iterator_target(t, data):
    """The address of the element an iterator of type `t`, of bytes
    `data`, is at, or would be at where it is at its container's end."""
    which, element, libcxx = iterator_of(t)
    at = _word(data, 0)
    return at if which == "contiguous" else at + _node_value(which, element, libcxx)


def positions(t, address, read):
    """The addresses of the elements of a container of type `t` at
    `address` that an iterator can be at, in order, and where its end
    iterator's element would be; or None for a container of no iterator
    read here."""
    which, libcxx = _library_class(t)
    size = t.get("size", 0)
    data = read(address, size) if size else None
    if data is None or len(data) < size:
        return None
    budget = Budget()
    arguments = t.get("arguments") or []
    first = arguments[0] if arguments else t.get("element")
    if which == "string":
        if libcxx and len(data) == 24:
            pointer, length = _libcxx_string(data)
            if isinstance(pointer, bytes):
                pointer = address + (1 if not data[0] & 1 and data[0] >> 1 <= 22 else 0)
        elif len(data) >= 32:
            pointer, length = _word(data, 0), _word(data, 8)
        else:
            return None
        return [pointer + i for i in range(min(length, ITEMS))], pointer + length
    if first is None or not first.get("size"):
        return None
    if which == "vector":
        begin, end = _word(data, 0), _word(data, 8)
        if end < begin or (end - begin) % first["size"]:
            return None
        count = (end - begin) // first["size"]
        return [begin + i * first["size"] for i in range(min(count, ITEMS))], end
    if which in ("map", "set") and size == (24 if libcxx else 48):
        element = _pair_of(first, arguments[1]) if which == "map" and len(arguments) > 1 else first
        if element.get("kind") == "class" and element.get("name") == "std::pair" and None in arguments[:2]:
            return None
        offset = _node_value("tree", element, libcxx)
        _, nodes, _ = _tree(t, data, address, read, libcxx, budget)
        return [node + offset for node in nodes], address + 8 + offset
    if which == "list" and size == 24:
        offset = _node_value("list", first, libcxx)
        _, nodes, _ = _list(data, read, libcxx, budget)
        return [node + offset for node in nodes], address + offset
    return None


# The bits of a stream's state, as both libraries give them.
BADBIT, EOFBIT, FAILBIT = 1, 2, 4


def stream_state(bits):
    """A stream's state in words: good, failed, at the end of its input."""
    if bits & BADBIT:
        return "bad"
    if bits & FAILBIT:
        return "failed, at the end of its input" if bits & EOFBIT else "failed"
    return "at the end of its input" if bits & EOFBIT else "good"


def stream(data, address, read, libcxx, budget, of_string=False):
    """A std::istream's state, and of a std::istringstream its text and how
    much of it has been read. Its state is in its virtual base, std::ios,
    which its table of virtual functions says where it is, 24 bytes before
    where the object points into it; the state follows the base's own
    table, precision and width, and its flags, at 32 under both libraries.
    A std::istringstream's buffer follows its std::istream's table and
    count, and holds where its text begins, where reading it has come to,
    and where it ends, after its own table, and libc++'s, after its
    locale too."""
    if len(data) < 16:
        return {"kind": "other"}
    table = _word(data, 0)
    offset = budget.read(read, table - 24, 8) if table else None
    if offset is None:
        return {"kind": "unreadable"}
    bits = budget.read(read, address + int.from_bytes(offset, "little", signed=True) + 32, 4)
    if bits is None:
        return {"kind": "unreadable"}
    state = stream_state(int.from_bytes(bits, "little"))
    if not of_string:
        return {"kind": "scalar", "text": state, "stream": {"state": state}}
    at = 32 if libcxx else 24
    if len(data) < at + 24:
        return {"kind": "other"}
    begin, now, end = _word(data, at), _word(data, at + 8), _word(data, at + 16)
    if not begin <= now <= end or end - begin > 1 << 40:
        return {"kind": "unreadable"}
    chars = budget.read(read, begin, min(end - begin, WHOLE)) if end > begin else b""
    if chars is None:
        return {"kind": "unreadable"}
    value = shown_text(chars, end - begin)
    value["stream"] = {"state": state, "read": now - begin, "length": end - begin}
    return value


def stream_state_at(address, read, base=None):
    """The state of the std::istream at `address`, as stream_state words
    it, and where in it its std::ios is, which `base` gives if it is
    known; None where it cannot be read."""
    if base is None:
        table = read(address, 8)
        offset = read(_word(table, 0) - 24, 8) if table else None
        if offset is None:
            return None
        base = int.from_bytes(offset, "little", signed=True)
    bits = read(address + base + 32, 4)
    return None if bits is None else (stream_state(int.from_bytes(bits, "little")), base)


def _owners(control, read, libcxx, budget):
    """How many std::shared_ptr own an object, from their control block,
    which begins with its table of virtual functions: libstdc++'s then
    counts them in an int, libc++'s counts those besides the first in a
    long. None where that cannot be read or is no count."""
    data = budget.read(read, control + 8, 8)
    if data is None:
        return None
    count = (
        int.from_bytes(data, "little", signed=True) + 1
        if libcxx
        else int.from_bytes(data[:4], "little", signed=True)
    )
    return count if 0 <= count < 1 << 31 else None


def decode(t, address, read, depth=0, data=None, budget=None):
    """The value of type `t` at `address`, as the trace holds it: from
    `data`, its bytes, if they are given."""
    if budget is None:
        budget = Budget()
    kind = t.get("kind")
    size = t.get("size", 0)
    if kind == "reference":
        return {"kind": "other"}
    if kind == "array":
        return _sequence(t.get("element"), address, t.get("count", 0), read, depth, budget, data)
    if kind == "class" and "fields" in t and iterator_of(t) is None:
        return _object(t, address, read, depth, data, budget)
    if kind == "class" and iterator_of(t) is not None:
        # Where it is in its container, the recorder works out from the
        # containers there are.
        data = data if data is not None else budget.read(read, address, 8)
        if data is None or len(data) < 8:
            return {"kind": "unreadable"}
        return {"kind": "pointer", "target": iterator_target(t, data), "iterator": True}
    if data is None:
        if kind == "class" and _library_class(t)[0] is None:
            return {"kind": "other"}
        data = budget.read(read, address, size) if size else b""
        if data is None or len(data) < size:
            return {"kind": "unreadable"}
    if kind == "bool":
        return {"kind": "scalar", "text": "true" if any(data) else "false"}
    if kind == "char":
        code = int.from_bytes(data, "little", signed=False)
        return {"kind": "scalar", "text": char_literal(code) if size == 1 else str(code)}
    if kind == "int":
        return {"kind": "scalar", "text": str(int.from_bytes(data, "little", signed=t.get("signed", True)))}
    if kind == "float":
        text = _float_text(data)
        return {"kind": "scalar", "text": text} if text else {"kind": "other"}
    if kind == "enum":
        number = int.from_bytes(data, "little", signed=t.get("signed", False))
        # An enumerator's value as its type holds it: gdb gives a 64-bit
        # unsigned one as a signed number, -1 for 18446744073709551615.
        whole = 1 << (8 * size)
        for value, name in t.get("enumerators", []):
            if value % whole == number % whole:
                name = name.split("::")[-1]
                text = f"{type_name(t['name'])}::{name}" if t.get("scoped") else name
                return {"kind": "scalar", "text": text}
        return {"kind": "scalar", "text": str(number)}
    if kind == "pointer":
        target = int.from_bytes(data, "little")
        value = {"kind": "pointer", "target": target}
        pointee = t.get("target") or {}
        if target and pointee.get("kind") == "char" and pointee.get("size") == 1:
            text = _c_string(target, read)
            if text is not None:
                value["text"] = text
        return value
    if kind == "class":
        which, libcxx = _library_class(t)
        if which is not None:
            return _library(t, which, libcxx, address, read, depth, data, budget)
    return {"kind": "other"}


def _c_string(address, read):
    """The text a char pointer points to, up to its terminating zero byte,
    or None if it cannot be read."""
    found = b""
    while len(found) <= SHOWN * 4:
        # Never read across a page boundary that might end the memory.
        chunk = read(address + len(found), 64 - (address + len(found)) % 64)
        if chunk is None:
            return None if not found else shown_text(found, None)
        end = chunk.find(b"\0")
        if end >= 0:
            found += chunk[:end]
            return shown_text(found, len(found))
        found += chunk
    return shown_text(found, None)
