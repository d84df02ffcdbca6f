"""What each statement does, as clang reads it (step-through/source/statements.py),
checked on small programs against what C++ says each statement is.

    python3 tests/statements_test.py CLANG
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "step-through"))
import layers  # noqa: E402, F401
import conditions  # noqa: E402
import names  # noqa: E402
import statements  # noqa: E402

CLANG = "clang"


def read(text):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "main.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return statements.compiler_view(CLANG, path)


def on(found, line):
    """The statements that begin on a line."""
    return [s for s in found["statements"]["statements"] if s["from"][0] == line]


def effects(found, line, uses=False):
    """What the statements that begin on a line do; but their reads of
    values, unless `uses`."""
    return [
        e
        for s in on(found, line)
        for e in s.get("effects", []) + s.get("condition", {}).get("effects", [])
        if uses or e["effect"] != "use"
    ]


def targets(effect):
    return [t["text"] for t in effect["targets"]]


def conditions_of(lines):
    """The conditions of a source of lines, as clang reads its statements."""
    found = read("\n".join(lines) + "\n")
    assert found["statements"]["by"] == "clang", found["statements"]["why"]
    return conditions.from_statements(found["statements"])


HEADERS = "#include <algorithm>\n#include <iostream>\n#include <set>\n#include <string>\n#include <vector>\n"


def program(body, before=""):
    """A program of the headers, what goes before main, and main's body;
    main's body begins at line 8 plus the lines before it."""
    return HEADERS + before + "int main()\n{\n" + body + "}\n"


class Declarations(unittest.TestCase):
    """Whether a declaration gives its variable a value, and which parts
    default-initialisation leaves without one."""

    CASES = {
        "int n;": (False, "all"),
        "int n = 0;": (True, None),
        "int n{};": (True, None),
        "int* p;": (False, "all"),
        "double grid[2][3];": (False, "all"),
        "int data[5] = {1};": (True, None),
        "std::string s;": (False, None),
        "std::vector<int> v;": (False, None),
        "Point p;": (False, "all"),
        "Point p{};": (True, None),
        "Point p = {1, 2};": (True, None),
        "Point ps[3];": (False, "all"),
        "Student s;": (False, [".grade"]),
        "Counted c;": (False, None),
        "Made m;": (False, None),
        "Money m;": (False, "all"),
        "geo::Place g;": (False, "all"),
        "Marked m;": (False, [".marks"]),
        "Marked ms[2];": (False, ["[].marks"]),
        "Sized s;": (False, None),
        "Defaulted d;": (False, "all"),
        "Written w;": (False, None),
    }
    BEFORE = (
        "struct Point { int x; int y; };\n"
        "struct Student { std::string name; int grade; };\n"
        "struct Counted { int count = 0; };\n"
        "struct Made { int n; Made() : n(1) {} };\n"
        "typedef double Money;\n"
        "namespace geo { struct Place { double lat; double lon; }; }\n"
        "struct Marked { std::string name; int marks[3]; };\n"
        "struct Sized { int marks[3] = {1, 2, 3}; };\n"
        "struct Defaulted { Defaulted() = default; Defaulted(int v) : value(v) {} int value; };\n"
        "struct Written { Written() { value = 1; } int value; };\n"
    )

    def test_each_declaration(self):
        body = "".join(f"    {{ {d} }}\n" for d in self.CASES)
        found = read(program(body, self.BEFORE))
        first = 8 + self.BEFORE.count("\n")
        for i, (declaration, (initialised, unset)) in enumerate(self.CASES.items()):
            with self.subTest(declaration):
                made = [s for s in on(found, first + i) if s["kind"] == "declaration"]
                self.assertEqual(len(made), 1, on(found, first + i))
                variable = made[0]["variables"][0]
                self.assertEqual(variable["initialised"], initialised)
                self.assertEqual(variable.get("unset"), unset)

    def test_a_static_local_is_told_given_a_constant_before_the_program_begins_or_else_as_it_runs(self):
        # Whether a function's static local holds its value from the
        # program's start: a constant, or zeros; else it is given it where
        # its declaration first runs.
        cases = {
            "static int n = 0;": True,
            "static int n;": True,
            "static double n = 1.5 * 2;": True,
            "static int n = std::rand();": False,
            'static std::string n = "x";': False,
            "int n = 0;": None,
        }
        body = "".join(f"    {{ {d} }}\n" for d in cases)
        found = read(program(body, "#include <cstdlib>\n"))
        for i, (declaration, constant) in enumerate(cases.items()):
            with self.subTest(declaration):
                made = [s for s in on(found, 9 + i) if s["kind"] == "declaration"]
                variable = made[0]["variables"][0]
                self.assertEqual(variable.get("constant"), constant)
                self.assertEqual(variable.get("static"), None if constant is None else True)
                self.assertNotIn("unset", variable)


class Effects(unittest.TestCase):
    """What an expression does, and to which object."""

    def test_assignments_name_the_object_assigned(self):
        found = read(
            program(
                "    int x = 1;\n"  # 8
                "    int* p = &x;\n"
                "    int a[2][2] = {};\n"  # 10
                "    x = 2;\n"
                "    *p += 3;\n"
                "    a[1][0] = x;\n"
                "    x++;\n"
                "    --a[0][1];\n"  # 15
                "    if (x > 99) x = 5;\n"
            )
        )
        cases = {
            11: ("assign", "=", "x", None),
            12: ("assign", "+=", "*p", [{"through": "pointer"}]),
            13: ("assign", "=", "a[1][0]", [{"element": "1", "number": 1}, {"element": "0", "number": 0}]),
            14: ("increment", "++", "x", None),
            15: (
                "decrement",
                "--",
                "a[0][1]",
                [{"element": "0", "number": 0}, {"element": "1", "number": 1}],
            ),
        }
        for line, (kind, operator, text, path) in cases.items():
            with self.subTest(line=line):
                (effect,) = [
                    e for e in effects(found, line) if e["effect"] in ("assign", "increment", "decrement")
                ]
                self.assertEqual(
                    (
                        effect["effect"],
                        effect["operator"],
                        effect["target"]["text"],
                        effect["target"].get("path"),
                    ),
                    (kind, operator, text, path),
                )
        self.assertEqual(effects(found, 9)[0]["effect"], "address")
        looped = read(program("    int a[3] = {};\n    for (int i = 0; i < 3; ++i) a[i] = i;\n"))
        (effect,) = [e for e in effects(looped, 9) if e["effect"] == "assign"]
        self.assertEqual(
            effect["target"]["path"], [{"element": "i", "index": {"name": "i", "line": 9, "column": 14}}]
        )
        # The body of an if written on its line is a statement of its own,
        # inside the if's body.
        (guarded,) = [s for s in on(found, 16) if s["kind"] == "expression"]
        (condition,) = [s for s in on(found, 16) if s["kind"] == "if"]
        self.assertLessEqual(condition["body"]["from"], guarded["from"])
        self.assertEqual(condition["body"]["braced"], False)

    def test_a_value_read_is_told_apart_from_an_object_written_or_pointed_to(self):
        found = read(
            program(
                "    int x = 1, y;\n"  # 8
                "    int a[2] = {};\n"
                "    int* p = &x;\n"  # 10
                "    y = x + a[1];\n"
                "    std::cin >> x;\n"
                "    y = *p;\n"
            )
        )
        uses = {
            line: [e["target"]["text"] for e in effects(found, line, uses=True) if e["effect"] == "use"]
            for line in (10, 11, 12, 13)
        }
        # &x takes x's address, and >> writes x: neither reads it. An array
        # read by an element is read there, not as a whole.
        self.assertEqual(uses, {10: [], 11: ["x", "a[1]"], 12: [], 13: ["p", "*p"]})

    def test_a_member_in_a_member_function_is_the_object_s(self):
        found = read(
            program(
                "    Counter c;\n    c.bump();\n",
                "struct Counter {\n    int count = 0;\n    void bump() { count += 1; }\n};\n",
            )
        )
        (effect,) = effects(found, 8)
        self.assertEqual(effect["target"], {"text": "count", "this": True, "path": [{"member": "count"}]})
        (call,) = [e for e in effects(found, 13) if e["effect"] == "call"]
        self.assertEqual(
            (call["function"], call["own"], call["object"]["text"]), ("Counter::bump", True, "c")
        )

    def test_reads_list_their_targets_in_order(self):
        found = read(
            program(
                "    int w, h;\n"  # 8
                "    std::string line;\n"
                "    std::cin >> w >> h;\n"  # 10
                "    std::getline(std::cin, line);\n"
                "    while (std::cin >> line) {\n"
                "    }\n"
                "    std::cin.clear();\n"
                "    std::cin.ignore(100, '\\n');\n"  # 15
            )
        )
        (first,) = effects(found, 10)
        self.assertEqual((first["effect"], first["stream"], targets(first)), ("read", "std::cin", ["w", "h"]))
        (getline,) = effects(found, 11)
        self.assertEqual((getline["how"], targets(getline)), ("getline", ["line"]))
        reads = [e for e in effects(found, 12) if e["effect"] == "read"]
        self.assertEqual([targets(e) for e in reads], [["line"]])
        (clear,) = effects(found, 14)
        self.assertEqual((clear["name"], clear["stream"], clear["arguments"]), ("clear", "std::cin", []))
        (ignore,) = effects(found, 15)
        self.assertEqual((ignore["name"], ignore["arguments"]), ("ignore", ["100", "'\\n'"]))

    def test_calls_of_the_library_say_what_of_the_program_s_they_are_given(self):
        found = read(
            program(
                "    std::vector<int> v{3, 1};\n"  # 9
                "    std::sort(v.begin(), v.end(), [](int a, int b) { return a > b; });\n"
                "    std::sort(v.begin(), v.end(), before);\n"  # 11
                "    std::set<int> s;\n"
                "    s.insert(4);\n",
                "bool before(int a, int b) { return a < b; }\n",
            )
        )
        sort = [e for e in effects(found, 10) if e.get("name") == "sort"][0]
        self.assertEqual(
            (sort["function"], sort["own"], sort["calls back"]), ("std::sort", False, [{"lambda": [10, 35]}])
        )
        by_name = [e for e in effects(found, 11) if e.get("name") == "sort"][0]
        self.assertEqual(by_name["calls back"], [{"function": "before"}])
        (insert,) = effects(found, 13)
        self.assertEqual(
            (insert["function"], insert["object"]["variable"]["name"], insert["arguments"]),
            ("std::set::insert", "s", ["4"]),
        )
        # A lambda's own statements belong to it.
        self.assertEqual(
            [s["function"] for s in on(found, 10) if s["kind"] == "return"], ["lambda of line 10"]
        )


class Statements(unittest.TestCase):
    """The kinds of statement, and a condition's extent."""

    def test_jumps_and_conditions_are_told_by_their_kind(self):
        found = read(
            program(
                "    int returns = 0;\n"  # 8
                "    for (int i = 0; i < 3; ++i)\n"
                "        for (int j = 0; j < 3; ++j) returns += j;\n"  # 10
                "    while (returns > 0) {\n"
                "        if (returns == 4) break;\n"
                "        --returns;\n"
                "        continue;\n"
                "    }\n"  # 15
                "    switch (returns) {\n"
                "    case 1: return 1;\n"
                "    default: break;\n"
                "    }\n"
                "    do { returns = 2; } while (returns < 1);\n"  # 20
                "    return returns;\n"
            )
        )
        kinds = {
            line: [s["kind"] for s in on(found, line)] for line in (8, 9, 10, 11, 12, 14, 16, 17, 18, 20, 21)
        }
        self.assertEqual(
            kinds,
            {
                8: ["declaration"],
                9: ["for", "declaration"],
                10: ["for", "declaration", "expression"],
                11: ["while"],
                12: ["if", "break"],
                14: ["continue"],
                16: ["switch"],
                17: ["return"],
                18: ["break"],
                20: ["do", "expression"],
                21: ["return"],
            },
        )
        outer = on(found, 9)[0]
        self.assertEqual((outer["condition"]["text"], outer["step"]["text"]), ("i < 3", "++i"))
        self.assertEqual((outer["body"]["from"], outer["body"]["braced"]), ([10, 9], False))
        inner = on(found, 10)[0]
        self.assertEqual(inner["body"]["from"][0], 10)
        switch = on(found, 16)[0]
        self.assertEqual([(c["value"], c.get("number")) for c in switch["cases"]], [("1", 1), (None, None)])
        self.assertEqual(switch["condition"]["variable"], {"name": "returns", "line": 8, "column": 9})
        self.assertEqual(on(found, 20)[0]["condition"]["text"], "returns < 1")

    def test_each_block_is_named_by_the_statement_clang_reads_it_to_be_the_body_of(self):
        source = program(
            "    std::vector<int> v{1, 2};\n"  # 8
            "    for (int x : v) { int y = x; }\n"
            "    for (int i = 0; i < 2; ++i) {\n"  # 10
            "        int sq = i * i;\n"
            "        { int z = sq; }\n"
            "    }\n"
            "    try { int a = 1; } catch (const std::exception& e) { int b = 2; }\n"
            "    if (v.size() > 1) { int c = 3; } else { int d = 4; }\n"  # 15
            "    switch (v[0]) { case 1: { int e = 5; break; } default: int f = 6; }\n"
            "    int k = 0;\n"
            "    while (k < 2) { int w = k; ++k; }\n"
            "    do { int q = k; --k; } while (k > 0);\n"
            "    {\n"  # 20
            "        // for (int no = 0; no < 1; ++no) {\n"
            "        int plain = 7;\n"
            "        { int inner = 8; }\n"
            "    }\n"
            "    if (int held = k) { }\n"  # 25
            "    while (k > 0) {\n"
            "        int n = 1;\n"
            "    }\n"
            "    {\n"
            "        try {\n"  # 30
            "            k = 1;\n"
            "        } catch (int caught) {\n"
            "            k = caught;\n"
            "        }\n"
            "    }\n"  # 35
        )
        found = read(source)
        # Each block as a debugger's information has it: where its first
        # code is, the block it is in, and a variable it declares. clang's
        # builds give a range-for's variable a block of each pass inside
        # the loop's, g++'s one block; a catch's variable begins its block
        # at the catch's line under some compilers.
        blocks = {
            "range for, one block": ("s1", 9, "x", 9, "for loop"),
            "range for, the loop's": ("s1", 9, None, None, "for loop"),
            "range for, a pass's": ("range for, the loop's", 9, "x", 9, "loop body"),
            "range for's body": ("range for, one block", 9, "y", 9, "loop body"),
            "for": ("s1", 10, "i", 10, "for loop"),
            "for's body": ("for", 11, "sq", 11, "loop body"),
            "a block in a loop's body": ("for's body", 12, "z", 12, "block"),
            "try": ("s1", 14, "a", 14, "try block"),
            "catch": ("s1", 14, "e", 14, "catch block"),
            "catch's body": ("catch", 14, "b", 14, "catch block"),
            "if": ("s1", 15, "c", 15, "if block"),
            "else": ("s1", 15, "d", 15, "else block"),
            "switch": ("s1", 16, "f", 16, "switch block"),
            "a case's block": ("switch", 16, "e", 16, "block"),
            "while's body": ("s1", 18, "w", 18, "loop body"),
            "do's body": ("s1", 19, "q", 19, "loop body"),
            "a block": ("s1", 22, "plain", 22, "outer block"),
            "a block in it": ("a block", 23, "inner", 23, "inner block"),
            "an if's condition": ("s1", 25, "held", 25, "if block"),
            "a while's body on its next line": ("s1", 27, "n", 27, "loop body"),
            # clang's builds put a catch's variable in the block around the
            # try, whose first code is the try's.
            "a catch's variable in the block around it": ("s1", 31, "caught", 32, "block"),
        }
        scopes = {"s1": {"kind": "function", "line": 8, "function": "main"}}
        variables = {}
        for key, (within, line, name, declared, _) in blocks.items():
            scopes[key] = {"kind": "block", "line": line, "in": within}
            if name:
                variables[key] = {"name": name, "line": declared, "scope": key, "type": "int"}
        for kept in (
            ["range for, one block", "range for's body"],
            ["range for, the loop's", "range for, a pass's"],
        ):
            for key, (*_, name) in blocks.items():
                if key.startswith("range for") and key not in kept:
                    continue
                with self.subTest(key):
                    shown = {k: v for k, v in scopes.items() if not k.startswith("range for") or k in kept}
                    trace = {"variables": variables, "statements": found["statements"]}
                    self.assertEqual(names.ScopeNames(shown, trace).names[key], name)
        # Without clang's reading, every block is only a block.
        trace = {"variables": variables, "statements": {"by": None, "why": "clang was not found"}}
        told = names.ScopeNames({k: scopes[k] for k in ("s1", "for", "for's body")}, trace).names
        self.assertEqual((told["for"], told["for's body"]), ("outer block", "inner block"))

    def test_a_program_clang_cannot_compile_says_why(self):
        found = read("int main()\n{\n    int x = ;\n}\n")
        self.assertEqual(found["statements"]["by"], None)
        self.assertIn("at line 3", found["statements"]["why"])
        self.assertEqual(found["names"], found["statements"])
        self.assertEqual(
            statements.compiler_view(None, "main.cpp")["statements"]["why"], "clang was not found"
        )

    def test_the_command_prints_what_it_read(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "main.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write("int main()\n{\n    return 0;\n}\n")
            run = subprocess.run(
                [
                    sys.executable,
                    os.path.join(TOP, "step-through", "source", "statements.py"),
                    "--clang",
                    CLANG,
                    "--source",
                    path,
                ],
                capture_output=True,
                text=True,
                timeout=60,
            )
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        printed = json.loads(run.stdout)
        self.assertEqual([s["kind"] for s in printed["statements"]], ["return"])

    def test_the_lesson_is_read_quickly(self):
        # Beside the trace, reading the lesson's statements and names takes
        # a fraction of a second; a second is far beyond it on any machine.
        started = time.monotonic()
        found = statements.compiler_view(CLANG, os.path.join(TOP, "main.cpp"))
        self.assertLess(time.monotonic() - started, 3)
        self.assertEqual(found["statements"]["by"], "clang")
        read_lines = [
            s["from"][0]
            for s in found["statements"]["statements"]
            if s["kind"] == "expression" and s.get("effects")
        ]
        self.assertIn(17, read_lines)


class Conditions(unittest.TestCase):
    """What a condition decided, as clang reads its statement, from the line
    run next; and nothing where that line does not show it."""

    GRADES = [
        "int read(); char grade; int main()",  # 1
        "{",
        "    int score = read();",
        "    if (score >= 90) {  // an A",
        "        grade = 'A';",  # 5
        "    } else if (score >= 80)",
        "        grade = 'B';",
        "    else {",
        "        grade = 'C';",
        "    }",  # 10
        "    if (score < 0) {",
        "        score = 0;",
        "    }",
        "    return 0;",
        "}",  # 15
    ]
    LOOPS = [
        "int n, total, k, count; const char *name, *next(); char word[4];"
        " bool a, d, f; void b(), c(), e(), g(); int main()",  # 1
        "{",
        "    for (int i = 0; i < n; ++i) {",
        "        total += i;",
        "    }",  # 5
        '    while (name != "Elm  St" /* two spaces */) {',
        "        name = next();",
        "    }",
        "    do {",
        "        k++;",  # 10
        "    } while (k < 3);",
        "    for (char c : word)",
        "        count++;",
        "    if (a) b(); else c();",
        "    if (d) e(); if (f) g();",  # 15
        "    return 0;",
        "}",
    ]
    MENU = [
        "void add(), back(); void choose(char c)",  # 1
        "{",
        "    switch (c) {",
        "    case 'a':",
        "        add();",  # 5
        "        break;",
        "    case 'b':",
        "    case 'B':",
        "        back();",
        "        break;",  # 10
        "    }",
        "    return;",
        "}",
    ]

    def test_each_condition_says_what_it_decided_where_the_next_line_shows_it(self):
        grades_code = {3, 4, 5, 6, 7, 9, 11, 12, 14, 15}
        loops_code = {3, 4, 6, 7, 10, 11, 12, 13, 14, 15, 16}
        menu_code = {3, 5, 6, 9, 10, 12, 13}
        # (source, the line that ran, the line run next, the lines with
        # code, what is said)
        table = {
            "an if that is true": (self.GRADES, 4, 5, grades_code, "score >= 90 is true: the if body runs"),
            "an if that is false, and its else": (
                self.GRADES,
                4,
                6,
                grades_code,
                "score >= 90 is false: the else branch runs",
            ),
            "an else if that is true": (
                self.GRADES,
                6,
                7,
                grades_code,
                "score >= 80 is true: the if body runs",
            ),
            "an else if that is false": (
                self.GRADES,
                6,
                9,
                grades_code,
                "score >= 80 is false: the else branch runs",
            ),
            "an if without an else, false": (
                self.GRADES,
                11,
                14,
                grades_code,
                "score < 0 is false: the if body is skipped",
            ),
            "an if without an else, with no lines of code known": (self.GRADES, 11, 14, set(), None),
            "an if at the end of a loop's body, false, and back to the loop's top": (
                [
                    "int x; void f(); int main()",
                    "{",
                    "    while (x > 0) {",
                    "        x = x - 5;",
                    "        if (x < 0)",
                    "            f();",
                    "    }",
                    "}",
                ],
                5,
                3,
                {3, 4, 5, 6},
                "x < 0 is false: the if body is skipped",
            ),
            "an inner loop that ends, back to the outer loop's top": (
                [
                    "void f(); int main()",
                    "{",
                    "    for (int i = 0; i < 2; ++i)",
                    "        for (int j = 0; j < i; ++j)",
                    "            f();",
                    "}",
                ],
                4,
                3,
                {3, 4, 5},
                "j < i is false: the loop ends",
            ),
            "a for loop's condition, true": (
                self.LOOPS,
                3,
                4,
                loops_code,
                "i < n is true: the loop body runs",
            ),
            "a for loop's condition, false": (self.LOOPS, 3, 6, loops_code, "i < n is false: the loop ends"),
            "a while loop keeps a literal's spaces and leaves the comment out": (
                self.LOOPS,
                6,
                7,
                loops_code,
                'name != "Elm  St" is true: the loop body runs',
            ),
            "a do-while that goes round": (
                self.LOOPS,
                11,
                10,
                loops_code,
                "k < 3 is true: the loop goes round again",
            ),
            "a do-while that ends": (self.LOOPS, 11, 12, loops_code, "k < 3 is false: the loop ends"),
            "a range-for has no condition to tell": (self.LOOPS, 12, 13, loops_code, None),
            "an if and its body on one line": (self.LOOPS, 14, 15, loops_code, None),
            "two conditions on one line": (self.LOOPS, 15, 16, loops_code, None),
            "a switch to a case": (self.MENU, 3, 5, menu_code, "the switch on c goes to case 'a'"),
            "a switch to two labels together": (
                self.MENU,
                3,
                9,
                menu_code,
                "the switch on c goes to case 'b' or case 'B'",
            ),
            "a switch that matches no case": (self.MENU, 3, 12, menu_code, "the switch on c matches no case"),
            "a switch whose cases share a line": (
                [
                    "void one(), two(); void f(int c)",
                    "{",
                    "    switch (c) {",
                    "    case 1: one(); break; case 2: two();",
                    "    }",
                    "}",
                ],
                3,
                4,
                {3, 4, 5, 6},
                None,
            ),
        }
        for name, (source, ran, following, code, said) in table.items():
            with self.subTest(name):
                found = conditions_of(source).get(ran)
                told = None if found is None else conditions.outcome(found, following, code)
                self.assertEqual(told, said)

    def test_a_break_and_a_continue_name_the_statement_they_leave(self):
        source = [
            "int read(); bool done; int main()",  # 1
            "{",
            "    while (true) {",
            "        switch (read()) {",
            "        case 1:",  # 5
            "            break;",
            "        }",
            "        if (done)",
            "            break;",
            "        continue;",  # 10
            "    }",
            "}",
        ]
        found = conditions_of(source)
        table = {
            "a break in a switch leaves the switch": (6, ("while", "for", "switch"), 4),
            "a break in an if leaves the loop": (9, ("while", "for", "switch"), 3),
            "a continue goes on with the loop, never a switch": (10, ("while", "for"), 3),
        }
        for name, (line, kinds, held) in table.items():
            with self.subTest(name):
                self.assertEqual(conditions.enclosing(found, line, kinds).line, held)
        # A do loop holds its body from its do, though its condition is at
        # its end.
        found = conditions_of(
            [
                "bool more(); int main()",
                "{",
                "    do {",
                "        if (more())",
                "            continue;",
                "    } while (more());",
                "}",
            ]
        )
        do = conditions.enclosing(found, 5, ("while", "for", "do"))
        self.assertEqual((do.kind, do.start, do.line, do.end), ("do", 3, 6, 6))


# -- how far a condition's statement reaches ------------------------------------------

SHAPES = [
    "int a, b, c, d, e; int main()",  # 1
    "{",  # 2
    "    if (a > 0) {",  # 3
    "        a = 1;",  # 4
    "        a = 2;",  # 5
    "    }",  # 6
    "    b = 1;",  # 7
    "    if (b > 0)",  # 8
    "        b = 2;",  # 9
    "    else",  # 10
    "        b = 3;",  # 11
    "    while (c < 3)",  # 12
    "    {",  # 13
    "        c = c + 1; }",  # 14
    "    for (int i = 0; i < 2; ++i)",  # 15
    "        d = d + i;",  # 16
    "    do {",  # 17
    "        e = e + 1;",  # 18
    "    } while (e < 2);",  # 19
    "    return 0;",  # 20
    "}",  # 21
]
CODE = {3, 4, 5, 7, 8, 9, 11, 12, 14, 15, 16, 18, 19, 20, 21}


class Extents(unittest.TestCase):
    """How far each condition's statement reaches, at the edges of its parts."""

    def test_each_statement_reaches_from_its_keyword_to_its_last_character(self):
        found = conditions_of(SHAPES)
        self.assertEqual(
            {line: (c.kind, c.text, c.body, c.otherwise, c.end) for line, c in found.items()},
            {
                3: ("if", "a > 0", (4, 5), None, 6),
                8: ("if", "b > 0", (9, 9), (11, 11), 11),
                12: ("while", "c < 3", (14, 14), None, 14),
                15: ("for", "i < 2", (16, 16), None, 16),
                19: ("do", "e < 2", None, None, 19),
            },
        )

    def test_a_condition_is_told_from_each_line_at_the_edge_of_its_parts(self):
        found = conditions_of(SHAPES)
        table = [
            # the condition's line, the line run next, what it decided
            (3, 4, "a > 0 is true: the if body runs"),
            (3, 5, "a > 0 is true: the if body runs"),
            (3, 6, None),  # the brace, which is neither
            (3, 7, "a > 0 is false: the if body is skipped"),
            (3, 2, "a > 0 is false: the if body is skipped"),
            (8, 9, "b > 0 is true: the if body runs"),
            (8, 10, None),
            (8, 11, "b > 0 is false: the else branch runs"),
            (8, 12, "b > 0 is false: the if body is skipped, and so is the else branch"),
            (12, 13, None),
            (12, 14, "c < 3 is true: the loop body runs"),
            (12, 15, "c < 3 is false: the loop ends"),
            (15, 16, "i < 2 is true: the loop body runs"),
            (15, 17, "i < 2 is false: the loop ends"),
            (19, 17, "e < 2 is true: the loop goes round again"),
            (19, 18, "e < 2 is true: the loop goes round again"),
            (19, 20, "e < 2 is false: the loop ends"),
        ]
        for line, after, decided in table:
            with self.subTest(line=line, after=after):
                self.assertEqual(conditions.outcome(found[line], after, CODE), decided)

    def test_a_statement_holds_the_lines_after_its_own_up_to_its_last(self):
        found = conditions_of(SHAPES)
        kinds = ("if", "while", "for", "do")
        held = {}
        for line in range(1, 22):
            statement = conditions.enclosing(found, line, kinds)
            held[line] = None if statement is None else statement.start or statement.line
        # Each line after a statement's first, up to its last, and no other:
        # a do loop's first is its do's.
        around = {4: 3, 5: 3, 6: 3, 9: 8, 10: 8, 11: 8, 13: 12, 14: 12, 16: 15, 18: 17, 19: 17}
        self.assertEqual(held, {line: around.get(line) for line in range(1, 22)})


if __name__ == "__main__":
    CLANG = sys.argv.pop(1) if len(sys.argv) > 1 else CLANG
    unittest.main(verbosity=2)
