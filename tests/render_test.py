"""The renderer and the analysis behind it, on small traces written here by
hand: no debugger, no compiler, only what a trace file says.

    python3 render_test.py [unittest arguments]
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STEP_THROUGH = os.path.join(os.path.dirname(HERE), "step-through")
sys.path.insert(0, STEP_THROUGH)
sys.path.insert(0, HERE)
import analysis  # noqa: E402
import render  # noqa: E402
from step_through_test import assert_well_formed  # noqa: E402


def variable(name, line, value=None, type_="int", address=None, size=4, **extra):
    v = {"name": name, "line": line, "type": type_, "made": value is not None, **extra}
    if value is not None:
        v["value"] = value
    if address is not None:
        v["address"], v["size"] = address, size
    return v


def number(text):
    return {"kind": "scalar", "text": text}


def text(words):
    return {"kind": "string", "text": words}


def block(id_, line, *variables, function=False):
    return {"id": id_, "line": line, "function": function, "variables": list(variables)}


def frame(function, call, line, *blocks):
    return {"function": function, "call": call, "line": line, "blocks": list(blocks)}


def trace(source, steps, end=None, terminal="", typed=(), typed_text=""):
    return {"format": "scope-lesson step-through trace", "version": 1, "debugger": "by hand",
            "source": {"file": "main.cpp", "lines": source}, "input": typed_text,
            "terminal": terminal, "typed": [list(t) for t in typed],
            "limits": {"steps": 1000, "seconds": 5}, "steps": steps,
            "end": end or {"how": "exited", "status": 0}}


def step(line, frames, terminal=0, globals_=(), **extra):
    return {"line": line, "terminal": terminal, "frames": frames, "globals": list(globals_),
            "typed": 0, **extra}


SOURCE = ["int x = 1;", "int twice(int n)", "{", "    return n * 2;", "}", "int main()", "{",
          "    int x = 2;", "    int* p = &x;", "    int y = twice(x);", "    return y;", "}"]


def story():
    """main hides the global x, points at its own x, and calls twice(2)."""
    global_x = variable("x", 1, number("1"), address=0x1000)
    main_block = lambda *vs: block("main", 7, *vs, function=True)  # noqa: E731
    x = lambda made=True: variable("x", 8, number("2") if made else None, address=0x2000)  # noqa: E731
    p = lambda target=None: variable("p", 9, None if target is None else  # noqa: E731
                                     {"kind": "pointer", "target": target}, "int*", 0x2008, 8)
    return trace(SOURCE, [
        step(8, [frame("main", 1, 8, main_block(x(False), p(), variable("y", 10)))], globals_=[global_x]),
        step(9, [frame("main", 1, 9, main_block(x(), p(), variable("y", 10)))], globals_=[global_x]),
        step(10, [frame("main", 1, 10, main_block(x(), p(0x2000), variable("y", 10)))], globals_=[global_x]),
        step(4, [frame("main", 1, 10, main_block(x(), p(0x2000), variable("y", 10))),
                 frame("twice", 2, 4, block("twice", 3, variable("n", 2, number("2"), argument=True),
                                            function=True))], globals_=[global_x]),
        step(11, [frame("main", 1, 11, main_block(x(), p(0x2000), variable("y", 10, number("4"))))],
             globals_=[global_x], returned=[{"function": "twice", "call": 2, "to": "main",
                                            "type": "int", "value": number("4")}]),
        step(None, [], terminal=0, end=True,
             returned=[{"function": "main", "call": 1, "type": "int", "value": number("4")}]),
    ], end={"how": "exited", "status": 4})


class Analysis(unittest.TestCase):
    def setUp(self):
        self.model = analysis.page_model(story())
        self.steps = self.model["steps"]

    def test_a_local_hides_a_global_of_its_name_once_it_is_made(self):
        self.assertNotIn("hidden", self.steps[0]["globals"][0])
        self.assertEqual(self.steps[1]["globals"][0]["hidden"], "hidden by the inner x")
        self.assertEqual(self.steps[1]["says"], "The inner x is created as 2 and hides the global one.")

    def test_a_pointer_shows_the_variable_it_points_to(self):
        row = self.steps[2]["frames"][0]["blocks"][0]["rows"][1]
        self.assertEqual((row["name"], row["text"]), ("p", "\u2192 x"))
        self.assertEqual(self.steps[2]["says"], "p is created, pointing to x.")

    def test_a_call_opens_a_frame_and_its_return_closes_it_with_what_it_gave_back(self):
        self.assertEqual([f["name"] for f in self.steps[3]["frames"]], ["main", "twice"])
        self.assertEqual([f["running"] for f in self.steps[3]["frames"]], [False, True])
        self.assertEqual(self.steps[3]["says"], "main calls twice(n = 2).")
        self.assertEqual(self.steps[4]["says"], "twice returns 4 to main; y is created as 4.")
        self.assertEqual(self.steps[5]["says"], "main returns 4, and the program ends with exit status 4.")

    def test_a_call_made_as_another_returns_is_made_by_the_caller_of_both(self):
        # y = twice(twice(x)): the inner call returns to main, which then
        # makes the outer one, between one step and the next.
        told = story()
        main_frame = told["steps"][3]["frames"][0]
        outer = frame("twice", 3, 4, block("twice", 3, variable("n", 2, number("4"), argument=True),
                                           function=True))
        told["steps"].insert(4, step(4, [main_frame, outer], globals_=told["steps"][3]["globals"],
                                     returned=[{"function": "twice", "call": 2, "to": "main",
                                                "type": "int", "value": number("4")}]))
        self.assertEqual(analysis.page_model(told)["steps"][4]["says"],
                         "twice returns 4 to main; main calls twice(n = 4).")

    def test_a_step_that_gives_a_value_asks_for_it_first(self):
        self.assertEqual(self.steps[4]["question"],
                         {"ask": "What will y hold?", "answer": "4", "shown": "4"})
        self.assertNotIn("question", self.steps[3])

    def test_a_run_that_ends_otherwise_is_told_as_it_ended(self):
        ends = {
            "signal": ({"how": "signal", "signal": "SIGFPE", "line": 4},
                       "the program crashes at line 4: SIGFPE, an arithmetic error"),
            "steps": ({"how": "stopped", "why": "steps", "limit": 1000},
                      "the trace stops here: after 1,000 steps the program was still running"),
            "seconds": ({"how": "stopped", "why": "seconds", "limit": 5},
                        "the trace stops here: after 5 seconds the program was still running"),
        }
        for name, (end, said) in ends.items():
            with self.subTest(name):
                told = story()
                told["end"] = end
                told["steps"][-1] = dict(told["steps"][3], end=True)
                self.assertIn(said, analysis.page_model(told)["steps"][-1]["says"])

    def test_the_terminal_shows_text_without_colours_and_counts_as_the_page_counts(self):
        told = story()
        told["terminal"] = "\x1b[1m\U0001F600\x1b[0m hi\n"
        told["steps"][2]["terminal"] = 13
        model = analysis.page_model(told)
        self.assertEqual(model["terminal"], "\U0001F600 hi\n")
        self.assertEqual(model["steps"][2]["terminal"], 6)


class Rendered(unittest.TestCase):
    def test_a_trace_file_alone_makes_a_well_formed_page_that_holds_its_data_as_data(self):
        told = story()
        told["steps"][1]["frames"][0]["blocks"][0]["variables"][0]["value"] = text("</script><b>")
        with tempfile.TemporaryDirectory() as out:
            with open(os.path.join(out, "trace.json"), "w", encoding="utf-8") as f:
                json.dump(told, f)
            run = subprocess.run([sys.executable, os.path.join(STEP_THROUGH, "render.py"),
                                  os.path.join(out, "trace.json"), out], capture_output=True, timeout=60)
            self.assertEqual((run.returncode, run.stderr), (0, b""))
            with open(os.path.join(out, "scope-lesson.html"), encoding="utf-8") as f:
                page = f.read()
        assert_well_formed(self, page)
        self.assertEqual(page.count("</script>"), 2)
        self.assertNotIn("<b>", page)
        self.assertIn("<title>main.cpp, step by step</title>", page)

    def test_the_filmstrip_marks_the_hidden_outer_variable_and_the_one_not_yet_made(self):
        lines = ["int main()", "{", "    {", "        int s = 1;", "        {", "            int s = 2;",
                 "            s = 3;", "        }", "    }", "}"]
        outer = lambda *vs: block("outer", 4, variable("s", 4, number("1")), *vs)  # noqa: E731
        inner = lambda made: block("inner", 6, variable("s", 6, number("2") if made else None))  # noqa: E731
        body = block("main", 3, function=True)
        told = trace(lines, [
            step(4, [frame("main", 1, 4, body, block("outer", 4, variable("s", 4)))]),
            step(6, [frame("main", 1, 6, body, outer(), inner(False))]),
            step(7, [frame("main", 1, 7, body, outer(), inner(True))]),
            step(9, [frame("main", 1, 9, body, outer())]),
            step(None, [], end=True),
        ])
        svg = render.filmstrip(analysis.page_model(told))
        self.assertIn(">2. The inner s is declared</text>", svg)
        self.assertIn('font-style="italic" fill="#6e7781">s = declared, not yet made</text>', svg)
        self.assertIn(">(hidden by the inner s)</text>", svg)
        self.assertIn(">before line 6: int s = 2;</text>", svg)


if __name__ == "__main__":
    unittest.main(verbosity=2)
