"""values.py's reading of values from bytes, and display.py's writing of
them, on memory made by hand: the layouts of libstdc++ and libc++, and
memory that no constructor made, or that loops back on itself.

    python3 values_test.py [unittest arguments]
"""

import json
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "step-through"))

import layers  # noqa: E402, F401

import display  # noqa: E402
import values  # noqa: E402


class Memory:
    """A program's memory made by hand: regions of bytes, and regions of
    zeros of any size, which are not stored. Counts what is read."""

    def __init__(self):
        self.regions = []
        self.zeros = []
        self.bytes_read = 0

    def put(self, address, data):
        self.regions.append((address, bytes(data)))
        return address

    def words(self, address, *numbers):
        return self.put(address, b"".join(struct.pack("<Q", n) for n in numbers))

    def zeroed(self, address, size):
        self.zeros.append((address, size))

    def read(self, address, size):
        self.bytes_read += size
        for start, data in reversed(self.regions):
            if start <= address and address + size <= start + len(data):
                return data[address - start : address - start + size]
        for start, length in self.zeros:
            if start <= address and address + size <= start + length:
                return bytes(size)
        return None


INT = {"kind": "int", "name": "int", "size": 4, "signed": True}
CHAR = {"kind": "char", "name": "char", "size": 1, "signed": True}
DOUBLE = {"kind": "float", "name": "double", "size": 8}
SHORT = {"kind": "int", "name": "short", "size": 2, "signed": True}
STRING = {"kind": "class", "name": "std::string", "canonical": "std::__cxx11::basic_string<char>", "size": 32}
LIBCXX_STRING = {
    "kind": "class",
    "name": "std::string",
    "canonical": "std::__1::basic_string<char>",
    "size": 24,
}


def library(name, size, *arguments, libcxx=False):
    inline = "__1::" if libcxx else ""
    name = name if "<" in name else name + "<>"
    return {
        "kind": "class",
        "name": f"std::{name}",
        "canonical": f"std::{inline}{name}",
        "size": size,
        "arguments": list(arguments),
        "element": arguments[0] if arguments else None,
    }


def text(t, address, memory):
    return display.shown(values.decode(t, address, memory.read), fold=None)[0]


def short_string(memory, address, chars):
    """A libstdc++ std::string held in the object itself."""
    memory.put(address, struct.pack("<QQ", address + 16, len(chars)) + chars.encode().ljust(16, b"\0"))


class Objects(unittest.TestCase):
    def test_fields_bases_bit_fields_and_nested_arrays_are_read_where_the_type_puts_them(self):
        memory = Memory()
        animal = {"kind": "class", "name": "Animal", "canonical": "Animal", "size": 4}
        animal.update(fields=[{"name": "legs", "offset": 0, "type": INT}], bases=[])
        tag = {"kind": "class", "name": "Tag", "canonical": "Tag", "size": 1, "fields": [], "bases": []}
        grid = {"kind": "array", "name": "int[2][3]", "size": 24, "count": 2}
        grid["element"] = {"kind": "array", "name": "int[3]", "size": 12, "count": 3, "element": INT}
        flags = {"kind": "int", "name": "unsigned int", "size": 4, "signed": False}
        dog = {"kind": "class", "name": "Dog", "canonical": "Dog", "size": 72}
        dog["bases"] = [
            {"name": "Animal", "offset": 0, "type": animal},
            {"name": "Tag", "offset": 0, "type": tag},
        ]
        dog["fields"] = [
            {"name": "name", "offset": 8, "type": STRING},
            {"name": "grid", "offset": 40, "type": grid},
            {"name": "small", "offset": 0, "type": flags, "bits": [64 * 8 + 3, 4]},
            {"name": "signed", "offset": 0, "type": INT, "bits": [64 * 8 + 7, 3]},
        ]
        name = struct.pack("<QQ", 0x1018, 3) + b"Rex".ljust(16, b"\0")
        bits = (9 << 3) | (0b101 << 7)  # 9 in four bits, and -3 in three
        block = struct.pack("<i4x", 4) + name + struct.pack("<6iQ", 40, 41, 42, 50, 51, 52, bits)
        memory.put(0x1000, block)
        self.assertEqual(
            text(dog, 0x1000, memory),
            "{Animal {legs = 4}, name = \u201cRex\u201d, grid = {{40, 41, 42}, {50, 51, 52}},"
            " small = 9, signed = -3}",
        )

    def test_an_object_of_ten_thousand_fields_is_read_within_the_cut_and_says_how_many_are_left(self):
        memory = Memory()
        memory.zeroed(0x1000, 40000)
        wide = {"kind": "class", "name": "Wide", "canonical": "Wide", "size": 40000, "bases": []}
        wide["fields"] = [{"name": f"f{i}", "offset": 4 * i, "type": INT} for i in range(10000)]
        value = values.decode(wide, 0x1000, memory.read)
        self.assertLessEqual(len(value["fields"]), values.VALUES)
        self.assertEqual(len(value["fields"]) + value["more"], 10000)
        self.assertEqual(display.length_note(value), f"({value['more']:,} more fields not read)")
        self.assertEqual(
            display.shown(value)[0], "{" + ", ".join(f"f{i} = 0" for i in range(10)) + ", \u2026}"
        )


class Containers(unittest.TestCase):
    def test_each_container_of_each_library_shows_its_elements_in_order(self):
        cases = []

        # libstdc++'s std::map<int, int> of three nodes: a root and two leaves.
        memory = Memory()
        root, low, high = 0x2000, 0x2100, 0x2200
        memory.words(0x1000, 0, 0, root, low, high, 3)
        for node, parent, left, right, key in (
            (root, 0x1008, low, high, 2),
            (low, root, 0, 0, 1),
            (high, root, 0, 0, 3),
        ):
            memory.words(node, 1, parent, left, right)
            memory.put(node + 32, struct.pack("<ii", key, key * 10))
        cases.append((library("map", 48, INT, INT), memory, "{1 \u2192 10, 2 \u2192 20, 3 \u2192 30}"))

        # libc++'s std::set<int>: its nodes' values come straight after the
        # colour's byte, at 28.
        memory = Memory()
        memory.words(0x1000, low, root, 3)
        for node, parent, left, right, key in (
            (root, 0x1008, low, high, 5),
            (low, root, 0, 0, 4),
            (high, root, 0, 0, 6),
        ):
            memory.words(node, left, right, parent)
            memory.put(node + 24, struct.pack("<4xi", key))
        cases.append((library("set", 24, INT, libcxx=True), memory, "{4, 5, 6}"))

        # std::list<int> of two, in each library's order of its links.
        for libcxx, first in ((False, 0), (True, 8)):
            memory = Memory()
            links = [0x2000, 0x3000]
            memory.words(0x1000, *((links[0], links[1]) if not libcxx else (links[1], links[0])), 2)
            for at, following, n in ((links[0], links[1], 7), (links[1], 0x1000, 8)):
                memory.words(at + first, following)
                memory.words(at + 8 - first, 0)
                memory.put(at + 16, struct.pack("<i", n))
            cases.append((library("list", 24, INT, libcxx=libcxx), memory, "{7, 8}"))

        # libstdc++'s std::unordered_map<int, std::string>: a chain of nodes.
        memory = Memory()
        memory.words(0x1000, 0, 1, 0x2000, 2, 0, 0, 0)
        memory.words(0x2000, 0x3000)
        memory.put(0x2008, struct.pack("<i4x", 1))
        short_string(memory, 0x2010, "fig")
        memory.words(0x3000, 0)
        memory.put(0x3008, struct.pack("<i4x", 2))
        short_string(memory, 0x3010, "pear")
        cases.append(
            (
                library("unordered_map", 56, INT, STRING),
                memory,
                "{1 \u2192 \u201cfig\u201d, 2 \u2192 \u201cpear\u201d}",
            )
        )

        # libc++'s std::deque<int>: its elements from `start` in blocks of 1,024.
        memory = Memory()
        memory.words(0x1000, 0x5000, 0x5000, 0x5010, 0x5010, 1023, 3)
        memory.words(0x5000, 0x6000, 0x7000)
        memory.put(0x6000 + 1023 * 4, struct.pack("<i", 1))
        memory.put(0x7000, struct.pack("<ii", 2, 3))
        cases.append((library("deque", 48, INT, libcxx=True), memory, "{1, 2, 3}"))

        # std::pair<char, double>: the second where its alignment puts it.
        memory = Memory()
        memory.put(0x1000, b"x" + bytes(7) + struct.pack("<d", 2.5))
        cases.append((library("pair", 16, CHAR, DOUBLE), memory, "{'x', 2.5}"))

        # std::tuple<char, short, char>: libstdc++ holds its last element
        # first, libc++ its first.
        memory = Memory()
        memory.put(0x1000, b"b\0" + struct.pack("<h", 7) + b"a\0")
        cases.append((library("tuple", 6, CHAR, SHORT, CHAR), memory, "{'a', 7, 'b'}"))
        cases.append((library("tuple", 6, CHAR, SHORT, CHAR, libcxx=True), memory, "{'b', 7, 'a'}"))
        # std::tuple<int, char, double>.
        memory = Memory()
        memory.put(0x1000, struct.pack("<dc3xi", 2.5, b"c", 1))
        cases.append((library("tuple", 16, INT, CHAR, DOUBLE), memory, "{1, 'c', 2.5}"))

        # std::optional, std::unique_ptr and std::string_view.
        memory = Memory()
        memory.put(0x1000, struct.pack("<i?3x", 9, True) + struct.pack("<i?3x", 9, False))
        memory.words(0x1010, 0x2000, 0)
        memory.put(0x2000, struct.pack("<i", 12))
        memory.words(0x1020, 5, 0x3000, 0x3000, 3)
        memory.put(0x3000, b"Elm St")
        cases.append((library("optional", 8, INT), memory, "9"))
        cases.append(((library("optional", 8, INT), 0x1008), memory, "std::nullopt"))
        cases.append(((library("unique_ptr", 8, INT), 0x1010), memory, "\u2192 12"))
        # One that owns nothing, as one moved from.
        cases.append(((library("unique_ptr", 8, INT), 0x1018), memory, "empty"))
        cases.append(((library("basic_string_view<char>", 16, CHAR), 0x1020), memory, "\u201cElm S\u201d"))
        view = library("basic_string_view<char>", 16, CHAR, libcxx=True)
        cases.append(((view, 0x1030), memory, "\u201cElm\u201d"))

        # libc++'s short std::string inside a std::array.
        memory = Memory()
        memory.put(0x1000, bytes([6]) + b"Bob" + bytes(20) + bytes([4]) + b"Al" + bytes(21))
        cases.append((library("array", 48, LIBCXX_STRING, None), memory, "{\u201cBob\u201d, \u201cAl\u201d}"))

        for t, memory, expected in cases:
            t, address = t if isinstance(t, tuple) else (t, 0x1000)
            with self.subTest(t["canonical"], expected=expected):
                self.assertEqual(text(t, address, memory), expected)

    def test_a_million_elements_are_counted_and_the_first_thousand_read(self):
        memory = Memory()
        memory.zeroed(0x10000, 4_000_000)
        memory.words(0x1000, 0x10000, 0x10000 + 4_000_000, 0x10000 + 4_000_000)
        value = values.decode(library("vector", 24, INT), 0x1000, memory.read)
        self.assertEqual((value["count"], len(value["items"])), (1_000_000, values.ITEMS))
        self.assertLess(memory.bytes_read, 8000)
        self.assertEqual(display.length_note(value), "(1,000,000 elements)")

    def test_a_thousand_long_strings_are_read_within_the_bytes_of_a_variable(self):
        memory = Memory()
        memory.zeroed(0x100000, 1 << 16)
        strings = b"".join(struct.pack("<QQQQ", 0x100000, 1 << 16, 1 << 16, 0) for _ in range(1000))
        memory.put(0x10000, strings)
        memory.words(0x1000, 0x10000, 0x10000 + len(strings), 0)
        value = values.decode(library("vector", 24, STRING), 0x1000, memory.read)
        self.assertEqual(value["count"], 1000)
        self.assertTrue(all(item.get("cut") for item in value["items"]))
        self.assertLessEqual(memory.bytes_read, values.BYTES + 24)

    def test_nodes_that_loop_back_are_each_read_once_and_no_more(self):
        cases = []
        # A list whose second node leads back to its first, which says it
        # holds a million.
        memory = Memory()
        memory.words(0x1000, 0x2000, 0x3000, 1_000_000)
        memory.words(0x2000, 0x3000, 0, 1)
        memory.words(0x3000, 0x2000, 0, 2)
        cases.append((library("list", 24, INT), memory, "{1, 2, \u2026}"))
        # A tree whose leftmost node's right child is the root above it.
        memory = Memory()
        memory.words(0x1000, 0, 0, 0x2000, 0x2100, 0x2000, 1_000_000)
        memory.words(0x2000, 0, 0x1008, 0x2100, 0)
        memory.put(0x2020, struct.pack("<i", 2))
        memory.words(0x2100, 0, 0x2000, 0, 0x2000)
        memory.put(0x2120, struct.pack("<i", 1))
        cases.append((library("set", 48, INT), memory, "{1, \u2026}"))
        for t, memory, expected in cases:
            with self.subTest(t["canonical"]):
                self.assertEqual(text(t, 0x1000, memory), expected)


class NotYetMade(unittest.TestCase):
    """Memory that no constructor has made yet, as a variable's memory
    holds before its declaration runs, or a constructor's object as the
    constructor begins: whatever is there is read within the cuts, and
    none of it makes the reading fail."""

    def test_garbage_sizes_and_pointers_are_unreadable_or_cut(self):
        cases = [
            # libstdc++'s string held in place, but of a length it cannot hold.
            (STRING, [0x1010, 5000, 0, 0], "(cannot be read)"),
            # A pointer to nowhere, and a length too long for any memory.
            (STRING, [0xDEAD0000, 12, 0, 0], "(cannot be read)"),
            (STRING, [0x1000, 1 << 50, 0, 0], "(cannot be read)"),
            # A vector that ends before it begins, or that is not whole elements.
            (library("vector", 24, INT), [0x2000, 0x1000, 0], "(cannot be read)"),
            (library("vector", 24, INT), [0x1000, 0x1003, 0], "(cannot be read)"),
            (library("vector", 24, INT), [0xDEAD0000, 0xDEAD0000 + (1 << 41), 0], "(cannot be read)"),
            # Containers whose nodes are nowhere.
            (library("map", 48, INT, INT), [0, 0, 0xDEAD0000, 0xDEAD0000, 0xDEAD0000, 7], "(cannot be read)"),
            (library("list", 24, INT), [0xDEAD0000, 0xDEAD0000, 3], "(cannot be read)"),
            (library("unordered_set", 56, INT), [0, 1, 0xDEAD0000, 4, 0, 0, 0], "(cannot be read)"),
            (library("deque", 80, INT), [0] * 5 + [0xDEAD0000] + [0] * 3 + [0xDEAD0010], "(cannot be read)"),
        ]
        for t, words, expected in cases:
            with self.subTest(t["canonical"], words=words):
                memory = Memory()
                memory.words(0x1000, *words)
                self.assertEqual(text(t, 0x1000, memory), expected)


class Names(unittest.TestCase):
    def test_each_debuggers_spelling_of_a_type_is_written_as_a_learner_writes_it(self):
        for written, expected in [
            # lldb writes a default argument's own arguments as <>.
            (
                "std::vector<std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<> >,"
                " std::allocator<> >",
                "std::vector<std::string>",
            ),
            (
                "std::map<std::__cxx11::basic_string<char, std::char_traits<char>,"
                " std::allocator<char> >, int, std::less<std::__cxx11::basic_string<char,"
                " std::char_traits<char>, std::allocator<char> > >,"
                " std::allocator<std::pair<std::__cxx11::basic_string<char, std::char_traits<char>,"
                " std::allocator<char> > const, int> > >",
                "std::map<std::string, int>",
            ),
            ("std::pair<std::string const, int>", "std::pair<const std::string, int>"),
            ("Account *const", "Account* const"),
            ("Account* const", "Account* const"),
            ("const class {...}*", "const (unnamed class)*"),
            ("struct {...}", "(unnamed struct)"),
            # A structured binding's, as gdb and lldb write what g++ says of
            # it: the element of the pair it binds.
            (
                "std::tuple_element<0, std::pair<std::__cxx11::basic_string<char, std::char_traits<char>,"
                " std::allocator<char> > const, int> const>::type&",
                "const std::string&",
            ),
            ("std::tuple_element<1, const std::pair<const std::string, int>>::type&", "const int&"),
            ("std::tuple_element<0, std::pair<int, double> >::type&&", "int&&"),
            ("std::tuple_element<2, std::tuple<int, std::map<int, int>, char> >::type&", "char&"),
            (
                "std::tuple_element<5, std::tuple<int> >::type&",
                "std::tuple_element<5, std::tuple<int>>::type&",
            ),
        ]:
            with self.subTest(written):
                self.assertEqual(values.type_name(written), expected)


def scalars(*texts):
    return {"kind": "array", "count": len(texts), "items": [{"kind": "scalar", "text": t} for t in texts]}


def point(x, y):
    return {
        "kind": "object",
        "fields": [
            {"name": "x", "value": {"kind": "scalar", "text": x}},
            {"name": "y", "value": {"kind": "scalar", "text": y}},
        ],
    }


class HeapBlocks(unittest.TestCase):
    """What a block of the heap shows as it is given one value after
    another, by what made it: malloc's memory holds no value until each
    part holds another than it first held; calloc's zeros, new's and what
    realloc kept are values."""

    @staticmethod
    def held(_, made, size, type_, count, values_read):
        event = {"block": 1, "line": 3, "address": 0x9000, "size": size, **made}
        block = display.HeapBlock(event, made_at=0)
        shown = []
        for value in values_read:
            block = block.copy()
            # As the analysis tells a block its value, then its count.
            block.type, block.value = type_, value
            block.count = count
            shown.append((display.shown(block.value)[0], block.holds_value))
        return block, shown

    def test_each_part_is_shown_with_a_value_once_it_holds_one(self):
        unset = "(no value yet)"
        cases = [
            (
                "malloc's int",
                {"by": "malloc"},
                4,
                "int",
                None,
                [scalars("0")["items"][0], {"kind": "scalar", "text": "0"}, {"kind": "scalar", "text": "7"}],
                [(unset, False), (unset, False), ("7", True)],
            ),
            (
                "malloc's struct",
                {"by": "malloc"},
                8,
                "point",
                None,
                [point("0", "0"), point("7", "0"), point("7", "0"), point("7", "14")],
                [
                    (f"{{x = {unset}, y = {unset}}}", False),
                    (f"{{x = 7, y = {unset}}}", True),
                    (f"{{x = 7, y = {unset}}}", True),
                    ("{x = 7, y = 14}", True),
                ],
            ),
            (
                "malloc's ints",
                {"by": "malloc"},
                12,
                "int",
                3,
                [scalars("0", "0", "0"), scalars("0", "4", "0")],
                [(f"{{{unset}, {unset}, {unset}}}", False), (f"{{{unset}, 4, {unset}}}", True)],
            ),
            (
                "calloc's zeros",
                {"by": "calloc"},
                12,
                "int",
                3,
                [scalars("0", "0", "0")],
                [("{0, 0, 0}", True)],
            ),
            (
                "realloc's kept ints",
                {"by": "realloc", "kept": 8},
                16,
                "int",
                4,
                [scalars("5", "6", "0", "0"), scalars("5", "6", "0", "9")],
                [(f"{{5, 6, {unset}, {unset}}}", True), (f"{{5, 6, {unset}, 9}}", True)],
            ),
            (
                "realloc from nothing",
                {"by": "realloc", "kept": 0},
                8,
                "int",
                2,
                [scalars("1", "2")],
                [(f"{{{unset}, {unset}}}", False)],
            ),
            ("new's int", {}, 4, "int", None, [{"kind": "scalar", "text": "0"}], [("0", True)]),
        ]
        for name, made, size, type_, count, values_read, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.held(None, made, size, type_, count, values_read)[1], expected)

    def test_a_block_is_named_by_what_made_it_and_what_gave_it_back(self):
        cases = [
            ({"by": "malloc"}, 3, ("malloc", True, "the 3 ints made by line 3", "freed")),
            ({"by": "malloc"}, None, ("malloc", False, "the int made by line 3", "freed")),
            ({"array": True}, 3, ("new[]", True, "the 3 ints made by line 3", "deleted")),
            ({}, None, ("new", False, "the int made by line 3", "deleted")),
        ]
        for made, count, expected in cases:
            with self.subTest(made, count=count):
                block, _ = self.held(None, made, 12 if count else 4, "int", count, [scalars("1", "2", "3")])
                block.deleted = 9
                place = display.Place()
                place.deleted = [block]
                pointer = display.shown({"kind": "pointer", "target": 0x9000}, place)[0]
                gone = f"dangling \u2192 {block.label}, {expected[3]} by line 9"
                self.assertEqual((block.maker, block.array, block.label, pointer), expected[:3] + (gone,))


class Shown:
    """A variable as the page's analysis holds it, for a Place."""

    def __init__(self, name, address, size, value, type_=None):
        self.name, self.address, self.size, self.value, self.made = name, address, size, value, True
        self.type = type_


class Pointers(unittest.TestCase):
    """A pointer's row names what it points to, and what that holds."""

    def test_a_pointer_names_what_is_there_and_its_note_what_that_holds(self):
        place = display.Place()
        place.add(Shown("marks", 0x100, 12, scalars("7", "14", "21"), "int[3]"), "in main")
        place.add(Shown("count", 0x10C, 4, {"kind": "scalar", "text": "4"}), "in main")
        place.add(Shown("pair", 0x120, 8, point("6", "8")), "in main")
        place.add(Shown("grid", 0x200, 8, scalars("1", "2"), "int[2]"), "in main")
        # A vector's elements are on the heap: where it is, is the vector.
        place.add(Shown("scores", 0x400, 24, scalars("3", "4"), "std::vector<int>"), "in main")
        block, _ = HeapBlocks.held(
            None, {"by": "malloc"}, 8, "int", 2, [scalars("0", "0"), scalars("5", "0")]
        )
        place.heap = [block]
        cases = [
            (0x100, "\u2192 marks[0]", "(which holds 7)"),
            (0x108, "\u2192 marks[2]", "(which holds 21)"),
            # Where an array ends another variable may begin.
            (0x10C, "\u2192 count, just past the end of marks", "(which holds 4)"),
            (0x120, "\u2192 pair", "(which holds {x = 6, y = 8})"),
            (0x208, "\u2192 one past the end of grid", None),
            (0x9004, "\u2192 [1] of the 2 ints made by line 3", "(which holds (no value yet))"),
            (0x9000, "\u2192 [0] of the 2 ints made by line 3", "(which holds 5)"),
            (0x9008, "\u2192 one past the end of the 2 ints made by line 3", None),
            (0x300, "\u2192 memory not shown here", None),
            (0x400, "\u2192 scores", "(which holds {3, 4})"),
            (0x404, "\u2192 memory not shown here", None),
        ]
        for address, text, note in cases:
            with self.subTest(hex(address)):
                pointer = {"kind": "pointer", "target": address}
                self.assertEqual(
                    (display.shown(pointer, place)[0], display.length_note(pointer, place)), (text, note)
                )


class Owners(unittest.TestCase):
    """std::shared_ptr counts its owners in its control block, as each
    library lays it out, and its row names those shown."""

    def test_each_library_counts_the_owners_and_the_row_names_those_shown(self):
        memory = Memory()
        memory.put(0x5010, struct.pack("<i", 8))
        # libstdc++: the table of virtual functions, then an int of owners.
        memory.put(0x5000, struct.pack("<Qii", 0xABC, 2, 1))
        memory.words(0x4000, 0x5010, 0x5000)
        # libc++: a long of the owners besides the first.
        memory.put(0x6000, struct.pack("<Qqq", 0xABC, 2, 0))
        memory.words(0x4010, 0x5010, 0x6000)
        memory.words(0x4020, 0, 0)
        cases = [
            (False, 0x4000, 2, ["one", "two"], "(2 owners: one and two)"),
            (True, 0x4010, 3, ["one", "two"], "(3 owners, among them one and two)"),
            (False, 0x4000, 2, [], "(2 owners)"),
            (False, 0x4020, None, ["one"], None),
        ]
        for libcxx, address, owners, names, note in cases:
            with self.subTest(libcxx=libcxx, address=hex(address), names=names):
                value = values.decode(library("shared_ptr", 16, INT, libcxx=libcxx), address, memory.read)
                self.assertEqual(value.get("owners"), owners)
                place = display.Place()
                for i, name in enumerate(names):
                    place.add(Shown(name, 0x7000 + 16 * i, 16, value), "in main")
                place.add(Shown("other", 0x7100, 16, dict(value, target=0x5020)), "in main")
                text = "\u2192 8" if value["target"] else "empty"
                self.assertEqual(
                    (display.shown(value, place)[0], display.length_note(value, place)), (text, note)
                )


class Folding(unittest.TestCase):
    def test_a_row_shows_its_first_elements_and_each_one_the_step_changed(self):
        old = {"kind": "array", "count": 30, "items": [{"kind": "scalar", "text": "0"}] * 30}
        new = dict(old, items=list(old["items"]))
        new["items"][20] = {"kind": "scalar", "text": "7"}
        keep = display.changed_items(old, new)
        self.assertEqual(keep, {20: {}})
        self.assertEqual(
            display.shown(new, keep=keep)[0], "{" + ", ".join(["0"] * 10 + ["\u2026", "7", "\u2026"]) + "}"
        )
        self.assertEqual(display.shown(new)[0], "{" + ", ".join(["0"] * 10 + ["\u2026"]) + "}")
        self.assertEqual(display.shown(new, fold=None)[0].count(","), 29)

    def test_an_element_changed_deep_inside_is_shown_unfolded_at_each_level(self):
        def grid(changed):
            rows = [
                {"kind": "array", "count": 20, "items": [{"kind": "scalar", "text": "0"}] * 20}
                for _ in range(12)
            ]
            if changed:
                rows[11] = dict(rows[11], items=list(rows[11]["items"]))
                rows[11]["items"][15] = {"kind": "scalar", "text": "7"}
            box = {
                "kind": "object",
                "fields": [{"name": "cells", "value": {"kind": "array", "count": 12, "items": rows}}],
            }
            return box

        keep = display.changed_items(grid(False), grid(True))
        self.assertEqual(keep, {0: {11: {15: {}}}})
        zeros = ", ".join(["0"] * 10)
        row = "{" + zeros + ", \u2026}"
        self.assertEqual(
            display.shown(grid(True), keep=keep)[0],
            "{cells = {" + ", ".join([row] * 10) + ", \u2026, {" + zeros + ", \u2026, 7, \u2026}}}",
        )


def long_string(memory, address, data, at=0x8000):
    """A libstdc++ std::string whose bytes are elsewhere, any bytes at all."""
    memory.put(at, bytes(data) + b"\0")
    memory.words(address, at, len(data), len(data), 0)


def shown_row(value):
    """A value as its row shows it, folded and unfolded, and its answer."""
    folded, answer = display.shown(value)
    return folded, display.shown(value, fold=None)[0], answer


class Texts(unittest.TestCase):
    """Each text is shown as a C++ literal writes it, whatever bytes it
    holds, and two texts of different bytes are never shown alike."""

    # The bytes a std::string holds, and what its row shows between the
    # page's quotation marks.
    CASES = [
        (b"Elm St", "Elm St"),
        (b"a\\b", "a\\\\b"),
        (b"C:\\new", "C:\\\\new"),
        (b'say "hi"', 'say \\"hi\\"'),
        (b"it's", "it's"),
        (b"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"),
        (b"\x01\x1f\x7f", "\\x01\\x1f\\x7f"),
        (b"\x1b[31mred", "\\x1b[31mred"),
        # A hex digit after a hex escape would be read as part of it.
        (b"\x1bc", '\\x1b" "c'),
        (b"\x1bg", "\\x1bg"),
        # A zero inside, and one before a digit that would be read as part
        # of it, which never reads more than three.
        (b"a\0b", "a\\0b"),
        (b"\x007", "\\0007"),
        (b"\x008", "\\08"),
        (b"\0\0", "\\0\\0"),
        # Bytes that are not UTF-8: alone, a sequence cut short, an overlong
        # one, a surrogate's and one past U+10FFFF.
        (b"a\x80b", 'a\\x80" "b'),
        (b"a\x80z", "a\\x80z"),
        (b"\x80" b"1", '\\x80" "1'),
        (b"\xff\xfe", "\\xff\\xfe"),
        (b"caf\xc3", "caf\\xc3"),
        (b"\xc0\xaf", "\\xc0\\xaf"),
        (b"\xed\xa0\x80", "\\xed\\xa0\\x80"),
        (b"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"),
        # The characters that read as a byte not UTF-8, and the character
        # that stands for one, are what they are.
        (b"a\\x80b", "a\\\\x80b"),
        ("\ufffd".encode(), "\ufffd"),
        # Valid UTF-8 of two, three and four bytes, as it is.
        ("Stra\u00dfe \u20ac5 \U0001f600".encode(), "Stra\u00dfe \u20ac5 \U0001f600"),
        # A line separator and a character that is no character.
        ("a\u2028b\ufffe".encode(), "a\\u2028b\\ufffe"),
    ]

    def test_each_text_is_shown_as_a_cpp_literal_writes_it(self):
        for data, expected in self.CASES:
            with self.subTest(data=data):
                memory = Memory()
                long_string(memory, 0x1000, data)
                value = values.decode(STRING, 0x1000, memory.read)
                self.assertEqual(shown_row(value), (f"\u201c{expected}\u201d",) * 2 + (expected,))
                # The trace holds it as JSON does, and the page shows it
                # the same from that.
                self.assertEqual(display.shown(json.loads(json.dumps(value)))[1], expected)
        shown = [expected for _, expected in self.CASES]
        self.assertEqual(len(set(shown)), len(shown))

    def test_a_byte_not_utf8_is_held_apart_from_the_characters_that_would_write_it(self):
        self.assertEqual(
            values.shown_text(b"a\x80b", 3), {"kind": "string", "text": "a\ufffdb", "undecoded": [[1, 128]]}
        )
        self.assertEqual(values.shown_text(b"a\\x80b", 6), {"kind": "string", "text": "a\\x80b"})
        self.assertEqual(values.shown_text("a\ufffdb".encode(), 5), {"kind": "string", "text": "a\ufffdb"})
        # Counted in characters, whatever UTF-8 takes of each, and kept to
        # the part of a cut text the trace holds.
        held = values.shown_text("\u20ac".encode() * 59 + b"\x80\x81", 179)
        self.assertEqual((held["text"], held["undecoded"]), ("\u20ac" * 59 + "\ufffd", [[59, 128]]))
        self.assertEqual((held["cut"], held["length"], held["unit"]), (True, 61, "characters"))
        self.assertEqual(display.shown(held)[0], "\u201c" + "\u20ac" * 59 + "\\x80\u2026\u201d")
        # A trace made before bytes not UTF-8 were told apart shows its
        # text as it is.
        self.assertEqual(display.shown({"kind": "string", "text": "a\\x80b"})[0], "\u201ca\\\\x80b\u201d")

    def test_a_char_is_shown_as_a_char_literal(self):
        cases = [
            (b"A", "'A'"),
            (b"\\", "'\\\\'"),
            (b"'", "'\\''"),
            (b'"', "'\"'"),
            (b"\0", "'\\0'"),
            (b"\n", "'\\n'"),
            (b"\x1b", "'\\x1b'"),
            (b"\x80", "'\\x80'"),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                self.assertEqual(display.shown(values.decode(CHAR, 0, None, data=data)), (expected, expected))

    def test_a_char_array_shows_its_text_up_to_its_terminator_and_its_chars_unfolded(self):
        def array(count, element=CHAR):
            return {"kind": "array", "name": f"char[{count}]", "element": element, "count": count}

        memory = Memory()
        memory.put(0x1000, b"world\0" + b"\xaa" * 26)
        memory.put(0x2000, b"abc")
        memory.put(0x3000, b"a\\\x80\0")
        memory.put(0x4000, b"\0" * 4)
        buf = values.decode(array(32), 0x1000, memory.read)
        folded, unfolded, answer = shown_row(buf)
        self.assertEqual((folded, answer), ("\u201cworld\u201d", None))
        self.assertEqual(
            unfolded, "{" + ", ".join(["'w'", "'o'", "'r'", "'l'", "'d'", "'\\0'"] + ["'\\xaa'"] * 26) + "}"
        )
        self.assertEqual(display.length_note(buf), "(32 elements)")
        cases = [
            # Without a terminator, its chars.
            (array(3), 0x2000, "{'a', 'b', 'c'}"),
            (array(4), 0x3000, "\u201ca\\\\\\x80\u201d"),
            (array(4), 0x4000, "\u201c\u201d"),
            # An array of a const char, as a string literal's.
            (array(4, dict(CHAR, name="const char")), 0x3000, "\u201ca\\\\\\x80\u201d"),
            # Of unsigned or signed char, bytes or small numbers: each.
            (array(3, dict(CHAR, name="unsigned char")), 0x4000, "{'\\0', '\\0', '\\0'}"),
            (array(3, dict(CHAR, name="signed char")), 0x4000, "{'\\0', '\\0', '\\0'}"),
        ]
        for t, address, expected in cases:
            with self.subTest(t["element"]["name"], address=address):
                self.assertEqual(display.shown(values.decode(t, address, memory.read))[0], expected)
        # Inside an object, and read from the object's own bytes.
        named = {
            "kind": "class",
            "name": "Tag",
            "size": 12,
            "fields": [
                {"name": "id", "offset": 0, "type": INT},
                {"name": "label", "offset": 4, "type": array(8)},
            ],
        }
        memory.put(0x5000, struct.pack("<i", 7) + b"Ann\0\x01\x02\x03\x04")
        self.assertEqual(
            text(named, 0x5000, memory),
            "{id = 7, label = {'A', 'n', 'n', '\\0', '\\x01', '\\x02', '\\x03', '\\x04'}}",
        )
        self.assertEqual(
            display.shown(values.decode(named, 0x5000, memory.read))[0], "{id = 7, label = \u201cAnn\u201d}"
        )


if __name__ == "__main__":
    unittest.main()
