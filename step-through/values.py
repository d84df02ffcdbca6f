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
# The elements of an array or a vector shown.
ITEMS = 10


@functools.lru_cache(maxsize=None)
def type_name(name):
    """A type's name as a learner writes it: std::string, std::vector<int>,
    int*, int[4], without the standard libraries' inline namespaces and
    default template arguments."""
    name = re.sub(r"\b(__cxx11|__1)::", "", name)
    name = re.sub(r"^(\w+) const\*$", r"const \1*", name)
    # A type without a name, as gdb and lldb write it.
    name = re.sub(r"^(class|struct|union) \{\.\.\.\}$", r"(unnamed \1)", name)
    name = re.sub(
        r"std::basic_string<char, std::char_traits<char>, std::allocator<char> ?>", "std::string", name
    )
    name = re.sub(r"std::basic_string<char>", "std::string", name)
    # A default argument: an allocator, comparator or traits of the element.
    while True:
        shorter = re.sub(
            r", std::(allocator|char_traits|less|hash|equal_to)<[^<>]*(<[^<>]*>)?[^<>]*> ?>", ">", name
        )
        if shorter == name:
            break
        name = shorter
    name = re.sub(r"(\d+)ul\b", r"\1", name)
    name = re.sub(r"> (?=>)", ">", name)
    name = re.sub(r" ([*&]+)", r"\1", name)
    name = re.sub(r"(\w|>) \[", r"\1[", name)
    return name.strip()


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
    if name.startswith("std::vector<") and not name.startswith("std::vector<bool"):
        return "vector", libcxx
    if name.startswith("std::array<"):
        return "array", libcxx
    return None, libcxx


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


def shown_text(data, length):
    """A text for the page: whole if short, else cut, with its length if
    that is known."""
    text = data.decode("utf-8", errors="backslashreplace")
    if length is not None and length <= len(data) and len(text) <= SHOWN:
        return {"kind": "string", "text": text}
    cut = {"kind": "string", "text": text[:SHOWN], "cut": True}
    if length is not None:
        characters = len(text) if length == len(data) else None
        cut.update(length=characters or length, unit="characters" if characters else "bytes")
    return cut


def _string(data, read, libcxx):
    if len(data) >= 32 and not libcxx:
        pointer, length = _word(data, 0), _word(data, 8)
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
        chars = read(pointer, min(length, WHOLE)) if length else b""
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


def _items(element, address, count, read, depth):
    shown = min(count, ITEMS)
    size = element.get("size", 0)
    if size == 0 or shown == 0:
        return []
    data = read(address, size * shown)
    if data is None:
        return None
    return [
        decode(element, address + i * size, read, depth + 1, data[i * size : (i + 1) * size])
        for i in range(shown)
    ]


def _sequence(element, address, count, read, depth):
    if (
        element is None
        or depth > 0
        or element.get("kind") in ("array", "class", "other")
        and _library_class(element)[0] != "string"
    ):
        return {"kind": "other"}
    items = _items(element, address, count, read, depth)
    if items is None:
        return {"kind": "unreadable"}
    return {"kind": "array", "count": count, "items": items}


def decode(t, address, read, depth=0, data=None):
    """The value of type `t` at `address`, as the trace holds it."""
    kind = t.get("kind")
    size = t.get("size", 0)
    if kind == "reference":
        return {"kind": "other"}
    if kind == "array":
        return _sequence(t.get("element"), address, t.get("count", 0), read, depth)
    if data is None:
        if kind == "class" and _library_class(t)[0] is None:
            return {"kind": "other"}
        data = read(address, size) if size else b""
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
        if which == "string":
            return _string(data, read, libcxx)
        if which == "vector":
            element = t.get("element")
            begin, end = _word(data, 0), _word(data, 8)
            if element is None or not element.get("size") or end < begin:
                return {"kind": "other"}
            return _sequence(element, begin, (end - begin) // element["size"], read, depth)
        if which == "array":
            element = t.get("element")
            if element is None or not element.get("size"):
                return {"kind": "other"}
            return _sequence(element, address, size // element["size"], read, depth)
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
