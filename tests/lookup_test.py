"""Which declaration each name means, as clang's own lookup resolves it
(step-through/source/lookup.py), checked against what each program states.

    python3 tests/lookup_test.py CLANG

programs/hiding.cpp states it in its comments: after a line's code, the
line of the declaration that each marked name on it means, in order. The
small programs here state it in the table.
"""

import os
import re
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "step-through"))
import layers  # noqa: E402, F401
import lookup  # noqa: E402

CLANG = "clang"


def stated(path):
    """What a program's comments say each line's marked names mean: line ->
    the lines of their declarations, in order."""
    said = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            code, _, comment = line.partition("//")
            if code.strip() and re.fullmatch(r"\s*\d+(\s+\d+)*\s*", comment):
                said[number] = [int(n) for n in comment.split()]
    return said


def meant(found):
    """What clang resolved, in the same form."""
    lines = {}
    for use in found["uses"]:
        lines.setdefault(use["line"], []).append(found["declarations"][use["declaration"]]["line"])
    return lines


def resolve(text):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "main.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return lookup.lookup(CLANG, path)


# Small programs, and what each line's marked names mean.
CASES = {
    "a loop's variable hides a local of its name": (
        "int main()\n{\n    int i = 5;\n    for (int i = 0; i < 3; ++i)\n        i += 1;\n    return i;\n}\n",
        {4: [4, 4], 5: [4], 6: [3]},
    ),
    "a parameter hides a global": (
        "int total = 1;\nint add(int total)\n{\n    return total + ::total;\n}\n"
        "int main()\n{\n    return add(total);\n}\n",
        {4: [2, 1], 8: [1]},
    ),
    "a use before the inner declaration means the outer one": (
        "int main()\n{\n    int x = 1;\n    {\n        x = 2;\n        int x = 3;\n"
        "        x = x + 1;\n    }\n    return x;\n}\n",
        {5: [3], 7: [6, 6], 9: [3]},
    ),
    "a name that hides nothing is not marked": (
        "int f(int n)\n{\n    return n;\n}\nint main()\n{\n    int n = 2;\n    return f(n);\n}\n",
        {},
    ),
    "a macro that stands for a name is not marked where the macro is": (
        "#define X x\nint main()\n{\n    int x = 1;\n    {\n        int x = 2;\n"
        "        return X + x;\n    }\n}\n",
        {7: [6]},
    ),
    "a name in a lambda": (
        "int main()\n{\n    int n = 1;\n    auto f = [](int n) { return n * 2; };\n    return f(n);\n}\n",
        {4: [4], 5: [3]},
    ),
}


class Lookup(unittest.TestCase):
    def test_each_program_means_what_it_states(self):
        for name, (text, wanted) in CASES.items():
            with self.subTest(name):
                found = resolve(text)
                self.assertEqual(found["by"], "clang", found)
                self.assertEqual(meant(found), wanted)

    def test_the_hiding_program_means_what_its_comments_say(self):
        path = os.path.join(HERE, "programs", "hiding.cpp")
        found = lookup.lookup(CLANG, path)
        self.assertEqual(found["by"], "clang", found)
        self.assertEqual(meant(found), stated(path))
        declared = {(d["name"], d["line"]): d for d in found["declarations"]}
        # A parameter hides the member of its name, and the three nested
        # counts each hide the ones outside them.
        self.assertEqual(declared[("size", 11)]["kind"], "member")
        self.assertEqual(declared[("size", 12)]["kind"], "parameter")
        hides = {
            (found["declarations"][a]["line"], found["declarations"][b]["line"]) for a, b in found["hides"]
        }
        self.assertLessEqual({(12, 11), (28, 26), (31, 28), (31, 26), (26, 4)}, hides)
        self.assertEqual(declared[("count", 28)]["scope"]["to"], 35)

    def test_the_lesson_and_its_variation_without_the_inner_type(self):
        with open(os.path.join(TOP, "main.cpp"), encoding="utf-8") as f:
            lesson = f.read()
        found = resolve(lesson)
        self.assertEqual(meant(found), {10: [9], 17: [15], 21: [9]})
        self.assertEqual([(d["line"], d["scope"]["to"]) for d in found["declarations"]], [(9, 22), (15, 18)])
        # Without its type, line 15 assigns to the one street there is: no
        # name means more than one variable, and none is marked.
        variation = lesson.replace('std::string street = "unknown";', 'street = "unknown";')
        self.assertNotEqual(variation, lesson)
        found = resolve(variation)
        self.assertEqual((found["by"], found["declarations"], found["uses"]), ("clang", [], []))

    def test_a_program_clang_cannot_compile_says_why_and_where(self):
        found = resolve("int main()\n{\n    return ::street;\n}\n")
        self.assertIsNone(found["by"])
        self.assertRegex(found["why"], r"^clang cannot compile main\.cpp at line 3: .*street")
        # g++ takes a parameter of type auto in C++17, and clang does not:
        # the page then has the debugger's meanings, and says why.
        found = resolve(
            "int twice(auto n)\n{\n    return n * 2;\n}\nint main()\n{\n    return twice(1);\n}\n"
        )
        self.assertIsNone(found["by"])
        self.assertRegex(found["why"], r"^clang cannot compile main\.cpp at line 1: 'auto' not allowed")
        found = lookup.lookup(None, os.path.join(TOP, "main.cpp"))
        self.assertEqual(found, {"by": None, "why": "clang was not found"})
        found = lookup.lookup(os.path.join(TOP, "no-such-clang"), os.path.join(TOP, "main.cpp"))
        self.assertIsNone(found["by"])
        self.assertIn("cannot be run", found["why"])

    def test_a_name_used_a_thousand_times_is_marked_at_each(self):
        body = "".join(f"        x = x + {i};\n" for i in range(500))
        text = (
            f"int main()\n{{\n    int x = 0;\n    {{\n        int x = 1;\n{body}    }}\n    return x;\n}}\n"
        )
        started = time.monotonic()
        found = resolve(text)
        took = time.monotonic() - started
        lines = meant(found)
        self.assertEqual(sum(len(v) for v in lines.values()), 1001)
        self.assertEqual(lines[6], [5, 5])
        self.assertEqual(lines[507], [3])
        self.assertLess(took, 5)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        CLANG = sys.argv.pop(1)
    unittest.main(verbosity=2)
