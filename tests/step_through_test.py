"""The step-through page's trace, made by gdb from this build's lesson: the
steps a learner sees for the default word and for words that could break a
page, and the README's filmstrip against a fresh trace.

    python3 step_through_test.py GDB TRACE_PY LESSON_DEBUG FILMSTRIP CXX CXX_DEBUG_FLAGS \
        [unittest arguments]

With STEP_THROUGH_PAGES set, the pages for the default word and for a word
that looks like markup are kept there, in elm/ and markup/, for the browser
test.
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

# Set from the command line: gdb, trace.py, the debug build of the lesson,
# the committed filmstrip, and the compiler with the debug build's flags, as
# one argument.
GDB = TRACE = LESSON = FILMSTRIP = CXX = CXX_DEBUG_FLAGS = None
BANNER = "Introduction to Scope: Duplicate Variables\n"
PROMPT = "Please enter the name of a street: "


def traced(typed, keep_as=None):
    """The trace, the page and the filmstrip for a run given `typed` as its
    input, kept under STEP_THROUGH_PAGES as `keep_as` if both are given."""
    pages = os.environ.get("STEP_THROUGH_PAGES")
    if keep_as is None or pages is None:
        with tempfile.TemporaryDirectory() as scratch:
            return traced_into(typed, scratch)
    out = os.path.join(pages, keep_as)
    os.makedirs(out, exist_ok=True)
    return traced_into(typed, out)


def traced_into(typed, out, lesson=None):
    path = os.path.join(out, "typed.txt")
    with open(path, "wb") as f:
        f.write(typed)
    env = dict(os.environ, STEP_THROUGH_INPUT=path, STEP_THROUGH_OUTPUT=out, LC_ALL="C")
    run = subprocess.run([GDB, "-q", "-batch", "-nx", "-x", TRACE, lesson or LESSON], env=env,
                         capture_output=True, timeout=60)
    assert run.returncode == 0 and run.stderr == b"", run.stderr.decode(errors="replace")
    assert run.stdout == (os.path.join(out, "scope-lesson.html") + "\n").encode(), run.stdout
    with open(os.path.join(out, "trace.json"), encoding="utf-8") as f:
        story = json.load(f)
    with open(os.path.join(out, "scope-lesson.html"), encoding="utf-8") as f:
        page = f.read()
    with open(os.path.join(out, "two-streets.svg"), encoding="utf-8") as f:
        svg = f.read()
    return story, page, svg


def streets(step):
    """The streets alive at a step, outermost first: their text, or None
    for one declared but not yet made."""
    return [street.get("text") if street["made"] else None
            for block in step["blocks"] for street in block["streets"]]


def last_with_two(story):
    return [s for s in story["steps"] if len(streets(s)) == 2][-1]


class DefaultWord(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(os.path.dirname(TRACE), "..", "street.txt"), "rb") as f:
            cls.typed = f.read()
        cls.story, cls.page, cls.svg = traced(cls.typed, "elm")

    def test_each_line_of_main_is_a_step_with_the_blocks_alive_before_it_runs(self):
        steps = self.story["steps"]
        source = self.story["source"]
        self.assertEqual([source[s["line"] - 1].strip() for s in steps], [
            'std::cout << "Introduction to Scope: Duplicate Variables\\n";',
            'std::string street = "Redwood Blvd";',
            'street = "Surprise Ave";',
            'std::string street = "unknown";',
            'std::cout << "Please enter the name of a street: ";',
            "std::cin >> street;",
            "} // The inner street ends here, and the word typed goes with it.",
            "std::cout << street << std::endl;",
            "}",
            "return 0;",
            "}",
        ])
        self.assertEqual([streets(s) for s in steps], [
            [], [None], ["Redwood Blvd"], ["Surprise Ave", None], ["Surprise Ave", "unknown"],
            ["Surprise Ave", "unknown"], ["Surprise Ave", "Elm"], ["Surprise Ave"],
            ["Surprise Ave"], [], [],
        ])
        # One box per block alive, nested: main's body, then the outer and
        # the inner block.
        self.assertEqual([len(s["blocks"]) for s in steps], [1, 2, 2, 3, 3, 3, 3, 2, 2, 1, 1])

    def test_the_output_is_what_a_terminal_shows_with_the_typed_line_echoed(self):
        outputs = [s["output"] for s in self.story["steps"]]
        echoed = BANNER + PROMPT + "Elm St\n"
        self.assertEqual(outputs, ["", BANNER, BANNER, BANNER, BANNER, BANNER, echoed, echoed,
                                   echoed + "Surprise Ave\n", echoed + "Surprise Ave\n",
                                   echoed + "Surprise Ave\n"])

    def test_each_step_says_in_one_sentence_what_has_just_happened(self):
        says = [s["says"] for s in self.story["steps"]]
        self.assertEqual(says[4], "The inner street is created as \u201cunknown\u201d and hides the outer one.")
        self.assertIn("\u201cElm\u201d", says[6])
        self.assertIn("inner block ends", says[7])
        for sentence in says:
            self.assertTrue(sentence.endswith("."), sentence)
            self.assertEqual(sentence.count(". "), 1 if "The name street" in sentence else 0, sentence)

    def test_the_readmes_filmstrip_is_what_a_fresh_trace_draws(self):
        with open(FILMSTRIP, encoding="utf-8") as f:
            committed = f.read()
        self.assertEqual(committed, self.svg,
                         "docs/two-streets.svg is out of date: the update-docs target redraws it")

    def test_the_page_stays_small_and_fetches_nothing(self):
        self.assertLess(len(self.page.encode()), 24_000)
        for fetched in ("http:", "https:", "src=", "href=", "@import", "url("):
            self.assertNotIn(fetched, self.page)


class WordsThatCouldBreakAPage(unittest.TestCase):
    """Each word must reach the trace exactly, as data, and leave the page's
    markup as it is."""

    CASES = {
        "markup": (b'</script><b>"x\\\n', '</script><b>"x\\'),
        "quotes and backslashes": (b"'a'\"b\"\\c\\\\ d\n", "'a'\"b\"\\c\\\\"),
        "utf-8": ("Stra\u00dfe 5\n".encode(), "Stra\u00dfe"),
        "script comment": (b"<!--<script>\n", "<!--<script>"),
    }

    def test_the_inner_street_holds_the_word_exactly_and_the_page_markup_is_untouched(self):
        for name, (typed, word) in self.CASES.items():
            with self.subTest(name):
                story, page, svg = traced(typed, name if name == "markup" else None)
                self.assertEqual(streets(last_with_two(story)), ["Surprise Ave", word])
                # The page's own markup: one data script and one code script.
                self.assertEqual(page.count("<script"), 2)
                self.assertEqual(page.count("</script>"), 2)
                self.assertNotIn(word, page)
                self.assertIn('<svg xmlns="http://www.w3.org/2000/svg"', svg)

    def test_a_word_of_ten_thousand_characters_is_cut_and_its_length_stated(self):
        story, page, _ = traced(b"x" * 10_000 + b"\n")
        inner = last_with_two(story)["blocks"][-1]["streets"][0]
        self.assertEqual((inner["text"], inner["cut"], inner["length"], inner["unit"]),
                         ("x" * 60, True, 10_000, "characters"))
        self.assertLess(len(page.encode()), 24_000)

    def test_with_no_word_the_inner_street_keeps_unknown_and_the_answer_follows_the_prompt(self):
        story, _, _ = traced(b"")
        self.assertEqual(streets(last_with_two(story)), ["Surprise Ave", "unknown"])
        self.assertEqual(story["steps"][-1]["output"], BANNER + PROMPT + "Surprise Ave\n")
        self.assertIn("keeps \u201cunknown\u201d", story["steps"][6]["says"])


class ChangedLesson(unittest.TestCase):
    """A learner may trace main.cpp as one of the README's variations has
    changed it; the page must still be made, with the streets there are."""

    def test_a_lesson_without_the_inner_street_gives_a_page_of_the_outer_one(self):
        with open(os.path.join(os.path.dirname(TRACE), "..", "main.cpp"), encoding="utf-8") as f:
            source = f.read()
        changed = source.replace('std::string street = "unknown";', 'street = "unknown";')
        self.assertNotEqual(changed, source)
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "main.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(changed)
            lesson = os.path.join(scratch, "lesson")
            subprocess.run([CXX, "-std=c++17", *CXX_DEBUG_FLAGS.split(), path, "-o", lesson],
                           check=True)
            story, page, svg = traced_into(b"Elm St\n", scratch, lesson)
        # The inner block's closing brace has nothing left to destroy, so
        # no code and no step.
        self.assertEqual([streets(s) for s in story["steps"]], [
            [], [None], ["Redwood Blvd"], ["Surprise Ave"], ["unknown"], ["unknown"], ["Elm"],
            ["Elm"], [], [],
        ])
        self.assertIn("is read into the outer street", story["steps"][6]["says"])
        self.assertIn("1. The outer street", svg)
        self.assertIn('"steps"', page)


if __name__ == "__main__":
    GDB, TRACE, LESSON, FILMSTRIP, CXX, CXX_DEBUG_FLAGS = sys.argv[1:7]
    unittest.main(argv=[sys.argv[0]] + sys.argv[7:], verbosity=2)
