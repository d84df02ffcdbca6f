"""The step-through page in a real browser: headless Chromium, with real
clicks and key presses, on the pages that step_through_test.py made from
this build and kept in PAGES: the lesson typed "Elm St" (elm/), a word that
holds markup, quotes, backslashes and UTF-8 (markup/), and programs/calls.cpp
(calls/), when the build traces the programs.

    python3 step_through_browser_test.py PAGES CHROMIUM [unittest arguments]
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import Chromium  # noqa: E402

PAGES = CHROMIUM = None


def url(name, step=None):
    return "file://" + os.path.join(PAGES, name, "scope-lesson.html") + (f"#step={step}" if step else "")


class PageInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Chromium(CHROMIUM, 1280, 800)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.browser.resize(1280, 800)

    def open(self, name, step=None):
        self.browser.open(url(name, step))

    def boxes(self):
        """Each call's name, then each block's name and variables, outermost first."""
        return self.browser.run(
            """[...document.querySelectorAll("#frames .frame")].map((frame) => [
            frame.querySelector(".frame-name").innerText.trim(),
            [...frame.querySelectorAll(":scope > .variable")].map((v) => v.innerText),
            [...frame.querySelectorAll(".block")].map((b) => [b.querySelector(".block-name").innerText,
                [...b.querySelectorAll(":scope > .variable")].map((v) => v.innerText)])])"""
        )

    def marked(self):
        """The lines marked as running next and as having just run."""
        return self.browser.run(
            """[document.querySelector("li.now .number")?.innerText,
            document.querySelector("li[aria-current=step] .number")?.innerText,
            document.querySelector("li.ran .number")?.innerText]"""
        )

    def test_next_clicked_to_the_read_shows_the_inner_street_holding_the_word_in_its_own_box(self):
        browser = self.browser
        self.open("elm")
        self.assertTrue(browser.text("#says").startswith("Step 1: "))
        for _ in range(6):
            browser.click("#next")
        self.assertTrue(browser.run("location.hash") == "#step=7")
        self.assertRegex(browser.text("#counter"), r"^Step 7 of 1[12], before line 18$")
        self.assertEqual(
            self.boxes(),
            [
                [
                    "main running",
                    [],
                    [
                        [
                            "outer block",
                            ["std::string street = \u201cSurprise Ave\u201d (hidden by the inner street)"],
                        ],
                        ["inner block", ["std::string street = \u201cElm\u201d"]],
                    ],
                ]
            ],
        )
        self.assertEqual(browser.run('document.querySelectorAll(".block .block").length'), 1)
        self.assertEqual(self.marked(), ["18", "18", "17"])
        self.assertIn("Please enter the name of a street: Elm St", browser.text("#terminal"))
        self.assertEqual(browser.run('document.querySelector("#terminal .typed").innerText'), "Elm St\n")
        self.assertIn("\u201cElm\u201d", browser.text("#says"))
        self.assertEqual(browser.problems(), [])

    def test_the_keys_step_through_and_a_link_to_a_step_opens_at_it(self):
        browser = self.browser
        self.open("elm")
        browser.press("End")
        self.assertRegex(browser.text("#counter"), r"^Step (1[12]) of \1, the end$")
        self.assertTrue(browser.run("document.querySelector('#next').disabled"))
        browser.press("ArrowLeft")
        self.assertRegex(browser.text("#counter"), r"before line 2[45]$")
        browser.press("Home")
        self.assertTrue(browser.text("#counter").startswith("Step 1 of"))
        self.assertTrue(browser.run("document.querySelector('#back').disabled"))
        browser.press("ArrowRight")
        browser.press("ArrowRight")
        browser.press("ArrowRight")
        self.assertEqual(browser.run("location.hash"), "#step=4")
        self.assertEqual(
            self.boxes()[0][2],
            [
                ["outer block", ["std::string street = \u201cSurprise Ave\u201d"]],
                ["inner block", ["std::string street = declared, not yet made"]],
            ],
        )
        self.open("elm", 7)
        self.assertTrue(browser.text("#counter").startswith("Step 7 of"))
        self.assertEqual(len(self.boxes()[0][2]), 2)
        self.assertEqual(browser.problems(), [])

    def test_the_buttons_have_names_and_each_step_is_announced(self):
        browser = self.browser
        self.open("elm")
        self.assertEqual(
            [browser.accessible_name(f"#{b}") for b in ("back", "next", "predict")],
            ["Back", "Next", "Predict first"],
        )
        self.assertEqual(
            browser.run("document.querySelector('#predict').getAttribute('aria-pressed')"), "false"
        )
        self.assertEqual(browser.run("document.querySelector('#says').getAttribute('aria-live')"), "polite")
        self.assertEqual(self.marked(), ["6", "6", None])

    def test_a_word_that_looks_like_markup_is_shown_as_text(self):
        browser = self.browser
        self.open("markup", 7)
        self.assertEqual(
            self.boxes()[0][2][-1],
            [
                "inner block",
                ["std::string street = \u201c</script><b>\"x\\'a'\\\\<!--<script>Stra\u00dfe\u201d"],
            ],
        )
        self.assertEqual(browser.run('document.querySelectorAll("#frames b, #terminal b").length'), 0)
        self.assertEqual(browser.run("document.title"), "The two streets of main.cpp, step by step")
        self.assertEqual(browser.problems(), [])

    def test_predict_first_asks_before_it_shows_and_tallies_the_answers(self):
        browser = self.browser
        self.open("elm")
        browser.click("#predict")
        self.assertEqual(
            browser.run("document.querySelector('#predict').getAttribute('aria-pressed')"), "true"
        )
        # Step 2 writes the banner: asked, and answered wrongly.
        browser.click("#next")
        self.assertFalse(browser.run("document.querySelector('#ask').hidden"))
        self.assertEqual(browser.text("#question"), "What will the program print?")
        self.assertEqual(browser.accessible_name("#guess"), "What will the program print?")
        self.assertTrue(browser.text("#counter").startswith("Step 1 of"))
        browser.type("Hello")
        browser.press("Enter")
        self.assertTrue(
            browser.text("#reply").startswith(
                "Not quite: it is \u201cIntroduction to Scope: Duplicate Variables\u201d."
            )
        )
        browser.click("#next")
        self.assertTrue(browser.text("#counter").startswith("Step 2 of"))
        # Step 3 makes the outer street: answered rightly, with quotes and
        # spaces around the answer, from the keyboard alone.
        browser.press("ArrowRight")
        self.assertEqual(browser.text("#question"), "What will the outer street hold?")
        browser.type('  "Redwood Blvd" ')
        self.assertTrue(browser.text("#counter").startswith("Step 2 of"), "typing stepped the page")
        browser.press("Enter")
        self.assertTrue(browser.text("#reply").startswith("Right."))
        browser.click("#next")
        self.assertTrue(browser.text("#counter").startswith("Step 3 of"))
        # The lesson's own question, answered as the lesson's reader expects
        # to be right, points back to where the word went.
        for _ in range(12):
            if browser.run("location.hash") == "#step=8":
                break
            browser.click("#next")
            if not browser.run("document.querySelector('#ask').hidden"):
                browser.type("x")
                browser.press("Enter")
                browser.click("#next")
        browser.click("#next")
        self.assertIn("You typed \u201cElm St\u201d", browser.text("#question"))
        browser.type("Elm St")
        browser.press("Enter")
        reply = browser.text("#reply")
        self.assertIn("Not quite: it is \u201cSurprise Ave\u201d.", reply)
        self.assertIn("at step 7", reply)
        self.assertEqual(browser.run("document.querySelector('#reply a').getAttribute('href')"), "#step=7")
        browser.click("#next")
        browser.press("End")
        self.assertRegex(browser.text("#says"), r"You predicted 1 of \d+\.$")
        self.assertEqual(browser.problems(), [])

    def test_a_program_with_calls_and_loops_shows_a_box_per_call(self):
        if not os.path.exists(os.path.join(PAGES, "calls")):
            self.skipTest("this build does not trace the programs of programs/")
        browser = self.browser
        self.open("calls")
        for _ in range(40):
            boxes = self.boxes()
            if len(boxes) == 2 and boxes[1][0] == "square running":
                break
            browser.click("#next")
        self.assertEqual(boxes[0][0], "main waiting at line 22")
        self.assertEqual(boxes[1][1][0], "int n = 1")
        for _ in range(5):
            browser.click("#next")
            if "square returns" in browser.text("#says"):
                break
        self.assertIn("square returns 1 to main", browser.text("#says"))
        self.assertEqual(len(self.boxes()), 1)
        self.assertEqual(browser.problems(), [])

    def test_on_a_phone_the_line_that_runs_next_is_in_view_and_nothing_overflows(self):
        browser = self.browser
        for width, height in ((1280, 800), (390, 844)):
            with self.subTest(width=width):
                browser.resize(width, height)
                self.open("elm")
                for _ in range(6):
                    browser.click("#next")
                overflowing = browser.run(
                    """
                    const wide = (e) => e.scrollWidth > e.clientWidth + 1;
                    [...document.querySelectorAll("#source code, #source, .block, .frame, #terminal")]
                        .filter(wide).map((e) => e.textContent.slice(0, 40))
                        .concat(document.documentElement.scrollWidth > window.innerWidth
                                ? ["the page"] : [])"""
                )
                self.assertEqual(overflowing, [])
                seen = browser.run(
                    """(() => {
                    const line = document.querySelector("li.now").getBoundingClientRect();
                    const code = document.querySelector("#source").getBoundingClientRect();
                    return [line.top >= Math.max(0, code.top) - 1,
                            line.bottom <= Math.min(window.innerHeight, code.bottom) + 1];
                })()"""
                )
                self.assertEqual(seen, [True, True])
                # A wrapped line goes on further in than it began.
                indent = browser.run(
                    """getComputedStyle(document.querySelectorAll("#source code")[17])
                    .paddingLeft"""
                )
                self.assertNotEqual(indent, "0px")


if __name__ == "__main__":
    PAGES, CHROMIUM = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
