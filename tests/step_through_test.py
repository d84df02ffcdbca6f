"""The step-through page made as the build makes it, by step_through.py
under a debugger, from the lesson and from the small programs in programs/
that a learner might write: each checked for the few facts that show what
it is there for.

    python3 step_through_test.py SETTINGS.json [unittest arguments]

SETTINGS.json, which the build writes, names the compiler and its flags,
the lesson's debug build, the committed filmstrip, and the arguments that
choose each debugger that can trace in this build. With STEP_THROUGH_PAGES
set, the pages for the lesson, a word that looks like markup, and the
program with calls and loops are kept there for the browser test.
"""

import fcntl
import glob
import html.parser
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest
from fractions import Fraction
from xml.etree import ElementTree

from lookup_test import stated

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
STEP_THROUGH = os.path.join(TOP, "step-through", "step_through.py")
sys.path.insert(0, os.path.join(TOP, "step-through"))
import layers  # noqa: E402, F401
import sanitizer_report  # noqa: E402

PROGRAMS = os.path.join(HERE, "programs")
BANNER = "Introduction to Scope: Duplicate Variables\n"
PROMPT = "Please enter the name of a street: "
SETTINGS = {}

DATA = '<script type="application/json" id="steps">'


class WellFormed(html.parser.HTMLParser):
    """Checks that every element opened is closed, in order."""

    VOID = {"meta", "link", "br", "img", "input", "hr"}

    def __init__(self):
        super().__init__()
        self.open = []
        self.problems = []

    def handle_starttag(self, tag, attrs):
        if tag not in self.VOID:
            self.open.append(tag)

    def handle_endtag(self, tag):
        if not self.open or self.open[-1] != tag:
            self.problems.append(f"</{tag}> closes <{self.open[-1] if self.open else 'nothing'}>")
        else:
            self.open.pop()


def assert_well_formed(test, page):
    checker = WellFormed()
    checker.feed(page)
    checker.close()
    test.assertEqual(checker.problems + [f"<{tag}> is never closed" for tag in checker.open], [])


def program(name):
    """A program of programs/ as the build built it."""
    return SETTINGS["programs"][name]


def meanings(model):
    """What the page's marks say each line's names mean: line -> the lines
    of their declarations, in order; the declarations themselves left out."""
    lines = {}
    for mark in (model.get("names") or {"marks": []})["marks"]:
        if not mark["declares"]:
            lines.setdefault(mark["line"], []).append(int(mark["means"].split("@")[1]))
    return lines


def marked_at(model):
    """Each name the page marks, by its line and place in it: what it means."""
    return {(m["line"], m["from"]): m["means"] for m in (model.get("names") or {"marks": []})["marks"]}


def render():
    sys.path.insert(0, os.path.join(TOP, "step-through"))
    import render

    return render


def made_again(trace):
    """The page's model of a trace, made here as render.py makes it."""
    render()
    import analysis
    import lesson_words

    return lesson_words.decorate(analysis.page_model(trace))


def marks_the_debugger_can_make(trace, model):
    """The marks of clang's on the page that the debugger's scopes make too:
    each declaration of a variable the run holds that hides, or is hidden
    by, another the run holds, and each name that means one on a line the
    run came to. Not a member, nor a variable of a namespace, which the
    run's scopes do not name as the code does."""
    declarations = trace["names"]["declarations"]
    held = {(v["name"], v["line"]) for v in trace["variables"].values()}
    seen = [(d["name"], d["line"]) in held for d in declarations]
    hiding = {
        f"{declarations[i]['name']}@{declarations[i]['line']}"
        for pair in trace["names"]["hides"]
        if all(seen[i] for i in pair)
        for i in pair
    }
    ran = {s["line"] for s in trace["steps"]}
    return {
        (m["line"], m["from"]): m["means"]
        for m in model["names"]["marks"]
        if m["means"] in hiding and (m["declares"] or m["line"] in ran)
    }


def as_the_debugger_says(trace):
    """The page's model of a trace, with its names taken from the debugger's
    scopes rather than clang's lookup."""
    sys.path.insert(0, os.path.join(TOP, "step-through"))
    import analysis

    return analysis.page_model(dict(trace, names={"by": None, "why": "clang was not asked"}))


class Made:
    """One page made: its trace, its model, the page and the filmstrip."""

    def __init__(self, out, run):
        self.run = run
        with open(os.path.join(out, "trace.json"), encoding="utf-8") as f:
            self.trace = json.load(f)
        with open(os.path.join(out, "scope-lesson.html"), encoding="utf-8") as f:
            self.page = f.read()
        with open(os.path.join(out, "two-streets.svg"), encoding="utf-8") as f:
            self.svg = f.read()
        # The model made from the trace, and as the page holds it, which is
        # what the learner's browser reads: each step as what changed since
        # the steps before, which makes the model again but for the rows'
        # answers, of use to the questions alone.
        start = self.page.index(DATA) + len(DATA)
        self.stored = json.loads(self.page[start : self.page.index("</script>", start)])
        self.model = made_again(self.trace)
        if render().unpacked(self.stored) != render().without_answers(self.model):
            raise AssertionError("the page holds another model than its trace's")
        self.steps = self.model["steps"]

    def says(self):
        return [s["says"] for s in self.steps]

    def rows(self, step, name=None):
        """The rows of the running call at a step, outermost block first."""
        frame = step["frames"][-1] if step["frames"] else {"blocks": []}
        return [r for box in frame["blocks"] for r in box["rows"] if name is None or r["name"] == name]

    def terminal_at(self, step):
        return self.model["terminal"][: step["terminal"]]


def source_of(program):
    """The source a traced program was built from: beside it if the build
    wrote it, else in programs/, else the lesson's."""
    name = os.path.basename(program)
    for source in (program + ".cpp", os.path.join(PROGRAMS, name + ".cpp")):
        if os.path.exists(source):
            return source
    return os.path.join(TOP, "main.cpp")


def make_page(program, typed, out, tracer="tracer", limits=()):
    """Makes the page of `program` as the build does, given `typed` as what
    is typed at its prompts, and checks that it says nothing but the page's
    path, unless the trace was cut short."""
    os.makedirs(out, exist_ok=True)
    typed_path = os.path.join(out, "typed.txt")
    with open(typed_path, "wb") as f:
        f.write(typed)
    run = subprocess.run(
        [
            SETTINGS["python"],
            STEP_THROUGH,
            *SETTINGS[tracer],
            "--program",
            program,
            "--source",
            source_of(program),
            "--input",
            typed_path,
            "--out",
            out,
            *limits,
        ],
        capture_output=True,
        timeout=120,
        env=dict(os.environ, LC_ALL="C"),
    )
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    assert run.stderr == b"", run.stderr.decode(errors="replace")
    assert run.stdout.startswith((os.path.join(out, "scope-lesson.html") + "\n").encode()), run.stdout
    made = Made(out, run)
    made.program = program
    return made


def kept(name):
    """A directory for a page: kept under STEP_THROUGH_PAGES for the browser
    test if that is set, else thrown away with the test."""
    pages = os.environ.get("STEP_THROUGH_PAGES")
    if pages:
        os.makedirs(os.path.join(pages, name), exist_ok=True)
        return os.path.join(pages, name)
    scratch = tempfile.mkdtemp(prefix="scope-lesson-page-")
    unittest.addModuleCleanup(shutil.rmtree, scratch, ignore_errors=True)
    return scratch


def streets(made, step):
    return [None if r.get("unmade") else r["text"] for r in made.rows(step, "street")]


def native_output(program, typed=b"", leaks=False):
    """What a program writes, run without a debugger with `typed` as its
    standard input; with `leaks`, a program that leaves memory undeleted on
    purpose, which the sanitizers' build is not let report."""
    env = None
    if leaks:
        env = dict(
            os.environ,
            ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])),
        )
    run = subprocess.run([program], input=typed, capture_output=True, timeout=60, env=env)
    assert (run.returncode, run.stderr) == (0, b""), run
    return run.stdout


def line_with(made, text):
    """The first line of the program's source that holds `text`."""
    return next(i for i, written in enumerate(made.model["source"], 1) if text in written)


def printed_fields(native):
    """What a program printed as lines of "name: value", by name."""
    return dict(line.split(": ", 1) for line in native.splitlines() if ": " in line)


def after(made, line):
    """The step after the first run of a line."""
    return next(s for s in made.steps if s["ran"] == line)


# A quote of the page's: what is between its quotation marks.
QUOTE = re.compile("\u201c([^\u201d]*)\u201d")


def assert_quotes_fit(test, made):
    """Each sentence and question quotes at most a line's worth of text, and
    asks for nothing the learner could not see whole or type."""
    for i, step in enumerate(made.steps):
        question = step.get("question") or {}
        told = [step["says"]] + [question.get(k, "") for k in ("ask", "shown", "why", "wrong")]
        told += [m["why"] for m in question.get("mistakes", [])]
        for text in told:
            for quote in QUOTE.findall(text):
                test.assertLessEqual(len(quote), 81, (i, text[:200]))
        if question.get("kind") in ("value", "output"):
            answers = [question["answer"]] + [m["answer"] for m in question.get("mistakes", [])]
            test.assertLessEqual(max(len(a) for a in answers), 80, (i, question))
            test.assertFalse(question["shown"].endswith("\u2026\u201d"), (i, question))
        if question.get("kind") == "value":
            asked = [r for r in made.rows(step) if r.get("changed") and r.get("answer") == question["answer"]]
            test.assertTrue(asked and not any("\u2026" in r["text"] for r in asked), (i, question))
        if question.get("kind") == "output":
            test.assertNotIn("cut", step, i)


class Lesson(unittest.TestCase):
    """The lesson's own page, typed street.txt's line."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(TOP, "street.txt"), "rb") as f:
            cls.typed = f.read()
        cls.made = make_page(SETTINGS["lesson"], cls.typed, kept("elm"))

    def test_each_line_that_runs_is_a_step_with_the_blocks_alive_before_it_runs(self):
        made = self.made
        lines = [s["line"] for s in made.steps]
        # clang counts main's return as part of "return 0;", and g++ runs
        # the closing brace after it; the page shows what each one runs.
        expected = [6, 9, 10, 15, 16, 17, 18, 21, 22, 24, 25, None]
        if 25 not in lines:
            expected.remove(25)
        self.assertEqual(lines, expected)
        first_eight = [streets(made, s) for s in made.steps[:9]]
        self.assertEqual(
            first_eight,
            [
                [],
                [None],
                ["\u201cRedwood Blvd\u201d"],
                ["\u201cSurprise Ave\u201d", None],
                ["\u201cSurprise Ave\u201d", "\u201cunknown\u201d"],
                ["\u201cSurprise Ave\u201d", "\u201cunknown\u201d"],
                ["\u201cSurprise Ave\u201d", "\u201cElm\u201d"],
                ["\u201cSurprise Ave\u201d"],
                ["\u201cSurprise Ave\u201d"],
            ],
        )
        self.assertEqual(
            [len(made.steps[i]["frames"][0]["blocks"]) for i in range(9)], [1, 2, 2, 3, 3, 3, 3, 2, 2]
        )
        hidden = [[r.get("hidden") for r in made.rows(s, "street")] for s in made.steps[3:8]]
        self.assertEqual(
            hidden,
            [
                [None, None],
                ["hidden by the inner street", None],
                ["hidden by the inner street", None],
                ["hidden by the inner street", None],
                [None],
            ],
        )

    def test_the_terminal_shows_the_typed_line_when_the_program_reads_it(self):
        made = self.made
        echoed = BANNER + PROMPT + "Elm St\n"
        self.assertEqual(
            [made.terminal_at(s) for s in made.steps[:9]],
            ["", BANNER, BANNER, BANNER, BANNER, BANNER, echoed, echoed, echoed + "Surprise Ave\n"],
        )
        self.assertEqual(made.model["terminal"], echoed + "Surprise Ave\n")

    def test_each_step_says_what_the_line_that_just_ran_did(self):
        says = self.made.says()
        self.assertEqual(
            says[3],
            "The outer street is assigned \u201cSurprise Ave\u201d, replacing \u201cRedwood Blvd\u201d.",
        )
        self.assertEqual(
            says[4], "The inner street is created as \u201cunknown\u201d and hides the outer one."
        )
        self.assertEqual(
            says[6],
            "The prompt appears; you type \u201cElm St\u201d and press Enter, "
            "and the inner street reads \u201cElm\u201d.",
        )
        self.assertEqual(
            says[7],
            "The inner block ends at its closing brace: its street is destroyed, "
            "and \u201cElm\u201d with it. The name street means the outer one again.",
        )
        self.assertEqual(says[-1], "main returns 0, and the program ends with exit status 0.")

    def test_the_code_says_which_street_each_line_means_and_predict_first_asks_it(self):
        made = self.made
        names = made.model["names"]
        self.assertEqual(names["by"], "clang" if "--clang" in SETTINGS["tracer"] else "debugger")
        tells = {(m["line"], m["declares"]): m["tells"] for m in names["marks"]}
        inner = (
            "street: the inner street, declared {}at line 15. It hides the street of line 9 until line 18."
        )
        self.assertEqual(
            tells,
            {
                (9, True): "street: the outer street, declared here, at line 9.",
                (10, False): "street: the outer street, declared at line 9.",
                (15, True): inner.format("here, "),
                (17, False): inner.format(""),
                (21, False): "street: the outer street, declared at line 9.",
            },
        )
        # The debugger's scopes, had clang not been there, say the same.
        self.assertEqual(marked_at(as_the_debugger_says(made.trace)), marked_at(made.model))
        # The streets in the calls carry what the marks mean.
        self.assertEqual([r["means"] for r in made.rows(made.steps[6], "street")], ["street@9", "street@15"])
        asked = {i: s["which"] for i, s in enumerate(made.steps) if "which" in s}
        self.assertEqual(sorted(asked), [6, 8])
        self.assertEqual(
            (asked[8]["ask"], asked[8]["answer"], asked[8]["why"]),
            (
                "Which street does line 21 use: the one declared at line 9, or the one at line 15?",
                9,
                "Line 21 comes after the inner block's closing brace at line 18, "
                "so street means the outer one again.",
            ),
        )
        self.assertEqual(
            asked[6]["why"],
            "Line 17 is inside the inner block, after the inner street is declared at line 15, "
            "so street means the inner one.",
        )

    def test_the_question_before_the_outer_street_is_printed_is_the_lessons_own(self):
        question = self.made.steps[8]["question"]
        self.assertEqual(question["answer"], "Surprise Ave")
        self.assertIn("You typed \u201cElm St\u201d", question["ask"])
        self.assertEqual(question["see"], 7)

    def test_the_readmes_filmstrip_is_what_a_fresh_trace_draws(self):
        with open(SETTINGS["filmstrip"], encoding="utf-8") as f:
            committed = f.read()
        self.assertEqual(
            committed, self.made.svg, "docs/two-streets.svg is out of date: the update-docs target redraws it"
        )
        self.assertIn("before line 10", self.made.svg)
        self.assertIn("(hidden by the inner street)", self.made.svg)

    def test_the_page_is_well_formed_small_and_fetches_nothing(self):
        page = self.made.page
        assert_well_formed(self, page)
        self.assertLess(len(page.encode()), 45_000)
        self.assertIn("<title>The two streets of main.cpp, step by step</title>", page)
        for fetched in ("http:", "https:", "src=", "href=", "@import", "url("):
            self.assertNotIn(fetched, page)


class Words(unittest.TestCase):
    """Each word must reach the page exactly, as data, and leave the page's
    markup as it is."""

    def test_a_word_of_quotes_backslashes_markup_and_utf8_reaches_the_page_as_data(self):
        typed = "</script><b>\"x\\'a'\\\\<!--<script>Stra\u00dfe 5\n".encode()
        word = typed.split()[0].decode()
        made = make_page(SETTINGS["lesson"], typed, kept("markup"))
        # The street shows the word as C++ writes it in a literal.
        written = word.replace("\\", "\\\\").replace('"', '\\"')
        self.assertEqual(written, "</script><b>\\\"x\\\\'a'\\\\\\\\<!--<script>Stra\u00dfe")
        self.assertEqual(streets(made, made.steps[6]), ["\u201cSurprise Ave\u201d", f"\u201c{written}\u201d"])
        # The page's own markup: one data script and one code script, and
        # the word's markup only ever as escaped data.
        self.assertEqual(made.page.count("<script"), 2)
        self.assertEqual(made.page.count("</script>"), 2)
        for markup in ("<b>", "<!--"):
            self.assertNotIn(markup, made.page)
        assert_well_formed(self, made.page)

    def test_a_word_of_ten_thousand_characters_is_cut_and_its_length_stated(self):
        made = make_page(SETTINGS["lesson"], b"x" * 10_000 + b"\n", kept("scratch-long"))
        inner = made.rows(made.steps[6], "street")[-1]
        # The word is as much of the line as a terminal in its line mode holds.
        held = len(line_a_terminal_delivers(b"x" * 10_000 + b"\n").rstrip(b"\n"))
        self.assertLess(held, 10_000)
        self.assertEqual(
            (inner["text"], inner["note"]), ("\u201c" + "x" * 60 + "\u2026\u201d", f"({held:,} characters)")
        )
        self.assertIn("\u2026 (10,000 characters)\n", made.model["terminal"])
        self.assertLess(len(made.page.encode()), 45_000)

    def test_with_no_word_the_inner_street_keeps_unknown_and_the_answer_follows_the_prompt(self):
        made = make_page(SETTINGS["lesson"], b"", kept("scratch-empty"))
        self.assertEqual(streets(made, made.steps[6]), ["\u201cSurprise Ave\u201d", "\u201cunknown\u201d"])
        self.assertEqual(made.model["terminal"], BANNER + PROMPT + "Surprise Ave\n")
        self.assertIn(
            "the input ends before any word, so the inner street keeps \u201cunknown\u201d",
            made.steps[6]["says"],
        )


def line_a_terminal_delivers(line):
    """What a program reading a pseudo-terminal in its first modes gets of a
    line typed at it."""
    master, slave = os.openpty()
    try:
        os.set_blocking(master, False)
        written = 0
        deadline = time.monotonic() + 10
        while written < len(line) and time.monotonic() < deadline:
            try:
                written += os.write(master, line[written:])
            except BlockingIOError:
                pass
            try:
                os.read(master, 65536)  # the echo
            except BlockingIOError:
                pass
        return os.read(slave, 1 << 20)
    finally:
        os.close(master)
        os.close(slave)


# The native runs a page is compared with run with the sanitizers' options
# of the page's runs: LeakSanitizer, which works under no debugger, is off,
# and their reports go to a log in `logs`, not to the terminal.
def sanitized_as_the_page_is(logs):
    return dict(os.environ, **sanitizer_report.options(os.environ, os.path.join(logs, "log")))


def at_a_terminal(program, typed, seconds=20):
    """Runs a program natively at a pseudo-terminal of its own, its
    controlling terminal, and types each line of `typed` once the program
    sleeps, as it does when it waits for input, and Ctrl-D once none is
    left. Gives what the terminal showed, with each CR LF as a line feed,
    and the exit status."""
    master, slave = os.openpty()

    def own_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    logs = tempfile.mkdtemp(prefix="scope-lesson-sanitizers-")
    env = sanitized_as_the_page_is(logs)
    child = subprocess.Popen(
        [program],
        stdin=slave,
        stdout=slave,
        stderr=slave,
        start_new_session=True,
        preexec_fn=own_terminal,
        env=env,
    )
    os.close(slave)
    lines = [line + b"\n" for line in typed.split(b"\n")[:-1]]
    shown, asleep = b"", 0
    deadline = time.monotonic() + seconds
    try:
        while time.monotonic() < deadline:
            if select.select([master], [], [], 0.01)[0]:
                try:
                    data = os.read(master, 65536)
                except OSError:  # the program has ended, and closed the terminal
                    data = b""
                if not data:
                    break
                shown += data
                asleep = 0
                continue
            with open(f"/proc/{child.pid}/stat", encoding="ascii") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            asleep = asleep + 1 if state == "S" else 0
            if asleep == 5:
                os.write(master, lines.pop(0) if lines else b"\x04")
                asleep = 0
        else:
            raise AssertionError(f"{program} was still running after {seconds} seconds")
    finally:
        if child.poll() is None:
            child.kill()
        child.wait()
        os.close(master)
        shutil.rmtree(logs, ignore_errors=True)
    return shown.replace(b"\r\n", b"\n").decode(errors="backslashreplace"), child.returncode


def steps_at(made, line):
    return [s for s in made.steps if s["line"] == line]


def applied(text, diff):
    """A text changed by a unified diff that applies exactly, as each of the
    README's does, with no offset or fuzz."""
    lines, out, at = text.split("\n"), [], 0
    for hunk in re.finditer(r"^@@ -(\d+)(?:,\d+)? \+\d+(?:,\d+)? @@.*\n((?:(?:[ +-].*)?\n)*)", diff, re.M):
        start = int(hunk.group(1)) - 1
        out += lines[at:start]
        at = start
        for row in hunk.group(2).rstrip("\n").split("\n"):
            if row.startswith("+"):
                out.append(row[1:])
                continue
            assert lines[at] == row[1:], (lines[at], row)
            if not row.startswith("-"):
                out.append(lines[at])
            at += 1
    return "\n".join(out + lines[at:])


class ReadmeVariations(unittest.TestCase):
    """The page of each of the README's variations, made from main.cpp as
    its diff changes it and typed street.txt's line: at each print, the
    lesson's explanation for a wrong answer is given where the line prints
    the outer street, after the word went into the inner one, and nowhere
    else; and each mistake a reply names is of a value another street held."""

    def test_each_variation_replies_truly_at_each_print(self):
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            diffs = re.findall(r"^```diff\n(.*?)^```$", f.read(), re.S | re.M)
        with open(os.path.join(TOP, "main.cpp"), encoding="utf-8") as f:
            lesson = f.read()
        made_pages = 0
        for number, diff in enumerate(diffs, 1):
            with self.subTest(variation=number):
                out = kept(f"scratch-variation-{number}")
                os.makedirs(out, exist_ok=True)
                with open(os.path.join(out, "main.cpp"), "w", encoding="utf-8") as f:
                    f.write(applied(lesson, diff))
                build = subprocess.run(
                    [SETTINGS["cxx"], *SETTINGS["debug_flags"], "main.cpp", "-o", "main"],
                    cwd=out,
                    capture_output=True,
                    timeout=120,
                )
                if build.returncode != 0:
                    # The variation that shows two declarations in one block.
                    self.assertIn(b"street", build.stderr)
                    continue
                made_pages += 1
                made = make_page(os.path.join(out, "main"), b"Elm St\n", os.path.join(out, "page"))
                self.check_prints(made)
        self.assertGreaterEqual(made_pages, 3)

    def check_prints(self, made):
        marks = {(m["line"], m["means"]) for m in (made.model.get("names") or {}).get("marks", [])}
        source = made.model["source"]
        outer = 1 + next(i for i, t in enumerate(source) if '"Redwood Blvd"' in t)
        took = next((i for i, s in enumerate(made.steps) if s.get("read", {}).get("role") == "inner"), None)
        held_by = {}
        for i, step in enumerate(made.steps):
            for row in made.rows(step, "street"):
                held_by.setdefault(row["text"], set()).add(row.get("means"))
            question = step.get("question")
            if not question or question["kind"] != "output":
                continue
            line = made.steps[i - 1]["line"]
            self.assertIn(question["answer"] + "\n", made.model["terminal"])
            prints_outer = (line, f"street@{outer}") in marks
            self.assertEqual(
                "wrong" in question,
                took is not None and i > took and prints_outer and question["answer"] == "Surprise Ave",
                (line, question),
            )
            for mistake in question.get("mistakes", []):
                # A value shown in another street's row before this step.
                quoted = re.match("\u201c(.*?)\u201d", mistake["why"]).group(1)
                self.assertIn("\u201c" + quoted + "\u201d", held_by, mistake)


def check_loops(test, made):
    # Each pass of the loop prints, and is a step with the loop variable.
    laps = [made.rows(s, "lap")[0]["text"] for s in steps_at(made, 13)]
    test.assertEqual(laps, ["0", "1", "2"])
    test.assertEqual(
        [made.terminal_at(s) for s in steps_at(made, 14)], ["lap0\n", "lap0\nlap1\n", "lap0\nlap1\nlap2\n"]
    )
    # The loop on one line is a step for each pass, and says so.
    one_line = steps_at(made, 16)
    test.assertGreaterEqual(len(one_line), 4)
    test.assertTrue(any("the loop goes round again, for the 3rd time" in s["says"].lower() for s in one_line))
    # The array's elements are made and destroyed by loops of the compiler's
    # own, at its line and at the end of main: no step goes round them.
    test.assertEqual(len(steps_at(made, 10)), 1)
    passes = [s["says"] for s in made.steps if "goes round again" in s["says"]]
    test.assertEqual(len(passes), 2 + 3 + 3 + 1, passes)
    # Where the switch went, where each break and continue left for, and
    # the while loop's test, wherever the compiler puts it, with the if at
    # the end of its body.
    says = made.says()
    told = " ".join(says)
    for clause, times in (
        ("The switch on k % 2 goes to case 0.", 2),
        ("The break leaves the switch of line 22.", 2),
        ("The continue skips the rest of the body of the for loop of line 17.", 1),
        ("The break leaves the for loop of line 17; the for loop ends: k is destroyed.", 1),
        ("left < 0 is false: the if body is skipped", 1),
        ("left < 0 is true: the if body runs", 1),
        ("left > 0 is true: the loop goes round again, for the 2nd time", 1),
        ("left > 0 is false: the loop ends", 1),
    ):
        test.assertEqual(told.count(clause), times, (clause, says))
    test.assertNotIn("default", told)
    test.assertEqual(made.trace["end"], {**made.trace["end"], "how": "exited", "status": 0})


def check_calls(test, made):
    # The lines are numbered as the compiler numbers them: the first step of
    # square is at its first line.
    first = next(s for s in made.steps if s["frames"] and s["frames"][-1]["name"] == "square")
    test.assertEqual(made.model["source"][first["line"] - 1].strip(), "int result = n * n;")
    calls = [s["frames"][-1] for s in made.steps if s["frames"] and s["frames"][-1]["name"] == "square"]
    test.assertEqual(sorted({f["blocks"][0]["rows"][0]["text"] for f in calls}), ["1", "2"])
    test.assertTrue(all(s["frames"][0]["name"] == "main" for s in made.steps[:-1]))
    says = made.says()
    test.assertIn("square returns 4 to main", " ".join(says))
    test.assertIn("main calls square(n = 2)", " ".join(says))
    depth = max(sum(f["name"] == "factorial" for f in s["frames"]) for s in made.steps)
    test.assertEqual(depth, 3)
    test.assertIn("factorial returns 6 to main", " ".join(says))
    # Each call is made, and returns, to the call below it.
    test.assertIn("factorial calls factorial(n = 2)", " ".join(says))
    test.assertIn("factorial returns 1 to factorial", " ".join(says))


def check_kinds(test, made):
    # What g++ gives the line of main's closing brace between the
    # declarations, as it destroys what they made for their own use, is
    # part of the line before: no step is at that brace before the end.
    closing = len(made.model["source"])
    assigned = next(i for i, s in enumerate(made.steps) if s["ran"] == 38)
    test.assertNotIn(closing, [s["line"] for s in made.steps[:assigned]])
    last = made.steps[-2]
    shown = {r["name"]: r["text"] + (" " + r["note"] if "note" in r else "") for r in made.rows(last)}
    test.assertEqual(
        shown,
        {
            "ready": "true",
            "grade": "'A'",
            "count": "4",
            "share": "0.25",
            "half": "0.5",
            "colour": "Colour::green",
            "street": "\u201cElm St\u201d",
            "same": "refers to street (in main)",
            "pointer": "\u2192 count (which holds 4)",
            "nothing": "nullptr",
            "laps": "{1, 2, 3, 4} (4 elements)",
            "sizes": "{7, 8, 9} (3 elements)",
            "names": "{\u201cAnn\u201d, \u201cBo\u201d} (2 elements)",
            # The first ten elements, and how many there are; the page
            # unfolds the rest.
            "many": "{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, \u2026} (12 elements)",
            "point": "{x = 1, y = 2}",
            "pet": "{name = \u201cElm St\u201d}",
            # An offset within a Point, which no debugger reads as an
            # address: lldb would read the offset of x, 0, as nullptr.
            "member": "(not shown)",
        },
    )
    test.assertEqual([r.get("whole") for r in made.rows(last, "many")], ["{" + ", ".join(["3"] * 12) + "}"])
    test.assertEqual([r["type"] for r in made.rows(last, "point")], ["Point"])
    test.assertIn("count is assigned 4, replacing 3.", made.says())
    # The compiler's own constructor and destructor of Pet are no calls, and
    # its struct's line never runs.
    pet = next(i for i, line in enumerate(made.model["source"], 1) if line.startswith("struct Pet"))
    test.assertEqual([s for s in made.steps if s["line"] == pet], [])
    test.assertEqual([f["name"] for s in made.steps for f in s["frames"] if f["name"] != "main"], [])


# The long doubles of numbers.cpp, worked out here by other means, each
# written by the C library with the fewest digits that read back as it.
LONG_DOUBLES = r"""
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main()
{
    for (long double value : {std::ldexp(1.0L, 1280), std::ldexp(1.0L, -1280), 1.0L / 3}) {
        char text[64];
        for (int digits = 1; digits <= 21; ++digits) {
            std::snprintf(text, sizeof text, "%.*Lg", digits, value);
            if (std::strtold(text, nullptr) == value)
                break;
        }
        std::puts(text);
    }
}
"""


def long_doubles(test):
    """What the C library writes of numbers.cpp's long doubles."""
    scratch = tempfile.mkdtemp(prefix="scope-lesson-long-double-")
    test.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
    with open(os.path.join(scratch, "values.cpp"), "w", encoding="utf-8") as f:
        f.write(LONG_DOUBLES)
    program = os.path.join(scratch, "values")
    subprocess.run(
        [SETTINGS["cxx"], *SETTINGS["debug_flags"], os.path.join(scratch, "values.cpp"), "-o", program],
        check=True,
        capture_output=True,
        timeout=120,
    )
    return subprocess.run([program], check=True, capture_output=True, text=True, timeout=60).stdout.split()


def same_number(test, shown, written):
    """A number the page shows is the one the C library wrote, in as many
    significant digits."""
    digits = lambda text: len(re.sub(r"e.*|\.0$|^0\.0*|\.", "", text).rstrip("0"))  # noqa: E731
    test.assertEqual((Fraction(shown), digits(shown)), (Fraction(written), digits(written)), shown)


def check_numbers(test, made):
    last = {r["name"]: r["text"] for r in made.rows(made.steps[-2])}
    huge, tiny, third = long_doubles(test)
    # Beyond a double's range, and beyond a double's digits.
    for name, written in (("huge", huge), ("tiny", tiny), ("third", third)):
        same_number(test, last[name], written)
    test.assertEqual(last["half"], "0.5")
    # Each enumerator as C++ names it where it is declared: plainly, but for
    # a scoped enum's, under both debuggers alike.
    test.assertEqual(
        {name: last[name] for name in ("plain", "scoped", "size", "big", "wide")},
        {
            "plain": "triangle",
            "scoped": "shapes::Scoped::right",
            "size": "large",
            "big": "Big::top",
            "wide": "all",
        },
    )
    # A zero before a digit is written in three digits, to read back alone.
    test.assertEqual(last["text"], "\u201c\\0\\x1b[1m\\0007\u201d")
    returned = {
        s["says"].split(" returns ")[0]: s["says"].split(" returns ")[1].split(" to main")[0]
        for s in made.steps
        if " returns " in s["says"] and " to main" in s["says"]
    }
    same_number(test, returned.pop("squared"), huge)
    test.assertEqual(returned, {"halved": "0.5", "after": "triangle", "flipped": "Big::top"})


def printed_values(made, typed):
    """What a program that prints its variables as the page writes them
    printed, run natively: each "name: value" line, by name."""
    printed = native_output(made.program, typed).decode()
    lines = dict(line.split(": ", 1) for line in printed.splitlines() if ": " in line)
    # The step at which all of it has been written, before main returns.
    at = next(s for s in made.steps if made.terminal_at(s).endswith(printed))
    return lines, at


def whole(row):
    """A row's value as the page shows it unfolded."""
    return row.get("whole", row["text"])


def check_printed(test, made, typed, apart=()):
    """Every variable the program printed, but those it printed in words
    of its own (`apart`), shows at the step after the print what the
    program printed."""
    printed, at = printed_values(made, typed)
    rows = {r["name"]: r for r in made.rows(at)}
    named = {name: text for name, text in printed.items() if name in rows and name not in apart}
    test.assertGreaterEqual(len(named), 4, printed)
    test.assertEqual({name: whole(rows[name]) for name in named}, named)
    return printed, rows


def check_objects(test, made):
    typed = b"7\n"
    printed, rows = check_printed(test, made, typed)
    # Each kind the program printed is among them.
    test.assertLessEqual(
        {"corner", "grid", "path", "words", "names", "ages", "seen", "best", "account", "dog"}, set(printed)
    )
    test.assertEqual(rows["ages"]["note"], "(2 elements)")
    test.assertEqual(rows["seen"]["note"], "(3 elements)")
    # Nothing changes them after that: main's last step, before it returns,
    # shows them as printed, not as their destructors leave them.
    last = [s for s in made.steps if s["frames"] and s["frames"][-1]["name"] == "main"][-1]
    test.assertIn("main is about to return 0", last["says"])
    at_end = {r["name"]: whole(r) for r in made.rows(last) if r["name"] in printed}
    test.assertEqual(at_end, {name: printed[name] for name in at_end})
    test.assertGreaterEqual(len(at_end), 10)
    # Inside the member function, this shows the object it is called on
    # with its fields as they were before it ran, and the parameter that
    # hides one of them.
    seed = int(typed)
    deposit = next(s for s in made.steps if s["frames"] and s["frames"][-1]["name"] == "Account::deposit")
    this = made.rows(deposit, "this")
    test.assertEqual(
        [(r["text"], r.get("members hidden")) for r in this],
        [
            (
                f"\u2192 account {{owner_ = \u201cAnn\u201d, balance_ = {seed}}}",
                "its balance_ is hidden by the parameter balance_",
            )
        ],
    )
    test.assertEqual([whole(r) for r in made.rows(deposit, "balance_")], [str(seed * 5)])
    # A constructor's object is shown once its members are made, and the
    # call says what it makes, not what this points to.
    made_by = [s for s in made.steps if s["frames"] and s["frames"][-1]["name"] == "Account::Account"]
    test.assertEqual([r["text"] for r in made.rows(made_by[0], "this")], ["\u2192 memory not shown here"])
    test.assertNotIn("this =", " ".join(made.says()))


def check_containers(test, made):
    typed = b"7\n"
    printed, rows = check_printed(test, made, typed)
    test.assertLessEqual(
        {"queue", "line", "stock", "taken", "maybe", "found", "owned", "shared", "view", "record"},
        set(printed),
    )
    # An array of more elements than a row shows is folded after its
    # first ten, but for the one the step changed, and unfolds to every
    # element up to the thousandth.
    seed = int(typed)
    changed_at = after(
        made, next(i for i, line in enumerate(made.model["source"], 1) if "counts[seed" in line)
    )
    (counts,) = made.rows(changed_at, "counts")
    test.assertTrue(counts.get("changed"))
    test.assertEqual(counts["text"], "{" + ", ".join(["0"] * 10 + ["\u2026", str(seed), "\u2026"]) + "}")
    items = counts["whole"][1:-1].split(", ")
    test.assertEqual(
        (len(items), items[seed * 100], items[-1]), (1001, printed[f"counts[{seed * 100}]"], "\u2026")
    )
    test.assertEqual(counts["note"], "(1,500 elements)")
    (later,) = made.rows(made.steps[made.steps.index(changed_at) + 1], "counts")
    test.assertEqual(later["text"], "{" + ", ".join(["0"] * 10 + ["\u2026"]) + "}")
    # What the library makes on the heap for its containers and strings is
    # none of the program's own news.
    test.assertEqual([s["heap"] for s in made.steps if "heap" in s], [])
    test.assertNotIn(" on the heap", " ".join(made.says()))


def check_bad_values(test, made):
    typed = b"3\n"
    printed, rows = check_printed(test, made, typed, apart={"million"})
    test.assertEqual((made.trace["end"]["how"], made.trace["end"]["status"]), ("exited", 0))
    # A million elements are counted, and the first thousand shown.
    count, of = printed["million"].split(" of ")
    million = rows["million"]
    test.assertEqual(million["note"], f"({int(count):,} elements)")
    test.assertEqual(million["whole"], "{" + ", ".join([of] * 1000 + ["\u2026"]) + "}")
    # Ten thousand fields: the first thousand are read, and the rest told.
    wide = rows["wide"]
    test.assertEqual(wide["note"], "(9,000 more fields not read)")
    test.assertIn(f"f0002 = {printed['wide.f0002']}", wide["text"])
    test.assertEqual(whole(wide).count(" = "), 1000)
    # The constructor's object, which holds junk as it begins, is shown
    # only once its members are made.
    made_by = [s for s in made.steps if s["frames"] and s["frames"][-1]["name"] == "Holder::Holder"]
    test.assertEqual(
        [r["text"] for s in made_by for r in made.rows(s, "this")], ["\u2192 memory not shown here"]
    )
    # A virtual base's part is left out, and the rest is where it is.
    test.assertEqual(rows["both"]["text"], f"{{Left {{l = 2}}, Right {{r = 3}}, x = {printed['both.x']}}}")


def check_shadowed_global(test, made):
    inner = [
        s
        for s in made.steps
        if len(made.rows(s, "street")) == 1 and s["globals"] and not made.rows(s, "street")[0].get("unmade")
    ]
    test.assertTrue(inner)
    test.assertTrue(all(s["globals"][0]["hidden"] == "hidden by the inner street" for s in inner))
    test.assertNotIn("hidden", made.steps[1]["globals"][0])
    test.assertIn("The inner street is created as 2 and hides the global one.", made.says())
    # The value the block's last line gives, shown at its closing brace while
    # the block lives, and the block's end at the step after.
    says = made.says()
    shown = says.index("The inner street is assigned 14, replacing 2.")
    test.assertEqual(made.model["source"][made.steps[shown]["line"] - 1].strip(), "}")
    test.assertEqual([r["text"] for r in made.rows(made.steps[shown], "street")], ["14"])
    test.assertTrue(
        says[shown + 1].startswith("The block ends at its closing brace: the inner street is destroyed.")
    )
    test.assertEqual(made.model["terminal"], "1000\n2\n1000\n")
    # A global std::string is named as written, without the ABI tag the
    # compilers give it.
    test.assertEqual(
        [(r["name"], r["text"]) for r in made.steps[1]["globals"]],
        [("street", "1000"), ("town", "\u201cOakham\u201d")],
    )


def check_hiding(test, made):
    """Every name the comments of hiding.cpp state is marked as they state
    it where clang resolved it, and where the debugger's scopes did, each
    name they mark means what clang says."""
    said = stated(os.path.join(PROGRAMS, "hiding.cpp"))
    clang = meanings(made.model)
    if "--clang" in SETTINGS["tracer"]:
        test.assertEqual(made.model["names"]["by"], "clang")
        test.assertEqual(clang, said)
    # The debugger's scopes see fewer: not shop::count, nor a member. But
    # each name they mark means what clang says it means there.
    by_debugger = as_the_debugger_says(made.trace)
    if "--clang" in SETTINGS["tracer"]:
        test.assertEqual(marked_at(by_debugger), marks_the_debugger_can_make(made.trace, made.model))
    debugger = meanings(by_debugger)
    test.assertEqual(debugger.get(27), [26, 4])
    test.assertEqual(debugger.get(32), [31])
    test.assertEqual(debugger.get(34), [28])
    which = [s["which"] for s in made.steps if "which" in s]
    test.assertIn(
        (
            "Which count does line 34 use: the one declared at line 4, the one at line 26, "
            "the one at line 28, or the one at line 31?",
            28,
        ),
        [(w["ask"], w["answer"]) for w in which],
    )
    # The constructor the compiler writes for a member's initialiser is no
    # call of the program's, whichever line the compiler gives its code.
    says = " ".join(made.says())
    test.assertNotIn("Box::Box", says)
    test.assertIn("box is created", says)


def check_two_reads(test, made):
    test.assertEqual(made.model["terminal"], "Street: Elm St\nAnother: And another: Oak Rd\nElmStOakRdnone\n")
    says = " ".join(made.says())
    for told in (
        "you type \u201cElm St\u201d and press Enter, and first reads \u201cElm\u201d",
        "second reads \u201cSt\u201d, left over from the line typed before",
        "you type \u201cOak Rd\u201d and press Enter, and third reads \u201cOak\u201d",
        "The input ends before any word, so fifth keeps \u201cnone\u201d",
    ):
        test.assertIn(told, says)


def check_crash(test, made):
    if SETTINGS["sanitized"]:
        # UndefinedBehaviorSanitizer, built to end the program at its first
        # report, reports the store to its log, not to the terminal.
        test.assertEqual((made.trace["end"]["how"], made.trace["end"]["status"]), ("exited", 1))
        told = [e for s in made.trace["steps"] for e in s["events"] if e["event"] == "undefined"]
        test.assertEqual([(e["kind"], e["line"], e["access"]) for e in told], [("null", 5, "write")])
        test.assertIn("crash.cpp:5:5: runtime error: store to null pointer", told[0]["report"])
        test.assertNotIn("runtime error", made.model["terminal"])
        return
    test.assertEqual(
        (made.trace["end"]["how"], made.trace["end"]["signal"], made.trace["end"]["line"]),
        ("signal", "SIGSEGV", 5),
    )
    test.assertIn("The program crashes at line 5: SIGSEGV, a segmentation fault", made.steps[-1]["says"])
    # Nothing runs after it: no line is next, and no call is running.
    test.assertEqual(made.steps[-1]["line"], None)
    test.assertEqual([(f["running"], f["crashed"]) for f in made.steps[-1]["frames"]], [(False, True)])
    told = [e for s in made.trace["steps"] for e in s["events"] if e["event"] == "undefined"]
    if "-fsanitize-recover=all" in SETTINGS["debug_flags"] and null_checked():
        # The store is reported as it is made, and then crashes as it would
        # without the sanitizers.
        test.assertEqual([(e["kind"], e["line"], e["access"]) for e in told], [("null", 5, "write")])
        test.assertIn(told[0], made.trace["steps"][-1]["events"])
    else:
        test.assertEqual(told, [])


def check_endless(test, made):
    test.assertEqual(len(made.steps), 100)
    test.assertEqual(made.trace["end"]["why"], "steps")
    test.assertIn("the program was still running after 100 steps, which is as far", made.steps[-1]["says"])
    # A run cut short may have been about to end: the page never calls it endless.
    test.assertNotIn("forever", made.steps[-1]["says"])
    test.assertIn(b"The trace was cut short", made.run.stdout)


def check_waits(test, made):
    test.assertEqual(made.trace["end"]["why"], "seconds")
    test.assertIn("the program was still running after 1 second, which is as long", made.steps[-1]["says"])
    test.assertLess(made.trace["end"]["seconds"], 3)


def check_status(test, made):
    test.assertEqual(made.trace["end"]["status"], 3)
    test.assertEqual(made.steps[-1]["says"], "main returns 3, and the program ends with exit status 3.")


def check_inlined(test, made):
    says = made.says()
    # The lambda's line has code only in the lambda's own body: the lambda
    # is made once the run has gone past it.
    after = [r for s in made.steps[1:-1] for r in made.rows(s, "shout")]
    test.assertTrue(after and not any(r.get("unmade") for r in after))
    # The string declared over two lines is made by its second line's code,
    # and holds nothing before that.
    first = made.rows(made.steps[0], "greeting")
    test.assertTrue(not first or first[0].get("unmade"), first)
    test.assertIn("greeting is created as \u201chello\u201d.", says)
    shout = next(i for i, line in enumerate(made.model["source"], 1) if "auto shout" in line)
    test.assertIn(f"main calls the lambda of line {shout} (word = refers to greeting (in main)).", says)
    test.assertIn(f"The lambda of line {shout} returns to main", " ".join(says))
    # The inlined helper is a call of its own, and its variable is made.
    test.assertIn("main calls twice(n = 5).", says)
    test.assertIn("doubled is created as 10.", says)
    test.assertIn("twice returns to main", " ".join(says))
    test.assertIn("size is created as 10", " ".join(says))
    test.assertEqual(made.model["terminal"], "hello!\n10\n")


def check_throws(test, made):
    says = " ".join(made.says())
    for told in (
        "Line 19 throws a std::runtime_error: \u201cdivide by zero\u201d; "
        "guard is destroyed: ~Noisy() runs for it.",
        "divide ends without returning; the catch at line 29 in main takes it; e is created and refers to "
        "the std::runtime_error thrown at line 19, whose what() is \u201cdivide by zero\u201d",
        # The message is made as the program runs.
        "Line 34 throws a std::out_of_range: \u201clap 13\u201d",
        "Line 36 throws the exception it caught again; the catch at line 38 in main takes it; base is "
        "created as a std::logic_error copied from the std::out_of_range thrown at line 34, whose what() is "
        "\u201clap 13\u201d",
        "second is destroyed: ~Noisy() runs for it.",
        "first is destroyed: ~Noisy() runs for it",
        "main calls Noisy::Noisy(n = refers to \u201cfirst\u201d) to make first.",
    ):
        test.assertIn(told, says)
    test.assertLess(says.index("second is destroyed"), says.index("first is destroyed"))
    # Each is destroyed once: by its destructor, not again as its block ends.
    test.assertEqual(says.count("first is destroyed"), 1)
    test.assertEqual(says.count("second is destroyed"), 1)
    test.assertNotIn("first and second are destroyed", says)
    # Made in their turn, though g++ writes the code of the lines after a
    # catch into the catch's own.
    test.assertLess(says.index("first is created"), says.index("second is created"))
    # The catch the exception leaves when it is thrown again never reaches
    # its closing brace.
    test.assertNotIn("closing brace: error is destroyed", says)
    thrown = [e for s in made.trace["steps"] for e in s["events"] if e["event"] == "throw"]
    calls = {
        e["call"]: e["function"] for s in made.trace["steps"] for e in s["events"] if e["event"] == "call"
    }
    test.assertEqual(
        [(calls[e["call"]], e["line"], e.get("again", False)) for e in thrown],
        [("divide", 19, False), ("main", 34, False), ("main", 36, True), ("main", 48, False)],
    )
    # A throw caught inside a loop leaves the loop not: its passes go on
    # being counted, though g++ puts the catch's code after the loop's.
    for nth in ("2nd", "3rd"):
        test.assertIn(f"tries <= 3 is true: the loop goes round again, for the {nth} time", says)
    # A block of a catch is named so, where the compiler makes it one.
    held = {
        r["name"]: b["label"] for s in made.steps for f in s["frames"] for b in f["blocks"] for r in b["rows"]
    }
    test.assertIn(held["e"], ("main", "catch block"))
    test.assertIn(held["base"], ("main", "catch block"))
    test.assertIn(held["error"], ("try block", "catch block"))
    test.assertEqual(
        made.model["terminal"],
        "gone guard\ngone guard\ngone guard\ncaught divide by zero after 9\n"
        "lap 13\ngone second\ngone first\n",
    )
    test.assertEqual(made.trace["end"]["status"], 12)


def check_references(test, made):
    # A range-for's reference is another element at each pass, made anew.
    body = [made.rows(s, "name")[0]["text"] for s in steps_at(made, 15)]
    test.assertEqual(body, ["refers to \u201cAnn!\u201d", "refers to \u201cBob!\u201d"])
    # The one before ends first: at the body's closing brace, where the
    # debugger stops there, or as the next is made.
    told = made.says()
    created = [i for i, s in enumerate(told) if "name is created" in s]
    test.assertEqual(len(created), 2, told)
    test.assertRegex(
        " ".join(told[created[0] + 1 : created[1] + 1]),
        r"name (of the pass before )?is destroyed; name is created|name is destroyed",
    )
    says = " ".join(made.says())
    # Each element is a pass, though g++ tests the range at the loop's
    # bottom at no stop of its own.
    test.assertRegex(
        says,
        "The loop goes round again, for the 2nd time; (name of the pass before is destroyed; )?"
        "name is created and refers to \u201cBob!\u201d",
    )
    # The loop that reads goes round once for each word, however the
    # compiler lays out its condition.
    test.assertRegex(says, "[Yy]ou type \u201cAnn Bob\u201d and press Enter, and word reads \u201cAnn\u201d")
    test.assertIn(
        "word reads \u201cBob\u201d, left over from the line typed before; std::cin >> word is true: "
        "the loop goes round again, for the 2nd time",
        says,
    )
    test.assertIn(
        "so word keeps \u201cBob\u201d; std::cin fails, at the end of its input; std::cin >> word is false: "
        "the loop ends",
        says,
    )
    test.assertNotIn("3rd time", says)
    test.assertIn("The input ends before any word, so word keeps \u201cBob\u201d", says)
    test.assertEqual(made.model["terminal"], "Ann Bob\n8\n")


def check_password(test, made):
    # The name is echoed where it was read; the password, typed with echo
    # off, is not, and the program read it whole.
    terminal = made.model["terminal"]
    test.assertNotIn("sesame", terminal)
    test.assertEqual([terminal[a:b] for a, b in made.model["typed"]], ["Ann\n"])
    test.assertEqual(terminal, "Name: Ann\nPassword: \nWelcome, Ann!\n")
    test.assertEqual(made.trace["end"]["status"], 0)
    # No sentence or question tells what the terminal did not show, though
    # the code that compares it is quoted as it is written.
    told = made.says() + [s["question"]["ask"] for s in made.steps if "question" in s]
    test.assertEqual([t for t in told if "\u201copen sesame\u201d" in t], [])
    test.assertIn(
        "you type a line, which the terminal does not show, as the program turned its echo off, and press "
        "Enter, and password reads it",
        " ".join(made.says()),
    )
    # The name, typed with echo on, is told and asked as ever.
    test.assertIn("you type \u201cAnn\u201d and press Enter", " ".join(made.says()))


def typed_after(prompt, then, waited=None):
    """The facts of a program that waits for a line in its own way: the line
    is typed where the program waits, after its prompt, and the run goes on
    to the end rather than waiting for the time limit. Where it waits in
    poll or select, the sentence says so, and no variable reads the line
    there."""

    def check(test, made):
        terminal = made.model["terminal"]
        (start, end), *others = made.model["typed"]
        test.assertEqual((terminal[:start], terminal[start:end], others), (prompt, "Elm St\n", []))
        test.assertIn(then, terminal[end:])
        test.assertEqual((made.trace["end"]["how"], made.trace["end"]["status"]), ("exited", 0))
        if waited:
            told = [s for s in made.says() if "you type" in s.lower()]
            test.assertEqual(len(told), 1, made.says())
            # Where a function waits, the sentence tells its return first.
            test.assertIn(f"you type \u201celm st\u201d and press enter, as {waited} waits", told[0].lower())
            test.assertNotIn("holds no word", " ".join(made.says()))

    return check


def check_heap(test, made):
    typed = b"7\n"
    seed = int(typed)
    native = native_output(made.program, typed, leaks=True).decode()
    printed = printed_fields(native)

    def heap(step):
        return [(r["type"], r["name"], whole(r)) for r in step.get("heap", [])]

    def text(step, name):
        return [r["text"] for r in made.rows(step, name)]

    one, row, nodes, pets, kept = (
        line_with(made, t) for t in ("new int(", "new int[", "new Node", "new Pet", "new double")
    )
    gone_one, gone_row = line_with(made, "delete one"), line_with(made, "delete[] row")
    # new tells what it made, and a pointer into a block which block, and
    # which element: the count of an array is what new[] asked room for.
    at = after(made, one)
    said = at["says"][0].lower() + at["says"][1:]
    test.assertIn(f"the new of line {one} makes an int on the heap, holding {seed * 3}", said)
    test.assertEqual(text(at, "one"), [f"\u2192 the int made by line {one}"])
    test.assertEqual(heap(at), [("int", f"made by line {one}", str(seed * 3))])
    at = after(made, line_with(made, "*middle = -seed"))
    test.assertIn(f"[{seed // 2}] of the {seed} ints made by line {row} is assigned {-seed}", at["says"])
    test.assertEqual(text(at, "middle"), [f"\u2192 [{seed // 2}] of the {seed} ints made by line {row}"])
    test.assertEqual(heap(at)[1], (f"int[{seed}]", f"made by line {row}", printed["row"]))
    # delete tells what it freed, and a pointer left to it is dangling.
    at = after(made, gone_one)
    said = at["says"][0].lower() + at["says"][1:]
    test.assertIn(f"the delete of line {gone_one} frees the int made by line {one}", said)
    dangling_one = f"dangling \u2192 the int made by line {one}, deleted by line {gone_one}"
    test.assertEqual(text(at, "one"), [dangling_one])
    test.assertEqual([r[0] for r in heap(at)], [f"int[{seed}]"])
    # A list of nodes, each pointing to the one made before it.
    at = after(made, pets)
    test.assertEqual(text(at, "head"), [f"\u2192 the Node made by line {nodes} the 3rd time"])
    test.assertIn(
        (
            "Node",
            f"made by line {nodes} the 2nd time",
            f"{{value = {seed + 2}, next = \u2192 the Node made by line {nodes} the 1st time}}",
        ),
        heap(at),
    )
    # new[] of a class with no constructor of its own leaves its int member
    # without a value, as default-initialisation does, until a line gives
    # it one.
    said = " ".join(made.says())
    test.assertIn(
        f"the new[] of line {pets} makes 2 Pet objects on the heap, holding {{{{name = \u201c\u201d, "
        "age = (no value yet)}, {name = \u201c\u201d, age = (no value yet)}}".lower(),
        said.lower(),
    )
    test.assertIn(f"[0].age of the 2 Pet objects made by line {pets} is given its first value, {seed}", said)
    # An array of a class with a destructor, which new[] counts before its
    # elements: the pointer is to its first element all the same.
    at = after(made, line_with(made, "pets[1].age"))
    test.assertEqual(text(at, "pets"), [f"\u2192 [0] of the 2 Pet objects made by line {pets}"])
    test.assertIn(
        (
            "Pet[2]",
            f"made by line {pets}",
            f"{{{{name = \u201cRex\u201d, age = {seed}}}, {{name = \u201cTom\u201d, age = {seed * 2}}}}}",
        ),
        heap(at),
    )
    # Arrays of strings made and deleted at each pass of a loop: the loops
    # the compiler writes to make and destroy their elements are no loops
    # of the program's, and no steps.
    tags, gone_tags = line_with(made, "new std::string[3]"), line_with(made, "delete[] tags")
    told = " ".join(made.says())
    made_tags = (
        f"the new[] of line {tags} makes 3 std::string objects on the heap, "
        "holding {\u201c\u201d, \u201c\u201d, \u201c\u201d}"
    )
    test.assertEqual(told.lower().count(made_tags.lower()), 2)
    test.assertIn(
        f"the delete[] of line {gone_tags} frees the 3 std::string objects made by line {tags} the 2nd time",
        told.lower(),
    )
    test.assertEqual([len([s for s in made.steps if s["ran"] == n]) for n in (tags, gone_tags)], [2, 2])
    # Memory deleted and made again at the same place is another block: a
    # pointer left to the old one still dangles, at every step to the end.
    last = [s for s in made.steps if s["frames"]][-1]
    test.assertEqual(text(last, "one"), [dangling_one])
    test.assertEqual(
        text(last, "middle"),
        [f"dangling \u2192 the {seed} ints made by line {row}, deleted by line {gone_row}"],
    )
    test.assertEqual(heap(last), [("double[2]", f"made by line {kept}", printed["kept"])])
    test.assertTrue(made.steps[-1]["says"].endswith(f"; 2 doubles made by line {kept} were never deleted."))
    test.assertEqual(made.steps[-1].get("heap"), None)


def check_c_heap(test, made):
    typed = b"7\n"
    seed = int(typed)
    native = native_output(made.program, typed, leaks=True).decode()
    printed = printed_fields(native)
    test.assertTrue(made.model["terminal"].endswith(native), made.model["terminal"])

    def heap(step):
        return [(r["type"], r["name"], whole(r)) for r in step.get("heap", [])]

    def text(step, name):
        return [whole(r) for r in made.rows(step, name)]

    def said(step):
        return step["says"][0].lower() + step["says"][1:]

    raw, counts, slots, grown = (
        line_with(made, t) for t in ("malloc(sizeof", "calloc(", "malloc(2", "realloc(")
    )
    unset = "(no value yet)"
    # Memory behind a void pointer has no type until a pointer to a type
    # holds its address; what malloc made holds no value until it is given
    # one, part by part.
    at = after(made, raw)
    test.assertIn(f"the malloc of line {raw} makes 8 bytes on the heap", said(at))
    test.assertEqual(text(at, "raw"), [f"\u2192 the 8 bytes made by line {raw}"])
    test.assertEqual(heap(at), [("memory", f"made by line {raw}", "(not shown)")])
    at = after(made, line_with(made, "point* first"))
    test.assertEqual(heap(at), [("point", f"made by line {raw}", f"{{x = {unset}, y = {unset}}}")])
    test.assertEqual(text(at, "raw"), [f"\u2192 the point made by line {raw}"])
    at = after(made, line_with(made, "first->x"))
    test.assertEqual(heap(at)[0][2], f"{{x = {seed}, y = {unset}}}")
    at = after(made, line_with(made, "first->y"))
    test.assertEqual(heap(at)[0][2], "{" + printed["first"].strip("{}") + "}")
    # calloc's zeros are values.
    at = after(made, counts)
    test.assertIn(f"the calloc of line {counts} makes 3 ints on the heap, holding {{0, 0, 0}}", said(at))
    test.assertEqual(text(at, "counts"), [f"\u2192 [0] of the 3 ints made by line {counts}"])
    # An array of structs, each part given no value until a line gives one.
    at = after(made, slots)
    test.assertIn(f"the malloc of line {slots} makes 2 slot objects on the heap", said(at))
    nothing = f"{{data = {unset}, tag = {unset}}}"
    test.assertIn(("slot[2]", f"made by line {slots}", f"{{{nothing}, {nothing}}}"), heap(at))
    at = after(made, line_with(made, "slots[0].data"))
    test.assertIn(
        (
            "slot[2]",
            f"made by line {slots}",
            f"{{{{data = \u2192 the point made by line {raw}, tag = {unset}}}, {nothing}}}",
        ),
        heap(at),
    )
    # A part given the value its memory held has a value all the same.
    at = after(made, line_with(made, "slots[0].tag"))
    test.assertIn(f"{{data = \u2192 the point made by line {raw}, tag = {seed - 7}}}", heap(at)[-1][2])
    # realloc keeps what the block held, as far as both reach, and no more;
    # a pointer left to the block it moved from dangles.
    events = {e["block"]: e for s in made.trace["steps"] for e in s["events"] if e["event"] == "new"}
    moved = events[4]["address"] != events[2]["address"]
    at = after(made, grown)
    test.assertIn(
        f"the realloc of line {grown} makes 5 ints on the heap in place of the 3 ints made by line {counts}, "
        f"holding {{0, {seed + 1}, 0, {unset}, {unset}}}",
        said(at),
    )
    test.assertNotIn(f"frees the 3 ints made by line {counts}", said(at))
    left = (
        f"dangling \u2192 the 3 ints made by line {counts}, freed by line {grown}"
        if moved
        else f"\u2192 [0] of the 5 ints made by line {grown}"
    )
    test.assertIn(f"{{data = {left}, tag = 2}}", dict((r[0], r[2]) for r in heap(at))["slot[2]"])
    test.assertEqual(text(at, "counts"), [f"\u2192 [0] of the 5 ints made by line {grown}"])
    at = after(made, line_with(made, "counts[4]"))
    first, second, third, last = printed["counts"].strip("{}").split(", ")
    test.assertIn(
        ("int[5]", f"made by line {grown}", f"{{{first}, {second}, {third}, {unset}, {last}}}"), heap(at)
    )
    test.assertEqual(
        text(after(made, line_with(made, "point* back")), "back"), [f"\u2192 the point made by line {raw}"]
    )
    tags = [r[2] for r in heap(at) if r[0] == "slot[2]"][0]
    test.assertEqual(re.findall(r"tag = (\d+)", tags), printed["tags"].strip("{}").split(", "))
    # free gives each block back; what is never freed is told at the end.
    at = after(made, line_with(made, "free(slots)"))
    test.assertIn(
        f"the free of line {line_with(made, 'free(slots)')} frees the 2 slot objects made by line {slots}",
        said(at),
    )
    test.assertTrue(made.steps[-1]["says"].endswith(f"; 5 ints made by line {grown} were never freed."))
    test.assertEqual((made.trace["end"]["how"], made.trace["end"]["status"]), ("exited", 0))


def check_pointing(test, made):
    typed = b"7\n"
    seed = int(typed)
    native = native_output(made.program, typed).decode()
    printed = printed_fields(native)
    test.assertTrue(made.model["terminal"].endswith(native), made.model["terminal"])

    def shown(step, name):
        return [r["text"] + (" " + r["note"] if "note" in r else "") for r in made.rows(step, name)]

    # Each pointer shows what it points to and what that holds, as it
    # changes; one past the end of an array holds nothing to show.
    at = after(made, line_with(made, "int* best"))
    test.assertEqual(shown(at, "best"), [f"\u2192 marks[1] (which holds {seed * 2})"])
    at = after(made, line_with(made, "int* end"))
    (end,) = shown(at, "end")
    test.assertTrue(end.startswith("\u2192 ") and end.endswith("one past the end of marks"), end)
    at = after(made, line_with(made, "Pair* where"))
    test.assertEqual(
        shown(at, "where"), [f"\u2192 pair (which holds {{low = {seed - 1}, high = {seed + 1}}})"]
    )
    passes = [s for s in made.steps if s["ran"] == line_with(made, "*sum += *at")]
    test.assertEqual(
        [shown(s, "sum") for s in passes],
        [[f"\u2192 total (which holds {seed * sum(range(1, n + 1))})"] for n in (1, 2, 3)],
    )
    test.assertEqual(
        [shown(s, "at") for s in passes],
        [[f"\u2192 marks[{i}] (which holds {seed * (i + 1)})"] for i in range(3)],
    )
    last = [s for s in made.steps if s["frames"]][-1]
    test.assertEqual(shown(last, "best"), [f"\u2192 marks[1] (which holds {printed['best']})"])
    test.assertEqual(shown(last, "where"), [f"\u2192 pair (which holds {printed['pair']})"])
    test.assertEqual(shown(last, "sum"), [f"\u2192 total (which holds {printed['total']})"])


def check_owners(test, made):
    typed = b"7\n"
    native = native_output(made.program, typed).decode()
    printed = printed_fields(native)
    test.assertTrue(made.model["terminal"].endswith(native), made.model["terminal"])

    def shown(step, *names):
        return [
            r["text"] + (" " + r["note"] if "note" in r else "") for n in names for r in made.rows(step, n)
        ]

    # A unique_ptr moved from owns nothing; the one moved to, what it owned.
    at = after(made, line_with(made, "std::move(first)"))
    test.assertEqual(printed["first"], "empty")
    test.assertEqual(shown(at, "first", "second"), ["empty", f"\u2192 {printed['second']}"])
    test.assertIn("second is created, pointing to", at["says"])
    # shared_ptrs that share an object are counted, and named.
    held = printed["one"]
    at = after(made, line_with(made, "two = one"))
    pair = f"({printed['owners']} owners: one and two)"
    test.assertEqual(shown(at, "one", "two"), [f"\u2192 {int(held) - 1} {pair}"] * 2)
    at = after(made, line_with(made, "*three += 1"))
    three = f"({printed['owners inside']} owners: one, two and three)"
    test.assertEqual(shown(at, "one", "two", "three"), [f"\u2192 {held} {three}"] * 3)
    # What they own changed, not they: told once of all three.
    test.assertEqual(
        at["says"], f"What one, two and three own is assigned {held}, replacing {int(held) - 1}."
    )
    at = after(made, line_with(made, "two.reset()"))
    test.assertEqual(printed["owners after"], "1")
    test.assertEqual(shown(at, "one", "two"), [f"\u2192 {held} (1 owner: one)", "empty"])
    test.assertIn("two is assigned empty", at["says"])


def check_iterators(test, made):
    typed = b"7\n"
    native = native_output(made.program, typed).decode()
    printed = printed_fields(native)
    test.assertTrue(made.model["terminal"].endswith(native), made.model["terminal"])

    def shown(step, name):
        return [whole(r) for r in made.rows(step, name)]

    # Each iterator shows its container's element it is at, and its value,
    # as what the program prints through it.
    key, age = printed["age"].split()
    cases = [
        ("++mark;", "mark", f"marks's 2nd element, {printed['mark']}"),
        ("word.begin() + 2", "letter", f"word's 3rd element, '{printed['letter']}'"),
        ('ages.find("Bob")', "age", f"ages's 2nd element, {{\u201c{key}\u201d, {age}}}"),
        ("seen.begin()", "least", f"seen's 1st element, {printed['least']}"),
        ("++next;", "next", f"queue's 2nd element, {printed['next']}"),
    ]
    for code, name, text in cases:
        test.assertEqual(shown(after(made, line_with(made, code)), name), [text], code)
    # Each at its container's end, as the program tests it.
    test.assertEqual(printed["ends"], "1111")
    last = [s for s in made.steps if s["frames"]][-1]
    ends = {"mark": "marks", "age": "ages", "next": "queue", "least": "seen"}
    test.assertEqual({n: shown(last, n) for n in ends}, {n: [f"at the end of {c}"] for n, c in ends.items()})
    test.assertIn("mark is assigned at the end of marks", " ".join(made.says()))


def check_streams(test, made):
    def shown(step):
        return [whole(r) for r in made.rows(step, "line")]

    native = native_output(made.program, b"3 4\nx\n").decode()
    printed = printed_fields(native)
    # What it writes, with what is typed between.
    for written in native.splitlines():
        test.assertIn(written + "\n", made.model["terminal"])
    # A string's stream shows its text, how far it has been read, and its
    # state, as the program's own reads leave them.
    text = "\u201c42 elm\u201d"
    cases = [
        ('std::istringstream line("42 elm")', "(0 of 6 characters read; good)"),
        ("line >> number;", "(2 of 6 characters read; good)"),
        ("line >> word;", "(6 of 6 characters read; at the end of its input)"),
        ("line >> more;", "(6 of 6 characters read; failed, at the end of its input)"),
    ]
    for code, state in cases:
        test.assertEqual(shown(after(made, line_with(made, code))), [f"{text} {state}"], code)
    test.assertEqual((printed["number"], printed["word"], printed["line"]), ("42", "elm", "11"))
    test.assertIn("line is now", " ".join(made.says()))
    # std::cin's state is told as a read changes it: a word where a number
    # was wanted fails it; the end of the input fails it there.
    for typed, cin, said in (
        (b"3 4\nx\n", "10", "std::cin fails: it reads nothing more until it is cleared"),
        (b"3 4\n", "11", "std::cin fails, at the end of its input"),
    ):
        run = made if typed == b"3 4\nx\n" else make_page(made.program, typed, kept("scratch-streams-ended"))
        printed = dict(
            line.split(": ", 1) for line in native_output(made.program, typed).decode().splitlines()
        )
        test.assertEqual((printed["total"], printed["cin"]), ("7", cin))
        told = [s for s in run.says() if "std::cin fails" in s]
        test.assertEqual(len(told), 1, run.says())
        test.assertIn(said, told[0])
        test.assertIn("std::cin >> typed is false", told[0])


def check_captures(test, made):
    seed = len("abcdefg")
    says = made.says()

    total, step = seed * 2, seed + 3
    later_total, later_step = total + step * 2, seed * 10
    # Each lambda shows what it captured, a copy or a reference, by the
    # names it captured, whichever compiler named its fields: three kinds
    # of object that one debugger writes with one name are not mixed up.
    at = after(made, line_with(made, "auto shared"))
    test.assertEqual(
        [(r["name"], r["type"], r["text"]) for r in made.rows(at) if r["type"] == "lambda"],
        [
            ("add", "lambda", f"{{total = refers to total (in main), step = {step}}}"),
            ("copied", "lambda", f"{{total = {later_total}, step = {later_step}}}"),
            ("shared", "lambda", "{total = refers to total (in main), step = refers to step (in main)}"),
        ],
    )
    test.assertIn(f"step is assigned {later_step}, replacing {step}.", says)
    # What a capture by reference refers to changed, not the lambda: it is
    # never told as given what it held already.
    test.assertEqual([s for s in says if re.search(r" is assigned (.+), replacing \1(;|\.$)", s)], [])
    shared = line_with(made, "auto shared")
    test.assertIn(f"main calls the lambda of line {shared}.", says)
    test.assertIn(
        f"The lambda of line {shared} returns to main; total is assigned {later_total + later_step}, "
        f"replacing {later_total}.",
        says,
    )
    # The lambda's own object, which one compiler names this in its call,
    # is no variable of the call.
    test.assertEqual(
        {r["name"] for s in made.steps for f in s["frames"][1:] for b in f["blocks"] for r in b["rows"]},
        {"times"},
    )
    test.assertEqual(made.model["terminal"], f"{later_total + later_step}\n{later_total + later_step}\n")


def check_lifetimes(test, made):
    says = made.says()
    told = " ".join(says)
    source = made.model["source"]
    lambda_line = next(i for i, line in enumerate(source, 1) if "auto bump" in line)
    steps = made.steps[:-1]
    # The static local is made once, at the first pass of its declaration,
    # and shown with the globals as next_ticket's from then on, between
    # calls too; never as a variable of a call.
    counts = [
        next((r["text"] for r in s["globals"] if r["name"] == "next_ticket's count (static)"), None)
        for s in steps
    ]
    first = counts.index("12")
    test.assertEqual((set(counts[:first]), None in counts[first:]), ({None}, False), counts)
    test.assertEqual(told.count("next_ticket's count is created"), 1)
    test.assertIn("next_ticket's count is created as 12.", says)
    test.assertIn("next_ticket's count is assigned 20, replacing 16.", says)
    in_main_alone = {c for s, c in zip(steps, counts) if [f["name"] for f in s["frames"]] == ["main"]}
    test.assertLessEqual({"16", "20"}, in_main_alone)
    test.assertEqual(
        [
            r
            for s in steps
            for f in s["frames"]
            for b in f["blocks"]
            for r in b["rows"]
            if r["name"] == "count"
        ],
        [],
    )
    # total, declared with no value, has none until a line gives it one, and
    # no question asks what it holds before then.
    rows = [made.rows(s, "total") for s in steps]
    made_at = next(i for i, r in enumerate(rows) if r and not r[0].get("unmade"))
    test.assertEqual(
        (rows[made_at][0]["text"], rows[made_at][0].get("unset")), ("not yet given a value", True)
    )
    test.assertIn("total is created, not yet given a value", says[made_at])
    test.assertNotIn("total is created as", told)
    given = says.index("total is given its first value, 17.")
    asked = [i for i, s in enumerate(steps) if s.get("question", {}).get("ask") == "What will total hold?"]
    test.assertTrue(asked and min(asked) == given, (asked, given))
    test.assertEqual([i for i in range(made_at, given) if rows[i][0]["text"] != "not yet given a value"], [])
    # The value the block's last line gives x is shown while the block lives,
    # at its closing brace; the block ends at the step after.
    shown = next(i for i, s in enumerate(steps) if [r["text"] for r in made.rows(s, "x")] == ["104"])
    test.assertEqual(source[steps[shown]["line"] - 1].strip(), "}")
    test.assertEqual(says[shown], "x is assigned 104, replacing 100.")
    # (The first clause of its step's sentence, or a later one.)
    test.assertIn("the block ends at its closing brace: x is destroyed", says[shown + 1].lower())
    # No variable of main is listed before the run comes to its declaration.
    lines = {v["name"]: v["line"] for v in made.trace["variables"].values()}
    for s in steps:
        if s["frames"][-1]["name"] == "main":
            test.assertEqual([r["name"] for r in made.rows(s) if lines[r["name"]] > s["line"]], [], s["line"])
    # The lambda's call is told by the line it is written on.
    test.assertIn(
        f"main calls the lambda of line {lambda_line} (n = refers to total (in main), by = 20).", says
    )
    test.assertIn(
        f"The lambda of line {lambda_line} returns to main; total is assigned 37, replacing 17.", says
    )
    test.assertEqual(
        {f["name"] for s in steps for f in s["frames"]},
        {"main", "next_ticket", f"lambda of line {lambda_line}"},
    )
    # main's own static local is listed once, as main's, never also as a
    # global of its own.
    globals_ = [[r["name"] for r in s["globals"]] for s in steps]
    test.assertEqual([g for g in globals_ if "rounds" in g or g.count("main's rounds (static)") > 1], [])
    test.assertIn("main's rounds is created as 5.", says)
    test.assertIn("main's rounds is assigned 9, replacing 5.", says)
    test.assertEqual(made.model["terminal"], "83\n")


def check_leftovers(test, made):
    says = made.says()
    steps = made.steps[:-1]
    lines = {v["name"]: v["line"] for v in made.trace["variables"].values()}
    for s in steps:
        # None is listed before the run comes to its declaration, though
        # clang and g++ put code of the line before it in the loop.
        listed = [r["name"] for r in made.rows(s) if lines[r["name"]] > s["line"]]
        test.assertEqual(listed, [], s["line"])
    for name, first in (("b", "31"), ("c", "930")):
        rows = [made.rows(s, name) for s in steps]
        made_at = next(i for i, r in enumerate(rows) if r and not r[0].get("unmade"))
        given = says.index(f"{name} is given its first value, {first}.")
        # Whatever the call before left in its memory, it holds no value of
        # the program's until line gives it one, and no question asks it.
        test.assertIn(f"{name} is created, not yet given a value", says[made_at])
        test.assertEqual(
            {(r[0]["text"], r[0].get("unset")) for r in rows[made_at:given]},
            {("not yet given a value", True)},
        )
        test.assertEqual(rows[given][0]["text"], first)
        asked = [
            i for i, s in enumerate(steps) if s.get("question", {}).get("ask") == f"What will {name} hold?"
        ]
        test.assertEqual(asked, [given])
        test.assertEqual(
            [t for t in says[made_at:given] if re.search(rf"\b{name} is (created|assigned) ", t)], []
        )
    told = " ".join(says)
    test.assertIn("d is created as 30", told)
    # A plain struct declared with no value holds none until a line gives
    # one of its members a value; one whose member has a value where it is
    # declared is made with it.
    test.assertIn("span is created, not yet given a value", told)
    test.assertNotIn("span is created as", told)
    # Each member is given its first value by its own line; until then it
    # has none, whatever its memory held.
    test.assertIn("span.low is given its first value, 31.", told)
    test.assertIn("span.high is given its first value, 930.", told)
    between = next(s for s in made.steps if "span.low is given" in s["says"])
    test.assertEqual(made.rows(between, "span")[0]["text"], "{low = 31, high = (no value yet)}")
    test.assertIn("tally is created as {count = 0}", told)
    test.assertEqual(made.model["terminal"], "1865\n")


# Each program of programs/, what is typed at it, its limits, and its facts.
def check_floods(test, made):
    sys.path.insert(0, os.path.join(TOP, "step-through"))
    from terminal import TERMINAL_BYTES

    native = native_output(program("floods"))
    kept = made.model["terminal"].encode()
    # Line 11 crosses the cut inside a character: the record keeps none of
    # it, and all it keeps is what the program wrote.
    with test.assertRaises(UnicodeDecodeError):
        native[:TERMINAL_BYTES].decode()
    test.assertTrue(TERMINAL_BYTES - 4 < len(kept) < TERMINAL_BYTES, len(kept))
    test.assertEqual(kept, native[: len(kept)])
    # Where what each line wrote ends.
    ends = {
        9: native.index(b"w"),
        10: native.index(b"y"),
        11: native.index(b"z"),
        12: native.index(b"after"),
        13: native.index(b"tail"),
        14: len(native),
    }
    cut = "past where the terminal pane is cut"
    test.assertEqual(
        [after(made, line)["says"] for line in ends],
        [
            "\u201cFlood:\u201d is written to the screen.",
            f"\u201c{'w' * 80}\u2026\u201d ({ends[10] - ends[9] - 1:,} characters) is written to the screen.",
            f"\u201c{'y' * 80}\u2026\u201d is written to the screen, "
            f"and {ends[11] - len(kept):,} more bytes, {cut}.",
        ]
        + [f"{ends[n] - ends[n - 1]:,} more bytes are written to the screen, {cut}." for n in (12, 13, 14)],
    )
    # The note of the cut, at its place, from the step whose line made it,
    # counts what the program had written past it by then.
    written = 0
    for step in made.steps:
        written = ends.get(step["ran"], written)
        if written > len(kept):
            test.assertEqual(
                (step["terminal"], step.get("cut")),
                (len(kept), f"\u2026 {written - len(kept):,} more bytes not shown"),
            )
        else:
            test.assertNotIn("cut", step)
    test.assertEqual(made.steps[-1]["cut"], f"\u2026 {len(native) - len(kept):,} more bytes not shown")
    test.assertEqual(made.trace["terminal dropped"], len(native) - len(kept))
    test.assertEqual(
        [(i, s["question"]["answer"]) for i, s in enumerate(made.steps) if s.get("question")],
        [(1, "Flood:")],
    )
    test.assertFalse([s["says"] for s in made.steps if "buffer" in s["says"]])
    assert_quotes_fit(test, made)
    test.assertLess(len(made.page.encode()), 300_000)


def ending_of(made):
    """How a traced run ended, as a shell would tell it: killed by a signal,
    or exited with a status; or how the trace stopped."""
    end = made.trace["end"]
    if end["how"] == "signal":
        return ("signal", end["signal"])
    if end["how"] == "exited":
        return ("exited", end["status"])
    return (end["how"], end.get("why"))


def ends_as_at_a_terminal(typed):
    """The facts of a program that ends itself: the page's terminal and its
    ending are those of the same program run natively at a terminal."""

    def check(test, made):
        shown, status = at_a_terminal(made.program, typed)
        test.assertEqual(sanitizers_told_apart(made.trace["terminal"]), sanitizers_told_apart(shown))
        native = ("signal", signal.Signals(-status).name) if status < 0 else ("exited", status)
        test.assertEqual(ending_of(made), native)

    return check


def stopped_in_time(limit, where):
    """The facts of a program that runs on past the limit of time whatever
    it does with signals: the trace stops within 2 seconds of the limit,
    counted from the program's start, at the place given."""

    def check(test, made):
        end = made.trace["end"]
        test.assertEqual((end["how"], end["why"], end["limit"]), ("stopped", "seconds", limit))
        test.assertLessEqual(end["seconds"], limit + 2)
        test.assertIn(
            f"the program was still running after {limit:g} seconds{where}, ", made.steps[-1]["says"]
        )

    return check


def check_worker(test, made):
    test.assertEqual((ending_of(made), made.model["terminal"]), (("exited", 0), "Total 10\n"))
    said = [s for s in made.says() if "another thread" in s]
    test.assertEqual(said[1:], [])
    test.assertIn(
        "another thread of the program is running now: the page follows the main thread alone", said[0]
    )
    # The thread's own function is never shown as a call of main's.
    test.assertEqual({f["name"] for s in made.steps for f in s["frames"]}, {"main"})
    # What the other thread does to a global is not told as main's line's doing.
    told = " ".join(made.says())
    test.assertNotIn("spins is assigned", told)
    test.assertIn("spins changes to ", told)


def check_kills_parent(test, name):
    """A program that sends a signal to the process that started it, which
    is the debugger here (lldb-server under lldb): the page ends before the
    signal is sent, and says so, under each debugger, with nothing left
    running, where gdb was killed and made no page, and lldb lost the
    program."""
    for tracer in [t for t in ("gdb", "lldb") if SETTINGS.get(t)]:
        with test.subTest(tracer=tracer):
            made = make_page(program(name), b"", kept(f"scratch-{name}-{tracer}"), tracer)
            check_signals_parent("SIGKILL")(test, made)
            test.assertFalse(_running(program(name)))


def check_signals_parent(name):
    def check(test, made):
        test.assertEqual(
            made.trace["end"], {**made.trace["end"], "how": "signals its parent", "signal": name}
        )
        test.assertEqual(
            made.steps[-1]["says"],
            f"The program sends {name} to the process that started it at line 9, which is the debugger here "
            "and the shell at a terminal: the trace ends here, before the signal ends the debugger.",
        )
        test.assertEqual(made.model["terminal"], "Ending my parent\n")

    return check


# It makes its pages itself, under each debugger.
check_kills_parent.makes_page = False


def check_environment(test, made):
    # The program runs in the environment the step-through was started in,
    # as it is when the same Python starts it, with none of what is set for
    # the debugger; but that LeakSanitizer is off.
    natively = subprocess.run(
        [SETTINGS["python"], "-c", "import subprocess, sys; subprocess.run([sys.argv[1]])", made.program],
        capture_output=True,
        timeout=60,
        env=dict(os.environ, LC_ALL="C"),
        check=True,
    ).stdout.decode()

    def kept(text):
        return [
            line for line in text.splitlines() if not line.startswith(("ASAN_OPTIONS=", "UBSAN_OPTIONS="))
        ]

    test.assertEqual(kept(made.model["terminal"]), kept(natively))
    test.assertEqual(ending_of(made), ("exited", 0))


def check_gradebook(test, made):
    # What changed of a container or an object is told by its parts: an
    # element put at a vector's end, a key a map gained, the fields and
    # elements given new values; never the whole again.
    says = made.says()
    told = " ".join(says)
    for part in (
        "marks gets 71 at its end: it holds 1 element.",
        "marks gets 80 at its end: it holds 3 elements.",
        "best_of gets \u201cAnn\u201d \u2192 0; mark > best_of[name] is true: the if body runs.",
        "best_of[\u201cAnn\u201d] is assigned 71, replacing 0.",
        "best_of[\u201cAnn\u201d] is assigned 80, replacing 71.",
        "best.name is assigned \u201cAnn\u201d, replacing \u201cnobody\u201d; "
        "best.mark is assigned 71, replacing -1.",
        "best.mark is assigned 80, replacing 71.",
        "marks[0] is assigned 72, replacing 71.",
    ):
        test.assertIn(part, told)
    # The second mark of a name gains the map no key.
    test.assertEqual(told.count("best_of gets \u201cAnn\u201d"), 1)
    test.assertEqual([s for s in says if re.search(r"\b(marks|best_of|best) is assigned", s)], [])
    # The rows show the whole of each, as the program printed it.
    last = [s for s in made.steps if s["frames"]][-1]
    test.assertEqual(
        [(r["name"], r["text"]) for r in made.rows(last) if r["name"] in ("marks", "best_of", "best")],
        [
            ("marks", "{72, 64, 80}"),
            ("best_of", "{\u201cAnn\u201d \u2192 80, \u201cBob\u201d \u2192 64}"),
            ("best", "{name = \u201cAnn\u201d, mark = 80}"),
        ],
    )
    test.assertEqual(made.model["terminal"].splitlines()[-3:], ["Best Ann 80 of 3", "Ann 80", "Bob 64"])
    # A structured binding's names, where the compiler tells them, are listed
    # in the order they are written, each with the type of what it binds.
    bound = [
        [(r["name"], r["type"]) for r in made.rows(s) if r["name"] in ("who", "top")] for s in made.steps
    ]
    test.assertLessEqual(
        {tuple(b) for b in bound}, {(), (("who", "const std::string&"), ("top", "const int&"))}, bound
    )
    # Each pass, they mean the next element: no object they meant changed.
    if any(bound):
        test.assertIn("who now refers to \u201cBob\u201d; top now refers to 64", told)
    test.assertNotIn("what who refers to", told)
    # clang gives each use of them the line of their declaration, where no
    # line begins: the loop's line checks its condition once at most, as it
    # begins, and each pass writes its line.
    header = next(i for i, line in enumerate(made.model["source"], 1) if "auto& [who, top]" in line)
    test.assertLessEqual(told.count(f"Line {header} checks its condition"), 1)
    test.assertEqual(
        [s["says"].count("is written to the screen") for s in made.steps if s["ran"] == header + 1], [1, 1]
    )


def check_marks(test, made):
    # Declared before the loop, name and mark are made once, however often
    # the loop goes back to its test; mark has a value once the first is
    # read, and keeps the last when the input ends.
    told = " ".join(made.says())
    test.assertEqual(told.count("mark is created"), 1, told)
    test.assertEqual(told.count("name is created"), 1, told)
    made_at = next(i for i, s in enumerate(made.steps) if "mark is created" in s["says"])
    given = next(i for i, s in enumerate(made.steps) if [r["text"] for r in made.rows(s, "mark")] == ["71"])
    test.assertEqual(
        [i for i in range(made_at, len(made.steps) - 1) if made.rows(made.steps[i], "mark") == []], []
    )
    test.assertEqual(
        [r["text"] for s in made.steps[given:-1] for r in made.rows(s, "mark") if r.get("unset")], []
    )
    test.assertEqual(made.model["terminal"].splitlines()[-1], "Total 135")


def check_jumps(test, made):
    # Typed 3: the switch's table of jumps goes to case 3, the goto goes back
    # twice, and the longjmp comes back to the setjmp, which returns 7.
    test.assertEqual(made.model["terminal"], "3\ndown\nback with 7, 30 after 3 tries\n")
    told = " ".join(made.says())
    test.assertEqual(told.count("tries < day is true: the if body runs."), 2, told)
    test.assertEqual(told.count("tries < day is false: the if body is skipped."), 1, told)
    test.assertEqual(len(steps_at(made, 34)), 2)
    test.assertEqual(len(steps_at(made, 32)), 3)
    test.assertEqual(len(steps_at(made, 12)), 3)
    test.assertEqual(len(steps_at(made, 14)), 2)
    (back,) = steps_at(made, 40)
    test.assertEqual(made.rows(back, "jumped")[0]["text"], "7")
    test.assertEqual(made.rows(back, "score")[0]["text"], "30")


def check_tally(test, made):
    # Each step tells what its line's code does, as clang reads it: each
    # target of a read, what a call of the library did to a container, the
    # library calling the lambda it was given, a member changed through
    # this, and no variable made where a return left before its declaration.
    says = made.says()
    told = " ".join(says)
    # main's first line declares two variables: where it has no code of its
    # own they are made as the program starts, and where the sanitizers
    # give it some, as that code runs.
    test.assertIn(
        "rows is created, not yet given a value; cols is created, not yet given a value.",
        says[0] if "; rows is created" in says[0] else says[1],
    )
    test.assertTrue(says[0].startswith("The program starts, at the first line of main"), says[0])
    if made.model.get("told"):
        test.skipTest(made.model["told"])
    for clause, times in (
        ("and rows reads 3, and cols reads 4", 1),
        ("seen.insert(n) adds 5 to seen: it holds 1 element.", 1),
        ("seen.insert(n) adds 9 to seen: it holds 3 elements.", 1),
        ("seen.insert(n) leaves seen as it was.", 1),
        ("seen.erase(seen.begin()) removes 2 from seen: it holds 2 elements.", 1),
        ("kept gets 9 at its end: it holds 4 elements.", 1),
        ("grid is created, not yet given a value.", 1),
        ("this->count is assigned 1, replacing 0.", 1),
        ("this->count is assigned 3, replacing 1.", 1),
        ("sum_to is about to return 0.", 1),
    ):
        test.assertEqual(told.count(clause), times, (clause, says))
    lambdas = [s for s in made.steps for f in s["frames"][-1:] if f["name"] == "lambda of line 40"]
    test.assertGreater(len(lambdas), 0)
    test.assertEqual(
        told.count("std::sort, called by line 40, calls the lambda of line 40"),
        told.count("calls the lambda"),
    )
    test.assertNotIn("main calls the lambda", told)
    test.assertNotIn("c.count is assigned", told)
    test.assertNotIn("seen is assigned", told)
    # rest is made in the calls whose declaration ran, and in no other.
    test.assertEqual(told.count("rest is created as"), 3, says)
    test.assertEqual(told.count("sum_to returns"), 4, says)
    check_printed(test, made, b"3 4\n5 2 5 9\n")
    test.assertEqual(
        made.model["terminal"].splitlines()[-1],
        native_output(made.program, b"3 4\n5 2 5 9\n").decode().splitlines()[-1],
    )


# What texts.cpp is typed: a path of backslashes and quotes, bytes that are
# not UTF-8 beside UTF-8 that is, the characters that would write such a
# byte, control characters and a zero, and a word for its char array.
TEXTS_TYPED = (
    b'C:\\new\\"quoted" it\'s\n'
    b"a\x80b caf\xc3 \xe2\x82\xac\n"
    b"a\\x80b\n"
    b"tab\there \x1b[1m \x1bc \x007 \x7f\n"
    b"world\n"
)


def check_texts(test, made):
    """Each text typed is shown as C++ writes it in a literal, as the
    program, run natively, writes it too: a byte that is not UTF-8 apart
    from the characters that would write it, and a char array by its text
    up to its terminator."""
    printed, at = printed_values(made, TEXTS_TYPED)
    rows = {r["name"]: r for r in made.rows(at)}
    expected = {
        "path": '\u201cC:\\\\new\\\\\\"quoted\\" it\'s\u201d',
        "raw": '\u201ca\\x80" "b caf\\xc3 \u20ac\u201d',
        "spelled": "\u201ca\\\\x80b\u201d",
        "controls": '\u201ctab\\there \\x1b[1m \\x1b" "c \\0007 \\x7f\u201d',
        "buf": "\u201cworld\u201d",
        "initials": "{'C', ':', '\\\\'}",
        "first": "'\\\\'",
    }
    test.assertEqual(printed, expected)
    test.assertEqual({name: rows[name]["text"] for name in expected}, expected)
    # The char array's 32 chars, unfolded: the word, its terminator, and
    # what the program put there before.
    test.assertEqual(
        rows["buf"]["whole"], "{" + ", ".join([f"'{c}'" for c in "world"] + ["'\\0'"] + ["'*'"] * 26) + "}"
    )
    # The trace holds the byte that is not UTF-8 apart from the text.
    held = [
        e["value"]
        for s in made.trace["steps"]
        for e in s["events"]
        if e.get("variable") and made.trace["variables"][e["variable"]]["name"] == "raw" and "value" in e
    ]
    test.assertEqual(
        held[-1], {"kind": "string", "text": "a\ufffdb caf\ufffd \u20ac", "undecoded": [[1, 0x80], [7, 0xC3]]}
    )


def check_c_style(test, made):
    """A struct named by a typedef of a tag that begins with an underscore
    is the program's own, shown by its fields, and each constant at file
    scope by its value, where clang++ keeps it in no memory too: under
    each debugger, as the program, run natively, prints them."""
    typed = b"7\n"
    printed = native_output(made.program, typed).decode()
    printed = dict(line.split(": ", 1) for line in printed.splitlines())
    test.assertEqual(printed["corner"], "{x = 7, y = 14}")
    tracers = [t for t in ("gdb", "lldb") if SETTINGS.get(t)]
    test.assertTrue(tracers)
    for tracer in tracers:
        with test.subTest(tracer=tracer):
            made = make_page(made.program, typed, kept(f"scratch-c_style-{tracer}"), tracer)
            at = next(s for s in made.steps if made.terminal_at(s).endswith(printed["LIMIT"] + "\n"))
            rows = {r["name"]: r["text"] for r in made.rows(at) + at["globals"]}
            names = ("corner", "span", "scaled", "DIM1", "DIM2", "SCALE", "MARK", "LIMIT")
            test.assertEqual({n: rows.get(n) for n in names}, {n: printed[n] for n in names})
            test.assertEqual(rows["grid"], "{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 7}}")


def check_hangs_up(test, made):
    # The program leads its session, in the foreground of its terminal, as
    # at a terminal: letting the terminal go hangs it up, and SIGHUP ends it.
    ends_as_at_a_terminal(b"")(test, made)
    test.assertEqual(made.model["terminal"], "Leads its session: 1, in the foreground: 1\n")
    test.assertEqual(ending_of(made), ("signal", "SIGHUP"))


def check_thread_crash(test, made):
    ends_as_at_a_terminal(b"")(test, made)
    if SETTINGS["sanitized"]:
        # AddressSanitizer's handler of the crash ends the program with a
        # status of its own, natively as here.
        return
    test.assertEqual(ending_of(made), ("signal", "SIGSEGV"))
    test.assertEqual(made.trace["end"]["line"], 18)


def _sigaction(number, handler):
    """Sets a signal's action by the system call itself, which the C
    library refuses for the signals it keeps for itself, as 32: SIG_DFL (0)
    or SIG_IGN (1). Gives the action it had."""
    import ctypes  # noqa: PLC0415 - only this test needs it

    calls = {"x86_64": 13, "aarch64": 134}
    call = calls.get(os.uname().machine)
    if call is None:
        raise unittest.SkipTest(f"no system call number known for sigaction on {os.uname().machine}")
    libc = ctypes.CDLL(None, use_errno=True)
    given, had = ctypes.create_string_buffer(64), ctypes.create_string_buffer(64)
    given[0:8] = handler.to_bytes(8, "little")
    if libc.syscall(call, number, given, had, 8) != 0:
        raise OSError(ctypes.get_errno(), f"rt_sigaction({number})")
    return int.from_bytes(had[0:8], "little")


def with_odd_signals(run):
    """Runs `run()` with signal 32 ignored, as make leaves it, and SIGUSR1
    and SIGTERM blocked, in this process and so in what it starts."""
    had = _sigaction(32, 1)
    held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1, signal.SIGTERM})
    try:
        return run()
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        _sigaction(32, had)


def check_signal_defaults(test, name):
    """Whatever started the step-through left ignored or blocked, the
    program starts with every signal at its default and none blocked, as a
    shell at a terminal starts it, under each debugger."""
    defaults = "Ignored: 0, blocked: 0\n"
    # Started natively from here as it is, it would have them: the test's
    # odd signals are there to be undone.
    shown, status = with_odd_signals(lambda: at_a_terminal(program(name), b""))
    test.assertEqual(status, 0)
    test.assertEqual(shown, "Ignored: 80000000, blocked: 4200\n")
    for tracer in [t for t in ("gdb", "lldb") if SETTINGS.get(t)]:
        with test.subTest(tracer=tracer):
            out = kept(f"scratch-{name}-{tracer}")
            made = with_odd_signals(lambda: make_page(program(name), b"", out, tracer))
            test.assertEqual((made.trace["terminal"], ending_of(made)), (defaults, ("exited", 0)))


# It makes its pages itself, under each debugger.
check_signal_defaults.makes_page = False


def check_progress(test, made):
    """The trace keeps what the program wrote as it wrote it, which is what a
    terminal is sent natively; the page's terminal panel shows what the
    terminal's screen shows of it."""
    ends_as_at_a_terminal(b"")(test, made)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        test.skipTest("Chromium was not found, to show the page in")
    from chromium import Chromium  # noqa: PLC0415 - only this test needs it

    page = os.path.join(kept("scratch-progress-page"), "scope-lesson.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(made.page)
    with Chromium(chromium, 1280, 800) as browser:
        browser.open(f"file://{page}#step={len(made.steps)}")
        shown = browser.run(
            """[...document.querySelector("#terminal").childNodes]
                .filter((n) => !n.classList || !n.classList.contains("sr-only"))
                .map((n) => n.textContent).join("")"""
        )
        marks = browser.run('[...document.querySelectorAll("#terminal .control")].map((m) => m.textContent)')
    test.assertEqual(
        shown,
        "progress 99%\ncat\nbellBEL tab       vtVT ffFF delDEL nulNUL csiCSI end\n",
    )
    test.assertEqual(marks, ["BEL", "VT", "FF", "DEL", "NUL", "CSI"])


def check_replaces(test, made):
    # The exec that fails is a call like any other, and the loop goes on to
    # the one that replaces the program: its page ends there, and says how
    # what ran in its place ended.
    ends_as_at_a_terminal(b"")(test, made)
    test.assertEqual([s["line"] for s in made.steps], [8, 9, 10, 11, 12, 9, 10, 11, None])
    test.assertEqual(made.steps[-1]["frames"], [])
    test.assertEqual(
        made.steps[-1]["says"], "The program replaces itself with /bin/sh, which ends with exit status 4."
    )


def stopped_at_a_terminal(program, seconds=20):
    """Runs a program natively at a pseudo-terminal of its own, its
    controlling terminal, until it ends or is stopped, as Ctrl-Z stops one.
    Gives what the terminal showed, with each CR LF as a line feed, and the
    signal that stopped it, or None if it ended."""
    master, slave = os.openpty()

    def own_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    logs = tempfile.mkdtemp(prefix="scope-lesson-sanitizers-")
    env = sanitized_as_the_page_is(logs)
    child = subprocess.Popen(
        [program],
        stdin=slave,
        stdout=slave,
        stderr=slave,
        start_new_session=True,
        preexec_fn=own_terminal,
        env=env,
    )
    os.close(slave)
    deadline = time.monotonic() + seconds
    stopped = None
    try:
        while time.monotonic() < deadline:
            _, status = os.waitpid(child.pid, os.WUNTRACED | os.WNOHANG)
            if status and os.WIFSTOPPED(status):
                stopped = signal.Signals(os.WSTOPSIG(status)).name
                break
            if status:
                break
            time.sleep(0.01)
        shown = b""
        while select.select([master], [], [], 0.1)[0]:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            shown += data
    finally:
        child.kill()
        child.wait()
        os.close(master)
        shutil.rmtree(logs, ignore_errors=True)
    return shown.replace(b"\r\n", b"\n").decode(errors="backslashreplace"), stopped


def check_stops(test, made):
    # Stopped by SIGSTOP natively, it waits to be continued: the page ends
    # where it stopped, and says so.
    shown, stopped = stopped_at_a_terminal(made.program)
    test.assertEqual((made.trace["terminal"], ending_of(made)), (shown, ("suspended", None)))
    test.assertEqual((made.trace["end"]["signal"], made.trace["end"]["line"]), (stopped, 8))
    test.assertTrue(made.steps[-1]["says"].startswith("SIGSTOP arrives at line 8 and stops the program: "))
    test.assertNotIn("Continued", made.trace["terminal"])


def check_closed_input(test, made):
    # With its standard input closed, the program reads nothing of what is
    # typed, which is never typed, as at a terminal.
    ends_as_at_a_terminal(b"Elm St\n")(test, made)
    test.assertEqual(made.trace["terminal"], "Street: No input\n")
    test.assertEqual([e for s in made.trace["steps"] for e in s["events"] if e["event"] == "typed"], [])


def traced(name, typed, tracer):
    """The trace of a program of programs/, recorded as the page's is, under
    `tracer`, without the page made from it."""
    import step_through  # noqa: PLC0415 - only these checks need it

    out = kept(f"scratch-traced-{name}-{tracer}")
    typed_path = os.path.join(out, "typed.txt")
    with open(typed_path, "wb") as f:
        f.write(typed)
    argv = [*SETTINGS[tracer], "--program", program(name), "--input", typed_path, "--out", out]
    saved = sys.argv
    sys.argv = [STEP_THROUGH, *argv]
    try:
        args = step_through.arguments()
    finally:
        sys.argv = saved
    trace = step_through.trace(args, out)
    # The sanitizers' log is read, and gone.
    test_left = [f for f in os.listdir(out) if f.startswith("sanitizers")]
    assert not test_left, test_left
    return trace


def undefined_events(trace):
    """Each undefined event of a trace, with the step it is in and the line
    of the step before it, which is the line that ran."""
    found = []
    for i, step in enumerate(trace["steps"]):
        for event in step["events"]:
            if event["event"] == "undefined":
                found.append((i, trace["steps"][i - 1]["line"] if i else None, event))
    return found


def declared_at(trace, name):
    """Where the variable of a name is, as its declared or made event says."""
    ids = [v for v, d in trace["variables"].items() if d["name"] == name]
    for step in trace["steps"]:
        for event in step["events"]:
            if event["event"] in ("declared", "made") and event.get("variable") in ids and "address" in event:
                return event["address"]
    raise AssertionError(f"{name} is nowhere")


def undefined_check(*runs):
    """Checks a program whose behaviour is undefined for one of the lines
    typed and not for another: for each (typed, check) of `runs`, under
    each debugger, the trace's undefined events as `check(test, trace,
    events)` says; a line typed with no check makes none."""

    def check(test, name):
        if "-fsanitize-recover=all" not in SETTINGS["debug_flags"]:
            test.skipTest("the traced programs are built without sanitizers that go on after a report")
        for tracer in [t for t in ("gdb", "lldb") if SETTINGS.get(t)]:
            for typed, told in runs:
                with test.subTest(tracer=tracer, typed=typed):
                    trace = traced(name, typed, tracer)
                    events = undefined_events(trace)
                    if told is None:
                        test.assertEqual(events, [])
                        test.assertEqual(trace["end"]["how"], "exited")
                    else:
                        told(test, trace, events)

    check.makes_page = False
    return check


def _reported(test, events, kinds, line):
    """The events of a report are each at the step after `line` ran, and of
    a kind of `kinds`; gives them by kind, the first of each."""
    test.assertTrue(events)
    by_kind = {}
    for _, ran, event in events:
        test.assertEqual(
            (event["kind"] in kinds, event["line"], event["call"], ran), (True, line, 1, line), event
        )
        test.assertTrue(event["report"].strip(), event)
        by_kind.setdefault(event["kind"], event)
    return by_kind


def _past_the_end(test, trace, events):
    # The fourth pass reads a[3], past the end of a: UndefinedBehaviorSanitizer
    # names the index, AddressSanitizer the four bytes read right after a.
    told = _reported(test, events, {"out of bounds"}, 12)
    said = [e["said"] for _, _, e in events]
    test.assertTrue(any(re.fullmatch(r"index 3 out of bounds for type 'int ?\[3\]'", t) for t in said), said)
    asan = [e for _, _, e in events if e["said"].startswith("stack-buffer-overflow")]
    test.assertEqual(len(asan), 1, said)
    a = declared_at(trace, "a")
    test.assertEqual((asan[0]["address"] - a, asan[0]["size"], asan[0]["access"]), (12, 4, "read"))
    test.assertIn("out of bounds", told)
    # It happened on the fourth pass, and the run went on to its end.
    before = [s["line"] for s in trace["steps"][: events[0][0]]]
    test.assertEqual(before.count(12), 4)
    test.assertEqual(
        (trace["terminal"], trace["end"]["how"], trace["end"]["status"]), ("3\nsum 15\n", "exited", 0)
    )


def _after_delete(test, trace, events):
    told = _reported(test, events, {"use after delete"}, 14)["use after delete"]
    made = [e for s in trace["steps"] for e in s["events"] if e["event"] == "new"]
    test.assertEqual((told["address"], told["size"], told["access"]), (made[0]["address"], 4, "read"))
    test.assertTrue(told["said"].startswith("heap-use-after-free on address 0x"), told)
    test.assertTrue(trace["terminal"].startswith("yes\nseen "), trace["terminal"])
    test.assertEqual(ending_of_trace(trace), ("exited", 0))


def null_checked():
    """Whether the traced programs' reads and writes through a null pointer
    are reported: g++'s build does not check them (CMakeLists.txt)."""
    return "-fno-sanitize=null" not in SETTINGS["debug_flags"]


def _null_read(test, trace, events):
    # The read goes on, and crashes there, as it would without the sanitizers.
    test.assertEqual(trace["end"], {**trace["end"], "how": "signal", "signal": "SIGSEGV", "line": 10})
    if not null_checked():
        test.assertEqual(events, [])
        return
    told = _reported(test, events, {"null"}, 10)["null"]
    test.assertEqual(
        (told["said"], told["address"], told["access"]), ("load of null pointer of type 'int'", 0, "read")
    )
    test.assertEqual(len(events), 1)


def _typed_overflow(test, trace, events):
    told = _reported(test, events, {"overflow"}, 9)["overflow"]
    test.assertEqual(
        told["said"], "signed integer overflow: 2000000000 * 2 cannot be represented in type 'int'"
    )
    test.assertEqual(trace["terminal"], "2000000000\ntwice -294967296\n")
    test.assertEqual(ending_of_trace(trace), ("exited", 0))


def _typed_zero(test, trace, events):
    told = _reported(test, events, {"division by zero"}, 8)["division by zero"]
    test.assertEqual(told["said"], "division by zero")
    test.assertEqual(trace["end"], {**trace["end"], "how": "signal", "signal": "SIGFPE", "line": 8})


def ending_of_trace(trace):
    end = trace["end"]
    return (end["how"], end.get("status", end.get("signal")))


check_past_the_end = undefined_check((b"3\n", _past_the_end), (b"2\n", None))
check_after_delete = undefined_check((b"yes\n", _after_delete), (b"no\n", None))
check_null_read = undefined_check((b"0\n", _null_read), (b"1\n", None))
check_typed_overflow = undefined_check((b"2000000000\n", _typed_overflow), (b"3\n", None))
check_typed_zero = undefined_check((b"0\n", _typed_zero), (b"4\n", None))


def check_refuses_tracing(test, made):
    # Natively nothing traces it; here the debugger does, which the page
    # says, as the run goes otherwise.
    test.assertEqual(at_a_terminal(made.program, b""), ("Nobody is tracing me\n", 0))
    test.assertEqual((made.trace["terminal"], ending_of(made)), ("Someone is tracing me\n", ("exited", 1)))
    test.assertEqual(made.trace["end"]["asked to be traced"], 8)
    test.assertTrue(
        made.steps[-1]["says"].endswith(
            "the program asked at line 8 to be traced (ptrace's PTRACE_TRACEME), which fails where a "
            "debugger traces it already, as here, and succeeds at a terminal: from there on it may have "
            "run otherwise than it would at a terminal."
        ),
        made.steps[-1]["says"],
    )


def check_shapes(test, made):
    # A delete through a pointer to a base with a virtual destructor frees
    # the object at the line of the delete, whether the class wrote its
    # destructor or the compiler did; a delete in a destructor's own body is
    # that line's. Nothing is left undeleted.
    told = " ".join(made.says())
    for clause in (
        "the delete of line 40 frees the Circle made by line 37",
        "the delete of line 41 frees the Square made by line 38",
        "the delete of line 30 frees the Node made by line 43",
    ):
        test.assertIn(clause, told)
    test.assertNotIn("never deleted", told)
    test.assertNotIn("the delete of line 15", told)  # ~Circle's line
    test.assertEqual(
        made.model["terminal"].splitlines()[-1], native_output(made.program, b"2\n").decode().strip()
    )


TABLE = {
    # Fifty megabytes take a second or more of the run's time to write, which a
    # loaded machine may make several.
    "floods": (b"", ("--seconds", "30"), check_floods),
    "loops": (b"", (), check_loops),
    "calls": (b"", (), check_calls),
    "kinds": (b"", (), check_kinds),
    "numbers": (b"", (), check_numbers),
    "objects": (b"7\n", (), check_objects),
    "texts": (TEXTS_TYPED, (), check_texts),
    "c_style": (b"7\n", (), check_c_style),
    "containers": (b"7\n", (), check_containers),
    "bad_values": (b"3\n", (), check_bad_values),
    "shadowed_global": (b"", (), check_shadowed_global),
    "two_reads": (b"Elm St\nOak Rd\n", (), check_two_reads),
    "hiding": (b"", (), check_hiding),
    "crash": (b"", (), check_crash),
    "endless": (b"", ("--steps", "100"), check_endless),
    "waits": (b"", ("--seconds", "1"), check_waits),
    "status": (b"", (), check_status),
    "inlined": (b"", (), check_inlined),
    "lifetimes": (b"", (), check_lifetimes),
    "heap": (b"7\n", (), check_heap),
    "c_heap": (b"7\n", (), check_c_heap),
    "pointing": (b"7\n", (), check_pointing),
    "owners": (b"7\n", (), check_owners),
    "iterators": (b"7\n", (), check_iterators),
    "streams": (b"3 4\nx\n", (), check_streams),
    "captures": (b"", (), check_captures),
    "leftovers": (b"", (), check_leftovers),
    "throws": (b"", (), check_throws),
    "references": (b"Ann Bob\n", (), check_references),
    "password": (b"Ann\nopen sesame\n", (), check_password),
    "polls": (
        b"Elm St\n",
        (),
        typed_after("Type a street within ten seconds: ", "You live on Elm St.\n", "poll"),
    ),
    "selects": (b"Elm St\n", (), typed_after("Street: ", "Street Elm St it is.\n", "select")),
    "dev_tty": (b"Elm St\n", (), typed_after("Street: ", "You typed Elm St\n")),
    "dev_stdin": (b"Elm St\n", (), typed_after("Street: ", "You typed Elm St\n")),
    "raises": (b"TERM\n", (), ends_as_at_a_terminal(b"TERM\n")),
    "alarm_clock": (b"", (), ends_as_at_a_terminal(b"")),
    "safety_net": (b"", (), ends_as_at_a_terminal(b"")),
    "overflows": (b"", (), ends_as_at_a_terminal(b"")),
    # Long enough that a loaded machine has set main's breakpoints by then.
    "deaf": (b"", ("--seconds", "5"), stopped_in_time(5, "")),
    "slow_start": (
        b"",
        ("--seconds", "2"),
        stopped_in_time(2, ", before main began, in Slow::Slow at line 8"),
    ),
    "worker": (b"", (), check_worker),
    "jumps": (b"3\n", (), check_jumps),
    "marks": (b"Ann 71\nBob 64\n", (), check_marks),
    "gradebook": (b"Ann 71\nBob 64\nAnn 80\n", (), check_gradebook),
    "tally": (b"3 4\n5 2 5 9\n", (), check_tally),
    "shapes": (b"2\n", (), check_shapes),
    # Fifty variables of some length, each a step or more, however long a
    # loaded machine takes over them.
    "environment": (b"", ("--seconds", "30"), check_environment),
    "kills_parent": (b"", (), check_kills_parent),
    "hangs_up": (b"", (), check_hangs_up),
    "thread_crash": (b"", (), check_thread_crash),
    "signal_defaults": (b"", (), check_signal_defaults),
    "progress": (b"", (), check_progress),
    "replaces": (b"", (), check_replaces),
    "stops": (b"", (), check_stops),
    "closed_input": (b"Elm St\n", (), check_closed_input),
    "ends_parent": (b"", (), check_signals_parent("SIGTERM")),
    "refuses_tracing": (b"", (), check_refuses_tracing),
    # Each checks its runs under each debugger, of each line it types.
    "past_the_end": (b"3\n", (), check_past_the_end),
    "after_delete": (b"yes\n", (), check_after_delete),
    "null_read": (b"0\n", (), check_null_read),
    "typed_overflow": (b"2000000000\n", (), check_typed_overflow),
    "typed_zero": (b"0\n", (), check_typed_zero),
}


class Programs(unittest.TestCase):
    """The programs of programs/, each with its facts."""

    def test_every_program_has_its_facts(self):
        found = {os.path.splitext(os.path.basename(p))[0] for p in glob.glob(os.path.join(PROGRAMS, "*.cpp"))}
        self.assertEqual(found, set(TABLE))


def _program_test(name):
    typed, limits, check = TABLE[name]

    def test(self):
        if not getattr(check, "makes_page", True):
            check(self, name)
            return
        out = kept(name) if name in ("calls", "throws", "heap") else kept("scratch-" + name)
        made = make_page(program(name), typed, out, limits=limits)
        check(self, made)
        assert_well_formed(self, made.page)
        # The run begins at a line of main's code, never at its closing
        # brace, whose line g++ may give code that runs before the first.
        begins = made.steps[0]["line"]
        if begins is not None:
            self.assertNotEqual(made.model["source"][begins - 1].strip(), "}")
        # The debugger's scopes mark each name clang marks that they can
        # tell, as clang does, and nothing else.
        if made.model.get("names") and made.model["names"]["by"] == "clang":
            by_debugger = marked_at(as_the_debugger_says(made.trace))
            self.assertEqual(by_debugger, marks_the_debugger_can_make(made.trace, made.model))

    return test


for _name in TABLE:
    setattr(Programs, f"test_{_name}", _program_test(_name))


def first_difference(a, b, where="page"):
    """Where two page models first differ: the step, and the field."""
    if type(a) is not type(b) or not isinstance(a, (dict, list)):
        return f"{where}: {a!r} and {b!r}" if a != b else None
    if isinstance(a, dict):
        for key in sorted(set(a) | set(b)):
            found = first_difference(a.get(key), b.get(key), f"{where}.{key}")
            if found:
                return found
        return None
    for i, (x, y) in enumerate(zip(a, b)):
        found = first_difference(x, y, f"{where}[{i}]" if where != "page.steps" else f"step {i + 1}")
        if found:
            return found
    return f"{where}: {len(a)} and {len(b)} items" if len(a) != len(b) else None


class SameUnderGdbAndLldb(unittest.TestCase):
    """One build traced by gdb and by lldb gives one page."""


def _same_test(name):
    def test(self):
        out = kept("scratch-same-" + name)
        if name == "lesson":
            traced, typed, limits = SETTINGS["lesson"], b"Elm St\n", ()
        else:
            traced, (typed, limits, _) = program(name), TABLE[name]
        pages = [
            make_page(traced, typed, os.path.join(out, tracer), tracer, limits) for tracer in ("gdb", "lldb")
        ]
        if pages[0].page != pages[1].page:
            self.fail("the pages differ at " + first_difference(pages[0].model, pages[1].model))

    return test


class SetAhead(unittest.TestCase):
    """A function's breakpoints set only where its code can go next, as the
    run goes, give the trace that all of them set at once give: the same
    stops, in the same order, with the same events."""


def _as_recorded(trace):
    """A trace without what differs from one run to the next of the same
    stops: how long the run took."""
    return dict(trace, end={k: v for k, v in trace["end"].items() if k != "seconds"})


def _ahead_test(name):
    def test(self):
        typed, limits, _ = TABLE[name]
        tracers = [t for t in ("gdb", "lldb") if SETTINGS.get(t)]
        self.assertTrue(tracers)
        for tracer in tracers:
            with self.subTest(tracer=tracer):
                out = kept(f"scratch-ahead-{name}-{tracer}")
                # Each run's files have paths of one length, so that the
                # program's stack holds the same leftovers in both.
                traces = [
                    _as_recorded(
                        make_page(
                            program(name),
                            typed,
                            os.path.join(out, at),
                            tracer,
                            (*limits, "--ahead-over", over),
                        ).trace
                    )
                    for at, over in (("all", "100000"), ("few", "0"))
                ]
                if traces[0] != traces[1]:
                    self.fail("the traces differ at " + first_difference(traces[0], traces[1], "trace"))

    return test


# The programs that together catch each fault planted in where the code may
# go next and in when a breakpoint is taken away (tests/CMakeLists.txt
# runs these).
AHEAD = ("calls", "jumps", "throws", "tally", "loops", "objects", "c_heap", "gradebook")
for _name in AHEAD:
    setattr(SetAhead, f"test_{_name}", _ahead_test(_name))


def sanitizers_told_apart(text):
    """A terminal's text as it is, or in a build with the sanitizers,
    without the process ids and addresses their reports tell, and with only
    the first line of AddressSanitizer's, which is the same for every run
    of the program but for those: what follows tells where its stack and
    memory lay in that one run."""
    if not SETTINGS["sanitized"]:
        return text
    found = re.search(r"^(?:\x1b\[[0-9;]*m)*==\d+==ERROR: .*$", text, re.M)
    if found is not None:
        text = text[: found.end()] + "\n"
    # A stack trace's addresses, as UndefinedBehaviorSanitizer prints one.
    return re.sub(r"0x[0-9a-f]+", "0x", re.sub(r"==\d+==", "==", text))


for _name in ["lesson", *TABLE]:
    setattr(SameUnderGdbAndLldb, f"test_{_name}", _same_test(_name))


class BadInput(unittest.TestCase):
    """Programs that would make a page too big or a trace too long."""

    def test_a_thousand_variables_show_the_first_fifty_and_how_many_more(self):
        # Each variable is shown once the run has come to it.
        made = make_page(program("thousand"), b"", kept("scratch-thousand"), limits=("--steps", "60"))
        box = made.steps[-1]["frames"][0]["blocks"][0]
        self.assertEqual((len(box["rows"]), box["more"]), (50, 950))

    def test_a_thousand_steps_of_ten_variables_give_a_page_of_at_most_256_kb(self):
        # However long a loaded machine takes over them.
        made = make_page(
            program("ten_variables"), b"", kept("scratch-ten-variables"), limits=("--seconds", "60")
        )
        self.assertGreater(len(made.steps), 950)
        # Each pass gives each variable a value worked out from its own and
        # the one before it, as the program works it out.
        held = [i + 3 for i in range(10)]
        for n in range(88):
            for i in range(10):
                held[i] = (held[i] * 31 + held[i - 1] + n) % 1000
        last = {r["name"]: r["text"] for r in made.rows(made.steps[-2]) if r["name"].startswith("v")}
        self.assertEqual(last, {f"v{i}": str(v) for i, v in enumerate(held)})
        # Each step is stored as what changed, as a whole state would make
        # the page four times as big.
        self.assertLessEqual(len(made.page.encode()), 256 * 1024)

    def test_megabytes_of_output_give_a_page_that_says_how_much_is_not_shown(self):
        made = make_page(program("megabytes"), b"", kept("scratch-megabytes"))
        shown = made.model["terminal"]
        self.assertEqual(shown, "x" * len(shown))
        more = len(native_output(program("megabytes"))) - len(shown)
        self.assertEqual(made.steps[-1]["cut"], f"\u2026 {more:,} more bytes not shown")
        self.assertLess(len(made.page.encode()), 1_000_000)
        self.assertEqual(made.trace["end"]["how"], "exited")


class LongLines(unittest.TestCase):
    """A typed line longer than a sentence quotes, in the lesson and in a
    program of several reads: quoted for a line, with its length, and
    nothing asked that the learner could not see."""

    def check_lesson(self, made, line):
        quote = f"\u201c{line[:80]}\u2026\u201d ({len(line):,} characters)"
        word = line.split()[0]
        held = f"\u201c{word[:60]}\u2026\u201d" if len(word) > 60 else f"\u201c{word}\u201d"
        read = after(made, 17)
        self.assertEqual(
            read["says"],
            f"The prompt appears; you type {quote} and press Enter, and the inner street reads {held}.",
        )
        if len(word) > 60:
            # Nothing that could be typed: the word is cut, and what reaches
            # the screen here, the banner and the prompt, earlier lines wrote.
            self.assertNotIn("question", read)
        else:
            self.assertEqual(
                (read["question"]["ask"], read["question"]["answer"]),
                (f"You type {quote} and press Enter. What will the inner street hold?", word),
            )
        self.assertEqual(
            after(made, 18)["says"],
            f"The inner block ends at its closing brace: its street is destroyed, and {held} with it. "
            "The name street means the outer one again.",
        )
        printed = after(made, 21)["question"]
        self.assertEqual(
            (printed["ask"], printed["answer"]),
            (
                f"You typed {quote}, and the inner street took {held}. What will the program print?",
                "Surprise Ave",
            ),
        )

    def check_reads(self, made, line):
        quote = f"\u201c{line[:80]}\u2026\u201d ({len(line):,} characters)"
        first = after(made, 14)["question"]
        self.assertEqual(
            (first["ask"], first["answer"]),
            (f"You type {quote} and press Enter. What will first hold?", "Elm"),
        )
        self.assertNotIn("mistakes", first)
        # The third word is past what the page quotes of the line: not asked.
        self.assertNotEqual(after(made, 18).get("question", {}).get("kind"), "value")
        fourth = after(made, 19)["question"]
        self.assertEqual(
            (fourth["ask"], fourth["answer"]),
            ("You type \u201cRd\u201d and press Enter. What will fourth hold?", "Rd"),
        )

    CASES = {
        "a million characters": ("lesson", "x" * 1_000_000, check_lesson),
        "ten thousand characters": ("lesson", "x" * 10_000, check_lesson),
        "a word, then a million characters": ("lesson", "Elm " + "z" * 1_000_000, check_lesson),
        "three words, the second long": ("two_reads", "Elm " + "z" * 200 + " Oak\nRd", check_reads),
    }

    def test_each_long_line_is_quoted_cut_and_asked_of_only_what_shows(self):
        for name, (which, lines, check) in self.CASES.items():
            with self.subTest(name):
                path = SETTINGS["lesson"] if which == "lesson" else program(which)
                typed = (lines + "\n").encode()
                # Typing a million characters takes a second or more of the
                # run's time, which a loaded machine may make several.
                made = make_page(path, typed, kept("scratch-long-line"), limits=("--seconds", "30"))
                check(self, made, lines.split("\n")[0])
                assert_quotes_fit(self, made)
                # The terminal, but for the lines typed, is what the program
                # writes run without a debugger.
                terminal, at = "", 0
                for start, end in made.model["typed"]:
                    terminal += made.model["terminal"][at:start]
                    at = end
                terminal += made.model["terminal"][at:]
                self.assertEqual(terminal.encode(), native_output(path, typed))
                self.assertLess(len(made.page.encode()), 60_000)


def processes():
    """Each process running now: its id -> its parent's id, its session,
    its executable and its command line."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        try:
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            exe = None
        if fields[0] != "Z":
            found[int(entry)] = (int(fields[1]), int(fields[3]), exe, argv)
    return found


def _running(program):
    """Whether a process runs `program` and is not a zombie."""
    return any(exe == program for _, _, exe, _ in processes().values())


def debugger_of(parent):
    """The debugger step_through.py's process `parent` runs, once it runs
    the recorder, or None."""
    for pid, (ppid, _, _, argv) in processes().items():
        if ppid == parent and any(a.endswith(os.sep + "recorder.py") for a in argv):
            return pid
    return None


def soon(test, condition, what, seconds=60):
    """What `condition` gives, once it gives something, within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.01)
    test.fail(f"{what} never came")


NOT_MADE = "The step-through page was not made: "
# A terminal's colours, and what ninja writes to end a line it rewrites.
ESCAPES = re.compile(r"\x1b\[[0-?]*[ -/]*[@-~]")


class Session:
    """A command run in a session of its own, as a learner runs it: at a
    terminal of its own, where Ctrl-C can be typed, or with its output to a
    pipe. What it says is read as it says it, and once it ends, every
    process of its session is waited for."""

    def __init__(self, command, terminal=False):
        env = dict(os.environ, LC_ALL="C")
        if terminal:
            # At the terminal a shell leads the session, and outlives the
            # command: CMake 4's `cmake --build` ends at once on Ctrl-C, and
            # were it the leader, its end would hang the terminal up under
            # the build it started.
            shell = os.path.join(os.path.dirname(os.path.abspath(__file__)), "at_a_shell.py")
            command = [sys.executable, shell, *command]
            self.terminal, used = os.openpty()
            # The terminal is the session's own, and Ctrl-C typed at it
            # interrupts what runs in its foreground.
            preexec = lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)  # noqa: E731
            reader = self.terminal
        else:
            self.terminal = None
            reader, used = os.pipe()
            preexec = None
        self.process = subprocess.Popen(
            command, stdin=used, stdout=used, stderr=used, start_new_session=True, preexec_fn=preexec, env=env
        )
        os.close(used)
        self.said = []
        self.reader = threading.Thread(target=self._read, args=(reader,), daemon=True)
        self.reader.start()

    def _read(self, fd):
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's end, once the session has closed it
                chunk = b""
            if not chunk:
                break
            self.said.append(chunk)
        os.close(fd)

    def ctrl_c(self):
        os.write(self.terminal, b"\x03")

    def members(self):
        return [pid for pid, (_, session, _, _) in processes().items() if session == self.process.pid]

    def finish(self, seconds=120):
        """The command's exit status, and what the session said, once every
        process of it has ended; a process left after `seconds` is killed,
        and fails the test."""
        deadline = time.monotonic() + seconds
        try:
            self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            pass
        while self.members() and time.monotonic() < deadline:
            time.sleep(0.02)
        left = {pid: processes().get(pid) for pid in self.members()}
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.reader.join(timeout=10)
        said = ESCAPES.sub("", b"".join(self.said).decode(errors="replace")).replace("\r\n", "\n")
        if self.terminal is not None:
            # The terminal shows Ctrl-C as ^C where it is typed.
            said = re.sub("^(\\^C)+", "", said, flags=re.M)
        assert not left, f"still running after {seconds} seconds: {left}\n{said}"
        return self.process.returncode, said


class Interrupted(unittest.TestCase):
    """Ctrl-C in the middle of a trace or of a compile leaves nothing
    running, says so in one line, exits with the status a shell gives a
    command SIGINT ended, and leaves the notice in place of the page."""

    def test_ctrl_c_ends_the_debugger_and_the_program(self):
        out = kept("scratch-interrupted")
        # A copy of its own, which no other test runs at the same time.
        waits = os.path.join(out, "waits")
        shutil.copy(program("waits"), waits)
        typed = os.path.join(out, "typed.txt")
        open(typed, "wb").close()
        command = [
            SETTINGS["python"],
            STEP_THROUGH,
            *SETTINGS["tracer"],
            "--program",
            waits,
            "--input",
            typed,
            "--out",
            out,
            "--seconds",
            "60",
        ]
        run = subprocess.Popen(
            command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True
        )
        try:
            soon(self, lambda: _running(waits), "the traced program")
            # As Ctrl-C at a terminal sends it: to the process group.
            os.killpg(run.pid, signal.SIGINT)
            _, said = run.communicate(timeout=30)
        finally:
            if run.poll() is None:
                run.kill()
                run.wait()
        self.assertEqual(run.returncode, 128 + signal.SIGINT)
        why = "making it was interrupted by Ctrl-C (SIGINT)"
        self.assertEqual(said.decode(), NOT_MADE + why + "\n")
        time.sleep(0.2)
        self.assertFalse(_running(waits), "the traced program is still running")
        check_notice(self, out, re.escape(why), NOT_MADE + why)

    def test_ctrl_c_ends_the_compile_and_leaves_the_notice(self):
        out = kept("scratch-interrupted-compile")
        # The compiler waits to read a header that is a pipe no one writes.
        fifo = os.path.join(out, "never.h")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        source = os.path.join(out, "waits_to_compile.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write('#include "never.h"\nint main() {}\n')
        page, filmstrip, trace = (
            os.path.join(out, n) for n in ("scope-lesson.html", "two-streets.svg", "trace.json")
        )
        for path in (page, filmstrip, trace):
            with open(path, "w", encoding="utf-8") as f:
                f.write("the last one")
        launcher = os.path.join(TOP, "step-through", "stale_page.py")
        run = subprocess.Popen(
            [SETTINGS["python"], launcher, "--page", page, "--filmstrip", filmstrip, "--trace", trace, "--"]
            + [SETTINGS["cxx"], "-c", source, "-o", os.path.join(out, "waits_to_compile.o")],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            start_new_session=True,
            env=dict(os.environ, LC_ALL="C"),
        )
        try:
            soon(self, lambda: any(p == run.pid for p, *_ in processes().values()), "the compiler")
            os.killpg(run.pid, signal.SIGINT)
            _, said = run.communicate(timeout=30)
        finally:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        self.assertEqual(run.returncode, 128 + signal.SIGINT)
        why = "waits_to_compile.cpp's compile was interrupted by Ctrl-C (SIGINT)"
        self.assertEqual(said.decode(), NOT_MADE + why + "\n")
        self.assertFalse(os.path.exists(trace))
        check_notice(self, out, re.escape(why), None)


class Notice(html.parser.HTMLParser):
    """The notice's title, its paragraphs and the message it shows, as a
    browser reads them."""

    def __init__(self, page):
        super().__init__()
        self.title, self.paragraphs, self.message = None, [], None
        self.element, self.text = None, ""
        self.feed(page)
        self.close()

    def handle_starttag(self, tag, attrs):
        if tag in ("title", "p", "pre"):
            self.element, self.text = tag, ""

    def handle_data(self, data):
        if self.element:
            self.text += data

    def handle_endtag(self, tag):
        if tag == self.element:
            if tag == "title":
                self.title = self.text
            elif tag == "p":
                self.paragraphs.append(self.text)
            else:
                self.message = self.text
            self.element = None


def check_notice(test, out, why, said):
    """Checks the notice in place of the page and the filmstrip in `out`: it
    says the page is not current, and `why` (a regular expression), and
    shows lines of `said`, what the failing command said, if not None; and
    no trace is left. Gives the message it shows."""
    with open(os.path.join(out, "scope-lesson.html"), encoding="utf-8") as f:
        page = f.read()
    with open(os.path.join(out, "two-streets.svg"), encoding="utf-8") as f:
        svg = f.read()
    test.assertFalse(os.path.exists(os.path.join(out, "trace.json")), "the trace of the last page is left")
    assert_well_formed(test, page)
    notice = Notice(page)
    test.assertEqual(notice.title, "The step-through page is not current")
    told = [p[len(NOT_MADE) :] for p in notice.paragraphs if p.startswith(NOT_MADE)]
    test.assertEqual(len(told), 1, notice.paragraphs)
    test.assertRegex(told[0], f"^(?:{why})$")
    message = notice.message or ""
    if said is not None:
        # The message is the last lines of what the command said, exactly,
        # and escaped in the page.
        test.assertTrue(message, notice.paragraphs)
        test.assertLessEqual(len(message.split("\n")), 20)
        test.assertIn("\n" + message + "\n", "\n" + said.rstrip("\n") + "\n")
        for line in message.split("\n"):
            if any(c in line for c in "<>&"):
                test.assertNotIn(line, page)
    # The filmstrip says the same, in SVG an XML parser reads.
    drawn = ElementTree.fromstring(svg)
    test.assertEqual(drawn.tag, "{http://www.w3.org/2000/svg}svg")
    title = drawn.find("{http://www.w3.org/2000/svg}title").text
    test.assertEqual(title, f"The step-through page is not current: {told[0]}")
    texts = [t.text for t in drawn.iter("{http://www.w3.org/2000/svg}text")]
    test.assertIn(NOT_MADE + told[0], texts)
    if message:
        test.assertEqual(texts[-len(message.split("\n")) :], message.split("\n"))
    return message


def copy_of_the_project(prefix):
    """A copy of the project, without its tests, with a main.cpp of the
    test's own, thrown away with the test class."""
    top = tempfile.mkdtemp(prefix=prefix)
    for part in ("cmake", "step-through"):
        shutil.copytree(os.path.join(TOP, part), os.path.join(top, part))
    for part in ("CMakeLists.txt", "main.cpp", "street.txt"):
        shutil.copy(os.path.join(TOP, part), top)
    return top


def run_cmake(*arguments):
    run = subprocess.run(
        [SETTINGS["cmake"], *arguments],
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=240,
        env=dict(os.environ, LC_ALL="C"),
    )
    return run.returncode, run.stdout.decode(errors="replace")


# The ways the page may fail to be made, each with the main.cpp that makes
# it fail, or None for the lesson's own, saved again; how the build is
# stopped, if it does not fail by itself; what the notice says of why (a regular
# expression, in which {tracer} is the debugger); what the message it shows
# holds; and whether a restored main.cpp that is older than the build's
# files gives a page. It does where the main.cpp that failed made no object:
# where it did, make and ninja take that object, newer than the restored
# main.cpp, for its own, as they do any program's.
FAILURES = {
    "compile": (
        "#include <vector>\nint main() { std::vector<int> v = missing; }\n",
        None,
        "main.cpp did not compile",
        "missing",
        True,
    ),
    "link": (
        "int nowhere();\nint main() { return nowhere(); }\n",
        None,
        "main.cpp did not link",
        "nowhere",
        True,
    ),
    "no_main_reached": (
        "#include <unistd.h>\nstruct Early {\n    Early() { _exit(0); }\n} early;\nint main() {}\n",
        None,
        "the program did not reach main",
        "did not reach main",
        True,
    ),
    # The source gdb is told the code is in is not there: the recorder, in
    # gdb, fails to read it.
    "tracer_error": (
        '#line 1 "elsewhere.cpp"\nint main()\n{\n    return 0;\n}\n',
        None,
        r"FileNotFoundError: \[Errno 2\] No such file or directory: '.*/elsewhere\.cpp'",
        "recorder.py",
        True,
    ),
    "debugger_killed": (None, "kill the debugger", "{tracer} was killed by SIGKILL", NOT_MADE, True),
    "time_out": (
        None,
        "time out",
        "{tracer} did not finish within 2 seconds, and was stopped",
        NOT_MADE,
        True,
    ),
    "ctrl_c_in_the_trace": (
        "#include <chrono>\n#include <thread>\n"
        "int main() { std::this_thread::sleep_for(std::chrono::seconds(60)); }\n",
        "Ctrl-C in the trace",
        r"making it was interrupted by Ctrl-C \(SIGINT\)",
        NOT_MADE,
        True,
    ),
    # The compiler waits to read a header that is a pipe no one writes,
    # named by a macro, which CMake's own scanner of includes (with
    # Makefiles before CMake 3.20) does not follow.
    "ctrl_c_in_the_compile": (
        '#define NEVER "never.h"\n#include NEVER\nint main() {}\n',
        "Ctrl-C in the compile",
        r"main\.cpp's compile was interrupted by Ctrl-C \(SIGINT\)",
        None,
        True,
    ),
}


class StalePage(unittest.TestCase):
    """Whatever stops the step-through page being made leaves a notice in
    its place and the filmstrip's, saying the page is not current, why,
    and the end of what the failing command said; a second failure leaves
    it too, and the next build that makes the page replaces it, whatever
    the time stamps. The step-through target is built as a learner builds
    it, in a copy of the project, with generated Makefiles or with Ninja.
    Each class below tries some of FAILURES, side by side with the others."""

    generator = "Unix Makefiles"
    failures = ()

    @classmethod
    def setUpClass(cls):
        if cls.generator == "Ninja" and not shutil.which("ninja"):
            raise unittest.SkipTest("ninja was not found")
        cls.top = copy_of_the_project("scope-lesson-stale-")
        cls.addClassCleanup(shutil.rmtree, cls.top, ignore_errors=True)
        cls.build = os.path.join(cls.top, "build")
        cls.out = os.path.join(cls.build, "step-through")
        with open(os.path.join(TOP, "main.cpp"), encoding="utf-8") as f:
            cls.lesson = f.read()
        # gdb where it is found, which tracer_error needs, else lldb.
        cls.tracer = "gdb" if SETTINGS["gdb"] else "lldb"
        status, said = run_cmake(
            "-S",
            cls.top,
            "-B",
            cls.build,
            "-G",
            cls.generator,
            "-DBUILD_TESTING=OFF",
            f"-DCMAKE_CXX_COMPILER={SETTINGS['cxx']}",
            f"-DSCOPE_LESSON_PYTHON={SETTINGS['python']}",
            f"-DSCOPE_LESSON_TRACER={cls.tracer}",
        )
        if status != 0:
            raise AssertionError(said)

    def write_main(self, text, old=False, touch=False):
        path = os.path.join(self.top, "main.cpp")
        with open(path, encoding="utf-8") as f:
            if f.read() == text and not old and not touch:
                return
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        if old:
            # As `git checkout` of an older commit or `touch -d '2 days ago'` leaves it.
            then = time.time() - 2 * 24 * 3600
            os.utime(path, (then, then))

    def build_page(self, terminal=False):
        return Session([SETTINGS["cmake"], "--build", self.build, "--target", "step-through"], terminal)

    def make_real_page(self, old=False):
        self.write_main(self.lesson, old)
        status, said = self.build_page().finish()
        self.assertEqual(status, 0, said)
        with open(os.path.join(self.out, "scope-lesson.html"), encoding="utf-8") as f:
            page = f.read()
        with open(os.path.join(self.out, "two-streets.svg"), encoding="utf-8") as f:
            svg = f.read()
        self.assertIn(DATA, page)
        self.assertIn("<title>The two streets of main.cpp, step by step</title>", page)
        self.assertIn("The two streets of main.cpp", svg)
        self.assertTrue(os.path.exists(os.path.join(self.out, "trace.json")))

    def stepping_through(self, session):
        """step_through.py's process in `session`, once it runs."""
        script = os.path.join(self.top, "step-through", "step_through.py")
        return soon(
            self,
            lambda: next(
                (p for p, (_, s, _, a) in processes().items() if s == session and a[1:2] == [script]), None
            ),
            "step_through.py",
        )

    def fail_build(self, stop):
        """Builds the page, stopping the build as `stop` says, and gives what
        the build, or the command that failed, said."""
        if stop == "time out":
            return self.time_out()
        session = self.build_page(terminal=stop is not None and stop.startswith("Ctrl-C"))
        try:
            if stop == "kill the debugger":
                parent = self.stepping_through(session.process.pid)
                os.kill(soon(self, lambda: debugger_of(parent), "the debugger"), signal.SIGKILL)
            elif stop == "Ctrl-C in the trace":
                program = os.path.join(self.build, "scope-lesson-debug")
                soon(self, lambda: _running(program), "the traced program")
                session.ctrl_c()
            elif stop == "Ctrl-C in the compile":
                soon(self, self.compiling, "the compile")
                session.ctrl_c()
        finally:
            status, said = session.finish()
        self.assertNotEqual(status, 0, said)
        return said

    def compiling(self):
        """Whether the launcher runs a compile."""
        launcher = os.path.join(self.top, "step-through", "stale_page.py")
        running = processes()
        return any(launcher in running.get(ppid, (0, 0, None, []))[3] for ppid, _, _, _ in running.values())

    def time_out(self):
        """Makes the page with the build's command but a deadline of two
        seconds, and stops the debugger as it starts, so that it overruns."""
        args = SETTINGS[self.tracer] or SETTINGS["tracer"]
        session = Session(
            [
                SETTINGS["python"],
                os.path.join(self.top, "step-through", "step_through.py"),
                *args,
                "--program",
                os.path.join(self.build, "scope-lesson-debug"),
                "--input",
                os.path.join(self.out, "typed.txt"),
                "--out",
                self.out,
                "--seconds",
                "1",
                "--slack",
                "1",
            ]
        )
        try:
            os.kill(soon(self, lambda: debugger_of(session.process.pid), "the debugger"), signal.SIGSTOP)
        finally:
            status, said = session.finish()
        self.assertEqual(status, 1, said)
        return said


def _failure_test(name):
    program, stop, why, holds, old = FAILURES[name]

    def test(self):
        if name == "tracer_error" and self.tracer != "gdb":
            self.skipTest("the source's place is read from the line table by gdb alone")
        self.make_real_page()
        # The lesson saved again, as an edit leaves it, where the failure is
        # not one of main.cpp's own.
        self.write_main(self.lesson if program is None else program, touch=program is None)
        if stop == "Ctrl-C in the compile":
            fifo = os.path.join(self.top, "never.h")
            os.mkfifo(fifo)
            self.addCleanup(os.remove, fifo)
        pattern = why.format(tracer=self.tracer)
        # The first failure, with the last page in place, and the second,
        # with the notice the first left.
        for attempt in ("first", "second"):
            with self.subTest(attempt):
                said = self.fail_build(stop)
                # Only the recorder's own fault, in gdb, is told with where
                # it was; step_through.py and the launcher say why in a line.
                if name != "tracer_error":
                    self.assertNotIn("Traceback", said)
                self.assertNotRegex(said, r'File ".*(step_through|stale_page|notice)\.py", line')
                ours = [line[len(NOT_MADE) :] for line in said.split("\n") if line.startswith(NOT_MADE)]
                # The compiler's message says why a compile or a link failed,
                # and the launcher adds nothing; and Ninja shows nothing of a
                # command Ctrl-C stopped.
                if (
                    name in ("compile", "link")
                    or stop == "Ctrl-C in the compile"
                    and self.generator == "Ninja"
                ):
                    self.assertEqual(ours, [], said)
                else:
                    self.assertEqual(len(ours), 1, said)
                    self.assertRegex(ours[0], f"^(?:{pattern})$")
                message = check_notice(self, self.out, pattern, said if holds else None)
                if holds:
                    self.assertIn(holds, message)
        self.make_real_page(old=old)

    return test


class StaleBuild(StalePage):
    """A compile or a link that fails, or that Ctrl-C stops."""

    failures = ("compile", "link", "ctrl_c_in_the_compile")


class StaleTrace(StalePage):
    """A trace that fails: the debugger's, or the program's that it runs."""

    failures = ("no_main_reached", "tracer_error")

    def test_the_program_runs_in_the_projects_top_folder_as_the_readmes_run_line_runs_it(self):
        self.write_main(
            "#include <iostream>\n#include <unistd.h>\n\nint main()\n{\n    char here[4096];\n"
            '    std::cout << (getcwd(here, sizeof here) ? here : "?") << "\\n";\n}\n'
        )
        status, said = self.build_page().finish()
        self.assertEqual(status, 0, said)
        with open(os.path.join(self.out, "trace.json"), encoding="utf-8") as f:
            shown = json.load(f)["terminal"]
        native = subprocess.run(
            [os.path.join("build", "scope-lesson-debug")], cwd=self.top, capture_output=True, timeout=60
        )
        self.assertEqual(shown, native.stdout.decode())
        self.assertEqual(shown, os.path.realpath(self.top) + "\n")
        self.make_real_page()


class StoppedTrace(StalePage):
    """A trace stopped: its debugger killed, overrunning its deadline, or
    Ctrl-C."""

    failures = ("debugger_killed", "time_out", "ctrl_c_in_the_trace")


# Ninja, unlike make, goes by a log of what it built as well as by time
# stamps, removes what a command Ctrl-C stopped changed, and shows nothing
# of that command: the failures where that shows, under Ninja.
class StalePageNinja(StalePage):
    generator = "Ninja"
    failures = ("compile", "ctrl_c_in_the_compile", "debugger_killed", "ctrl_c_in_the_trace")


for _class in (StaleBuild, StaleTrace, StoppedTrace, StalePageNinja):
    for _name in _class.failures:
        setattr(_class, f"test_{_name}", _failure_test(_name))


class EveryFailure(unittest.TestCase):
    def test_each_failure_is_tried_under_make(self):
        tried = [name for c in (StaleBuild, StaleTrace, StoppedTrace) for name in c.failures]
        self.assertEqual(sorted(tried), sorted(FAILURES))


class TraceLimits(unittest.TestCase):
    """A limit of the trace that is not a whole number, 1 or more, is refused
    in one line, naming it and its value: by configure, and by
    step_through.py's arguments."""

    # Some that int() refuses, and some it takes that are not written as a
    # whole number, 1 or more.
    BAD = ("abc", "0", "-3", "2.5", "", "+4", " 5")
    LIMITS = (("STEPS", "--steps", "steps"), ("SECONDS", "--seconds", "seconds"))
    WHOLE = "a whole number of {}, 1 or more"

    def test_configure_refuses_a_limit_that_is_not_a_whole_number_and_takes_one_that_is(self):
        top = copy_of_the_project("scope-lesson-limits-")
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        build = os.path.join(top, "build")
        configure = (
            "-S",
            top,
            "-B",
            build,
            "-DBUILD_TESTING=OFF",
            f"-DSCOPE_LESSON_PYTHON={SETTINGS['python']}",
        )
        status, said = run_cmake(*configure)
        self.assertEqual(status, 0, said)
        for variable, _, unit in self.LIMITS:
            for value in self.BAD:
                with self.subTest(variable=variable, value=value):
                    status, said = run_cmake(*configure, f"-DSCOPE_LESSON_TRACE_{variable}={value}")
                    self.assertNotEqual(status, 0, said)
                    message = (
                        f'SCOPE_LESSON_TRACE_{variable} is "{value}"; it must be {self.WHOLE.format(unit)}'
                    )
                    self.assertIn(message, [line.strip() for line in said.split("\n")], said)
                    self.assertEqual(said.count("CMake Error"), 1, said)
            for value in ("1", "0100"):
                with self.subTest(variable=variable, value=value):
                    status, said = run_cmake(*configure, f"-DSCOPE_LESSON_TRACE_{variable}={value}")
                    self.assertEqual(status, 0, said)

    def test_step_through_refuses_a_limit_that_is_not_a_whole_number(self):
        out = kept("scratch-limits")
        typed = os.path.join(out, "typed.txt")
        open(typed, "wb").close()
        missing = os.path.join(out, "no-such-program")
        for _, option, unit in self.LIMITS:
            refused = [
                (v, 2, f'step_through.py: error: argument {option}: "{v}" is not {self.WHOLE.format(unit)}')
                for v in self.BAD
            ]
            # A good one goes past the arguments, to the program that is not
            # there.
            for value, status, last in refused + [("3", 1, f"{NOT_MADE}there is no program {missing}")]:
                with self.subTest(option=option, value=value):
                    run = subprocess.run(
                        [SETTINGS["python"], STEP_THROUGH, *SETTINGS["tracer"], "--program", missing]
                        + ["--input", typed, "--out", out, f"{option}={value}"],
                        capture_output=True,
                        timeout=60,
                    )
                    self.assertEqual(run.returncode, status, run.stderr)
                    self.assertEqual(run.stderr.decode().rstrip("\n").split("\n")[-1], last)

    def test_step_through_names_what_it_was_given_where_a_file_is_wanted(self):
        out = kept("scratch-not-files")
        fifo = os.path.join(out, "typed.fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        typed = os.path.join(out, "typed.txt")
        open(typed, "wb").close()
        missing = os.path.join(out, "no-such-file")
        program = SETTINGS["lesson"]
        for given, told in (
            (("--program", missing, "--input", typed), f"there is no program {missing}"),
            (("--program", program, "--input", missing), f"there is no input {missing}"),
            (("--program", program, "--input", fifo), f"the input {fifo} is a FIFO, not a file"),
            (("--program", out, "--input", typed), f"the program {out} is a folder, not a file"),
            (("--program", program, "--input", "/dev/null"), "the input /dev/null is a device, not a file"),
        ):
            with self.subTest(told=told):
                run = subprocess.run(
                    [SETTINGS["python"], STEP_THROUGH, *SETTINGS["tracer"], *given, "--out", out],
                    capture_output=True,
                    timeout=60,
                )
                self.assertEqual((run.returncode, run.stderr.decode()), (1, f"{NOT_MADE}{told}\n"))


# Runs at a terminal, each traced by each debugger and run natively, typed
# what the page types and, natively, what the terminal delivers of it: the
# program, the input file, and the lines typed natively.
AT_A_TERMINAL = {
    "password": ("password", b"Ann\nopen sesame\n", b"Ann\nopen sesame\n"),
    "wrong_password": ("password", b"Ann\nopen\n", b"Ann\nopen\n"),
    # Enter types a line feed: the carriage return of a CRLF file is not typed.
    "crlf_password": ("password", b"Ann\r\nopen sesame\r\n", b"Ann\nopen sesame\n"),
    "polls": ("polls", b"Elm St\n", b"Elm St\n"),
    "selects": ("selects", b"Elm St\n", b"Elm St\n"),
    "dev_tty": ("dev_tty", b"Elm St\n", b"Elm St\n"),
    "dev_stdin": ("dev_stdin", b"Elm St\n", b"Elm St\n"),
    "two_reads": ("two_reads", b"Elm St\nOak Rd\n", b"Elm St\nOak Rd\n"),
    # A line is broken only at a line feed.
    "line_separator": ("lesson", "Elm\u2028St \u0085x\n".encode(), "Elm\u2028St \u0085x\n".encode()),
}


class AtATerminal(unittest.TestCase):
    """What the page's terminal shows of a run, and the exit status, are what
    the same program shows and ends with run natively at a terminal."""

    def check(self, tracer, case):
        name, typed, natively = AT_A_TERMINAL[case]
        traced = SETTINGS["lesson"] if name == "lesson" else program(name)
        made = make_page(traced, typed, kept(f"scratch-terminal-{tracer}-{case}"), tracer)
        shown, status = at_a_terminal(traced, natively)
        self.assertEqual(made.trace["terminal"], shown)
        self.assertEqual(made.trace["end"]["status"], status)
        return made

    def test_each_program_under_each_debugger(self):
        tracers = [t for t in ("gdb", "lldb") if SETTINGS.get(t)]
        self.assertTrue(tracers)
        for tracer in tracers:
            for case in AT_A_TERMINAL:
                with self.subTest(tracer=tracer, case=case):
                    made = self.check(tracer, case)
                    if case == "line_separator":
                        # One line typed, quoted whole with its separators shown.
                        self.assertEqual(made.model["input"], ["\u201cElm\\u2028St \\u0085x\u201d"])
                        self.assertIn(
                            "You typed \u201cElm\\u2028St \\u0085x\u201d",
                            " ".join(s["question"]["ask"] for s in made.steps if "question" in s),
                        )
                    if case == "crlf_password":
                        self.assertEqual(made.model["input"], ["\u201cAnn\u201d", "\u201copen sesame\u201d"])


# Programs that end by a signal, or run on past the limit of time: the
# program, what is typed, the limits, and what the last step, or the step
# where a handler begins, says.
ENDINGS = {
    "SIGTERM": (
        "raises",
        b"TERM\n",
        "SIGTERM arrives at line 17 and ends the program: the request to end that kill",
    ),
    "SIGINT": (
        "raises",
        b"INT\n",
        "SIGINT arrives at line 17 and ends the program: the interrupt that Ctrl-C sends.",
    ),
    "SIGHUP": ("raises", b"HUP\n", "SIGHUP arrives at line 17 and ends the program: the hang-up a program's"),
    "SIGUSR1": (
        "raises",
        b"USR1\n",
        "SIGUSR1 arrives at line 17 and ends the program: a signal of the program's own",
    ),
    "SIGKILL": (
        "raises",
        b"KILL\n",
        "SIGKILL arrives at line 17 and ends the program: which ends a program at once",
    ),
    "SIGALRM": (
        "raises",
        b"ALRM\n",
        "SIGALRM arrives at line 17 and ends the program: the alarm that alarm() set.",
    ),
    "SIGPIPE": ("raises", b"PIPE\n", "SIGPIPE arrives at line 17 and ends the program: it wrote to a pipe"),
    "SIGQUIT": (
        "raises",
        b"QUIT\n",
        "SIGQUIT arrives at line 17 and ends the program: the quit that Ctrl-\\ sends.",
    ),
    "handled alarm": (
        "alarm_clock",
        b"",
        "SIGALRM arrives during line 19: the signal handler on_alarm runs.",
    ),
    "handled crash": ("safety_net", b"", "SIGSEGV arrives during line 18: the signal handler on_crash runs."),
    "return address overwritten": (
        "overflows",
        b"",
        "The program crashes at line 11: SIGSEGV, a segmentation fault",
    ),
    # The program leads its session: the terminal it lets go hangs it up.
    "terminal let go": ("hangs_up", b"", "SIGHUP arrives at line 12 and ends the program: the hang-up"),
    "crash in another thread": ("thread_crash", b"", "The program crashes at line 18: SIGSEGV"),
    "exec": ("replaces", b"", "The program replaces itself with /bin/sh, which ends with exit status 4."),
}


class Endings(unittest.TestCase):
    """Each run that a signal ends, or that a handler catches, ends on the
    page as the same program's run ends natively at a terminal, under each
    debugger, with nothing left running; and a run past the limit of time
    stops within it, whatever the program does with its signals."""

    def tracers(self):
        found = [t for t in ("gdb", "lldb") if SETTINGS.get(t)]
        self.assertTrue(found)
        return found

    @staticmethod
    def own_copy(name):
        """The program, copied where no other test runs it, so that what is
        left running of it is what this test left."""
        copy = os.path.join(kept(f"scratch-own-{name}"), name)
        shutil.copy2(program(name), copy)
        return copy

    def test_each_ending_is_the_one_a_terminal_shows(self):
        for tracer in self.tracers():
            for case, (name, typed, said) in ENDINGS.items():
                with self.subTest(tracer=tracer, case=case):
                    traced = self.own_copy(name)
                    made = make_page(traced, typed, kept(f"scratch-ending-{tracer}-{name}"), tracer)
                    ends_as_at_a_terminal(typed)(self, made)
                    self.assertFalse(_running(traced))
                    if SETTINGS["sanitized"]:
                        continue  # the sanitizers end some of them first
                    told = [s for s in made.says() if s.startswith(said)]
                    self.assertEqual(len(told), 1, made.says())
                    if "handler" in said:
                        # The handler is called by no call of the program's.
                        begins = made.steps[made.says().index(told[0])]
                        self.assertEqual(
                            [f["name"] for f in begins["frames"]], ["main", name_of_handler(said)]
                        )
                    else:
                        self.assertEqual(told[0], made.steps[-1]["says"])

    def test_a_run_past_the_limit_stops_within_it_whatever_it_does_with_signals(self):
        for tracer in self.tracers():
            # deaf's limit leaves a loaded machine the time to set main's
            # breakpoints; slow_start's runs out before main.
            for name, limit, where in (
                ("deaf", 5, ""),
                ("slow_start", 2, ", before main began, in Slow::Slow at line 8"),
            ):
                with self.subTest(tracer=tracer, program=name):
                    traced = self.own_copy(name)
                    started = time.monotonic()
                    out = kept(f"scratch-limit-{tracer}-{name}")
                    made = make_page(traced, b"", out, tracer, ("--seconds", str(limit)))
                    stopped_in_time(limit, where)(self, made)
                    # The debugger's own start and end come on top.
                    self.assertLess(time.monotonic() - started, limit + 10)
                    self.assertFalse(_running(traced))

    def test_what_is_typed_counts_against_the_limit_of_time(self):
        """A word longer than the limit gives the terminal time to take in is
        typed until the limit and no longer: the run ends there, as a run
        that goes on past it does, whichever debugger types it."""
        word = b"a" * 30_000_000 + b"\n"
        for tracer in self.tracers():
            with self.subTest(tracer=tracer):
                traced = self.own_copy("two_reads")
                started = time.monotonic()
                made = make_page(traced, word, kept(f"scratch-typing-{tracer}"), tracer, ("--seconds", "2"))
                stopped_in_time(2, "")(self, made)
                self.assertLess(time.monotonic() - started, 2 + 10)
                self.assertFalse(_running(traced))

    def test_a_program_with_a_thread_is_traced_every_time(self):
        for tracer in self.tracers():
            for attempt in range(3):
                with self.subTest(tracer=tracer, attempt=attempt):
                    check_worker(
                        self, make_page(program("worker"), b"", kept(f"scratch-worker-{tracer}"), tracer)
                    )


def name_of_handler(said):
    return re.search(r"the signal handler (\w+) runs", said).group(1)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        SETTINGS.update(json.load(f))
    # The build's Python is what runs this; its interpreter itself, rather
    # than a version manager's shim that starts it through a shell script,
    # runs what the tests start.
    SETTINGS["python"] = sys.executable
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)


if __name__ == "__main__":
    main()
