"""The renderer and the analysis behind it, on small traces written here by
hand: no debugger, no compiler, only what a trace file says
(step-through/recorder/trace-format.md).

    python3 render_test.py [unittest arguments]
"""

import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
STEP_THROUGH = os.path.join(os.path.dirname(HERE), "step-through")
sys.path.insert(0, STEP_THROUGH)
import layers  # noqa: E402, F401

sys.path.insert(0, HERE)
import analysis  # noqa: E402
import conditions  # noqa: E402
import display  # noqa: E402
import lesson_words  # noqa: E402
import names  # noqa: E402
import questions  # noqa: E402
import render  # noqa: E402
from step_through_test import assert_well_formed  # noqa: E402


def number(text):
    return {"kind": "scalar", "text": str(text)}


def text(words):
    return {"kind": "string", "text": words}


def pointer(target):
    return {"kind": "pointer", "target": target}


class Trace:
    """A trace written step by step: its scopes and variables, then each
    step with its events."""

    def __init__(self, source, terminal="", typed=(), typed_text=""):
        self.source = source
        self.terminal = terminal
        self.typed = [list(t) for t in typed]
        self.typed_text = typed_text
        self.scopes = {}
        self.variables = {}
        self.steps = []

    def scope(self, sid, kind, line, within=None, function=None):
        entry = {"kind": kind, "line": line}
        if within:
            entry["in"] = within
        if function:
            entry["function"] = function
        self.scopes[sid] = entry
        return self

    def variable(self, vid, name, line, scope, type_="int", **flags):
        self.variables[vid] = {"name": name, "line": line, "type": type_, "scope": scope, **flags}
        return self

    def step(self, line, call, *events, terminal=0, end=False):
        step = {"line": line, "call": call, "terminal": terminal, "events": list(events)}
        if end:
            step["end"] = True
        self.steps.append(step)
        return self

    def prints_and_exits(self, start, end):
        """The last step: the program prints the terminal's text from
        `start` to `end`, and exits with status 0."""
        events = [event("output", start=start, end=end), event("end", how="exited", status=0)]
        return self.step(None, None, *events, terminal=end, end=True)

    def build(self, end=None):
        end = end or {"how": "exited", "status": 0}
        return {
            "format": "scope-lesson step-through trace",
            "version": 2,
            "debugger": "by hand",
            "source": {"file": "main.cpp", "lines": self.source},
            "input": self.typed_text,
            "terminal": self.terminal,
            "typed": self.typed,
            "limits": {"steps": 1000, "seconds": 5},
            "scopes": self.scopes,
            "variables": self.variables,
            "steps": self.steps,
            "end": end,
        }


def event(kind, **fields):
    return {"event": kind, **fields}


def call(number_, function, scope, by):
    return event("call", call=number_, function=function, scope=scope, by=by)


def returns(number_, function, to, value=None):
    found = event("return", call=number_, function=function, to=to)
    if value is not None:
        found.update(type="int", value=number(value))
    return found


def made(call_, vid, value, address=None, size=4):
    found = event("made", call=call_, variable=vid, value=value)
    if address is not None:
        found.update(address=address, size=size)
    return found


def declared(call_, vid, address=None, size=4):
    found = event("declared", call=call_, variable=vid)
    if address is not None:
        found.update(address=address, size=size)
    return found


def changed(call_, vid, value):
    return event("value", call=call_, variable=vid, value=value)


def ended(**how):
    return event("end", **how)


SOURCE = [
    "int x = 1;",
    "int twice(int n)",
    "{",
    "    return n * 2;",
    "}",
    "int main()",
    "{",
    "    int x = 2;",
    "    int* p = &x;",
    "    int y = twice(x);",
    "    return y;",
    "}",
]


def story():
    """main hides the global x, points at its own x, and calls twice(2)."""
    return (
        Trace(SOURCE)
        .scope("s1", "function", 7, function="main")
        .scope("s2", "function", 3, function="twice")
        .variable("v1", "x", 1, None, static=True)
        .variable("v2", "x", 8, "s1")
        .variable("v3", "p", 9, "s1", "int*")
        .variable("v4", "y", 10, "s1")
        .variable("v5", "n", 2, "s2", argument=True)
        .step(
            8, 1, call(1, "main", "s1", None), made(None, "v1", number(1), 0x1000), declared(1, "v2", 0x2000)
        )
        .step(9, 1, made(1, "v2", number(2)), declared(1, "v3", 0x2008, 8))
        .step(10, 1, made(1, "v3", pointer(0x2000)), declared(1, "v4", 0x200C))
        .step(4, 2, call(2, "twice", "s2", 1), made(2, "v5", number(2), 0x1FF0))
        .step(11, 1, returns(2, "twice", 1, 4), made(1, "v4", number(4)))
        .step(None, None, returns(1, "main", None, 4), ended(how="exited", status=4), end=True)
        .build({"how": "exited", "status": 4})
    )


class Analysis(unittest.TestCase):
    def setUp(self):
        self.model = analysis.page_model(story())
        self.steps = self.model["steps"]

    def test_a_local_hides_a_global_of_its_name_once_it_is_made(self):
        self.assertNotIn("hidden", self.steps[0]["globals"][0])
        self.assertEqual(self.steps[1]["globals"][0]["hidden"], "hidden by the inner x")
        self.assertEqual(self.steps[1]["says"], "The inner x is created as 2 and hides the global one.")

    def test_a_variable_is_listed_from_its_declaration_on(self):
        rows = [
            [r["name"] for r in s["frames"][0]["blocks"][0]["rows"]] if s["frames"] else []
            for s in self.steps
        ]
        self.assertEqual(rows, [["x"], ["x", "p"], ["x", "p", "y"], ["x", "p", "y"], ["x", "p", "y"], []])

    def test_a_pointer_shows_the_variable_it_points_to(self):
        row = self.steps[2]["frames"][0]["blocks"][0]["rows"][1]
        self.assertEqual((row["name"], row["text"]), ("p", "\u2192 x"))
        self.assertEqual(self.steps[2]["says"], "p is created, pointing to x.")

    def test_a_call_opens_a_frame_and_its_return_closes_it_with_what_it_gave_back(self):
        self.assertEqual([f["name"] for f in self.steps[3]["frames"]], ["main", "twice"])
        self.assertEqual([f["running"] for f in self.steps[3]["frames"]], [False, True])
        self.assertEqual(self.steps[3]["frames"][0]["line"], 10)
        self.assertEqual(self.steps[3]["says"], "main calls twice(n = 2).")
        self.assertEqual(self.steps[4]["says"], "twice returns 4 to main; y is created as 4.")
        self.assertEqual(self.steps[5]["says"], "main returns 4, and the program ends with exit status 4.")

    def test_three_variables_of_one_name_are_each_named_by_their_line(self):
        source = [
            "int main()",  # 1
            "{",
            "    int i = 1;",
            "    {",
            "        int i = 2;",  # 5
            "        {",
            "            int i = 3;",
            "        }",
            "    }",
            "}",  # 10
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 2, function="main")
            .scope("s2", "block", 4, "s1")
            .scope("s3", "block", 6, "s2")
            .variable("v1", "i", 3, "s1")
            .variable("v2", "i", 5, "s2")
            .variable("v3", "i", 7, "s3")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(5, 1, made(1, "v1", number(1)), event("enter", call=1, scope="s2"), declared(1, "v2", 0x14))
            .step(7, 1, made(1, "v2", number(2)), event("enter", call=1, scope="s3"), declared(1, "v3", 0x18))
            .step(8, 1, made(1, "v3", number(3)))
            .step(None, None, returns(1, "main", None), ended(how="exited", status=0), end=True)
            .build()
        )
        model = lesson_words.decorate(analysis.page_model(trace))
        # Not the lesson's two: the title stays plain.
        self.assertEqual(model["title"], "main.cpp, step by step")
        self.assertEqual(
            [s["says"] for s in model["steps"][2:4]],
            [
                "The i of line 5 is created as 2 and hides the i of line 3.",
                # The one it hides now, not the one hidden already.
                "The i of line 7 is created as 3 and hides the i of line 5.",
            ],
        )

    def test_a_call_made_as_another_returns_is_made_by_the_caller_of_both(self):
        # y = twice(twice(x)): the inner call returns to main, which then
        # makes the outer one, between one step and the next.
        told = story()
        told["steps"].insert(
            4,
            {
                "line": 4,
                "call": 3,
                "terminal": 0,
                "events": [
                    returns(2, "twice", 1, 4),
                    call(3, "twice", "s2", 1),
                    made(3, "v5", number(4), 0x1FF0),
                ],
            },
        )
        told["steps"][5]["events"][0] = returns(3, "twice", 1, 8)
        self.assertEqual(
            analysis.page_model(told)["steps"][4]["says"], "twice returns 4 to main; main calls twice(n = 4)."
        )

    def test_a_step_that_gives_a_value_asks_for_it_first(self):
        self.assertEqual(
            self.steps[4]["question"],
            {
                "kind": "value",
                "ask": "What will y hold?",
                "answer": "4",
                "shown": "4",
                "as": "number",
                "digits": 0,
            },
        )
        self.assertNotIn("question", self.steps[3])

    def test_an_answer_is_compared_as_a_value_of_the_variables_type(self):
        table = {
            "int": ({"kind": "scalar", "text": "81"}, {"as": "number", "digits": 0}),
            "const unsigned long": ({"kind": "scalar", "text": "81"}, {"as": "number", "digits": 0}),
            "std::size_t": ({"kind": "scalar", "text": "3"}, {"as": "number", "digits": 0}),
            "double": ({"kind": "scalar", "text": "3.3000000000000003"}, {"as": "number", "digits": 15}),
            "float": ({"kind": "scalar", "text": "0.1"}, {"as": "number", "digits": 6}),
            "long double": ({"kind": "scalar", "text": "0.5"}, {"as": "number", "digits": 18}),
            "char": ({"kind": "scalar", "text": "'A'"}, {"as": "char"}),
            "bool": ({"kind": "scalar", "text": "true"}, {"as": "text"}),
            "std::string": ({"kind": "string", "text": " Oak  Rd"}, {"as": "text"}),
        }
        for type_, (value, how) in table.items():
            with self.subTest(type_):
                variable = analysis.Var(1, "v1", {"name": "x", "line": 1, "type": type_, "scope": "s1"})
                variable.value = value
                self.assertEqual(questions.compared(variable), how)

    def test_a_run_that_ends_otherwise_is_told_as_it_ended(self):
        ends = {
            "signal": (
                {"how": "signal", "signal": "SIGFPE", "line": 4},
                "The program crashes at line 4: SIGFPE, an arithmetic error",
            ),
            "steps": (
                {"how": "stopped", "why": "steps", "limit": 1000},
                "The trace stops here: the program was still running after 1,000 steps",
            ),
            "seconds": (
                {"how": "stopped", "why": "seconds", "limit": 5},
                "The trace stops here: the program was still running after 5 seconds",
            ),
        }
        for name, (end, said) in ends.items():
            with self.subTest(name):
                told = story()
                told["end"] = end
                told["steps"][-1] = {
                    "line": 4,
                    "call": 2,
                    "terminal": 0,
                    "end": True,
                    "events": [ended(**end)],
                }
                self.assertIn(said, analysis.page_model(told)["steps"][-1]["says"])

    def test_the_terminal_shows_text_without_colours_and_counts_as_the_page_counts(self):
        told = story()
        told["terminal"] = "\x1b[1m\U0001F600\x1b[0m hi\n"
        told["steps"][2]["terminal"] = 13
        model = analysis.page_model(told)
        self.assertEqual(model["terminal"], "\U0001F600 hi\n")
        self.assertEqual(model["steps"][2]["terminal"], 6)


LOOP = [
    "int main()",
    "{",
    "    for (int i = 0; i < 2; ++i) {",
    "        int sq = i * i;",
    "    }",
    "    return 0;",
    "}",
    "int divide(int a, int b) {",
    '    throw std::runtime_error("no");',
    "}",
]


# LOOP's for loop as clang reads it: where its condition and body are.
LOOP_READ = {
    "by": "clang",
    "statements": [
        {
            "kind": "for",
            "from": [3, 5],
            "to": [5, 6],
            "function": "main",
            "condition": {"text": "i < 2", "from": [3, 21], "to": [3, 26]},
            "body": {"from": [3, 33], "to": [5, 6], "braced": True},
        },
        {"kind": "declaration", "from": [3, 10], "to": [3, 19], "function": "main", "variables": []},
        {"kind": "declaration", "from": [4, 9], "to": [4, 24], "function": "main", "variables": []},
    ],
    "functions": [],
    "lambdas": [],
}


def sentence_of(*events, before=None, state=None, terminal="", at=0, typed=(), typed_text="", ran=3):
    """What a step says whose events are `events`, after a step at line
    `ran` that had `before` (events that set up the call and its
    variables). The step is at line 4, in the loop's body."""
    trace = (
        Trace(LOOP, terminal=terminal, typed=typed, typed_text=typed_text)
        .scope("s1", "function", 2, function="main")
        .scope("s2", "block", 3, "s1")
        .scope("s3", "block", 4, "s2")
        .scope("s4", "function", 9, function="divide")
        .variable("v1", "i", 3, "s2")
        .variable("v2", "sq", 4, "s3")
        .variable("v3", "word", 2, "s1", "std::string")
        .variable("v6", "r", 2, "s1", "int&")
        .variable("v7", "line", 2, "s1")
    )
    trace.step(ran, 1, call(1, "main", "s1", None), *(before or []))
    if state:
        trace.step(4, state[0], *state[1])
    trace.step(4, 1, *events, terminal=at)
    return analysis.page_model(dict(trace.build(), statements=LOOP_READ))["steps"][-1]["says"]


class Sentences(unittest.TestCase):
    """One clause for each kind of event a step holds."""

    def test_each_kind_of_event_has_its_clause(self):
        loop_begun = [event("enter", call=1, scope="s2"), made(1, "v1", number(0), 0x10)]
        word = [made(1, "v3", text("unknown"), 0x40, 32)]
        table = {
            "a loop's next pass": (
                [event("pass", call=1, loop=3, **{"pass": 2}), changed(1, "v1", number(1))],
                {"before": loop_begun},
                "i is assigned 1, replacing 0; i < 2 is true: the loop goes round again, for the 2nd time.",
            ),
            "a loop's first pass is not told as going round": (
                [event("pass", call=1, loop=3, **{"pass": 1})],
                {"before": loop_begun},
                "i < 2 is true: the loop body runs.",
            ),
            "a block that ends, and what it destroys": (
                [event("destroyed", call=1, variable="v2"), event("leave", call=1, scope="s3")],
                {
                    "before": loop_begun
                    + [event("enter", call=1, scope="s3"), made(1, "v2", number(0), 0x20)],
                    "ran": 5,
                },
                # Without clang's reading of the statements, a block is
                # named by its place alone.
                "The inner block ends at its closing brace: sq is destroyed.",
            ),
            "a line typed, and the variable the read gave it to": (
                [
                    event("typed", line=0),
                    event("read", bytes=3),
                    changed(1, "v3", text("Elm")),
                    event("output", start=0, end=8),
                ],
                {
                    "before": word,
                    "ran": 5,
                    "terminal": "Street? Elm St\n",
                    "at": 15,
                    "typed": [[8, 15]],
                    "typed_text": "Elm St\n",
                },
                "The prompt appears; you type \u201cElm St\u201d and press Enter, and word reads "
                "\u201cElm\u201d.",
            ),
            "what a read takes from the line typed before": (
                [event("read", bytes=3), changed(1, "v3", text("St"))],
                {"before": word, "ran": 5},
                "word reads \u201cSt\u201d, left over from the line typed before.",
            ),
            "output that waits in the buffer": (
                [event("buffered", bytes=8)],
                {"before": word, "ran": 5},
                "What line 5 writes waits in the output buffer: it shows when the program next "
                "reads, or ends a line.",
            ),
            "a reference is never assigned: the variable it refers to is": (
                [changed(1, "v1", number(1)), changed(1, "v6", {"kind": "reference", "target": 0x10})],
                {"before": loop_begun + [made(1, "v6", {"kind": "reference", "target": 0x10}, 0x30, 8)]},
                "i is assigned 1, replacing 0; i < 2 is true: the loop body runs.",
            ),
            "what a reference refers to, where the page shows no variable of it": (
                [changed(1, "v6", {"kind": "reference", "target": 0x90, "value": number(5)})],
                {
                    "before": [
                        made(1, "v6", {"kind": "reference", "target": 0x90, "value": number(4)}, 0x30, 8)
                    ],
                    "ran": 5,
                },
                "What r refers to now holds 5.",
            ),
            "a read that finds the input's end": (
                [event("input ended"), changed(1, "v3", text(""))],
                {"before": word, "ran": 5},
                "The input ends, so the read fails, and leaves word \u201c\u201d.",
            ),
            "a line's number begins a sentence as a word, though a variable is named line": (
                [],
                {"before": [made(1, "v7", number(0), 0x50)], "ran": 5},
                "Line 5 runs.",
            ),
            "output in colour is told as the terminal shows it": (
                [event("output", start=0, end=12)],
                {"terminal": "\x1b[31mhi\x1b[0m\n", "at": 12, "ran": 5},
                "\u201chi\u201d is written to the screen.",
            ),
            "output that reaches the terminal": (
                [event("output", start=0, end=3)],
                {"terminal": "hi\n", "at": 3, "ran": 5},
                "\u201chi\u201d is written to the screen.",
            ),
            "a throw, the calls it ends, and the catch that takes it": (
                [event("unwound", call=2), event("catch", call=1, line=4)],
                {
                    "state": (
                        2,
                        [
                            call(2, "divide", "s4", 1),
                            event("throw", call=2, line=9, type="std::runtime_error", what="no"),
                        ],
                    )
                },
                "divide ends without returning; the catch at line 4 in main takes it.",
            ),
        }
        for name, (events, setting, said) in table.items():
            with self.subTest(name):
                self.assertEqual(sentence_of(*events, **setting), said)

    def test_the_input_ends_before_what_the_read_wanted(self):
        source = ["int main()", "{", "    TYPE n = 7;", "    std::cin >> n;", "}"]
        for type_, value, wanted in (
            ("int", number(7), "number"),
            ("char", number("'7'"), "character"),
            ("std::string", text("7"), "word"),
        ):
            with self.subTest(type_):
                trace = (
                    Trace([line.replace("TYPE", type_) for line in source])
                    .scope("s1", "function", 2, function="main")
                    .variable("v1", "n", 3, "s1", type_)
                    .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
                    .step(4, 1, made(1, "v1", value))
                    .step(5, 1, event("input ended"))
                )
                says = analysis.page_model(trace.build())["steps"][-1]["says"]
                shown = display.shown(value)[0]
                self.assertEqual(says, f"The input ends before any {wanted}, so n keeps {shown}.")

    def test_a_throw_is_told_where_it_leaves_its_line(self):
        trace = (
            Trace(LOOP)
            .scope("s1", "function", 2, function="main")
            .scope("s4", "function", 9, function="divide")
            .step(3, 1, call(1, "main", "s1", None))
            .step(9, 2, call(2, "divide", "s4", 1))
            .step(
                4,
                1,
                event("throw", call=2, line=9, type="std::runtime_error", what="divide by zero"),
                event("unwound", call=2),
                event("catch", call=1, line=4),
            )
        )
        self.assertEqual(
            analysis.page_model(trace.build())["steps"][-1]["says"],
            "Line 9 throws a std::runtime_error: \u201cdivide by zero\u201d; divide "
            "ends without returning; the catch at line 4 in main takes it.",
        )

    def test_an_object_whose_destructor_ran_as_a_throw_left_its_block_is_destroyed_once(self):
        source = [
            "int main()",  # 1
            "{",
            "    try {",
            "        Door d(7);",
            "        throw 1;",  # 5
            "    } catch (int) {",
            "        return 2;",
            "    }",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 2, function="main")
            .scope("s2", "block", 4, "s1")
            .scope("s3", "function", 4, function="Door::~Door")
            .variable("v1", "d", 4, "s2", "Door")
            .step(
                4, 1, call(1, "main", "s1", None), event("enter", call=1, scope="s2"), declared(1, "v1", 0x10)
            )
            .step(5, 1, made(1, "v1", {"kind": "other"}))
            .step(
                4,
                2,
                event("throw", call=1, line=5, type="int"),
                dict(call(2, "Door::~Door", "s3", 1), object={"call": 1, "variable": "v1"}),
            )
            .step(
                7,
                1,
                returns(2, "Door::~Door", 1),
                event("catch", call=1, line=6),
                event("destroyed", call=1, variable="v1", destructor=2),
                event("leave", call=1, scope="s2"),
            )
        )
        says = [s["says"] for s in analysis.page_model(trace.build())["steps"]]
        self.assertEqual(says[2], "Line 5 throws an int; d is destroyed: ~Door() runs for it.")
        # Neither destroyed again, nor left at a closing brace it never reached.
        self.assertEqual(
            says[3], "Door::~Door returns to main; the catch at line 6 in main takes it; the block ends."
        )

    def test_a_variable_that_holds_the_exception_thrown_shows_it_and_its_what(self):
        source = [
            "int main()",
            "{",
            "    try {",
            "        throw std::runtime_error(text);",
            "    } catch (CAUGHT) {",
            "        std::runtime_error other(text);",
            "    }",
            "}",
        ]
        thrown = "the std::runtime_error thrown at line 4, whose what() is \u201cno \u201cway\u201d\u201d"
        other = {"kind": "other"}
        # What a variable is declared as, where, what the debugger read, and
        # what the page shows.
        cases = [
            (
                "const std::exception& e",
                5,
                {"kind": "reference", "target": 0x5000, "value": other},
                "refers to " + thrown,
            ),
            ("std::runtime_error e", 5, other, "a copy of " + thrown),
            (
                "std::logic_error e",
                5,
                other,
                "a std::logic_error copied from the std::runtime_error thrown at line 4, "
                "whose what() is \u201cno \u201cway\u201d\u201d",
            ),
            # A copy of a base that keeps no message, and a variable of the
            # type thrown that is no catch's, hold no exception thrown.
            ("std::exception e", 5, other, "(not shown)"),
            ("std::runtime_error other", 6, other, "(not shown)"),
            # A reference to another object of the type.
            (
                "const std::exception& e",
                5,
                {"kind": "reference", "target": 0x6000, "value": other},
                "refers to (not shown)",
            ),
        ]
        for declared_as, line, value, shown in cases:
            with self.subTest(declared_as, line=line, value=value):
                type_, name = declared_as.rsplit(" ", 1)
                trace = (
                    Trace([t.replace("CAUGHT", declared_as) for t in source])
                    .scope("s1", "function", 2, function="main")
                    .variable("v1", name, line, "s1", type_)
                    .step(4, 1, call(1, "main", "s1", None))
                    .step(
                        6,
                        1,
                        event(
                            "throw",
                            call=1,
                            line=4,
                            object=0x5000,
                            type="std::runtime_error",
                            what="no \u201cway\u201d",
                        ),
                        event("catch", call=1, line=5),
                        made(1, "v1", value, 0x7000),
                    )
                )
                step = analysis.page_model(trace.build())["steps"][-1]
                self.assertEqual(step["frames"][0]["blocks"][0]["rows"][0]["text"], shown)
                self.assertIn(f"{name} is created", step["says"])

    def test_returns_in_a_deep_recursion_go_back_each_to_the_call_that_made_it(self):
        trace = Trace(
            [
                "int down(int n)",
                "{",
                "    return n ? 1 + down(n - 1) : 0;",
                "}",
                "int main()",
                "{",
                "    return down(30);",
                "}",
            ]
        )
        trace.scope("s1", "function", 6, function="main").scope("s2", "function", 2, function="down")
        trace.variable("v1", "n", 1, "s2", argument=True)
        trace.step(7, 1, call(1, "main", "s1", None))
        for k in range(31):
            trace.step(
                3,
                k + 2,
                call(k + 2, "down", "s2", k + 1),
                made(k + 2, "v1", number(30 - k), 0x1000 - 0x40 * k),
            )
        for k in range(30, 0, -1):
            trace.step(3, k + 1, returns(k + 2, "down", k + 1, 30 - k))
        model = analysis.page_model(trace.build())
        returning = [s["says"] for s in model["steps"][32:]]
        self.assertEqual(returning, [f"down returns {n} to down." for n in range(0, 30)])
        self.assertEqual(model["steps"][31]["hidden frames"], 12)
        self.assertEqual([f["name"] for f in model["steps"][31]["frames"]], ["main"] + ["down"] * 19)


class Conditions(unittest.TestCase):
    """What a condition decided, from clang's reading of its statement and
    the line run next (statements_test.py reads the statements of sources);
    and nothing where that line does not show it."""

    def test_a_loop_is_found_by_its_statement_and_an_arrays_declaration_is_none(self):
        source = [
            "int main()",  # 1
            "{",
            "    std::string names[3];",
            "    for (int i = 0;",
            "         i < 3;",  # 5
            "         ++i) {",
            '        names[i] = "for (;;)"; // while (true)',
            "    }",
            "    do {",
            "        n++;",  # 10
            "    } while (n < 2);",
            "again:",
            "    if (n < 4) goto again;",
            "}",
        ]
        headers, statements = conditions.loop_lines(source)
        self.assertEqual(headers, {4, 5, 6, 9, 11, 13})
        self.assertEqual(statements, {4, 5, 6, 7, 8, 9, 10, 11, 13})

    def test_a_sentence_that_begins_with_a_loops_condition_keeps_its_case(self):
        source = [
            "int main()",  # 1
            "{",
            "    int n = 0;",
            "    while (std::cin >> n) {",
            "        n = n + 1;",  # 5
            "    }",
            "    return n;",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 2, function="main")
            .variable("v1", "n", 3, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(0)))
            .step(5, 1, changed(1, "v1", number(4)))
            .step(4, 1, event("pass", call=1, loop=4, **{"pass": 2}))
            .step(5, 1, changed(1, "v1", number(5)))
            .step(7, 1)
        )
        built = trace.build()
        built["source"]["code"] = [3, 4, 5, 7]
        built["statements"] = read_by_clang(
            {
                "kind": "while",
                "from": [4, 5],
                "to": [6, 6],
                "function": "main",
                "condition": {"text": "std::cin >> n", "from": [4, 12], "to": [4, 25]},
                "body": {"from": [4, 27], "to": [6, 6], "braced": True},
            },
            {"kind": "expression", "from": [5, 9], "to": [5, 19], "function": "main"},
        )
        says = [s["says"] for s in analysis.page_model(built)["steps"]]
        self.assertTrue(says[3].startswith("std::cin >> n is true: the loop goes round again"), says[3])

    def test_a_while_loop_whose_condition_is_tested_at_no_step_is_told_from_where_the_run_goes(self):
        # As clang lays out a while loop: the jump back from the body's end
        # goes to the condition's code, which begins no line of its own.
        source = [
            "int main()",  # 1
            "{",
            "    int x = 8;",
            "    while (x > 0) {",
            "        x = x - 5;",  # 5
            "        if (x < 0)",
            "            break;",
            "    }",
            "    return x;",
            "}",  # 10
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 2, function="main")
            .variable("v1", "x", 3, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(8)))
            .step(5, 1)
            .step(6, 1, changed(1, "v1", number(3)))
            .step(5, 1, event("pass", call=1, loop=4, **{"pass": 2}))
            .step(6, 1, changed(1, "v1", number(-2)))
            .step(7, 1)
            .step(9, 1)
        )
        built = trace.build()
        built["source"]["code"] = [3, 4, 5, 6, 7, 9]
        built["statements"] = read_by_clang(
            {
                "kind": "while",
                "from": [4, 5],
                "to": [8, 6],
                "function": "main",
                "condition": {"text": "x > 0", "from": [4, 12], "to": [4, 17]},
                "body": {"from": [4, 19], "to": [8, 6], "braced": True},
            },
            {"kind": "expression", "from": [5, 9], "to": [5, 19], "function": "main"},
            {
                "kind": "if",
                "from": [6, 9],
                "to": [7, 19],
                "function": "main",
                "condition": {"text": "x < 0", "from": [6, 13], "to": [6, 18]},
                "body": {"from": [7, 13], "to": [7, 19], "braced": False},
            },
            {"kind": "break", "from": [7, 13], "to": [7, 19], "function": "main"},
        )
        says = [s["says"] for s in analysis.page_model(built)["steps"]]
        self.assertEqual(
            says[4],
            "x < 0 is false: the if body is skipped; "
            "x > 0 is true: the loop goes round again, for the 2nd time.",
        )
        # Left by its break, the loop is not said to end by its condition.
        self.assertEqual(says[7], "The break leaves the while loop of line 4.")
        # Where the loop ends from its body's last line, its condition was
        # false; tested at no step.
        built["steps"][6:] = [{"line": 9, "call": 1, "terminal": 0, "events": []}]
        says = [s["says"] for s in analysis.page_model(built)["steps"]]
        self.assertEqual(says[6], "x < 0 is false: the if body is skipped; x > 0 is false: the loop ends.")


class ScopeNames(unittest.TestCase):
    def test_without_clangs_reading_a_block_is_named_by_its_place_alone_not_by_its_words(self):
        """What a block is the body of comes from clang's reading of the
        statements (statements_test.py has them); without it, the words of
        the source name no block."""
        source = [
            "int main()",  # 1
            "{",
            "    try {",
            "        int a = 1;",
            "    } catch (const std::exception& e) {",  # 5
            "        for (int i = 0; i < 2; ++i) {",
            "            if (i) { int c = 3; }",
            "        }",
            "    }",
            "}",  # 10
        ]
        scopes = {"s1": {"kind": "function", "line": 2, "function": "main"}}
        scopes["s2"] = {"kind": "block", "line": 4, "in": "s1"}
        scopes["s3"] = {"kind": "block", "line": 6, "in": "s1"}
        scopes["s4"] = {"kind": "block", "line": 7, "in": "s3"}
        variables = {
            "v1": {"name": "a", "line": 4, "scope": "s2"},
            "v2": {"name": "i", "line": 6, "scope": "s3"},
            "v3": {"name": "c", "line": 7, "scope": "s4"},
        }
        for statements in (None, {"by": None, "why": "clang was not found"}):
            with self.subTest(statements=statements):
                trace = {"source": {"lines": source}, "variables": variables, "statements": statements}
                found = names.ScopeNames(scopes, trace).names
                self.assertEqual(
                    found, {"s1": "main", "s2": "block", "s3": "outer block", "s4": "inner block"}
                )


class Meanings(unittest.TestCase):
    """The marks in the code: from clang's lookup where the trace has it,
    else from the debugger's scopes at each step."""

    def test_without_clang_the_debuggers_scopes_say_what_each_x_means_and_the_page_says_why(self):
        trace = story()
        trace["names"] = {"by": None, "why": "clang cannot compile main.cpp at line 2: 'auto' not allowed"}
        names = analysis.page_model(trace)["names"]
        self.assertEqual(
            names["said"],
            "as the debugger's scopes show it at each step the run came to, since clang cannot compile "
            "main.cpp at line 2: 'auto' not allowed",
        )
        marks = [(m["line"], m["from"], m["means"], m["declares"]) for m in names["marks"]]
        self.assertEqual(
            marks, [(1, 4, "x@1", True), (8, 8, "x@8", True), (9, 14, "x@8", False), (10, 18, "x@8", False)]
        )
        self.assertEqual(
            names["marks"][2]["tells"],
            "x: the inner x, declared at line 8. It hides the x of line 1 until line 12.",
        )
        self.assertEqual(names["marks"][0]["tells"], "x: the global x, declared here, at line 1.")

    def test_clangs_meanings_are_marked_where_they_are_in_the_line_as_the_page_counts(self):
        source = [
            "int x = 1;",
            "int main()",
            "{",
            '    int x = 2; const char* s = "\U0001F642"; x = ::x + x;',
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 4, function="main")
            .variable("v1", "x", 1, None, static=True)
            .variable("v2", "x", 4, "s1")
            .step(4, 1, call(1, "main", "s1", None), made(None, "v1", number(1)), declared(1, "v2"))
            .step(5, 1, made(1, "v2", number(2)))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        scope = {"kind": "block", "from": 3, "to": 5}
        trace["names"] = {
            "by": "clang",
            "declarations": [
                {"name": "x", "line": 1, "column": 5, "kind": "global", "scope": {"kind": "file"}},
                {"name": "x", "line": 4, "column": 9, "kind": "local", "function": "main", "scope": scope},
            ],
            # The first x after the smiley, a character of two UTF-16 units.
            "uses": [
                {"line": 4, "column": 37, "declaration": 1},
                {"line": 4, "column": 43, "declaration": 0},
                {"line": 4, "column": 47, "declaration": 1},
            ],
            "hides": [[1, 0]],
        }
        model = analysis.page_model(trace)
        self.assertEqual(model["names"]["said"], "as clang's name lookup resolves it")
        marks = [(m["from"], m["to"], m["means"]) for m in model["names"]["marks"] if m["line"] == 4]
        self.assertEqual(marks, [(8, 9, "x@4"), (37, 38, "x@4"), (43, 44, "x@1"), (47, 48, "x@4")])
        units = source[3].encode("utf-16-le")
        self.assertEqual({units[2 * a : 2 * b].decode("utf-16-le") for a, b, _ in marks}, {"x"})
        # A line whose x means two variables asks neither.
        self.assertEqual([s.get("which") for s in model["steps"]], [None, None, None])
        # One that means one asks which, once, before the step after it.
        trace["names"]["uses"] = trace["names"]["uses"][:1]
        asked = [s.get("which") for s in analysis.page_model(trace)["steps"]]
        self.assertEqual(
            [a and (a["ask"], a["answer"]) for a in asked],
            [
                None,
                ("Which x does line 4 use: the one declared at line 1, or the one at line 4?", 4),
                None,
            ],
        )


class Format(unittest.TestCase):
    def test_render_refuses_a_trace_of_another_format_or_version_in_one_line(self):
        table = {
            "an older version": ({"format": "scope-lesson step-through trace", "version": 1}, "version 1"),
            "a newer version": ({"format": "scope-lesson step-through trace", "version": 99}, "version 99"),
            "another format": ({"format": "something else", "version": 2}, "'something else'"),
            "not a trace at all": ([1, 2], "None"),
        }
        for name, (told, named) in table.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as out:
                path = os.path.join(out, "trace.json")
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(told, f)
                run = subprocess.run(
                    [sys.executable, os.path.join(STEP_THROUGH, "page", "render.py"), path, out],
                    capture_output=True,
                    timeout=60,
                    text=True,
                )
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertIn(named, run.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "scope-lesson.html")))

    def refused(self, written):
        """What render.py says of a trace file holding `written`, having
        exited with status 1 and written nothing: no page, no filmstrip, and
        nothing half-written beside them."""
        with tempfile.TemporaryDirectory() as out:
            path = os.path.join(out, "trace.json")
            with open(path, "w", encoding="utf-8") as f:
                f.write(written)
            run = subprocess.run(
                [sys.executable, os.path.join(STEP_THROUGH, "page", "render.py"), path, out],
                capture_output=True,
                timeout=60,
                text=True,
            )
            self.assertEqual((run.returncode, run.stdout), (1, ""), run.stderr)
            self.assertEqual(os.listdir(out), ["trace.json"])
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        prefix = f"render.py: {path}: the trace is damaged: "
        self.assertTrue(run.stderr.startswith(prefix), run.stderr)
        return run.stderr[len(prefix) :].rstrip("\n")

    # Each a field of story()'s trace taken away or made wrong, and what
    # render.py says of it.
    DAMAGED = {
        **{
            f"no {key}": (lambda t, key=key: t.pop(key), f'the trace has no "{key}"')
            for key in ("steps", "end", "source", "terminal", "variables", "scopes", "input")
        },
        "no steps at all": (
            lambda t: t.update(steps=[]),
            '"steps" is empty, where a run has at least the step at which it ended',
        ),
        "a step that is not an object": (
            lambda t: t["steps"].__setitem__(3, 5),
            "steps[3] is 5, not an object",
        ),
        "an event without its call": (
            lambda t: t["steps"][3]["events"][0].pop("call"),
            'steps[3].events[0] has no "call"',
        ),
        "an event of no kind known": (
            lambda t: t["steps"][3]["events"][0].update(event="jump"),
            'steps[3].events[0].event is "jump", not one of "call", "threads", "return", "throw", '
            '"unwound", "catch", "enter", "leave", "declared", "made", "value", "destroyed", "pass", '
            '"typed", "input ended", "read", "output", "buffered", "new", "block", "delete", "undefined", '
            '"end", "stream"',
        ),
        "a variable that variables does not list": (
            lambda t: t["steps"][1]["events"][0].update(variable="v9"),
            'steps[1].events[0].variable is "v9", which "variables" does not list',
        ),
        "a scope that scopes does not list": (
            lambda t: t["steps"][3]["events"][0].update(scope="s7"),
            'steps[3].events[0].scope is "s7", which "scopes" does not list',
        ),
        "a value of a kind no value is": (
            lambda t: t["steps"][1]["events"][0]["value"].update(kind="blob"),
            'steps[1].events[0].value.kind is "blob", not one of "scalar", "string", "pointer", '
            '"reference", "array", "map", "object", "tuple", "optional", "other", "unreadable"',
        ),
        "a value inside another without its text": (
            lambda t: t["steps"][1]["events"][0].update(
                value={"kind": "array", "count": 2, "items": [number(1), {"kind": "scalar"}]}
            ),
            'steps[1].events[0].value.items[1] has no "text"',
        ),
        "a line that is not a number": (
            lambda t: t["steps"][2].update(line="10"),
            'steps[2].line is "10", not a whole number or null',
        ),
        "a line past the source's end": (
            lambda t: t["steps"][2].update(line=13),
            "steps[2].line is 13, not a line of the source, which has 12",
        ),
        "a call numbered true": (
            lambda t: t["steps"][4]["events"][0].update(to=True),
            "steps[4].events[0].to is true, not a whole number, 0 or more or null",
        ),
        "an address with a fraction": (
            lambda t: t["steps"][0]["events"][1].update(address=4096.5),
            "steps[0].events[1].address is 4096.5, not a whole number, 0 or more or null",
        ),
        "a step's terminal past the terminal's end": (
            lambda t: t["steps"][5].update(terminal=1),
            "steps[5].terminal is 1, past the end of the terminal's 0 characters",
        ),
        "a line typed that the input does not have": (
            lambda t: t["steps"][1]["events"].append(event("typed", line=0)),
            "steps[1].events[2].line is 0, and the input has 0 lines",
        ),
        "a source line that is not a text": (
            lambda t: t["source"]["lines"].__setitem__(4, None),
            "source.lines[4] is null, not a text",
        ),
        "a last step without the event of its end": (
            lambda t: t["steps"][5]["events"].pop(),
            "steps[5] ends the run, and is not the last step with the event of its end",
        ),
        "a step before the last that ends the run": (
            lambda t: t["steps"][2].update(end=True),
            "steps[2] ends the run, and is not the last step with the event of its end",
        ),
        "a value given to a variable declared and not yet made": (
            lambda t: t["steps"][1]["events"][0].update(event="value"),
            "steps[1].events[0] gives v2 a value before it is made",
        ),
        "a value given to a variable at the step that makes it": (
            lambda t: t["steps"][1]["events"].append(changed(1, "v2", number(3))),
            "steps[1].events[2] gives v2 a value at the step that makes it",
        ),
        "a scope inside itself": (
            lambda t: t["scopes"]["s1"].update({"in": "s1"}),
            "scopes.s1 is inside itself, through the scopes it is in",
        ),
        "a variable without a type": (
            lambda t: t["variables"]["v3"].pop("type"),
            'variables.v3 has no "type"',
        ),
        "an end of no kind known": (
            lambda t: t["end"].update(how="vanished"),
            'end.how is "vanished", not one of "exited", "signal", "stopped", "lost", "suspended", '
            '"signals its parent"',
        ),
        "a field of a key with a space, of the wrong type": (
            lambda t: t.update({"terminal dropped": "many"}),
            '"terminal dropped" is "many", not a whole number, 0 or more',
        ),
        "a use of a declaration clang did not list": (
            lambda t: t.update(
                names={
                    "by": "clang",
                    "declarations": [{"name": "x", "line": 8, "column": 9, "kind": "local"}],
                    "uses": [{"line": 9, "column": 15, "declaration": 1}],
                    "hides": [],
                }
            ),
            "names.uses[0].declaration is 1, and there are 1 declarations",
        ),
    }

    def test_render_refuses_a_damaged_trace_in_one_line_saying_what_is_wrong_and_where(self):
        for name, (damage, said) in self.DAMAGED.items():
            with self.subTest(name):
                told = json.loads(json.dumps(story()))  # its own, to damage
                damage(told)
                self.assertEqual(self.refused(json.dumps(told)), said)

    def test_a_page_is_written_whole_or_not_at_all(self):
        with tempfile.TemporaryDirectory() as out:
            render.write(story(), out)
            made = {}
            for name in (render.PAGE, render.FILMSTRIP):
                with open(os.path.join(out, name), encoding="utf-8") as f:
                    made[name] = f.read()
            # The filmstrip cannot be made, or cannot be written all the
            # way through, as the page has been: the page and the filmstrip
            # there before stay as they were, and nothing is left beside them.
            told = story()
            told["steps"][1]["events"][0]["value"] = number(3)
            for fails, error in (
                (unittest.mock.Mock(side_effect=RuntimeError("no")), RuntimeError),
                (lambda model: "<svg>" * 100_000 + "\ud800", UnicodeEncodeError),
            ):
                with self.subTest(error.__name__):
                    with unittest.mock.patch.object(render, "filmstrip", fails), self.assertRaises(error):
                        render.write(told, out)
                    self.assertEqual(sorted(os.listdir(out)), sorted(made))
                    for name, text in made.items():
                        with open(os.path.join(out, name), encoding="utf-8") as f:
                            self.assertEqual(f.read(), text)

    def test_values_nested_deeper_than_any_trace_has_are_refused_however_deep(self):
        # Python's JSON reader itself stops at a thousand or so.
        for depth, said in (
            (200, "steps[1].events[0].value holds values nested more than 64 deep"),
            (100_000, "it is nested too deep to read"),
        ):
            with self.subTest(depth=depth):
                told = story()
                told["steps"][1]["events"][0]["value"] = "DEEP"
                deep = '{"kind": "optional", "value": ' * depth + '{"kind": "other"}' + "}" * depth
                self.assertEqual(self.refused(json.dumps(told).replace('"DEEP"', deep)), said)
        # One as deep as the renderer goes is shown.
        told = story()
        told["steps"][1]["events"][0]["value"] = json.loads(
            '{"kind": "optional", "value": ' * 63 + '{"kind": "scalar", "text": "2"}' + "}" * 63
        )
        self.assertEqual(
            analysis.page_model(told)["steps"][1]["frames"][0]["blocks"][0]["rows"][0]["text"], "2"
        )


class Mistakes(unittest.TestCase):
    """A wrong answer that a known misconception gives is told what it
    mistook."""

    def setUp(self):
        source = [
            "int main()",
            "{",
            "    int x = 1;",
            "    {",
            "        int x = 2;",
            "        x = x * 5;",
            "    }",
            '    std::cout << "x is " << x << "; ";',
            "    int t;",
            "    t += 4;",
            "    std::cout << t;",
            "}",
        ]
        terminal = "x is 1; 32771"
        trace = (
            Trace(source, terminal=terminal)
            .scope("s1", "function", 2, function="main")
            .scope("s2", "block", 5, "s1")
            .variable("v1", "x", 3, "s1")
            .variable("v2", "x", 5, "s2")
            .variable("v3", "t", 9, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(5, 1, made(1, "v1", number(1)), event("enter", call=1, scope="s2"), declared(1, "v2", 0x14))
            .step(6, 1, made(1, "v2", number(2)))
            .step(8, 1, changed(1, "v2", number(10)), event("destroyed", call=1, variable="v2"))
            .step(10, 1, event("output", start=0, end=8), made(1, "v3", number(32767), 0x18), terminal=8)
            .step(11, 1, changed(1, "v3", number(32771)), terminal=8)
            .prints_and_exits(8, 13)
        )
        self.steps = analysis.page_model(trace.build())["steps"]

    def mistaken(self, ran):
        """The mistakes named at the question asked before line `ran` runs."""
        step = next(s for s in self.steps if s["ran"] == ran)
        return [(m["kind"], m["answer"], m["why"]) for m in step["question"].get("mistakes", [])]

    def test_the_value_of_the_inner_variable_taken_for_the_outer_one(self):
        ((kind, answer, why),) = self.mistaken(8)
        self.assertEqual((kind, answer), ("another variable", "x is 10;"))
        self.assertEqual(
            why,
            "\u201c10\u201d is what the inner x held, but it was destroyed at the inner block's closing "
            "brace at line 7, and it was another variable: nothing done to it changed the outer x, which "
            "line 8 uses.",
        )

    def test_what_a_variable_given_no_value_prints_is_not_asked(self):
        source = ["int main()", "{", "    int t;", '    std::cout << "t=" << t;', "}"]
        trace = (
            Trace(source, terminal="t=21845")
            .scope("s1", "function", 2, function="main")
            .variable("v1", "t", 3, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(21845)))
            .prints_and_exits(0, 7)
        )
        last = analysis.page_model(trace.build())["steps"][-1]
        # What its memory held is printed, which no one could have known.
        self.assertNotIn("question", last)
        self.assertIn("\u201ct=21845\u201d is written to the screen", last["says"])

    def test_the_value_of_a_hiding_variable_taken_for_the_hidden_one(self):
        source = [
            "int score = 10;",
            "int main()",
            "{",
            "    int score = 3;",
            "    std::cout << ::score;",
            "}",
        ]
        trace = (
            Trace(source, terminal="10")
            .scope("s1", "function", 3, function="main")
            .variable("v1", "score", 1, None, static=True)
            .variable("v2", "score", 4, "s1")
            .step(
                4, 1, call(1, "main", "s1", None), made(None, "v1", number(10), 0x10), declared(1, "v2", 0x20)
            )
            .step(5, 1, made(1, "v2", number(3)))
            .prints_and_exits(0, 2)
        )
        question = analysis.page_model(trace.build())["steps"][-1]["question"]
        self.assertEqual(
            [(m["answer"], m["why"]) for m in question["mistakes"]],
            [
                (
                    "3",
                    "\u201c3\u201d is what the inner score holds, another variable of the same name: nothing "
                    "done to it changed the global score, which line 5 uses.",
                )
            ],
        )

    def test_a_variable_given_no_value_is_asked_of_only_once_a_line_gives_it_one(self):
        # Nothing is asked of what it holds as it is made.
        self.assertEqual(self.steps[4]["question"]["kind"], "output")
        # It is made with no value, whatever its memory held, until a line
        # gives it one.
        self.assertIn("t is created, not yet given a value;", self.steps[4]["says"])
        self.assertNotIn("32767", self.steps[4]["says"])
        row = next(
            r for f in self.steps[4]["frames"] for b in f["blocks"] for r in b["rows"] if r["name"] == "t"
        )
        self.assertEqual((row["text"], row.get("unset")), ("not yet given a value", True))
        # t += 4 works its value out from the one it had none of: nothing is
        # asked of it. Once it has one, what it prints is.
        self.assertEqual(
            self.steps[5]["says"], "t is assigned 32771, worked out from whatever its memory held."
        )
        self.assertNotIn("question", self.steps[5])
        self.assertEqual(
            (self.steps[6]["question"]["kind"], self.steps[6]["question"]["answer"]), ("output", "32771")
        )


class Lifetimes(unittest.TestCase):
    """A variable given no value, and a function's static local, as the page
    shows them."""

    def rows(self, step):
        return {r["name"]: r for f in step["frames"] for b in f["blocks"] for r in b["rows"]}

    def test_a_plain_variable_declared_with_no_value_has_none_until_a_line_gives_it_one(self):
        source = [
            "int main()",  # 1
            "{",  # 2
            "    int t;",  # 3
            "    int marks[3];",  # 4
            "    std::string s;",  # 5
            "    t = 0;",  # 6
            "    marks[1] = 4;",  # 7
            "    return t;",  # 8
            "}",  # 9
        ]
        garbage = {"kind": "array", "count": 3, "items": [number(9), number(0), number(-1)]}
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "t", 3, "s1")
            .variable("v2", "marks", 4, "s1", type_="int[3]")
            .variable("v3", "s", 5, "s1", type_="std::string")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(
                6,
                1,
                made(1, "v1", number(0)),
                made(1, "v2", garbage, 0x20, 12),
                made(1, "v3", text(""), 0x40, 32),
            )
            # t's memory held 0 already: the line gives it no other value.
            .step(7, 1)
            .step(8, 1, changed(1, "v2", dict(garbage, items=[number(9), number(4), number(-1)])))
            .prints_and_exits(0, 0)
        )
        steps = analysis.page_model(trace.build())["steps"]
        rows = [self.rows(s) for s in steps]
        self.assertEqual(
            [(name, rows[1][name]["text"], rows[1][name].get("unset")) for name in ("t", "marks", "s")],
            [
                ("t", "not yet given a value", True),
                ("marks", "not yet given a value", True),
                ("s", "\u201c\u201d", None),
            ],
        )
        self.assertEqual(
            steps[1]["says"],
            "t is created, not yet given a value; marks is created, not yet given a value; "
            "s is created as \u201c\u201d.",
        )
        # Nothing is asked of what no one can know; the string, made empty, is.
        self.assertEqual(steps[1]["question"]["ask"], "What will s hold?")
        # The line that assigns t gives it its value, though the trace tells
        # no new one.
        self.assertEqual((rows[2]["t"]["text"], rows[2]["t"].get("unset")), ("0", None))
        self.assertEqual(steps[2]["says"], "t is given its first value, 0.")
        self.assertEqual(rows[2]["marks"]["text"], "not yet given a value")
        # The element the line gave a value has one; the others, none yet.
        self.assertEqual(steps[3]["says"], "marks[1] is given its first value, 4.")
        self.assertNotIn("unset", rows[3]["marks"])
        self.assertEqual(rows[3]["marks"]["text"], "{(no value yet), 4, (no value yet)}")
        self.assertNotIn("question", steps[3])

    def test_a_line_the_run_comes_back_to_before_it_is_done_has_given_nothing_yet(self):
        # g++ jumps from a while loop's line to its test, at the bottom of
        # the loop's code, which is of the same line: the read has not run.
        source = [
            "int main()",  # 1
            "{",  # 2
            "    int n;",  # 3
            "    while (std::cin >> n) {",  # 4
            "        n = n + 1;",  # 5
            "    }",  # 6
            "    return 0;",  # 7
            "}",  # 8
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "n", 3, "s1")
            .step(4, 1, call(1, "main", "s1", None), made(1, "v1", number(0), 0x10))
            .step(4, 1)
            .step(5, 1, changed(1, "v1", number(7)))
            .prints_and_exits(0, 0)
        )
        steps = analysis.page_model(trace.build())["steps"]
        rows = [self.rows(s) for s in steps]
        self.assertEqual((rows[1]["n"]["text"], rows[1]["n"].get("unset")), ("not yet given a value", True))
        self.assertNotIn("given its first value", steps[1]["says"])
        self.assertIn("n is given its first value, 7", steps[2]["says"])

    def test_a_static_local_is_shown_with_the_globals_as_its_functions_and_hides_a_global_there(self):
        source = [
            "int count = 5;",  # 1
            "int next()",  # 2
            "{",  # 3
            "    static int count = 0;",  # 4
            "    return ++count;",  # 5
            "}",  # 6
            "int main()",  # 7
            "{",  # 8
            "    next();",  # 9
            "    return count;",  # 10
            "}",  # 11
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 8, function="main")
            .scope("s2", "function", 3, function="next")
            .variable("v1", "count", 1, None, static=True)
            .variable("v2", "count", 4, "s2", static=True)
            .step(9, 1, call(1, "main", "s1", None), made(None, "v1", number(5), 0x900))
            .step(5, 2, call(2, "next", "s2", 1), made(None, "v2", number(0), 0x904))
            .step(10, 1, changed(None, "v2", number(1)), returns(2, "next", 1, 1))
            .prints_and_exits(0, 0)
        )
        steps = analysis.page_model(trace.build())["steps"]
        self.assertEqual(
            [[(r["name"], r["text"], r.get("hidden")) for r in s["globals"]] for s in steps[:3]],
            [
                [("count", "5", None)],
                # In next, the name means its own count.
                [("count", "5", "hidden by next's count"), ("next's count (static)", "0", None)],
                # Back in main, it means the global one again.
                [("count", "5", None), ("next's count (static)", "1", None)],
            ],
        )
        self.assertEqual(
            steps[1]["says"], "main calls next(); next's count is created as 0 and hides the global one."
        )
        self.assertIn("next's count is assigned 1, replacing 0", steps[2]["says"])
        self.assertEqual(steps[1]["question"]["ask"], "What will next's count hold?")
        # Where clang reads its value as a constant, it has held it since
        # the program began, and its declaration makes nothing.
        built = trace.build()
        for constant, said in (
            (False, "main calls next(); next's count is created as 0 and hides the global one."),
            (
                True,
                "main calls next(); next's count holds 0, as it has since the program began: a static "
                "local, it is kept from one call to the next; it hides the global one.",
            ),
        ):
            with self.subTest(constant=constant):
                declared = {"name": "count", "line": 4, "column": 16, "initialised": True, "static": True}
                built["statements"] = read_by_clang(
                    statement(
                        "declaration", 4, function="next", variables=[dict(declared, constant=constant)]
                    )
                )
                self.assertEqual(analysis.page_model(built)["steps"][1]["says"], said)

    def test_a_parameter_that_hides_a_global_is_told_at_the_call_and_a_block_in_it_hides_the_parameter(self):
        source = [
            "int street = 1;",  # 1
            "void visit(int street)",  # 2
            "{",  # 3
            "    {",  # 4
            "        int street = 3;",  # 5
            "    }",  # 6
            "}",  # 7
            "int main()",  # 8
            "{",  # 9
            "    visit(2);",  # 10
            "}",  # 11
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 10, function="main")
            .scope("s2", "function", 5, function="visit")
            .scope("s3", "block", 5, "s2")
            .variable("v1", "street", 1, None, static=True)
            .variable("v2", "street", 2, "s2", argument=True)
            .variable("v3", "street", 5, "s3")
            .step(10, 1, call(1, "main", "s1", None), made(None, "v1", number(1), 0x900))
            .step(5, 2, call(2, "visit", "s2", 1), made(2, "v2", number(2), 0x100))
            .step(7, 2, event("enter", call=2, scope="s3"), made(2, "v3", number(3), 0x104))
            .step(None, None, ended(how="exited", status=0), end=True)
        )
        says = [s["says"] for s in analysis.page_model(trace.build())["steps"]]
        self.assertEqual(says[1], "main calls visit(street = 2); its street hides the global one.")
        # The one the name meant until now is the parameter, not the global
        # the parameter hides.
        self.assertTrue(
            says[2].startswith("The street of line 5 is created as 3 and hides the street of line 2"), says[2]
        )

    def test_a_lambdas_call_and_its_static_local_are_told_by_the_line_it_is_written_on(self):
        source = [
            "int main()",  # 1
            "{",  # 2
            "    auto tick = []() {",  # 3
            "        static int ticks = 0;",  # 4
            "        return ++ticks;",  # 5
            "    };",  # 6
            "    return tick();",  # 7
            "}",  # 8
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 2, function="main")
            .scope("s2", "function", 3, function="lambda of line 3")
            .variable("v1", "ticks", 4, "s2", static=True)
            .step(7, 1, call(1, "main", "s1", None))
            .step(5, 2, call(2, "lambda of line 3", "s2", 1), made(None, "v1", number(0), 0x900))
            .step(7, 1, changed(None, "v1", number(1)), returns(2, "lambda of line 3", 1, 1))
            .prints_and_exits(0, 0)
        )
        steps = analysis.page_model(trace.build())["steps"]
        self.assertEqual(
            steps[1]["says"], "main calls the lambda of line 3; the lambda of line 3's ticks is created as 0."
        )
        self.assertEqual(steps[1]["frames"][-1]["name"], "lambda of line 3")
        self.assertEqual([r["name"] for r in steps[1]["globals"]], ["the lambda of line 3's ticks (static)"])
        self.assertEqual(
            steps[2]["says"],
            "The lambda of line 3 returns 1 to main; "
            "the lambda of line 3's ticks is assigned 1, replacing 0.",
        )


class LessonWords(unittest.TestCase):
    """The lesson's question is asked where the program prints the outer of
    two streets after the word went into the inner one, and only there."""

    def streets(self, printed_inside, typed="Elm St", word="Elm"):
        source = [
            "int main()",
            "{",
            "    {",
            '        std::string street = "Surprise Ave";',
            "        {",
            '            std::string street = "unknown";',
            "            std::cin >> street;",
            "            std::cout << street;",
            "        }",
            "        std::cout << street;",
            "    }",
            "}",
        ]
        line = typed + "\n"
        terminal = line + (word if printed_inside else "") + "Surprise Ave"
        read_at = len(line)
        shown = read_at + (len(word) if printed_inside else 0)
        trace = (
            Trace(source, terminal=terminal, typed=[[0, read_at]], typed_text=line)
            .scope("s1", "function", 2, function="main")
            .scope("s2", "block", 4, "s1")
            .scope("s3", "block", 6, "s2")
            .variable("v1", "street", 4, "s2", "std::string")
            .variable("v2", "street", 6, "s3", "std::string")
        )
        trace.step(
            4,
            1,
            call(1, "main", "s1", None),
            event("enter", call=1, scope="s2"),
            made(1, "v1", text("Surprise Ave"), 0x10, 32),
        )
        trace.step(7, 1, event("enter", call=1, scope="s3"), made(1, "v2", text("unknown"), 0x40, 32))
        trace.step(
            8,
            1,
            event("typed", line=0),
            event("read", bytes=len(word)),
            changed(1, "v2", text(word)),
            terminal=read_at,
        )
        if printed_inside:
            trace.step(9, 1, event("output", start=read_at, end=shown), terminal=shown)
        trace.step(
            10,
            1,
            event("destroyed", call=1, variable="v2"),
            event("leave", call=1, scope="s3"),
            terminal=shown,
        )
        trace.step(11, 1, event("output", start=shown, end=shown + 12), terminal=shown + 12)
        return lesson_words.decorate(analysis.page_model(trace.build()))

    def test_the_lessons_question_is_asked_before_the_outer_street_is_printed(self):
        model = self.streets(printed_inside=False)
        self.assertEqual(model["title"], "The two streets of main.cpp, step by step")
        question = model["steps"][-1]["question"]
        self.assertEqual(
            question["ask"],
            "You typed \u201cElm St\u201d, and the inner street took \u201cElm\u201d. "
            "What will the program print?",
        )
        self.assertEqual((question["answer"], question["see"]), ("Surprise Ave", 3))
        # Its own words say what taking the inner street for the outer one
        # mistakes, once.
        self.assertNotIn("mistakes", question)

    def test_printing_the_inner_street_is_asked_plainly(self):
        # Whatever the inner street holds, the outer street's value included,
        # as when the whole line "Surprise Ave" is read into it.
        for typed, word in (("Elm St", "Elm"), ("Surprise Ave", "Surprise Ave")):
            with self.subTest(word):
                model = self.streets(printed_inside=True, typed=typed, word=word)
                inside = model["steps"][3]["question"]
                self.assertEqual((inside["ask"], inside["answer"]), ("What will the program print?", word))
                self.assertNotIn("wrong", inside)
                self.assertIn("You typed", model["steps"][-1]["question"]["ask"])


WRITES = [
    "int main()",
    "{",
    '    std::cout << "Flood:\\n";',
    "    std::cout << std::string(50'000'000, 'y') << '\\n';",
    '    std::cout << "after" << std::endl << "tail";',
    "    std::cout << '\\n';",
    "}",
]


def writes(terminal, *steps, dropped=None):
    """A run of WRITES: a step at each of its lines 3 to 6 and one at its
    end, each with the events given for it."""
    trace = Trace(WRITES, terminal=terminal).scope("s1", "function", 3, function="main")
    trace.step(3, 1, call(1, "main", "s1", None))
    for line, (events, at) in zip([4, 5, 6, None], steps):
        trace.step(line, 1 if line else None, *events, terminal=at, end=line is None)
    built = trace.build()
    if dropped is not None:
        built["terminal dropped"] = dropped
    return analysis.page_model(built)


class CutTexts(unittest.TestCase):
    """What went past where the terminal's record is cut, and texts longer
    than a line, as the page tells them."""

    def test_the_cut_is_noted_from_the_step_that_made_it_with_what_came_after_so_far(self):
        shown = "Flood:\n" + "y" * 50
        model = writes(
            shown,
            ([event("output", start=0, end=7)], 7),
            ([event("output", start=7, end=57, **{"not shown": 1000})], 57),
            ([event("output", start=57, end=57, **{"not shown": 6}), event("buffered", bytes=4)], 57),
            ([event("output", start=57, end=57, **{"not shown": 5}), ended(how="exited", status=0)], 57),
        )
        self.assertEqual(model["terminal"], shown)
        steps = model["steps"]
        self.assertEqual(
            [s.get("cut") for s in steps],
            [None, None] + [f"\u2026 {n} more bytes not shown" for n in ("1,000", "1,006", "1,011")],
        )
        self.assertEqual([s["terminal"] for s in steps[2:]], [len(shown)] * 3)
        self.assertEqual(
            [s["says"] for s in steps[1:4]],
            [
                "\u201cFlood:\u201d is written to the screen.",
                f"\u201c{'y' * 50}\u201d is written to the screen, and 1,000 more bytes, past where the "
                "terminal pane is cut.",
                # Written, though the terminal's record shows none of it,
                # and not told as waiting in the buffer.
                "6 more bytes are written to the screen, past where the terminal pane is cut.",
            ],
        )
        self.assertIn("5 more bytes are written to the screen", steps[4]["says"])
        # Only what the learner saw whole is asked for.
        self.assertEqual(
            [(s.get("question") or {}).get("answer") for s in steps], [None, "Flood:", None, None, None]
        )

    def test_a_trace_that_says_only_how_much_in_all_notes_it_where_the_record_ends(self):
        model = writes(
            "Flood:\n" + "y" * 50,
            ([event("output", start=0, end=7)], 7),
            ([event("output", start=7, end=57)], 57),
            ([], 57),
            ([ended(how="exited", status=0)], 57),
            dropped=1_011,
        )
        self.assertEqual(
            [s.get("cut") for s in model["steps"]], [None, None] + ["\u2026 1,011 more bytes not shown"] * 3
        )

    def test_a_text_longer_than_a_line_is_quoted_for_a_line_with_its_length_and_not_asked(self):
        # Each control character counts as the escape the page writes for it.
        for printed, quote in (
            ("w" * 10_000 + "\n", "\u201c" + "w" * 80 + "\u2026\u201d (10,000 characters)"),
            ("w" * 80 + "\n", "\u201c" + "w" * 80 + "\u201d"),
            ("\x01" * 30 + "\n", "\u201c" + "\\x01" * 20 + "\u2026\u201d (30 characters)"),
            ("ab\n" * 40, "\u201c" + "ab \u21b5 " * 16 + "\u2026\u201d (119 characters)"),
        ):
            with self.subTest(printed=printed[:12]):
                end = len(printed)
                model = writes(
                    printed,
                    ([event("output", start=0, end=end)], end),
                    ([], end),
                    ([], end),
                    ([ended(how="exited", status=0)], end),
                )
                self.assertEqual(model["steps"][1]["says"], f"{quote} is written to the screen.")
                asked = model["steps"][1].get("question")
                self.assertEqual(asked and asked["answer"], None if "\u2026" in quote else printed.strip())

    def test_a_thrown_message_and_a_typed_line_are_quoted_for_a_line_with_their_length(self):
        line = "Elm " + "z" * 500 + "\n"
        for told, events, kept in (
            (
                "Line 4 throws a std::runtime_error: \u201c" + "w" * 80 + "\u2026\u201d (1,000 characters)",
                [event("throw", call=1, line=4, type="std::runtime_error", what="w" * 1000)],
                {},
            ),
            (
                "You type \u201cElm " + "z" * 76 + "\u2026\u201d (504 characters) and press Enter, and word "
                "reads \u201cElm\u201d",
                [event("typed", line=0), event("read", bytes=4), changed(1, "v3", text("Elm"))],
                dict(
                    before=[made(1, "v3", text("unknown"), 0x10, 32)],
                    terminal=line,
                    typed=[[0, len(line)]],
                    typed_text=line,
                    at=len(line),
                ),
            ),
        ):
            with self.subTest(told[:12]):
                self.assertEqual(sentence_of(*events, **kept).split(";")[0], told)

    def test_a_text_read_in_part_is_the_answer_of_no_mistake(self):
        source = [
            "int main()",
            "{",
            '    std::string w = "Elm";',
            "    {",
            '        std::string w = "Oak";',
            "        std::cin >> w;",
            "    }",
            "    std::cout << w;",
            "}",
        ]
        cut = {"kind": "string", "text": "Elm" + "q" * 57, "cut": True, "length": 5000, "unit": "characters"}
        for inner, mistakes in ((text("Elm St"), ["Elm St"]), (cut, [])):
            with self.subTest(inner=inner["text"][:8]):
                trace = (
                    Trace(source, terminal="Elm")
                    .scope("s1", "function", 2, function="main")
                    .scope("s2", "block", 5, "s1")
                    .variable("v1", "w", 3, "s1", "std::string")
                    .variable("v2", "w", 5, "s2", "std::string")
                    .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 32))
                    .step(
                        5,
                        1,
                        made(1, "v1", text("Elm")),
                        event("enter", call=1, scope="s2"),
                        declared(1, "v2", 0x40, 32),
                    )
                    .step(6, 1, made(1, "v2", text("Oak")))
                    .step(
                        8,
                        1,
                        changed(1, "v2", inner),
                        event("destroyed", call=1, variable="v2"),
                        event("leave", call=1, scope="s2"),
                    )
                    .prints_and_exits(0, 3)
                )
                asked = analysis.page_model(trace.build())["steps"][-1]["question"]
                self.assertEqual(asked["answer"], "Elm")
                self.assertEqual([m["answer"] for m in asked.get("mistakes", [])], mistakes)


def recursion(depth):
    """main calls down(depth - 1), which calls down until down(0), which
    crashes: deeper than the page shows calls."""
    trace = (
        Trace(
            [
                "int down(int n)",
                "{",
                "    return n ? down(n - 1) : *(int*)0;",
                "}",
                "int main()",
                "{",
                f"    down({depth - 1});",
            ]
        )
        .scope("s1", "function", 7, function="main")
        .scope("s2", "function", 3, function="down")
        .variable("v1", "n", 1, "s2", argument=True)
        .step(7, 1, call(1, "main", "s1", None))
    )
    for k in range(depth):
        trace.step(
            3, k + 2, call(k + 2, "down", "s2", k + 1), made(k + 2, "v1", number(depth - 1 - k), 0x7000 - k)
        )
    trace.step(None, None, ended(how="signal", signal="SIGSEGV", line=3), end=True)
    return trace.build({"how": "signal", "signal": "SIGSEGV", "line": 3})


# A long run: a loop that adds up its passes and prints a line every
# hundredth pass, three steps a pass and one more for each line printed:
# 3,320 passes make 9,998 steps; and a run of 4,000 passes cut at the limit
# of 10,000 steps.
def long_source(passes):
    return [
        "#include <iostream>",
        "",
        "int main()",
        "{",
        "    long total = 0;",
        f"    for (int i = 0; i < {passes}; ++i) {{",
        "        total += i;",
        "        if (i % 100 == 0)",
        "            std::cout << \"pass \" << i << '\\n';",
        "    }",
        "    return 0;",
        "}",
    ]


def long_trace(passes, limit=None):
    """The trace of long_source()'s run, as recorder.py would write it; cut
    after `limit` steps where it is given, as the recorder cuts a run at its
    limit of steps."""
    terminal = "".join(f"pass {i}\n" for i in range(0, passes, 100))
    trace = (
        Trace(long_source(passes), terminal=terminal)
        .scope("s1", "function", 4, function="main")
        .scope("s2", "block", 6, "s1")
        .variable("v1", "total", 5, "s1", type_="long")
        .variable("v2", "i", 6, "s2")
        .step(5, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
        .step(6, 1, made(1, "v1", number(0)))
    )
    total, written = 0, 0
    for i in range(passes):
        begun = [event("enter", call=1, scope="s2"), made(1, "v2", number(0), 0x14)]
        trace.step(7, 1, *(begun if i == 0 else [changed(1, "v2", number(i))]), terminal=written)
        total += i
        trace.step(8, 1, changed(1, "v1", number(total)), terminal=written)
        if i % 100 == 0:
            trace.step(9, 1, terminal=written)
            line = len(f"pass {i}\n")
            trace.step(6, 1, event("output", start=written, end=written + line), terminal=written + line)
            written += line
        else:
            trace.step(6, 1, terminal=written)
    trace.step(11, 1, event("leave", call=1, scope="s2"), terminal=written)
    trace.step(
        None, None, returns(1, "main", None, 0), ended(how="exited", status=0), terminal=written, end=True
    )
    built = trace.build()
    built["limits"]["steps"] = 10_000
    if limit:
        end = {"how": "stopped", "why": "steps", "limit": limit}
        kept = built["steps"][: limit - 1]
        last = dict(built["steps"][limit - 1], end=True)
        last["events"] = last["events"] + [ended(**end)]
        built.update(steps=kept + [last], end=end, terminal=terminal[: last["terminal"]])
    return built


def deep_recursion(steps):
    """depth(n) declares next = n + 1 and calls depth(next), from main,
    until the trace stops at its limit of steps: two steps a call."""
    trace = (
        Trace(
            [
                "int depth(int n)",
                "{",
                "    int next = n + 1;",
                "    return depth(next) + 1;",
                "}",
                "int main()",
                "{",
                "    return depth(0);",
                "}",
            ]
        )
        .scope("s1", "function", 8, function="main")
        .scope("s2", "function", 3, function="depth")
        .variable("v1", "n", 1, "s2", argument=True)
        .variable("v2", "next", 3, "s2")
        .step(8, 1, call(1, "main", "s1", None))
    )
    for k in range((steps - 2) // 2):
        number_ = k + 2
        address = 0x7FFF0000 - 32 * k
        trace.step(
            3,
            number_,
            call(number_, "depth", "s2", number_ - 1),
            made(number_, "v1", number(k), address),
            declared(number_, "v2", address - 4),
        )
        trace.step(4, number_, made(number_, "v2", number(k + 1), address - 4))
    limit = {"how": "stopped", "why": "steps", "limit": steps}
    trace.step(3, steps // 2, ended(**limit), end=True)
    return trace.build(limit)


class Packed(unittest.TestCase):
    """The page holds each step as what changed since the steps before,
    and makes the model again from that."""

    CASES = {
        "calls, a pointer and a global hidden": story,
        "a crash in a recursion deeper than the page shows": lambda: recursion(30),
        "a terminal cut, and a question asked twice alike": lambda: (
            Trace(["int main()", "{", "    int a = f();", "    a = f();", "}"], terminal="x" * 40)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "a", 3, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(
                4,
                1,
                made(1, "v1", number(5)),
                event("output", start=0, end=40, **{"not shown": 9}),
                terminal=40,
            )
            .step(5, 1, changed(1, "v1", number(5)), terminal=40)
            .prints_and_exits(40, 40)
            .build()
        ),
    }

    CASES["a loop of two variables"] = lambda: (
        Trace(
            [
                "int main()",
                "{",
                "    int total = 0;",
                "    for (int i = 0; i < 3; ++i)",
                "        total += i;",
                "}",
            ]
        )
        .scope("s1", "function", 3, function="main")
        .scope("s2", "block", 4, "s1")
        .variable("v1", "total", 3, "s1")
        .variable("v2", "i", 4, "s2")
        .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
        .step(4, 1, made(1, "v1", number(0)), event("enter", call=1, scope="s2"), declared(1, "v2", 0x14))
        .step(5, 1, made(1, "v2", number(0)))
        .step(4, 1, changed(1, "v1", number(1)))
        .step(5, 1, changed(1, "v2", number(1)))
        .step(4, 1, changed(1, "v1", number(3)))
        .step(5, 1, changed(1, "v2", number(2)))
        .prints_and_exits(0, 0)
        .build()
    )

    def test_each_page_makes_its_model_again_but_for_the_rows_answers(self):
        for name, made_by in self.CASES.items():
            with self.subTest(name):
                model = lesson_words.decorate(analysis.page_model(made_by()))
                stored = render.packed(model)
                self.assertEqual(render.unpacked(stored), render.without_answers(model))
                # What the page holds is JSON, and stays the same through it.
                self.assertEqual(json.loads(json.dumps(stored)), stored)
                whole = [s for s in model["steps"] if any("answer" in r for _, r in rows_of(s))]
                self.assertTrue(whole)
                self.assertFalse(
                    [r for s in render.unpacked(stored)["steps"] for _, r in rows_of(s) if "answer" in r]
                )

    def test_a_step_stores_only_what_it_changed(self):
        stored = render.packed(lesson_words.decorate(analysis.page_model(story())))["steps"]
        # y is given its value, main runs again, and the global x is hidden
        # again: nothing else of the state is stored, and no line that ran.
        self.assertEqual(
            stored[4]["state"],
            {
                "frames": {"length": 1, "0": {"line": [], "running": [True]}},
                # The rows that changed, by their places among the rows shown.
                "rows": {"2": {"unmade": [], "text": ["4"]}, "3": {"hidden": ["hidden by the inner x"]}},
            },
        )
        self.assertEqual(stored[4]["changed"], [2])
        self.assertNotIn("ran", stored[4])
        # The question differs from the one before by its variable and answer.
        self.assertEqual(
            stored[4]["question"],
            {"shown": [], "ask": ["What will y hold?"], "answer": ["4"], "as": ["number"], "digits": [0]},
        )
        # A step that changes a value to the same value stores no state but
        # the row it changed.
        steps = render.packed(
            lesson_words.decorate(
                analysis.page_model(self.CASES["a terminal cut, and a question asked twice alike"]())
            )
        )["steps"]
        self.assertNotIn("state", steps[2])
        self.assertEqual(steps[2]["changed"], [0])
        self.assertEqual(steps[2]["question"], {})
        # A loop gives two variables their values in turn: a step stores its
        # row's new text alone, and its question as the one two back.
        steps = render.packed(analysis.page_model(self.CASES["a loop of two variables"]()))["steps"]
        self.assertEqual(
            [(s["state"], s["question"], s.get("question back")) for s in steps[5:7]],
            [({"rows": {"0": "3"}}, {"answer": ["3"]}, 2), ({"rows": {"1": "2"}}, {"answer": ["2"]}, 2)],
        )

    def test_a_text_changed_in_part_is_stored_as_the_part_that_changed(self):
        grown = "{" + ", ".join(str(i * 3) for i in range(100)) + "}"
        table = {
            "an element put at a container's end": (
                grown,
                grown[:-1] + ", 300}",
                [len(grown) - 1, 0, ", 300"],
            ),
            "one in the middle": (
                "{1, 2, 3, 4, 5, 6, 7, 8, 9}",
                "{1, 2, 3, 40, 5, 6, 7, 8, 9}",
                [11, 0, "0"],
            ),
            "after a character JavaScript counts as two": (
                "\U0001f600 street: Elm St, Oak Rd, Ash Ln",
                "\U0001f600 street: Elm St, Oak Rd, Ash Ln, Fir Ct",
                # The face is one character of Python's, and two of JavaScript's.
                [len("\U0001f600 street: Elm St, Oak Rd, Ash Ln") + 1, 0, ", Fir Ct"],
            ),
            "of another text altogether": ("Elm", "Oak", None),
        }
        for name, (old, new, splice) in table.items():
            with self.subTest(name):
                made = render.change(old, new)
                self.assertEqual(made, {"splice": splice} if splice else [new])
                self.assertEqual(render.changed(old, made), new)

    def test_a_recursion_deeper_than_the_page_shows_weighs_a_part_of_its_whole_states(self):
        model = lesson_words.decorate(analysis.page_model(recursion(60)))
        whole = len(json.dumps(model, separators=(",", ":")))
        stored = len(json.dumps(render.packed(model), separators=(",", ":")))
        self.assertLess(stored * 4, whole)

    def test_a_text_is_held_as_its_form_and_its_numbers_distances_and_comes_out_the_same(self):
        table = {
            # Each pass's sentence: one form, and one kind for the passes
            # whose numbers all go up by one.
            "a count": ([f"i is {n}, replacing {n - 1}." for n in range(1, 1001)], 1, 2),
            "digits with a 0 first, and more than JavaScript counts exactly": (
                ["007", "x = 0012345678901234567890123", "-5 and -0", "", "0"] * 3,
                # Again, each form's numbers are as far as 0 from the last:
                # a kind more of each form with numbers.
                5,
                8,
            ),
            "characters JavaScript counts as two, and escapes": (
                ["\U0001f600 1", "\U0001f600 2", '"\\u201c3"', "\n4\t"],
                # The face's two numbers are each 1 more than the last.
                3,
                3,
            ),
        }
        for name, (texts, forms, kinds) in table.items():
            with self.subTest(name):
                held = render.formed(texts)
                self.assertEqual(render.unformed(json.loads(json.dumps(held))), texts)
                self.assertEqual((len(held["forms"]), len(held["kinds"])), (forms, kinds))
                self.assertEqual(len(held["order"]), len(texts))

    def test_the_pages_script_makes_the_steps_whole_as_render_does(self):
        """page.html's own unpacking, run by node on what each page holds,
        gives what render.unpacked() gives, and the model but for its rows'
        answers."""
        node = shutil.which("node")
        if not node:
            self.skipTest("node is not installed")
        with open(os.path.join(STEP_THROUGH, "page", "page.html"), encoding="utf-8") as f:
            template = f.read()
        # What is between the two lines of dashes is the unpacking alone.
        script = template.split("\n// ----\n")[1]
        run = (
            script
            + "\nlet text = '';\nprocess.stdin.on('data', (d) => (text += d));\n"
            + "process.stdin.on('end', () =>\n"
            + "  process.stdout.write(JSON.stringify(unpack(JSON.parse(text)))));\n"
        )
        cases = dict(
            self.CASES,
            **{"a long run": lambda: long_trace(400), "one cut at its limit": lambda: long_trace(400, 1000)},
        )
        for name, made_by in cases.items():
            with self.subTest(name):
                model = lesson_words.decorate(analysis.page_model(made_by()))
                page = render.page(model)
                start = page.index('id="steps">') + len('id="steps">')
                data = page[start : page.index("</script>", start)]
                done = subprocess.run(
                    [node, "-e", run], input=data, capture_output=True, text=True, timeout=60, check=True
                )
                self.assertEqual(done.stderr, "")
                by_the_page = json.loads(done.stdout)
                self.assertEqual(by_the_page, render.unpacked(json.loads(data)))
                self.assertEqual(by_the_page, render.without_answers(model))
                # A long run's steps are held by their forms.
                if name in ("a long run", "one cut at its limit"):
                    self.assertIsInstance(json.loads(data)["steps"], dict)

    def test_a_long_run_costs_few_bytes_a_step(self):
        for passes, limit in ((3320, None), (4000, 10_000)):
            with self.subTest(passes=passes, limit=limit):
                model = lesson_words.decorate(analysis.page_model(long_trace(passes, limit)))
                self.assertGreaterEqual(len(model["steps"]), 9_998)
                self.assertLessEqual(len(render.page(model).encode()), 120 * len(model["steps"]))


def rows_of(step):
    for frame in step["frames"]:
        for block in frame["blocks"]:
            for row in block["rows"]:
                yield frame, row
    for row in step["globals"]:
        yield None, row


class Rendered(unittest.TestCase):
    def test_a_trace_file_alone_makes_a_well_formed_page_that_holds_its_data_as_data(self):
        told = story()
        told["steps"][1]["events"][0]["value"] = text("</script><b>")
        with tempfile.TemporaryDirectory() as out:
            with open(os.path.join(out, "trace.json"), "w", encoding="utf-8") as f:
                json.dump(told, f)
            run = subprocess.run(
                [
                    sys.executable,
                    os.path.join(STEP_THROUGH, "page", "render.py"),
                    os.path.join(out, "trace.json"),
                    out,
                ],
                capture_output=True,
                timeout=60,
            )
            self.assertEqual((run.returncode, run.stderr), (0, b""))
            with open(os.path.join(out, "scope-lesson.html"), encoding="utf-8") as f:
                page = f.read()
        assert_well_formed(self, page)
        self.assertEqual(page.count("</script>"), 2)
        self.assertNotIn("<b>", page)
        self.assertIn("<title>main.cpp, step by step</title>", page)

    def test_the_filmstrip_marks_the_hidden_outer_variable_and_the_one_not_yet_made(self):
        lines = [
            "int main()",
            "{",
            "    {",
            "        int s = 1;",
            "        {",
            "            int s = 2;",
            "            s = 3;",
            "        }",
            "    }",
            "}",
        ]
        told = (
            Trace(lines)
            .scope("s1", "function", 2, function="main")
            .scope("s2", "block", 4, "s1")
            .scope("s3", "block", 6, "s2")
            .variable("v1", "s", 4, "s2")
            .variable("v2", "s", 6, "s3")
            .step(
                4, 1, call(1, "main", "s1", None), event("enter", call=1, scope="s2"), declared(1, "v1", 0x10)
            )
            .step(6, 1, made(1, "v1", number(1)), event("enter", call=1, scope="s3"), declared(1, "v2", 0x20))
            .step(7, 1, made(1, "v2", number(2)))
            .step(9, 1, event("destroyed", call=1, variable="v2"), event("leave", call=1, scope="s3"))
            .step(None, None, ended(how="exited", status=0), end=True)
            .build()
        )
        svg = render.filmstrip(lesson_words.decorate(analysis.page_model(told)))
        self.assertIn(">2. The inner s is declared</text>", svg)
        self.assertIn('font-style="italic" fill="#6e7781">s = declared, not yet made</text>', svg)
        self.assertIn(">(hidden by the inner s)</text>", svg)
        self.assertIn(">before line 6: int s = 2;</text>", svg)

    def test_whatever_a_string_holds_the_filmstrip_is_xml_and_the_words_show_no_control(self):
        lines = ["#include <string>", "int main()", "{", "    std::string s = read();", "    {"]
        lines += ["        std::string s = read();", "        s += read();", "    }", "}"]
        held = "a\x1b[31m\tb\ufffe\u2028c\x00"
        told = (
            Trace(lines)
            .scope("s1", "function", 3, function="main")
            .scope("s2", "block", 5, "s1")
            .variable("v1", "s", 4, "s1", "std::string")
            .variable("v2", "s", 6, "s2", "std::string")
            .step(4, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 32))
            .step(
                6,
                1,
                made(1, "v1", text("x")),
                event("enter", call=1, scope="s2"),
                declared(1, "v2", 0x40, 32),
            )
            .step(7, 1, made(1, "v2", text(held)))
            .step(8, 1, changed(1, "v2", text(held + "!")))
            .step(None, None, ended(how="exited", status=0), end=True)
            .build()
        )
        model = lesson_words.decorate(analysis.page_model(told))
        svg = render.filmstrip(model)
        ElementTree.fromstring(svg)  # raises if the SVG is not well-formed XML
        shown = "\u201ca\\x1b[31m\\tb\\ufffe\\u2028c\\0\u201d"
        self.assertIn("s = " + shown[:-1], svg)
        self.assertIn(
            f"The inner s is created as {shown} and hides the outer one.", [s["says"] for s in model["steps"]]
        )
        for step in model["steps"]:
            self.assertNotRegex(step["says"], "[\x00-\x1f\x7f\u2028\ufffe]")
        # The page writes the text as the filmstrip does, in its rows and in
        # the answer it asks for and tells, and holds no control character.
        self.assertEqual(model["steps"][2]["question"]["answer"], shown[1:-1])
        page = render.page(model)
        start = page.index(">", page.index('<script type="application/json"')) + 1
        held = json.loads(page[start : page.index("</script>", start)])

        def texts(found):
            if isinstance(found, dict):
                return [t for value in found.values() for t in texts(value)]
            if isinstance(found, list):
                return [t for value in found for t in texts(value)]
            return [found] if isinstance(found, str) else []

        self.assertIn(f"The inner s is created as {shown} and hides the outer one.", texts(held))
        self.assertEqual([t for t in texts(held) if re.search("[\x00-\x1f\x7f\u2028\ufffe]", t)], [])


def statement(kind, start, end=None, function="main", **parts):
    """A statement as clang reads it (trace-format.md, "Statements"), on the
    lines from `start` to `end`."""
    return {"kind": kind, "from": [start, 5], "to": [end or start, 40], "function": function, **parts}


def target(name, line, text_=None, **how):
    found = {"text": text_ or name, "variable": {"name": name, "line": line, "column": 9}}
    found.update(how)
    return found


def read_from(line, *targets):
    return statement(
        "expression",
        line,
        effects=[{"effect": "read", "how": ">>", "stream": "std::cin", "targets": list(targets)}],
    )


def library_call(line, function, text_, on=None, **more):
    call_ = {
        "effect": "call",
        "function": function,
        "name": function.split("::")[-1],
        "own": False,
        "text": text_,
        "arguments": [],
        **more,
    }
    if on is not None:
        call_["object"] = on
    return call_


def read_by_clang(*statements):
    return {"by": "clang", "statements": list(statements), "functions": [], "lambdas": []}


class FromTheStatements(unittest.TestCase):
    """Each step told from what its line's code does, as clang reads the
    statements, where the change alone would tell it wrongly; and, with no
    reading of the statements, told from the change as before."""

    def says(self, trace):
        return [s["says"] for s in analysis.page_model(trace)["steps"]]

    def test_a_return_before_a_declaration_makes_nothing(self):
        source = [
            "int sum_to(int n)",  # 1
            "{",
            "    if (n <= 0) {",
            "        return 0;",
            "    }",  # 5
            "    int rest = sum_to(n - 1);",
            "    return n + rest;",
            "}",
            "int main()",
            "{",  # 10
            "    return sum_to(0);",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 11, function="main")
            .scope("s2", "function", 3, function="sum_to")
            .variable("v1", "n", 1, "s2", argument=True)
            .variable("v2", "rest", 6, "s2")
            .step(11, 1, call(1, "main", "s1", None))
            .step(3, 2, call(2, "sum_to", "s2", 1), made(2, "v1", number(0), 0x10), declared(2, "v2", 0x14))
            .step(4, 2)
            # The return jumps to the function's end, past rest's code,
            # whose memory holds what it held.
            .step(8, 2, made(2, "v2", number(32767)))
            .step(12, 1, returns(2, "sum_to", 1, 0))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        before_clang = self.says(trace)
        self.assertEqual(before_clang[3], "rest is created as 32767.")
        trace["statements"] = read_by_clang(
            statement(
                "if", 3, 5, condition={"text": "n <= 0"}, body={"from": [3, 17], "to": [5, 6], "braced": True}
            ),
            statement("return", 4),
            statement(
                "declaration",
                6,
                variables=[{"name": "rest", "line": 6, "column": 9, "initialised": True}],
                function="sum_to",
            ),
            statement("return", 7, function="sum_to"),
        )
        trace["statements"]["statements"][1]["function"] = "sum_to"
        model = analysis.page_model(trace)
        self.assertEqual(model["steps"][3]["says"], "sum_to is about to return 0.")
        rows = [r for f in model["steps"][3]["frames"] for b in f["blocks"] for r in b["rows"]]
        self.assertEqual(
            [(r["name"], r["text"]) for r in rows if r["name"] == "rest"], [("rest", analysis.DECLARED)]
        )

    def test_a_line_that_reads_into_two_variables_tells_each(self):
        source = ["int main()", "{", "    int w, h;", "    std::cin >> w >> h;", "    return w;", "}"]
        trace = (
            Trace(source, terminal="3 4\n", typed=[(0, 4)], typed_text="3 4\n")
            .scope("s1", "function", 3, function="main")
            .variable("v1", "w", 3, "s1")
            .variable("v2", "h", 3, "s1")
            .step(
                4,
                1,
                call(1, "main", "s1", None),
                made(1, "v1", number(0), 0x10),
                made(1, "v2", number(0), 0x14),
            )
            .step(
                5,
                1,
                event("typed", line=0),
                event("read", bytes=3),
                changed(1, "v1", number(3)),
                changed(1, "v2", number(4)),
                terminal=4,
            )
            .prints_and_exits(4, 4)
            .build()
        )
        trace["statements"] = read_by_clang(
            statement(
                "declaration",
                3,
                variables=[
                    {"name": "w", "line": 3, "column": 9, "initialised": False, "unset": "all"},
                    {"name": "h", "line": 3, "column": 12, "initialised": False, "unset": "all"},
                ],
            ),
            read_from(4, target("w", 3), target("h", 3)),
        )
        self.assertEqual(
            self.says(trace)[1], "You type \u201c3 4\u201d and press Enter, and w reads 3, and h reads 4."
        )

    def test_a_call_of_the_library_on_a_container_tells_what_it_gained_or_lost(self):
        source = [
            "int main()",
            "{",
            "    std::set<int> s{2, 5};",
            "    s.insert(4);",
            "    s.insert(4);",
            "    s.erase(s.begin());",
            "    return 0;",
            "}",
        ]

        def held(*items):
            return {"kind": "array", "apart": True, "count": len(items), "items": [number(i) for i in items]}

        s_ = target("s", 3)
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "s", 3, "s1", type_="std::set<int>")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 48))
            .step(4, 1, made(1, "v1", held(2, 5)))
            .step(5, 1, changed(1, "v1", held(2, 4, 5)))
            .step(6, 1)
            .step(7, 1, changed(1, "v1", held(4, 5)))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        before_clang = self.says(trace)
        self.assertEqual(
            before_clang[2:5],
            [
                "s is assigned {2, 4, 5}, replacing {2, 5}.",
                "Line 5 runs.",
                "s is assigned {4, 5}, replacing {2, 4, 5}.",
            ],
        )
        trace["statements"] = read_by_clang(
            statement("expression", 4, effects=[library_call(4, "std::set::insert", "s.insert(4)", s_)]),
            statement("expression", 5, effects=[library_call(5, "std::set::insert", "s.insert(4)", s_)]),
            statement(
                "expression",
                6,
                effects=[
                    library_call(6, "std::set::begin", "s.begin()", s_),
                    library_call(6, "std::set::erase", "s.erase(s.begin())", s_),
                ],
            ),
        )
        self.assertEqual(
            self.says(trace)[2:5],
            [
                "s.insert(4) adds 4 to s: it holds 3 elements.",
                "s.insert(4) leaves s as it was.",
                "s.erase(s.begin()) removes 2 from s: it holds 2 elements.",
            ],
        )

    def test_a_member_of_an_element_is_told_by_its_own_name(self):
        source = [
            "int main()",
            "{",
            '    std::vector<Item> list{{"egg", 2}, {"milk", 1}};',
            "    list[0].count += 1;",
            '    list[1] = {"tea", 5};',
            "    return 0;",
            "}",
        ]

        def item(name, count):
            return {
                "kind": "object",
                "fields": [{"name": "name", "value": text(name)}, {"name": "count", "value": number(count)}],
            }

        def held(*items):
            return {"kind": "array", "count": len(items), "items": list(items)}

        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "list", 3, "s1", type_="std::vector<Item>")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 24))
            .step(4, 1, made(1, "v1", held(item("egg", 2), item("milk", 1))))
            .step(5, 1, changed(1, "v1", held(item("egg", 3), item("milk", 1))))
            .step(6, 1, changed(1, "v1", held(item("egg", 3), item("tea", 5))))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        self.assertEqual(
            self.says(trace)[2:4],
            [
                # One member changed: it, not the whole element.
                "list[0].count is assigned 3, replacing 2.",
                # Two: the element.
                "list[1] is assigned {name = \u201ctea\u201d, count = 5}, replacing "
                "{name = \u201cmilk\u201d, count = 1}.",
            ],
        )

    def test_a_vector_that_loses_an_element_is_told_which(self):
        source = [
            "int main()",
            "{",
            "    std::vector<int> v{3, 1, 2};",
            "    v.erase(v.begin());",
            "    v.pop_back();",
            "    return 0;",
            "}",
        ]

        def held(*items):
            return {"kind": "array", "count": len(items), "items": [number(i) for i in items]}

        v_ = target("v", 3)
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "v", 3, "s1", type_="std::vector<int>")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 24))
            .step(4, 1, made(1, "v1", held(3, 1, 2)))
            .step(5, 1, changed(1, "v1", held(1, 2)))
            .step(6, 1, changed(1, "v1", held(1)))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        trace["statements"] = read_by_clang(
            statement(
                "expression",
                4,
                effects=[
                    library_call(4, "std::vector::begin", "v.begin()", v_),
                    library_call(4, "std::vector::erase", "v.erase(v.begin())", v_),
                ],
            ),
            statement(
                "expression", 5, effects=[library_call(5, "std::vector::pop_back", "v.pop_back()", v_)]
            ),
        )
        self.assertEqual(
            self.says(trace)[2:4],
            [
                "v.erase(v.begin()) removes v's 1st element, 3: it holds 2 elements.",
                "v.pop_back() removes v's last element, 2: it holds 1 element.",
            ],
        )

    def test_a_function_given_to_the_library_is_called_by_it_and_returns_to_it(self):
        source = [
            "int main()",
            "{",
            "    std::vector<int> v{1, 3};",
            "    std::sort(v.begin(), v.end(), [](int a, int b) { return a > b; });",
            "    return 0;",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .scope("s2", "function", 4, function="lambda of line 4")
            .variable("v1", "a", 4, "s2", argument=True)
            .variable("v2", "b", 4, "s2", argument=True)
            .step(4, 1, call(1, "main", "s1", None))
            .step(
                4,
                2,
                call(2, "lambda of line 4", "s2", 1),
                made(2, "v1", number(3), 0x10),
                made(2, "v2", number(1), 0x14),
            )
            .step(5, 1, returns(2, "lambda of line 4", 1, 1))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        self.assertEqual(self.says(trace)[1], "main calls the lambda of line 4 (a = 3, b = 1).")
        sort = library_call(
            4,
            "std::sort",
            "std::sort(v.begin(), v.end(), [](int a, int b) { return a > b; })",
            **{"calls back": [{"lambda": [4, 35]}]},
        )
        trace["statements"] = read_by_clang(
            statement("expression", 4, effects=[{"effect": "lambda", "at": [4, 35]}, sort]),
            statement("return", 4, function="lambda of line 4"),
        )
        self.assertEqual(
            self.says(trace)[1:3],
            [
                "std::sort, called by line 4, calls the lambda of line 4 (a = 3, b = 1).",
                "The lambda of line 4 returns 1 to std::sort.",
            ],
        )

    def test_a_member_changed_in_a_member_function_is_told_once_through_this(self):
        source = [
            "struct Counter {",
            "    int count = 0;",
            "    void bump()",
            "    {",
            "        count += 1;",
            "    }",
            "};",
            "int main()",
            "{",
            "    Counter c;",
            "    c.bump();",
            "    return 0;",
            "}",
        ]

        def counter(n):
            return {"kind": "object", "fields": [{"name": "count", "value": number(n)}]}

        trace = (
            Trace(source)
            .scope("s1", "function", 10, function="main")
            .scope("s2", "function", 5, function="Counter::bump")
            .variable("v1", "c", 10, "s1", type_="Counter")
            .variable("v2", "this", 3, "s2", type_="Counter*", argument=True, artificial=True)
            .step(10, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(11, 1, made(1, "v1", counter(0)))
            .step(
                5,
                2,
                call(2, "Counter::bump", "s2", 1),
                made(2, "v2", {"kind": "pointer", "target": 0x10, "value": counter(0)}, 0x20, 8),
            )
            .step(
                6,
                2,
                changed(1, "v1", counter(1)),
                changed(2, "v2", {"kind": "pointer", "target": 0x10, "value": counter(1)}),
            )
            .step(12, 1, returns(2, "Counter::bump", 1))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        self.assertEqual(self.says(trace)[3], "this->count is assigned 1, replacing 0.")

    def test_a_body_on_its_condition_s_line_gives_no_value_by_being_written(self):
        source = ["int main()", "{", "    int level;", "    if (level > 99) level = 5;", "    return 0;", "}"]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "level", 3, "s1")
            .step(4, 1, call(1, "main", "s1", None), made(1, "v1", number(5), 0x10))
            .step(5, 1)
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        # What level's memory held, 5, is what the body would give it: the
        # line alone cannot tell whether the body ran.
        self.assertEqual(self.says(trace)[1], "level is given its first value, 5.")
        trace["statements"] = read_by_clang(
            statement(
                "declaration",
                3,
                variables=[{"name": "level", "line": 3, "column": 9, "initialised": False, "unset": "all"}],
            ),
            {
                **statement("if", 4, condition={"text": "level > 99"}),
                "from": [4, 5],
                "to": [4, 31],
                "body": {"from": [4, 21], "to": [4, 31], "braced": False},
            },
            {
                **statement(
                    "expression",
                    4,
                    effects=[{"effect": "assign", "operator": "=", "target": target("level", 3)}],
                ),
                "from": [4, 21],
                "to": [4, 31],
            },
        )
        self.assertEqual(self.says(trace)[1], "Line 4 checks its condition.")

    def test_a_statement_is_told_by_its_kind_not_by_how_its_line_begins(self):
        source = [
            "int main()",
            "{",
            "    int returns = 3;",
            "    returns = 3;",
            "    cin.clear();",
            "    return returns;",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "returns", 3, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(3)))
            .step(5, 1)
            .step(6, 1)
            .step(None, None, returns(1, "main", None, 3), ended(how="exited", status=3), end=True)
            .build({"how": "exited", "status": 3})
        )
        self.assertEqual(self.says(trace)[2:4], ["Line 4 runs.", "Line 5 runs."])
        self.assertIn("not from what clang reads", analysis.page_model(trace)["told"])
        trace["statements"] = read_by_clang(
            statement(
                "declaration", 3, variables=[{"name": "returns", "line": 3, "column": 9, "initialised": True}]
            ),
            statement(
                "expression",
                4,
                effects=[{"effect": "assign", "operator": "=", "target": target("returns", 3)}],
            ),
            statement(
                "expression",
                5,
                effects=[
                    library_call(
                        5, "std::basic_ios::clear", "cin.clear()", target("cin", None), stream="std::cin"
                    )
                ],
            ),
            statement("return", 6),
        )
        model = analysis.page_model(trace)
        self.assertEqual(
            [s["says"] for s in model["steps"][2:4]],
            [
                "returns is assigned 3, which it held already.",
                "cin.clear() clears cin's error state, so that it reads again.",
            ],
        )
        self.assertNotIn("told", model)

    def test_a_read_into_an_element_names_it_and_a_read_that_takes_nothing_fails(self):
        source = [
            "int main()",
            "{",
            "    int a[2];",
            "    std::cin >> a[1];",
            "    int age;",
            "    std::cin >> age;",
            "    return 0;",
            "}",
        ]

        def pair(first, second):
            return {"kind": "array", "count": 2, "items": [number(first), number(second)]}

        trace = (
            Trace(source, terminal="7\nx16\n", typed=[(0, 2), (2, 6)], typed_text="7\nx16\n")
            .scope("s1", "function", 3, function="main")
            .variable("v1", "a", 3, "s1", type_="int[2]")
            .variable("v2", "age", 5, "s1")
            .step(4, 1, call(1, "main", "s1", None), made(1, "v1", pair(-1, 3), 0x10, 8))
            .step(
                5,
                1,
                event("typed", line=0),
                event("read", bytes=2),
                changed(1, "v1", pair(-1, 7)),
                terminal=2,
            )
            .step(6, 1, made(1, "v2", number(0), 0x20))
            # What was typed is left where it was: the program took none of it.
            .step(7, 1, event("typed", line=1), terminal=6)
            .step(
                None, None, returns(1, "main", None, 0), ended(how="exited", status=0), terminal=6, end=True
            )
            .build()
        )
        trace["statements"] = read_by_clang(
            read_from(4, target("a", 3, "a[1]", path=[{"element": "1"}])),
            read_from(6, target("age", 5)),
        )
        says = self.says(trace)
        self.assertEqual(says[1], "You type \u201c7\u201d and press Enter, and a[1] reads 7.")
        self.assertEqual(
            says[3],
            "You type \u201cx16\u201d and press Enter, but the read into age takes none of it, and fails: "
            "age holds 0.",
        )

    def test_what_a_stream_s_calls_and_a_list_s_removal_did(self):
        source = [
            "int main()",
            "{",
            "    std::list<int> l{3, 1, 3};",
            "    l.remove(3);",
            "    std::cin.ignore(100, '\\n');",
            "    std::cin.ignore();",
            "    return 0;",
            "}",
        ]

        def held(*items):
            return {"kind": "array", "apart": True, "count": len(items), "items": [number(i) for i in items]}

        cin = target("cin", None, "std::cin")
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "l", 3, "s1", type_="std::list<int>")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 24))
            .step(4, 1, made(1, "v1", held(3, 1, 3)))
            .step(5, 1, changed(1, "v1", held(1)))
            .step(6, 1)
            .step(7, 1)
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        trace["statements"] = read_by_clang(
            statement(
                "expression", 4, effects=[library_call(4, "std::list::remove", "l.remove(3)", target("l", 3))]
            ),
            statement(
                "expression",
                5,
                effects=[
                    library_call(
                        5,
                        "std::istream::ignore",
                        "std::cin.ignore(100, '\\n')",
                        cin,
                        stream="std::cin",
                        arguments=["100", "'\\n'"],
                    )
                ],
            ),
            statement(
                "expression",
                6,
                effects=[
                    library_call(6, "std::istream::ignore", "std::cin.ignore()", cin, stream="std::cin")
                ],
            ),
        )
        self.assertEqual(
            self.says(trace)[2:5],
            [
                "l.remove(3) removes 2 elements from l, each 3: it holds 1 element.",
                "std::cin.ignore(100, '\\n') throws away what is left of the line typed, and its line feed.",
                "std::cin.ignore() throws away the next character typed.",
            ],
        )

    def test_a_member_default_initialisation_leaves_has_no_value_until_given_one(self):
        source = [
            "struct Student {",
            "    std::string name;",
            "    int grade;",
            "};",
            "int main()",
            "{",
            "    for (int i = 0; i < 2; ++i) {",
            "        Student s;",
            "        s.grade = 70 + i;",
            "    }",
            "    return 0;",
            "}",
        ]

        def student(grade):
            return {
                "kind": "object",
                "fields": [{"name": "name", "value": text("")}, {"name": "grade", "value": number(grade)}],
            }

        trace = (
            Trace(source)
            .scope("s1", "function", 7, function="main")
            .scope("s2", "block", 8, "s1")
            .variable("v1", "i", 7, "s1")
            .variable("v2", "s", 8, "s2", type_="Student")
            .step(7, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(
                8,
                1,
                made(1, "v1", number(0)),
                event("enter", call=1, scope="s2"),
                declared(1, "v2", 0x20, 40),
            )
            .step(9, 1, made(1, "v2", student(-7)))
            .step(7, 1, changed(1, "v2", student(70)))
            .step(
                8,
                1,
                changed(1, "v1", number(1)),
                event("leave", call=1, scope="s2"),
                event("enter", call=1, scope="s2"),
                declared(1, "v2", 0x20, 40),
            )
            # The second Student's memory holds the first one's grade.
            .step(9, 1, made(1, "v2", student(70)))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        before_clang = analysis.page_model(trace)["steps"]
        self.assertEqual(before_clang[5]["says"], "s is created as {name = \u201c\u201d, grade = 70}.")
        trace["statements"] = read_by_clang(
            statement(
                "declaration",
                8,
                variables=[{"name": "s", "line": 8, "column": 17, "initialised": False, "unset": [".grade"]}],
            ),
            statement(
                "expression",
                9,
                effects=[
                    {
                        "effect": "assign",
                        "operator": "=",
                        "target": target("s", 8, "s.grade", path=[{"member": "grade"}]),
                    }
                ],
            ),
        )
        steps = analysis.page_model(trace)["steps"]
        self.assertEqual(
            [steps[i]["says"] for i in (2, 3, 5)],
            [
                "s is created as {name = \u201c\u201d, grade = (no value yet)}.",
                "s.grade is given its first value, 70.",
                "s is created as {name = \u201c\u201d, grade = (no value yet)}.",
            ],
        )
        # Nothing is asked of what no one can know.
        self.assertNotIn("question", steps[2])
        self.assertNotIn("question", steps[5])

    def test_a_switch_on_a_variable_goes_to_the_case_its_value_is(self):
        source = [
            "int next(int l)",
            "{",
            "    switch (l) {",
            "    case 1: return 2;",
            "    case 2: return 3;",
            "    default: return 1;",
            "    }",
            "}",
            "int main()",
            "{",
            "    return next(2) + next(9);",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 11, function="main")
            .scope("s2", "function", 3, function="next")
            .variable("v1", "l", 1, "s2", argument=True)
            .step(11, 1, call(1, "main", "s1", None))
            .step(3, 2, call(2, "next", "s2", 1), made(2, "v1", number(2), 0x10))
            .step(8, 2)
            .step(11, 1, returns(2, "next", 1, 3))
            .step(3, 3, call(3, "next", "s2", 1), made(3, "v1", number(9), 0x10))
            .step(8, 3)
            .step(12, 1, returns(3, "next", 1, 1))
            .step(None, None, returns(1, "main", None, 4), ended(how="exited", status=4), end=True)
            .build({"how": "exited", "status": 4})
        )
        # The return on the case's line leaves the switch: the line run next
        # shows no case.
        self.assertEqual(self.says(trace)[2], "Line 3 checks its condition.")
        switch = statement(
            "switch",
            3,
            7,
            function="next",
            condition={"text": "l", "variable": {"name": "l", "line": 1}},
            cases=[
                {"at": [4, 5], "value": "1", "number": 1},
                {"at": [5, 5], "value": "2", "number": 2},
                {"at": [6, 5], "value": None},
            ],
        )
        trace["statements"] = read_by_clang(switch)
        says = self.says(trace)
        self.assertEqual(
            (says[2], says[5]), ("The switch on l goes to case 2.", "The switch on l goes to default.")
        )
        switch["cases"].pop()
        self.assertEqual(self.says(trace)[5], "The switch on l matches no case.")

    def test_a_comparison_is_what_the_values_the_run_gave_it_say(self):
        source = [
            "int main()",
            "{",
            "    int total = 0;",
            "    for (int j = 0; j < 2; j++)",
            "        total += j;",
            "    return total;",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .scope("s2", "block", 4, "s1")
            .variable("v1", "total", 3, "s1")
            .variable("v2", "j", 4, "s2")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(0)), event("enter", call=1, scope="s2"), declared(1, "v2", 0x14))
            .step(5, 1, made(1, "v2", number(0)))
            .step(4, 1)
            .step(5, 1, changed(1, "v2", number(1)), event("pass", call=1, loop=4, pass_=2))
            .step(4, 1, changed(1, "v1", number(1)))
            # clang++ stops at the body's line once more, after the last test.
            .step(5, 1, changed(1, "v2", number(2)))
            .step(6, 1, event("leave", call=1, scope="s2"))
            .step(None, None, returns(1, "main", None, 1), ended(how="exited", status=1), end=True)
            .build({"how": "exited", "status": 1})
        )
        for e in trace["steps"][4]["events"]:
            if e["event"] == "pass":
                e["pass"] = e.pop("pass_")
        # Without clang's reading, no condition is known to be told.
        self.assertNotIn("j < 2", self.says(trace)[6])
        trace["statements"] = read_by_clang(
            {
                **statement(
                    "for",
                    4,
                    5,
                    condition={
                        "text": "j < 2",
                        "compare": {
                            "operator": "<",
                            "left": {"variable": {"name": "j", "line": 4}},
                            "right": {"number": 2},
                        },
                    },
                    body={"from": [5, 9], "to": [5, 20], "braced": False},
                ),
                "from": [4, 5],
            },
            {"kind": "expression", "from": [5, 9], "to": [5, 20], "function": "main"},
        )
        says = self.says(trace)
        self.assertEqual(says[6], "j is assigned 2, replacing 1; j < 2 is false: the loop ends.")
        self.assertNotIn("j < 2", says[7])

    def test_a_step_at_a_closing_brace_where_nothing_happens_is_no_step_of_the_page(self):
        source = [
            "int main()",
            "{",
            "    int n = 0;",
            "    while (n < 2) {",
            "        n = n + 1;",
            "    }",
            "    return n;",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "n", 3, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(0)))
            .step(5, 1)
            .step(6, 1, changed(1, "v1", number(1)))
            # clang++ gives the jump back to the test the line of the brace.
            .step(4, 1)
            .step(7, 1)
            .step(None, None, returns(1, "main", None, 1), ended(how="exited", status=1), end=True)
            .build({"how": "exited", "status": 1})
        )
        self.assertEqual(len(analysis.page_model(trace)["steps"]), 7)
        trace["statements"] = read_by_clang(
            {
                **statement("while", 4, 6, condition={"text": "n < 2"}),
                "body": {"from": [4, 19], "to": [6, 6], "braced": True},
            },
            statement(
                "expression", 5, effects=[{"effect": "assign", "operator": "=", "target": target("n", 3)}]
            ),
        )
        trace["statements"]["functions"] = [{"name": "main", "from": [1, 1], "to": [8, 2]}]
        steps = analysis.page_model(trace)["steps"]
        self.assertEqual([s.get("line") for s in steps], [3, 4, 5, 4, 7, None])
        self.assertEqual(steps[3]["says"], "n is assigned 1, replacing 0.")


class Literals(unittest.TestCase):
    """A trace's texts reach the page's rows, answers and sentences as C++
    literals write them."""

    def test_a_byte_not_utf8_and_the_characters_that_would_write_it_are_shown_apart(self):
        lines = ["#include <string>", "int main()", "{", "    std::string a = read();"]
        lines += ["    std::string b = read();", "    return 0;", "}"]
        told = (
            Trace(lines)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "a", 4, "s1", "std::string")
            .variable("v2", "b", 5, "s1", "std::string")
            .step(4, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 32), declared(1, "v2", 0x40, 32))
            .step(5, 1, made(1, "v1", dict(text("a\ufffdb\\"), undecoded=[[1, 0x80]])))
            .step(6, 1, made(1, "v2", text("a\\x80b\\")))
            .step(None, None, ended(how="exited", status=0), end=True)
            .build()
        )
        model = lesson_words.decorate(analysis.page_model(told))
        shown = {"a": '\u201ca\\x80" "b\\\\\u201d', "b": "\u201ca\\\\x80b\\\\\u201d"}
        for step, name in ((1, "a"), (2, "b")):
            rows = [r for box in model["steps"][step]["frames"][-1]["blocks"] for r in box["rows"]]
            row = next(r for r in rows if r["name"] == name)
            self.assertEqual((row["text"], row["answer"]), (shown[name], shown[name][1:-1]))
            self.assertEqual(model["steps"][step]["question"]["answer"], shown[name][1:-1])
            self.assertIn(shown[name], model["steps"][step]["says"])


class Places(unittest.TestCase):
    """What a pointer or a reference is told to point to."""

    def test_a_pointer_or_a_reference_to_where_an_array_begins_means_its_first_element(self):
        source = [
            "int main()",
            "{",
            "    int a[3] = {4, 5, 6};",
            "    int* p = a;",
            "    int& r = a[1];",
            "    return 0;",
            "}",
        ]
        row = {"kind": "array", "count": 3, "items": [number(4), number(5), number(6)]}
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "a", 3, "s1", type_="int[3]")
            .variable("v2", "p", 4, "s1", type_="int*")
            .variable("v3", "r", 5, "s1", type_="int&")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 12), declared(1, "v2", 0x20, 8))
            .step(4, 1, made(1, "v1", row))
            .step(5, 1, made(1, "v2", pointer(0x10)))
            .step(6, 1, made(1, "v3", {"kind": "reference", "target": 0x14, "value": number(5)}))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        says = [s["says"] for s in analysis.page_model(trace)["steps"]]
        self.assertEqual(
            says[2:4], ["p is created, pointing to a[0].", "r is created and refers to a[1] (in main)."]
        )


class Output(unittest.TestCase):
    """What a line writes, as Predict first asks it."""

    def test_a_question_of_what_a_line_prints_asks_of_what_it_wrote_not_of_what_waited(self):
        source = [
            "int main()",
            "{",
            '    std::cout << "total: ";',
            "    std::cout << 12 << std::endl;",
            "    std::cout << std::endl;",
            "    return 0;",
            "}",
        ]
        trace = (
            Trace(source, terminal="total: 12\n\n")
            .scope("s1", "function", 3, function="main")
            .step(3, 1, call(1, "main", "s1", None))
            .step(4, 1, event("buffered", bytes=7))
            .step(5, 1, event("output", start=0, end=10), event("buffered", bytes=0), terminal=10)
            .step(6, 1, event("output", start=10, end=11), terminal=11)
            .step(
                None, None, returns(1, "main", None, 0), ended(how="exited", status=0), terminal=11, end=True
            )
            .build()
        )
        steps = analysis.page_model(trace)["steps"]
        self.assertEqual(
            (steps[2]["question"]["ask"], steps[2]["question"]["answer"]),
            ("What will the program print?", "12"),
        )
        # A line that only ends a line writes nothing that can be asked.
        self.assertNotIn("question", steps[3])


class LineText(unittest.TestCase):
    def test_a_line_s_code_ends_at_its_comment_not_at_two_slashes_in_a_string(self):
        source = [
            "int main()",
            "{",
            '    std::string url = "http://x"; // the site',
            "    return 0; // done",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .step(3, 1, call(1, "main", "s1", None))
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        found = analysis.Analysis(trace)
        self.assertEqual([found.line_text(n) for n in (3, 4)], ['std::string url = "http://x";', "return 0;"])


class Counted:
    """A variable for names.mark_hidden that counts each read of its
    attributes in `reads`, the measure of the work done with it."""

    reads = 0

    def __init__(self, name, call, depth, made=True, static_of=None):
        self.name, self.call, self.depth, self.made, self.static_of = name, call, depth, made, static_of
        self.hidden_by = None
        self.label, self.line = name, depth + 1

    def __getattribute__(self, attribute):
        Counted.reads += 1
        return object.__getattribute__(self, attribute)


def hidden_one_by_one(variables, running, function):
    """Who hides whom, as the rule says it, comparing each variable with
    each: what names.mark_hidden must find, the slow way."""
    found = {}
    for v in variables:
        if v.static_of is not None:
            continue
        for w in variables:
            if w is v or w.name != v.name or not w.made:
                continue
            inner = (
                (w.call == v.call and v.call is not None and w.depth > v.depth)
                or (v.call is None and w.call is not None and w.call == running)
                or (v.call is None and w.static_of is not None and w.static_of == function)
            )
            if inner and (found.get(id(v)) is None or w.depth > found[id(v)].depth):
                found[id(v)] = w
    return [found.get(id(v)) for v in variables]


class Growth(unittest.TestCase):
    """The work of a step grows with the variables alive, not with their
    square: a recursion cut at the step limit has a thousand alive, all
    of one name. Counted, not timed, so that a loaded machine fails
    nothing."""

    def test_hiding_looks_at_each_variable_alive_a_few_times_however_many_share_its_name(self):
        for depth in (100, 1000):
            with self.subTest(depth=depth):
                # A call of main, `depth` calls of f(int n), each with a
                # block of its own that declares another n, and a global n.
                alive = [Counted("n", 1, 0)]
                for k in range(2, depth + 2):
                    alive += [Counted("n", k, 0), Counted("n", k, 1, made=k % 3 != 0)]
                alive += [Counted("n", None, -1), Counted("n", None, -1, static_of="f")]
                Counted.reads = 0
                names.mark_hidden(alive, depth + 1, "f")
                per_variable = Counted.reads / len(alive)
                if depth == 100:
                    self.assertEqual([v.hidden_by for v in alive], hidden_one_by_one(alive, depth + 1, "f"))
                # The global is hidden by the running call's n in its block.
                self.assertIs(alive[-2].hidden_by, alive[-3])
                self.assertLess(per_variable, 20)

    def test_the_calls_shown_sliding_by_one_a_step_are_packed_by_one_cut_not_each_call_compared(self):
        # Twenty calls of a recursion deeper than the page shows: at each
        # step main stays, the rest move by one, and the cut that keeps them
        # in place is the change; the ways that keep nothing in place are
        # given up as soon as they are longer.
        model = lesson_words.decorate(analysis.page_model(deep_recursion(1000)))
        compared = []
        real = render.change

        def counted(old, new):
            compared.append(1)
            return real(old, new)

        with unittest.mock.patch.object(render, "change", counted):
            packed = render.packed(model)
        self.assertLess(len(compared) / len(model["steps"]), 200)
        self.assertEqual(len(packed["steps"]), len(model["steps"]))

    def test_where_a_variable_is_is_worked_out_once_for_each_scope_of_each_call(self):
        # Where each variable of the 300 calls of down() is, at each of the
        # 302 steps, which pointers to it would say: once for each call.
        told = []
        where = analysis.Analysis.where

        def counted(self, state, v):
            told.append(v.key)
            return where(self, state, v)

        with unittest.mock.patch.object(analysis.Analysis, "where", counted):
            found = analysis.Analysis(recursion(300))
            # Each step's place asked, as a pointer to the first call's n
            # shown at every step would ask it.
            said = [place.of(0x7000) for place in found.places]
            rows = found.model()["steps"][-1]["frames"][-1]["blocks"][0]["rows"]
        self.assertEqual(rows[0]["text"], "0")
        self.assertEqual(said[-1], ("n", "in down"))
        self.assertEqual(len(told), 300)

    def test_a_recursion_cut_at_the_step_limit_is_made_in_a_time_that_grows_with_its_steps(self):
        # Each step's work is what the step changed, not every call alive:
        # at 6,000 steps, 3,000 calls deep, the model is made in about a
        # second, where looking once at every variable alive at each step
        # took ten, and comparing them each with each, minutes. The bound,
        # of the time this process ran, leaves a slower machine room.
        trace = deep_recursion(6000)
        started = time.process_time()
        model = analysis.page_model(trace)
        took = time.process_time() - started
        last = model["steps"][-1]
        self.assertEqual(len(model["steps"]), 6000)
        self.assertEqual(len(last["frames"]), analysis.FRAMES)
        self.assertEqual(last["hidden frames"], 3000 - analysis.FRAMES)
        self.assertEqual(
            [[r["text"] for r in f["blocks"][0]["rows"]] for f in last["frames"][-2:]],
            [["2997", "2998"], ["2998", "2999"]],
        )
        self.assertEqual(model["steps"][-2]["says"], "next is created as 2999.")
        self.assertLess(took, 6, f"the model of 6,000 steps of a recursion took {took:.1f} s")

    def test_hiding_marks_what_comparing_each_with_each_marks(self):
        # Variables of a few names, calls and depths, made or not, and a few
        # static locals of two functions: the innermost hider, and of
        # those as deep the first listed, wins.
        chosen = random.Random(7)
        for case in range(300):
            with self.subTest(case=case):
                alive = []
                for _ in range(chosen.randrange(1, 12)):
                    call_ = chosen.choice([None, 1, 2, 3])
                    static = chosen.choice([None, "f", "g"]) if call_ is None else None
                    depth = -1 if call_ is None else chosen.randrange(3)
                    alive.append(Counted(chosen.choice("ab"), call_, depth, chosen.random() < 0.7, static))
                running = chosen.choice([None, 1, 2, 3])
                function = chosen.choice(["f", "g"]) if running else None
                names.mark_hidden(alive, running, function)
                self.assertEqual([v.hidden_by for v in alive], hidden_one_by_one(alive, running, function))


class Undefined(unittest.TestCase):
    """What C++ leaves undefined, told at the step it happens, from clang's
    reading of the line and the run's values, or from a sanitizer's report."""

    def test_a_subscript_past_the_end_in_a_loop_body_on_its_line_is_told_with_the_array(self):
        source = [
            "int main()",
            "{",
            "    int a[3] = {1, 2, 3};",
            "    int sum = 0;",
            "    for (int i = 0; i <= 3; ++i) sum += a[i];",
            "    return sum;",
            "}",
        ]
        row = {"kind": "array", "count": 3, "items": [number(1), number(2), number(3)]}
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .scope("s2", "block", 5, "s1")
            .variable("v1", "a", 3, "s1", type_="int[3]")
            .variable("v2", "sum", 4, "s1")
            .variable("v3", "i", 5, "s2")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 12), declared(1, "v2", 0x1C))
            .step(4, 1, made(1, "v1", row))
            .step(5, 1, made(1, "v2", number(0)), event("enter", call=1, scope="s2"), declared(1, "v3", 0x20))
        )
        sums = [1, 3, 6, 6]
        for i, total in enumerate(sums):
            events = [made(1, "v3", number(0))] if i == 0 else [changed(1, "v3", number(i))]
            if i:
                events.append(changed(1, "v2", number(sums[i - 1])))
            trace.step(5, 1, *events)
        trace.step(6, 1, changed(1, "v2", number(6)), event("leave", call=1, scope="s2"))
        trace.step(None, None, returns(1, "main", None, 6), ended(how="exited", status=6), end=True)
        built = trace.build({"how": "exited", "status": 6})
        self.assertNotIn("undefined", analysis.page_model(built))
        element = {"element": "i", "index": {"name": "i", "line": 5}}
        built["statements"] = read_by_clang(
            {
                **statement(
                    "for",
                    5,
                    condition={
                        "text": "i <= 3",
                        "compare": {
                            "operator": "<=",
                            "left": {"variable": {"name": "i", "line": 5}},
                            "right": {"number": 3},
                        },
                    },
                    body={"from": [5, 34], "to": [5, 45], "braced": False},
                ),
                "from": [5, 5],
                "to": [5, 45],
            },
            {
                **statement(
                    "expression",
                    5,
                    effects=[
                        {"effect": "use", "target": target("a", 3, "a[i]", path=[element])},
                        {"effect": "assign", "operator": "+=", "target": target("sum", 4)},
                    ],
                ),
                "from": [5, 34],
                "to": [5, 45],
            },
        )
        model = analysis.page_model(built)
        told = [(i, s["says"]) for i, s in enumerate(model["steps"]) if "undefined behaviour" in s["says"]]
        self.assertEqual(len(told), 1, told)
        at, says = told[0]
        # The fourth pass, with i = 3, reads a[3].
        self.assertEqual(model["steps"][at - 1]["frames"][0]["blocks"][1]["rows"][0]["text"], "3")
        self.assertTrue(
            says.endswith(
                "Line 5 reads a[3], one past the end of a, which holds 3 ints, a[0] to a[2]. "
                "That is undefined behaviour: the program may print anything, stop, or seem to work."
            ),
            says,
        )
        marked = [
            r for b in model["steps"][at]["frames"][0]["blocks"] for r in b["rows"] if r.get("undefined")
        ]
        self.assertEqual(
            [(r["name"], r["undefined"]) for r in marked],
            [("a", "undefined behaviour: line 5 reads a[3], one past the end of a")],
        )
        self.assertEqual(model["undefined"]["step"], at + 1)
        # Nothing is asked from there on: what the program does after is
        # not C++'s to say.
        self.assertEqual([i for i, s in enumerate(model["steps"]) if "question" in s and i >= at], [])
        self.assertTrue(any("question" in s for s in model["steps"][:at]))

    def test_a_subscript_of_a_pointer_into_an_array_reads_an_element_given_no_value_or_past_its_end(self):
        source = [
            "int total(int a[], int n)",  # 1
            "{",
            "    return a[0] + a[n];",
            "}",
            "int main()",  # 5
            "{",
            "    int marks[3];",
            "    marks[0] = 7;",
            "    return total(marks, 1) + total(marks, 3);",
            "}",  # 10
        ]

        def marks(*items):
            return {"kind": "array", "count": 3, "items": [number(n) for n in items]}

        trace = (
            Trace(source)
            .scope("s1", "function", 7, function="main")
            .scope("s2", "function", 3, function="total")
            .variable("v1", "marks", 7, "s1", type_="int[3]")
            .variable("v2", "a", 1, "s2", type_="int*", argument=True)
            .variable("v3", "n", 1, "s2", argument=True)
            .step(7, 1, call(1, "main", "s1", None), declared(1, "v1", 0x100, 12))
            .step(8, 1, made(1, "v1", marks(5, 9, 0)))
            .step(9, 1, changed(1, "v1", marks(7, 9, 0)))
        )
        for number_, n, result in ((2, 1, 16), (3, 3, 7)):
            trace.step(
                3,
                number_,
                call(number_, "total", "s2", 1),
                made(number_, "v2", pointer(0x100), 0x200, 8),
                made(number_, "v3", number(n), 0x208),
            )
            trace.step(9, 1, returns(number_, "total", 1, result))
        trace.step(None, None, returns(1, "main", None, 23), ended(how="exited", status=23), end=True)
        built = trace.build({"how": "exited", "status": 23})
        built["statements"] = read_by_clang(
            statement(
                "declaration",
                7,
                variables=[{"name": "marks", "line": 7, "column": 9, "initialised": False, "unset": "all"}],
            ),
            statement(
                "expression",
                8,
                effects=[
                    {
                        "effect": "assign",
                        "operator": "=",
                        "target": target("marks", 7, "marks[0]", path=[{"element": "0", "number": 0}]),
                    }
                ],
            ),
            statement(
                "return",
                3,
                function="total",
                effects=[
                    {"effect": "use", "target": target("a", 1, "a[0]", path=[{"element": "0", "number": 0}])},
                    {
                        "effect": "use",
                        "target": target(
                            "a", 1, "a[n]", path=[{"element": "n", "index": {"name": "n", "line": 1}}]
                        ),
                    },
                ],
            ),
        )
        says = [s["says"] for s in analysis.page_model(built)["steps"]]
        behaviour = "That is undefined behaviour: the program may print anything, stop, or seem to work."
        # Where the pointer points into main's array: its element 1 was
        # never given a value, and element 3 is past its end.
        self.assertIn(
            f"Line 3 reads a[n], which is marks[1] in main, never given a value. {behaviour}", says[4]
        )
        self.assertIn(
            "Line 3 reads a[n], which is marks[3], one past the end of marks in main, which a points into: "
            f"marks[0] to marks[2]. {behaviour}",
            says[6],
        )
        # a[0] was given its value by line 8: nothing is told of it.
        self.assertNotIn("a[0]", says[4] + says[6])

    def test_what_new_leaves_without_a_value_has_none_until_given_and_a_read_of_it_is_told(self):
        source = [
            "int main()",  # 1
            "{",
            "    int* a = new int[3];",
            "    a[0] = 0;",
            "    return a[0] + a[1];",  # 5
            "}",
        ]
        row = {"kind": "array", "count": 3, "items": [number(0), number(0), number(0)]}
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "a", 3, "s1", type_="int*")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 8))
            .step(
                4,
                1,
                event("new", block=1, call=1, line=3, address=0x900, size=12, array=True),
                event("block", block=1, type="int", count=3, value=row),
                made(1, "v1", pointer(0x900)),
            )
            .step(5, 1)
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        first = {"element": "0", "number": 0}
        trace["statements"] = read_by_clang(
            statement(
                "declaration",
                3,
                variables=[{"name": "a", "line": 3, "column": 10, "initialised": True}],
                effects=[{"effect": "new", "array": True, "at": [3, 14], "valued": False, "unset": "all"}],
            ),
            statement(
                "expression",
                4,
                effects=[
                    {"effect": "assign", "operator": "=", "target": target("a", 3, "a[0]", path=[first])}
                ],
            ),
            statement(
                "return",
                5,
                effects=[
                    {"effect": "use", "target": target("a", 3, "a[0]", path=[first])},
                    {"effect": "use", "target": target("a", 3, "a[1]", path=[{"element": "1", "number": 1}])},
                ],
            ),
        )
        model = analysis.page_model(trace)
        says = [s["says"] for s in model["steps"]]
        # What its memory held is no value: it is not told as one.
        self.assertEqual(
            says[1],
            "The new[] of line 3 makes 3 ints on the heap; a is created, pointing to [0] of the 3 ints made "
            "by line 3.",
        )
        self.assertEqual(
            model["steps"][1]["heap"][0]["text"], "{(no value yet), (no value yet), (no value yet)}"
        )
        # Given the very value its memory held, the part is told given it.
        self.assertEqual(says[2], "[0] of the 3 ints made by line 3 is given its first value, 0.")
        self.assertEqual(model["steps"][2]["heap"][0]["text"], "{0, (no value yet), (no value yet)}")
        self.assertIn(
            "Line 5 reads a[1], which is [1] of the 3 ints made by line 3, never given a value. That is "
            "undefined",
            says[3],
        )
        self.assertNotIn("a[0]", says[3])

    def test_a_read_of_no_value_a_read_of_memory_deleted_and_of_a_null_pointer(self):
        source = [
            "int main()",
            "{",
            "    int x;",
            "    std::cout << x;",
            "    int* p = new int(5);",
            "    delete p;",
            "    int y = *p;",
            "    int* q = nullptr;",
            "    return *q;",
            "}",
        ]
        trace = (
            Trace(source, terminal="7")
            .scope("s1", "function", 3, function="main")
            .variable("v1", "x", 3, "s1")
            .variable("v2", "p", 5, "s1", type_="int*")
            .variable("v3", "y", 7, "s1")
            .variable("v4", "q", 8, "s1", type_="int*")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(7)))
            .step(5, 1, event("output", start=0, end=1), declared(1, "v2", 0x18, 8), terminal=1)
            .step(
                6,
                1,
                event("new", block=1, call=1, line=5, address=0x900, size=4),
                event("block", block=1, type="int", count=1, value=number(5)),
                made(1, "v2", pointer(0x900)),
                terminal=1,
            )
            .step(7, 1, event("delete", block=1, call=1, line=6), terminal=1)
            .step(8, 1, made(1, "v3", number(0), 0x20), terminal=1)
            .step(9, 1, made(1, "v4", pointer(0), 0x28), terminal=1)
            .step(None, None, ended(how="signal", signal="SIGSEGV", line=9), terminal=1, end=True)
            .build({"how": "signal", "signal": "SIGSEGV", "line": 9})
        )
        trace["statements"] = read_by_clang(
            statement(
                "declaration",
                3,
                variables=[{"name": "x", "line": 3, "column": 9, "initialised": False, "unset": "all"}],
            ),
            statement(
                "expression",
                4,
                effects=[
                    {"effect": "use", "target": target("x", 3)},
                    {"effect": "write", "stream": "std::cout", "what": "x"},
                ],
            ),
            statement(
                "expression",
                7,
                effects=[
                    {"effect": "use", "target": target("p", 5)},
                    {"effect": "use", "target": target("p", 5, "*p", path=[{"through": "pointer"}])},
                ],
            ),
            statement(
                "return",
                9,
                effects=[
                    {"effect": "use", "target": target("q", 8)},
                    {"effect": "use", "target": target("q", 8, "*q", path=[{"through": "pointer"}])},
                ],
            ),
        )
        says = [s["says"] for s in analysis.page_model(trace)["steps"]]
        self.assertIn("Line 4 prints x, which was never given a value. That is undefined behaviour", says[2])
        self.assertIn(
            "Line 7 reads *p, the int made by line 5 and deleted by line 6. That is undefined", says[5]
        )
        self.assertIn("Line 9 reads *q, but q is nullptr: the program is stopped by SIGSEGV.", says[7])
        self.assertEqual(analysis.page_model(trace)["undefined"]["step"], 3)

    def test_a_change_worked_out_from_a_variable_given_no_value_reads_it(self):
        source = [
            "int main()",
            "{",
            "    int total;",
            "    total += 5;",
            "    int count;",
            "    count++;",
            "    int n;",
            "    n = 2;",
            "    return n;",
            "}",
        ]
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "total", 3, "s1")
            .variable("v2", "count", 5, "s1")
            .variable("v3", "n", 7, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(7)))
            .step(5, 1, changed(1, "v1", number(12)), declared(1, "v2", 0x14))
            .step(6, 1, made(1, "v2", number(3)))
            .step(7, 1, changed(1, "v2", number(4)), declared(1, "v3", 0x18))
            .step(8, 1, made(1, "v3", number(9)))
            .step(9, 1, changed(1, "v3", number(2)))
            .build()
        )
        unset = {"initialised": False, "unset": "all"}
        trace["statements"] = read_by_clang(
            statement("declaration", 3, variables=[{"name": "total", "line": 3, "column": 9, **unset}]),
            statement(
                "expression",
                4,
                effects=[{"effect": "assign", "operator": "+=", "target": target("total", 3)}],
            ),
            statement("declaration", 5, variables=[{"name": "count", "line": 5, "column": 9, **unset}]),
            statement(
                "expression",
                6,
                effects=[
                    {"effect": "increment", "operator": "++", "after": True, "target": target("count", 5)}
                ],
            ),
            statement("declaration", 7, variables=[{"name": "n", "line": 7, "column": 9, **unset}]),
            statement(
                "expression", 8, effects=[{"effect": "assign", "operator": "=", "target": target("n", 7)}]
            ),
        )
        says = [s["says"] for s in analysis.page_model(trace)["steps"]]
        behaviour = "That is undefined behaviour: the program may print anything, stop, or seem to work."
        for step, told in (
            (2, f"Line 4 reads total, which was never given a value. {behaviour}"),
            (4, f"Line 6 reads count, which was never given a value. {behaviour}"),
        ):
            with self.subTest(line=source[step + 1].strip()):
                self.assertTrue(says[step].endswith(told), says[step])
        # An assignment of a value of its own reads nothing.
        self.assertNotIn("undefined", says[6])

    def test_a_sanitizer_s_report_is_told_in_words_and_kept_whole_apart_from_the_terminal(self):
        source = ["int main()", "{", "    int big = 2147483647;", "    big = big + 1;", "    return 0;", "}"]
        report = "main.cpp:4:15: runtime error: signed integer overflow: 2147483647 + 1 cannot be represented"
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "big", 3, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(4, 1, made(1, "v1", number(2147483647)))
            .step(
                5,
                1,
                {
                    "event": "undefined",
                    "call": 1,
                    "line": 4,
                    "kind": "overflow",
                    "said": "signed integer overflow: 2147483647 + 1 cannot be represented in type 'int'",
                    "report": report,
                },
                changed(1, "v1", number(-2147483648)),
            )
            .step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), end=True)
            .build()
        )
        model = analysis.page_model(trace)
        step = model["steps"][2]
        self.assertIn(
            "Line 4 makes a number too big for its type (signed integer overflow: 2147483647 + 1 cannot be "
            "represented in type 'int'). That is undefined behaviour",
            step["says"],
        )
        self.assertEqual((step["report"], model["terminal"]), (report, ""))
        self.assertEqual(model["undefined"]["step"], 3)
        self.assertNotIn("report", model["steps"][1])

    def test_a_division_by_zero_a_call_through_null_and_subscripts_of_rows_and_of_the_heap(self):
        source = [
            "int main()",
            "{",
            "    int grid[2][2] = {{1, 2}, {3, 4}};",
            "    int c = 2;",
            "    int* data = new int[3];",
            "    int x = grid[1][c] + data[c + 1];",
            "    int zero = 0;",
            "    return x / zero;",
            "}",
        ]
        grid = {
            "kind": "array",
            "count": 2,
            "items": [
                {"kind": "array", "count": 2, "items": [number(1), number(2)]},
                {"kind": "array", "count": 2, "items": [number(3), number(4)]},
            ],
        }
        trace = (
            Trace(source)
            .scope("s1", "function", 3, function="main")
            .variable("v1", "grid", 3, "s1", type_="int[2][2]")
            .variable("v2", "c", 4, "s1")
            .variable("v3", "data", 5, "s1", type_="int*")
            .variable("v4", "x", 6, "s1")
            .variable("v5", "zero", 7, "s1")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10, 16))
            .step(4, 1, made(1, "v1", grid))
            .step(5, 1, made(1, "v2", number(2), 0x20))
            .step(
                6,
                1,
                event("new", block=1, call=1, line=5, address=0x900, size=12, array=True),
                event(
                    "block",
                    block=1,
                    type="int",
                    count=3,
                    value={"kind": "array", "count": 3, "items": [number(0), number(0), number(0)]},
                ),
                made(1, "v3", pointer(0x900), 0x28, 8),
            )
            .step(7, 1, made(1, "v4", number(9), 0x30))
            .step(8, 1, made(1, "v5", number(0), 0x34))
            .step(None, None, ended(how="signal", signal="SIGFPE", line=8), end=True)
            .build({"how": "signal", "signal": "SIGFPE", "line": 8})
        )
        c = {"name": "c", "line": 4}
        trace["statements"] = read_by_clang(
            statement(
                "declaration",
                6,
                variables=[{"name": "x", "line": 6, "column": 9, "initialised": True}],
                effects=[
                    {
                        "effect": "use",
                        "target": target(
                            "grid",
                            3,
                            "grid[1][c]",
                            path=[{"element": "1", "number": 1}, {"element": "c", "index": c}],
                        ),
                    },
                    {
                        "effect": "use",
                        "target": target("data", 5, "data[c + 1]", path=[{"element": "c + 1"}]),
                    },
                ],
            ),
            statement(
                "return",
                8,
                effects=[
                    {
                        "effect": "divide",
                        "operator": "/",
                        "text": "x / zero",
                        "left": "x",
                        "right": "zero",
                        "by": {"variable": {"name": "zero", "line": 7}},
                    }
                ],
            ),
        )
        says = [s["says"] for s in analysis.page_model(trace)["steps"]]
        self.assertIn(
            "Line 6 reads grid[1][2], one past the end of grid[1], which holds 2 ints, grid[1][0] to "
            "grid[1][1].",
            says[4],
        )
        self.assertTrue(
            says[6].endswith("Line 8 divides x by zero, which is 0: the program is stopped by SIGFPE."),
            says[6],
        )
        # A subscript that is no number written nor a variable is not worked out.
        self.assertNotIn("data[", says[4])
        trace["statements"]["statements"][0]["effects"][1]["target"]["path"] = [{"element": "3", "number": 3}]
        says = [s["says"] for s in analysis.page_model(trace)["steps"]]
        self.assertIn(
            "Line 6 reads data[3], one past the end of the 3 ints made by line 5, which data points "
            "to: data[0] to data[2].",
            says[4],
        )


class MistakesOfWhatALineWorksOut(unittest.TestCase):
    """A mistake in what a line prints is offered only where the line prints
    the variable itself: of a value worked out from it, the wrong rule's
    answer is no replacement of digits in the right one."""

    def test_a_value_worked_out_from_the_variable_offers_no_mistake_made_of_its_digits(self):
        source = [
            "int main()",
            "{",
            "    int count = 2;",
            "    {",
            "        int count = 5;",
            "    }",
            "    std::cout << count * 6;",
            "    std::cout << count;",
            "}",
        ]
        trace = (
            Trace(source, terminal="122")
            .scope("s1", "function", 3, function="main")
            .scope("s2", "block", 5, "s1")
            .variable("v1", "count", 3, "s1")
            .variable("v2", "count", 5, "s2")
            .step(3, 1, call(1, "main", "s1", None), declared(1, "v1", 0x10))
            .step(5, 1, made(1, "v1", number(2)), event("enter", call=1, scope="s2"), declared(1, "v2", 0x14))
            .step(6, 1, made(1, "v2", number(5)))
            .step(7, 1, event("leave", call=1, scope="s2"))
            .step(8, 1, event("output", start=0, end=2), terminal=2)
            .step(9, 1, event("output", start=2, end=3), terminal=3)
            .step(
                None, None, returns(1, "main", None, 0), ended(how="exited", status=0), terminal=3, end=True
            )
            .build()
        )
        trace["names"] = {
            "by": "clang",
            "declarations": [
                {
                    "name": "count",
                    "line": 3,
                    "column": 9,
                    "kind": "local",
                    "function": "main",
                    "scope": {"kind": "body", "from": 2, "to": 9},
                },
                {
                    "name": "count",
                    "line": 5,
                    "column": 13,
                    "kind": "local",
                    "function": "main",
                    "scope": {"kind": "block", "from": 4, "to": 6},
                },
            ],
            "uses": [
                {"line": 7, "column": 18, "declaration": 0},
                {"line": 8, "column": 18, "declaration": 0},
            ],
            "hides": [[1, 0]],
        }

        def mistakes(i):
            return [
                m["answer"] for m in analysis.page_model(trace)["steps"][i]["question"].get("mistakes", [])
            ]

        # Without clang's reading: "12" with the inner count's 5 for the 2,
        # where taking the inner one gives 30.
        self.assertEqual(mistakes(4), ["15"])
        trace["statements"] = read_by_clang(
            statement(
                "expression", 7, effects=[{"effect": "write", "stream": "std::cout", "what": "count * 6"}]
            ),
            statement("expression", 8, effects=[{"effect": "write", "stream": "std::cout", "what": "count"}]),
        )
        self.assertEqual((mistakes(4), mistakes(5)), ([], ["5"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
