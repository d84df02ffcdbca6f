"""The tracer's rules at their edges: each case sits where a rule changes
its answer, one line, one character or one element from where it would
answer otherwise, so that a rule moved by one fails it. On traces written
by hand, as render_test.py writes them, and on programs the fake debugger
plays, as recorder_test.py plays them.

    python3 boundaries_test.py [unittest arguments]
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
RENDER = os.path.join(os.path.dirname(HERE), "step-through", "page", "render.py")
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "step-through"))
import layers  # noqa: E402, F401

sys.path.insert(0, HERE)
import analysis  # noqa: E402
import code_map  # noqa: E402
import display  # noqa: E402
import recorder  # noqa: E402
import render  # noqa: E402
import terminal  # noqa: E402
import values  # noqa: E402
from fake_debugger import FakeDebugger, Program, scope, variable  # noqa: E402
from recorder_test import Strict, told  # noqa: E402
from render_test import (  # noqa: E402
    Trace,
    call,
    changed,
    declared,
    event,
    library_call,
    made,
    number,
    pointer,
    read_by_clang,
    returns,
    statement,
    target,
    text,
)


def rows_of(step):
    """Each row of a step's innermost call, by its name: the row."""
    frame = step["frames"][-1] if step["frames"] else {"blocks": []}
    return {r["name"]: r for block in frame["blocks"] for r in block["rows"]}


# -- how long a text is quoted ------------------------------------------------------


class Cut(unittest.TestCase):
    """A sentence quotes a text whole up to display.QUOTED characters as the
    page writes them, and cuts one longer; a value is read whole up to
    values.SHOWN characters."""

    def test_a_text_of_exactly_the_cuts_length_is_quoted_whole_and_one_more_is_cut(self):
        limit = display.QUOTED
        table = [
            # text, quoted whole
            ("w" * (limit - 1), True),
            ("w" * limit, True),
            ("w" * (limit + 1), False),
            # A tab is written as two characters, \t: the last one in fits
            # where it ends the line's worth, and not one past it.
            ("w" * (limit - 2) + "\t", True),
            ("w" * (limit - 1) + "\t", False),
            # A zero before a digit is written in four, \000.
            ("w" * (limit - 5) + "\x000", True),
            ("w" * (limit - 4) + "\x000", False),
        ]
        for written, whole in table:
            with self.subTest(length=len(written), last=written[-2:]):
                self.assertEqual(display.fits(written), whole)
                quoted = display.excerpt(written)
                if whole:
                    self.assertEqual(quoted, display.quoted(written))
                else:
                    start = display.clipped(written)
                    # Cut at the last character that fits whole, never in an
                    # escape, with the length of all of it.
                    self.assertLessEqual(len(display.visible(start)), limit)
                    self.assertGreater(len(display.visible(written[: len(start) + 1])), limit)
                    self.assertEqual(
                        quoted, display.quoted(start + "\u2026") + f" ({len(written):,} characters)"
                    )

    def test_a_value_of_exactly_the_length_read_is_whole_and_one_more_is_cut(self):
        shown = values.SHOWN
        for length, cut in ((shown - 1, False), (shown, False), (shown + 1, True)):
            with self.subTest(length=length):
                data = b"s" * length
                found = values.shown_text(data, length)
                self.assertEqual(found.get("cut", False), cut)
                self.assertEqual(found["text"], "s" * min(length, shown))
                # The line typed that the terminal echoes is cut the same.
                echoed = terminal._echo(data + b"\n").decode()
                self.assertEqual(
                    echoed, "s" * min(length, shown) + (f"\u2026 ({length} characters)" if cut else "") + "\n"
                )


# -- what an empty container says ---------------------------------------------------


class Counts(unittest.TestCase):
    def test_a_container_of_none_one_and_two_elements_is_counted_in_its_note(self):
        for count, note in ((0, "(0 elements)"), (1, "(1 element)"), (2, "(2 elements)")):
            with self.subTest(count=count):
                value = {"kind": "array", "count": count, "items": [number(k) for k in range(count)]}
                self.assertEqual(display.length_note(value), note)
                trace = (
                    Trace(["int main()", "{", "    std::vector<int> v(N);", "    return 0;", "}"])
                    .scope("s1", "function", 2, function="main")
                    .variable("v1", "v", 3, "s1", "std::vector<int>")
                    .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 24))
                    .step(4, 1, made(1, "v1", value))
                    .step(
                        None, None, returns(1, "main", None), event("end", how="exited", status=0), end=True
                    )
                    .build()
                )
                row = rows_of(analysis.page_model(trace)["steps"][1])["v"]
                self.assertEqual(
                    (row["text"], row["note"]), ("{" + ", ".join(str(k) for k in range(count)) + "}", note)
                )

    def test_a_call_that_leaves_a_container_with_one_element_or_none_says_so(self):
        source = [
            "int main()",  # 1
            "{",  # 2
            "    std::set<int> s{2, 5};",  # 3
            "    s.erase(2);",  # 4
            "    s.erase(5);",  # 5
            "    s.insert(7);",  # 6
            "    return 0;",  # 7
            "}",  # 8
        ]

        def held(*items):
            return {"kind": "array", "apart": True, "count": len(items), "items": [number(i) for i in items]}

        s_ = target("s", 3)
        trace = (
            Trace(source)
            .scope("s1", "function", 2, function="main")
            .variable("v1", "s", 3, "s1", type_="std::set<int>")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 48))
            .step(4, 1, made(1, "v1", held(2, 5)))
            .step(5, 1, changed(1, "v1", held(5)))
            .step(6, 1, changed(1, "v1", held()))
            .step(7, 1, changed(1, "v1", held(7)))
            .step(None, None, returns(1, "main", None, 0), event("end", how="exited", status=0), end=True)
            .build()
        )
        trace["statements"] = read_by_clang(
            *(
                statement("expression", line, effects=[library_call(line, f"std::set::{name}", code, s_)])
                for line, name, code in (
                    (4, "erase", "s.erase(2)"),
                    (5, "erase", "s.erase(5)"),
                    (6, "insert", "s.insert(7)"),
                )
            )
        )
        steps = analysis.page_model(trace)["steps"]
        self.assertEqual(
            [step["says"] for step in steps[2:5]],
            [
                "s.erase(2) removes 2 from s: it holds 1 element.",
                "s.erase(5) removes 5 from s: it is empty now.",
                "s.insert(7) adds 7 to s: it holds 1 element.",
            ],
        )
        self.assertEqual(
            [(rows_of(step)["s"]["text"], rows_of(step)["s"]["note"]) for step in steps[2:5]],
            [("{5}", "(1 element)"), ("{}", "(0 elements)"), ("{7}", "(1 element)")],
        )


# -- the >> mistake -----------------------------------------------------------------

READ = [
    "int main()",  # 1
    "{",  # 2
    '    std::string w = "none";',  # 3
    "    std::cin >> w;",  # 4
    "    return 0;",  # 5
    "}",  # 6
]


def read_question(line, word):
    """The question asked before the step after `std::cin >> w;` reads
    `word` from the line typed, `line`."""
    typed = line + "\n"
    trace = (
        Trace(READ, terminal=typed, typed=[[0, len(typed)]], typed_text=typed)
        .scope("s1", "function", 2, function="main")
        .variable("v1", "w", 3, "s1", "std::string")
        .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 32))
        .step(4, 1, made(1, "v1", text("none")))
        .step(
            5,
            1,
            event("typed", line=0),
            event("read", bytes=len(typed)),
            changed(1, "v1", text(word)),
            terminal=len(typed),
        )
        .step(None, None, returns(1, "main", None), event("end", how="exited", status=0), end=True)
        .build()
    )
    return analysis.page_model(trace)["steps"][2]["question"]


class Words(unittest.TestCase):
    def test_only_a_line_of_more_than_one_word_offers_the_whole_line_as_a_mistake(self):
        table = [
            # The line typed, what >> reads, the mistakes offered.
            ("Elm", "Elm", []),
            ("Elm ", "Elm", []),
            ("  Elm", "Elm", []),
            ("Elm St", "Elm", ["Elm St"]),
            ("  Elm St ", "Elm", ["Elm St"]),
            ("Elm\tSt", "Elm", ["Elm\tSt"]),
            # A line the question quotes whole, and one a character longer,
            # which it quotes cut, and so offers as no answer.
            ("Elm " + "S" * (display.QUOTED - 4), "Elm", ["Elm " + "S" * (display.QUOTED - 4)]),
            ("Elm " + "S" * (display.QUOTED - 3), "Elm", []),
        ]
        for line, word, mistakes in table:
            with self.subTest(line=line):
                asked = read_question(line, word)
                self.assertEqual(asked["answer"], word)
                self.assertEqual([m["answer"] for m in asked.get("mistakes", [])], mistakes)


# -- a row with no value ------------------------------------------------------------


NO_VALUE = ["int main()", "{", "    int y;", "    int z = 1;", "    y = 2;", "    return y;", "}"]


def no_value_trace():
    """y declared with no value and given one two lines on; z made with one."""
    return (
        Trace(NO_VALUE)
        .scope("s1", "function", 2, function="main")
        .variable("v1", "y", 3, "s1")
        .variable("v2", "z", 4, "s1")
        .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
        .step(4, 1, made(1, "v1", number(21845)), declared(1, "v2", 0x14))
        .step(5, 1, made(1, "v2", number(1)))
        .step(6, 1, changed(1, "v1", number(2)))
        .step(None, None, returns(1, "main", None, 2), event("end", how="exited", status=2), end=True)
        .build({"how": "exited", "status": 2})
    )


# How each row of the first four steps is drawn: as a value, or in the style
# of a variable not yet made.
NO_VALUE_DRAWN = [
    # before line 4: y declared, not yet made
    {"y = declared, not yet made": "unmade"},
    # before line 5: y made with no value; z declared
    {"y = not yet given a value": "unmade", "z = declared, not yet made": "unmade"},
    {"y = not yet given a value": "unmade", "z = 1": "value"},
    {"y = 2": "value", "z = 1": "value"},
]


class NoValue(unittest.TestCase):
    def test_a_row_without_a_value_is_drawn_as_one_not_yet_made_and_one_with_a_value_plainly(self):
        steps = analysis.page_model(no_value_trace())["steps"]
        for i, kinds in enumerate(NO_VALUE_DRAWN):
            with self.subTest(step=i):
                drawn, _ = render.frame_rows(steps[i], NO_VALUE)
                self.assertEqual({t: k for _, k, t in drawn if k in ("value", "unmade")}, kinds)


CHROMIUM = os.environ.get("SCOPE_LESSON_CHROMIUM")


@unittest.skipUnless(CHROMIUM, "SCOPE_LESSON_CHROMIUM names no Chromium to show the page in")
class NoValueInChromium(unittest.TestCase):
    def test_the_page_styles_a_row_without_a_value_as_one_not_yet_made(self):
        from chromium import Chromium

        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "trace.json")
            with open(trace, "w", encoding="utf-8") as f:
                json.dump(no_value_trace(), f)
            subprocess.run(
                [sys.executable, RENDER, trace, folder], check=True, capture_output=True, timeout=60
            )
            page = "file://" + os.path.join(folder, "scope-lesson.html")
            with Chromium(CHROMIUM, 1280, 800) as browser:
                for i, kinds in enumerate(NO_VALUE_DRAWN):
                    with self.subTest(step=i):
                        browser.open(f"{page}#step={i + 1}")
                        shown = browser.run(
                            """[...document.querySelectorAll("#frames .variable")].map((row) => {
                                const value = row.querySelector(".value, .unmade");
                                return [row.children[1].textContent + value.textContent, value.className];
                            })"""
                        )
                        self.assertEqual(dict(shown), kinds)


# -- what a name means where the debugger's scopes say it -----------------------------

FIRST_LINE = [
    "int main()",  # 1
    "{",  # 2
    "    int x = 1;",  # 3
    "    { int x = 2, y = x;",  # 4
    "      x = y + 1; }",  # 5
    "    return x;",  # 6
    "}",  # 7
]


def first_line_model():
    """A block that declares an x on its own first line, the line of its
    opening brace, and uses it there after its declarator; with no names
    from clang, so that the debugger's scopes say what each x means."""
    trace = (
        Trace(FIRST_LINE)
        .scope("s1", "function", 2, function="main")
        .scope("s2", "block", 4, "s1")
        .variable("v1", "x", 3, "s1")
        .variable("v2", "x", 4, "s2")
        .variable("v3", "y", 4, "s2")
        .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
        .step(
            4,
            1,
            made(1, "v1", number(1)),
            event("enter", call=1, scope="s2"),
            declared(1, "v2", 0x14),
            declared(1, "v3", 0x18),
        )
        .step(5, 1, made(1, "v2", number(2)), made(1, "v3", number(2)))
        .step(
            6,
            1,
            changed(1, "v2", number(3)),
            event("destroyed", call=1, variable="v3"),
            event("destroyed", call=1, variable="v2"),
            event("leave", call=1, scope="s2"),
        )
        .step(None, None, returns(1, "main", None, 1), event("end", how="exited", status=1), end=True)
        .build({"how": "exited", "status": 1})
    )
    return analysis.page_model(dict(trace, names={"by": None, "why": "clang was not asked"}))


class DebuggersMeanings(unittest.TestCase):
    def test_a_name_after_its_declarator_on_the_declarations_line_means_the_new_variable(self):
        model = first_line_model()
        self.assertEqual(model["names"]["by"], "debugger")
        marks = [
            (m["line"], FIRST_LINE[m["line"] - 1][m["from"] : m["to"]], m["from"], m["means"], m["declares"])
            for m in model["names"]["marks"]
        ]
        self.assertEqual(
            marks,
            [
                (3, "x", 8, "x@3", True),
                (4, "x", 10, "x@4", True),
                # y = x: the x declared just before it on the line.
                (4, "x", 21, "x@4", False),
                (5, "x", 6, "x@4", False),
                (6, "x", 11, "x@3", False),
            ],
        )
        # The inner x's scope is the block from its brace's line to the line
        # of its closing brace.
        self.assertEqual(
            [m["tells"] for m in model["names"]["marks"]][1:3],
            ["x: the inner x, declared here, at line 4. It hides the x of line 3 until line 5."]
            + ["x: the inner x, declared at line 4. It hides the x of line 3 until line 5."],
        )

    def test_a_line_that_begins_a_block_and_declares_in_it_is_in_that_variables_scope(self):
        steps = first_line_model()["steps"]
        which = [(i, s["which"]["ask"], s["which"]["answer"]) for i, s in enumerate(steps) if "which" in s]
        self.assertEqual(
            which,
            [
                (2, "Which x does line 4 use: the one declared at line 3, or the one at line 4?", 4),
                (3, "Which x does line 5 use: the one declared at line 3, or the one at line 4?", 4),
                (4, "Which x does line 6 use: the one declared at line 3, or the one at line 4?", 3),
            ],
        )
        self.assertEqual(
            [s["which"]["why"] for s in steps if "which" in s],
            [
                f"Line {n} is inside the inner block, after the inner x is declared at line 4, "
                "so x means the inner one."
                for n in (4, 5)
            ]
            + [
                "Line 6 comes after the inner block's closing brace at line 5, "
                "so x means the outer one again.",
            ],
        )

    def test_a_line_that_ends_a_functions_body_is_in_the_scope_of_its_local(self):
        # A local that hides a global, used on the line of the closing brace
        # of the body it is declared in; no local around it but itself.
        source = ["int x = 1;", "int main()", "{", "    int x = 2;", "    return x; }"]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "x", 1, None, static=True)
            .variable("v2", "x", 4, "s1")
            .step(
                4,
                1,
                call(1, "main", "s1", None),
                made(None, "v1", number(1), 0x1000),
                declared(1, "v2", 0x2000),
            )
            .step(5, 1, made(1, "v2", number(2)))
            .step(None, None, returns(1, "main", None, 2), event("end", how="exited", status=2), end=True)
            .build({"how": "exited", "status": 2})
        )
        steps = analysis.page_model(dict(trace, names={"by": None, "why": "clang was not asked"}))["steps"]
        self.assertEqual(
            [(i, s["which"]["ask"], s["which"]["answer"]) for i, s in enumerate(steps) if "which" in s],
            [(2, "Which x does line 5 use: the one declared at line 1, or the one at line 4?", 4)],
        )


# -- on programs the fake debugger plays ----------------------------------------------

MAIN = 0x7000  # main's frame id
OUTSIDE = 0x500  # where main returns to


def record(program, steps=1000):
    """The trace the recorder makes of a program the fake debugger plays."""
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "main.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n".join(program.source) + "\n")
        typed = os.path.join(scratch, "typed.txt")
        open(typed, "wb").close()
        played = Strict(FakeDebugger(program, source))
        return recorder.Recorder(played, {"input": typed, "steps": steps, "seconds": 5}).record()


def last_line(type_, brace_apart):
    """A block whose last line gives its variable, an int or a pointer,
    another value: its closing brace on that line, or on a line of its own
    that has no code."""
    a, b, p = MAIN - 4, MAIN - 8, MAIN - 16
    source = [
        "int main()",  # 1
        "{",  # 2
        "    int a = 1;",  # 3
        "    int b = 2;",  # 4
        "    {",  # 5
        f"        {type_} p = {'&a' if type_ == 'int*' else 'a'};",  # 6
        f"        p = {'&b' if type_ == 'int*' else 'b'};" + ("" if brace_apart else " }"),  # 7
        "    }" if brace_apart else "",  # 8
        "    return a;",  # 9
        "}",  # 10
    ]
    size = 8 if type_ == "int*" else 4
    return Program(
        source,
        functions=[("main()", 0x100, 0x140)],
        rows=[(0x100, 2), (0x104, 3), (0x10C, 4), (0x114, 6), (0x11C, 7), (0x124, 9), (0x12C, 10)],
        returns=[0x13F],
        scopes=[
            scope("function", 0x100, 0x140, variable("a", 3, -4), variable("b", 4, -8), name="main()"),
            scope("block", 0x114, 0x124, variable("p", 6, -16, type_)),
        ],
        run=[
            {"pc": 0x104, "frame": MAIN},
            {"set": a, "to": 1},
            {"pc": 0x10C, "frame": MAIN},
            {"set": b, "to": 2},
            {"pc": 0x114, "frame": MAIN},
            {"set": p, "to": a if size == 8 else 1, "size": size},
            {"pc": 0x11C, "frame": MAIN},
            {"set": p, "to": b if size == 8 else 2, "size": size},
            {"pc": 0x124, "frame": MAIN},
            {"pc": 0x12C, "frame": MAIN},
            {"pc": 0x13F, "frame": MAIN, "returns": 1},
            {"pc": OUTSIDE, "frame": MAIN + 0x10},
            {"exit": 1},
        ],
    )


def events_of(trace, name):
    """Each step's line, and the events of the variable `name` in it, as
    (event, what it holds)."""
    vids = {vid for vid, v in trace["variables"].items() if v["name"] == name}
    found = []
    for step in trace["steps"]:
        mine = []
        for e in step["events"]:
            if e.get("variable") in vids:
                value = e.get("value", {})
                mine.append((e["event"], value.get("target", value.get("text"))))
        found.append((step["line"], mine))
    return found


class BlocksLastLine(unittest.TestCase):
    def test_a_value_given_on_a_blocks_last_line_is_told_with_its_end(self):
        source = [
            "int main()",  # 1
            "{",  # 2
            "    int a = 1;",  # 3
            "    int b = 2;",  # 4
            "    {",  # 5
            "        int* p = &a;",  # 6
            "        p = &b; }",  # 7
            "    return a;",  # 8
            "}",  # 9
        ]
        table = [
            ("int*", pointer(0x10), pointer(0x14), "p is assigned \u2192 b, replacing \u2192 a"),
            ("int", number(1), number(2), "p is assigned 2, replacing 1"),
        ]
        for type_, first, then, said in table:
            with self.subTest(type_=type_):
                trace = (
                    Trace(source)
                    .scope("s1", "function", 2, function="main")
                    .scope("s2", "block", 5, "s1")
                    .variable("v1", "a", 3, "s1")
                    .variable("v2", "b", 4, "s1")
                    .variable("v3", "p", 6, "s2", type_)
                    .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
                    .step(4, 1, made(1, "v1", number(1)), declared(1, "v2", 0x14))
                    .step(
                        6,
                        1,
                        made(1, "v2", number(2)),
                        event("enter", call=1, scope="s2"),
                        declared(1, "v3", 0x18, 8),
                    )
                    .step(7, 1, made(1, "v3", first))
                    .step(
                        8,
                        1,
                        changed(1, "v3", then),
                        event("destroyed", call=1, variable="v3"),
                        event("leave", call=1, scope="s2"),
                    )
                    .step(
                        None,
                        None,
                        returns(1, "main", None, 1),
                        event("end", how="exited", status=1),
                        end=True,
                    )
                    .build({"how": "exited", "status": 1})
                )
                self.assertEqual(
                    analysis.page_model(trace)["steps"][4]["says"],
                    f"{said}; the block ends at its closing brace: p is destroyed.",
                )

    def test_what_a_blocks_last_line_gives_its_int_or_pointer_is_told_before_it_is_destroyed(self):
        a, b = MAIN - 4, MAIN - 8
        for type_, first, then in (("int", "1", "2"), ("int*", a, b)):
            begun = [(3, []), (4, []), (6, [("declared", None)]), (7, [("made", first)])]
            table = [
                # The brace on the last line: told as the block ends.
                (False, 1000, [(9, [("value", then), ("destroyed", None)]), (10, []), (None, [])]),
                # A step at the brace, which has no code, shows it while
                # the block lives.
                (True, 1000, [(8, [("value", then)]), (9, [("destroyed", None)]), (10, []), (None, [])]),
                (True, 6, [(8, [("value", then)]), (9, [("destroyed", None)])]),
                # No room for the brace's step: told as the block ends.
                (True, 5, [(9, [("value", then), ("destroyed", None)])]),
            ]
            for brace_apart, steps, ending in table:
                with self.subTest(type_=type_, brace_apart=brace_apart, steps=steps):
                    trace = record(last_line(type_, brace_apart), steps=steps)
                    self.assertEqual(events_of(trace, "p"), begun + ending)


CONTINUED = [
    "int main()",  # 1
    "{",  # 2
    "    int n = 0;",  # 3
    "    int total = 0;",  # 4
    "    while (n < 3) {",  # 5
    "        n = n + 1;",  # 6
    "        if (n == 2) continue;",  # 7
    "        total = total + n;",  # 8
    "    }",  # 9
    "    return total;",  # 10
    "}",  # 11
]


def continued():
    """A while loop laid out as clang does, its test at the top, with a
    continue that jumps back to it from the middle of the body before the
    body's own jump back at its end: the loop is all of the code from the
    test to that last jump back."""
    n, total = MAIN - 4, MAIN - 8
    run = [
        {"pc": 0x104, "frame": MAIN},
        {"set": n, "to": 0},
        {"pc": 0x108, "frame": MAIN},
        {"set": total, "to": 0},
        {"pc": 0x10C, "frame": MAIN},
    ]
    held = 0
    for k in (1, 2, 3):
        run += [{"pc": 0x114, "frame": MAIN}, {"set": n, "to": k}, {"pc": 0x11C, "frame": MAIN}]
        if k != 2:
            held += k
            run += [{"pc": 0x128, "frame": MAIN}, {"set": total, "to": held}, {"pc": 0x12C, "frame": MAIN}]
        else:
            run += [{"pc": 0x124, "frame": MAIN}]
        run += [{"pc": 0x10C, "frame": MAIN}]
    run += [
        {"pc": 0x130, "frame": MAIN},
        {"pc": 0x138, "frame": MAIN},
        {"pc": 0x13F, "frame": MAIN, "returns": held},
        {"pc": OUTSIDE, "frame": MAIN + 0x10},
        {"exit": held},
    ]
    return Program(
        CONTINUED,
        functions=[("main()", 0x100, 0x140)],
        rows=[
            (0x100, 2),
            (0x104, 3),
            (0x108, 4),
            (0x10C, 5),
            (0x114, 6),
            (0x11C, 7),
            (0x128, 8),
            (0x12C, 5),
            (0x130, 10),
            (0x138, 11),
        ],
        returns=[0x13F],
        jumps=[(0x110, 0x130), (0x120, 0x128), (0x124, 0x10C), (0x12C, 0x10C)],
        scopes=[
            scope("function", 0x100, 0x140, variable("n", 3, -4), variable("total", 4, -8), name="main()")
        ],
        run=run,
    )


class LoopsEnd(unittest.TestCase):
    def test_a_loop_ends_at_its_last_jump_back_not_at_a_continue_before_it(self):
        program = continued()
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "main.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write("\\n".join(program.source) + "\\n")
            found = code_map.CodeMap(FakeDebugger(program, source), program.source)
            main = found.functions[0]
            found.map_function(main)
            self.assertEqual(
                [(loop.start, loop.end, loop.line) for loop in found.loops[main.start]], [(0x10C, 0x12C, 5)]
            )
        self.assertEqual(
            told(record(program)),
            [
                "3: call 1 main by None, declared n",
                "4: made n=0, declared total",
                "5: made total=0",
                "6: pass 1",
                "7: n=1",
                "8: ",
                "5: total=1",
                "6: pass 2",
                "7: n=2",
                # The continue goes back to the test, in the loop.
                "5: ",
                "6: pass 3",
                "7: n=3",
                "8: ",
                "5: total=4",
                "10: ",
                "11: ",
                "None: return 1 4 to None, end exited 4",
            ],
        )


if __name__ == "__main__":
    unittest.main()
