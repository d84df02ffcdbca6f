"""The step-through page in a real browser: headless Chromium, with real
clicks, taps and key presses, on the pages that step_through_test.py made
from this build and kept in PAGES: the lesson typed "Elm St" (elm/), a word
that holds markup, quotes, backslashes and UTF-8 (markup/), and
programs/calls.cpp and programs/throws.cpp (calls/, throws/), when the
build traces the programs; and on a
page that render.py makes here from a trace written by hand, of a recursion
twenty calls deep (deep).

    python3 step_through_browser_test.py PAGES CHROMIUM [unittest arguments]

With SCOPE_LESSON_AXE naming axe-core's axe.min.js, axe-core checks the
pages against WCAG 2.1 A and AA as well.
"""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from chromium import Chromium  # noqa: E402
from render_test import (  # noqa: E402
    Trace,
    call,
    declared,
    ended,
    event,
    long_trace,
    made,
    number,
    returns,
    rows_of,
)

import analysis  # noqa: E402
import lesson_words  # noqa: E402
import render  # noqa: E402

RENDER = os.path.join(os.path.dirname(HERE), "step-through", "page", "render.py")
PAGES = CHROMIUM = None
# Pages made by the test itself, by name, beside those of PAGES.
MADE = {}
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]
# The long run's passes, which make 9,998 steps.
LONG_PASSES = 3320
# What each action of the page may take on a long run's page, in
# milliseconds, and opening it.
STEP_BUDGET = 50
OPEN_BUDGET = 300


def url(name, step=None):
    folder = MADE.get(name) or os.path.join(PAGES, name)
    return "file://" + os.path.join(folder, "scope-lesson.html") + (f"#step={step}" if step else "")


# The recursion: main calls down(19), which calls down(18), and so on to
# down(0), twenty calls of down inside one another.
DEEP = 20
DEEP_SOURCE = [
    "#include <iostream>",
    "",
    "// Counts down to 0, a call at a time.",
    "int down(int n)",
    "{",
    "    if (n == 0)",
    "        return 0;",
    "    return 1 + down(n - 1);",
    "}",
    "",
    "int main()",
    "{",
    '    std::cout << "Down from 19:\\n";',
    "    std::cout << down(19) << '\\n';",
    "    return 0;",
    "}",
]
DEEP_TERMINAL = "Down from 19:\n19\n"


def deep_trace():
    """The trace of DEEP_SOURCE's run, as recorder.py would write it
    (step-through/recorder/trace-format.md)."""
    trace = (
        Trace(DEEP_SOURCE, terminal=DEEP_TERMINAL)
        .scope("s1", "function", 13, function="main")
        .scope("s2", "function", 6, function="down")
        .variable("v1", "n", 4, "s2", argument=True)
        .step(13, 1, call(1, "main", "s1", None))
        .step(14, 1, event("output", start=0, end=14), terminal=14)
    )
    for k in range(DEEP):
        down = k + 2
        given = made(down, "v1", number(19 - k), 0x7F00 - 0x40 * k)
        trace.step(6, down, call(down, "down", "s2", down - 1), given, terminal=14)
        trace.step(8 if k < DEEP - 1 else 7, down, terminal=14)
    for down in range(DEEP + 1, 2, -1):
        trace.step(8, down - 1, returns(down, "down", down - 1, DEEP + 1 - down), terminal=14)
    trace.step(15, 1, returns(2, "down", 1, DEEP - 1), event("output", start=14, end=17), terminal=17)
    trace.step(None, None, returns(1, "main", None, 0), ended(how="exited", status=0), terminal=17, end=True)
    return trace.build()


# What a learner must see of a step without scrolling, each as a problem if
# it is not in view: in the window, inside every panel around it that
# scrolls, and under nothing else, the bar of buttons included.
ON_SCREEN_FUNCTION = """
const onScreen = (wanted) => {
    const problem = (e) => {
        if (!e) return "missing";
        const r = e.getBoundingClientRect();
        if (!r.height) return "not shown";
        let top = 0, bottom = innerHeight;
        for (let a = e.parentElement; a && a !== document.body; a = a.parentElement)
            if (getComputedStyle(a).overflowY !== "visible") {
                const b = a.getBoundingClientRect();
                top = Math.max(top, b.top);
                bottom = Math.min(bottom, b.bottom);
            }
        if (r.top < top - 1 || r.bottom > bottom + 1 || r.left < -1 || r.right > innerWidth + 1)
            return `out of view: ${Math.round(r.top)} to ${Math.round(r.bottom)} of ${top} to ${bottom}`;
        for (const y of [r.top + 3, (r.top + r.bottom) / 2, r.bottom - 3]) {
            const hit = document.elementFromPoint((r.left + r.right) / 2, y);
            if (hit !== e && !e.contains(hit))
                return "under " + (hit ? hit.outerHTML.slice(0, 50) : "nothing");
        }
        return null;
    };
    const q = (s) => document.querySelector(s);
    const problems = {};
    for (const [what, e] of Object.entries(wanted)) {
        const found = problem(e);
        if (found) problems[what] = found;
    }
    if (document.documentElement.scrollWidth > innerWidth) problems["the page"] = "scrolls sideways";
    // Each panel, where it is shown, holds at least three lines of its text.
    for (const [panel, text] of [["#source", "#source li"], ["#frames", "#frames .variable"],
                                 ["#terminal", "#terminal"]]) {
        const box = q(panel), line = q(text);
        if (!box.getClientRects().length || !line) continue;
        const style = getComputedStyle(line);
        const height = style.lineHeight === "normal" ? 1.2 * parseFloat(style.fontSize)
            : parseFloat(style.lineHeight);
        const inner = getComputedStyle(box);
        const room = box.clientHeight - parseFloat(inner.paddingTop) - parseFloat(inner.paddingBottom);
        if (room < 3 * height - 1) problems[panel] = `${room} px, under 3 lines of ${height}`;
    }
    return {problems, step: q("#counter").innerText, scrolled: q("#frames").scrollTop,
            frames: document.querySelectorAll("#frames .frame").length};
};
"""
ON_SCREEN = (
    "(() => {"
    + ON_SCREEN_FUNCTION
    + "const q = (s) => document.querySelector(s); return onScreen(WANTED); })()"
)

# After a step: the buttons, the sentence, the line about to run (at the
# end, the one that ran last), the running call, each block the step
# changed, and the terminal.
A_STEP = """Object.assign({
    "Back": q("#back"), "Next": q("#next"), "the sentence": q("#says"),
    "the line about to run": q("li.now") || q("li.ran"), "the terminal": q("#terminal"),
    "the running call": q(".frame.running > .frame-name") || q("#frames .more"),
}, Object.fromEntries([...document.querySelectorAll(".variable.changed")].map((v, i) => {
    // The block, or where it is taller than the panel's room under the
    // running call's name, the variable that changed.
    const block = v.closest(".block, .frame"), name = q(".frame.running > .frame-name");
    const room = q("#frames").clientHeight - (block.matches(".frame") || !name ? 0 : name.offsetHeight);
    return [`the block changed (${i + 1})`, block.getBoundingClientRect().height <= room ? block : v];
})))"""
# While a question waits: the buttons, the question, its box and Check or
# its choices, and the reply once there is one.
A_QUESTION = """Object.assign({
    "Back": q("#back"), "Next": q("#next"), "the question": q("#question")},
    q("#choices").hidden ? {"the answer's box": q("#guess"), "Check": q("#check")}
        : {"the choices": q("#choices")},
    q("#reply").innerText ? {"the reply": q("#reply")} : {})"""

# Taps through a page with Next to its end and with Back to its start, and
# looks after each tap at what a learner must see; with Predict first, it
# answers each question wrongly and looks at the question and the reply.
WALK = (
    "(() => {"
    + ON_SCREEN_FUNCTION
    + """
    const q = (s) => document.querySelector(s);
    const counter = () => q("#counter").innerText.match(/Step (\\d+) of (\\d+)/).slice(1).map(Number);
    const tap = (s) => {
        const e = q(s), r = e.getBoundingClientRect();
        const x = r.left + r.width / 2, y = r.top + r.height / 2;
        const hit = document.elementFromPoint(x, y);
        const away = !r.width || x < 0 || y < 0 || x > innerWidth || y > innerHeight;
        if (away || (hit !== e && !e.contains(hit)))
            throw new Error(`${s} cannot be tapped at step ${counter()[0]}`);
        e.click();
    };
    const wrong = (seen) => Object.keys(seen.problems).length > 0;
    let [at, total] = counter();
    let asked = 0;
    const deepest = [];
    for (const [button, stop, by] of [["#next", total, 1], ["#back", 1, -1]]) {
        while (at !== stop) {
            tap(button);
            while (!q("#ask").hidden) {
                asked += 1;
                let seen = onScreen(A_QUESTION);
                if (wrong(seen)) return {failed: `asking at step ${at}`, seen};
                // A question of which declaration is answered by its last
                // choice, and any other by a word that is no answer.
                if (!q("#choices").hidden) {
                    tap("#choices button:last-child");
                    if (!/^(Right|Not quite)/.test(q("#reply").innerText))
                        return {failed: `the reply at step ${at}`, reply: q("#reply").innerText};
                } else {
                    q("#guess").value = "x";
                    q("#guess").dispatchEvent(new Event("input", {bubbles: true}));
                    tap("#check");
                    if (!q("#reply").innerText.startsWith("Not quite"))
                        return {failed: `the reply at step ${at}`, reply: q("#reply").innerText};
                }
                seen = onScreen(A_REPLIED);
                if (wrong(seen)) return {failed: `replying at step ${at}`, seen};
                tap("#next");
            }
            const seen = onScreen(A_STEP);
            if (wrong(seen)) return {failed: seen.step, seen};
            const [now, of] = counter();
            if (now !== at + by || of !== total) return {failed: `the counter after step ${at}`, now, of};
            at += by;
            if (seen.frames === 20) deepest.push(seen.scrolled);
        }
    }
    return {asked, deepest};
})()"""
)


def contrast(foreground, background):
    """The contrast ratio of WCAG 2.1 between two colours as CSS gives
    them, "rgb(r, g, b)"; both must be opaque."""

    def luminance(colour):
        values = [float(v) for v in re.findall(r"[\d.]+", colour)]
        if len(values) == 4 and values[3] < 1:
            raise AssertionError(f"{colour} is not opaque")
        linear = [
            c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4 for c in (v / 255 for v in values[:3])
        ]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]

    lighter, darker = sorted((luminance(foreground), luminance(background)), reverse=True)
    return (lighter + 0.05) / (darker + 0.05)


# What Predict first asks of a page whose every step gives a variable its
# value, and each answer typed: the variable's type, its value as the trace
# has it and as the source writes it, what is typed, and whether it is right.
ANSWERS = [
    ("double", {"kind": "scalar", "text": "3.3000000000000003"}, "3.0 * 1.1", "3.3", True),
    ("double", {"kind": "scalar", "text": "3.3000000000000003"}, "3.0 * 1.1", "3.30", True),
    ("double", {"kind": "scalar", "text": "3.3000000000000003"}, "3.0 * 1.1", "3.31", False),
    ("int", {"kind": "scalar", "text": "81"}, "81", "81.0", True),
    ("int", {"kind": "scalar", "text": "81"}, "81", "80", False),
    ("char", {"kind": "scalar", "text": "'A'"}, "'A'", "A", True),
    ("char", {"kind": "scalar", "text": "'A'"}, "'A'", "'A'", True),
    ("char", {"kind": "scalar", "text": "'A'"}, "'A'", "65", True),
    ("char", {"kind": "scalar", "text": "'A'"}, "'A'", "B", False),
    ("std::string", {"kind": "string", "text": "  Oak   Rd"}, '"  Oak   Rd"', "  Oak   Rd", True),
    ("std::string", {"kind": "string", "text": "  Oak   Rd"}, '"  Oak   Rd"', "\u201c  Oak   Rd\u201d", True),
    ("std::string", {"kind": "string", "text": "  Oak   Rd"}, '"  Oak   Rd"', "Oak Rd", False),
    # Answered with nothing: skipped.
    ("int", {"kind": "scalar", "text": "7"}, "7", "", None),
]
ANSWERS_SOURCE = ["#include <string>", "int main()", "{"]
ANSWERS_SOURCE += [f"    {t} a{i} = {written};" for i, (t, _, written, _, _) in enumerate(ANSWERS)]
ANSWERS_SOURCE += ["    return 0;", "}"]


def answers_trace():
    """The run of ANSWERS_SOURCE, a step for each variable given its value."""
    trace = Trace(ANSWERS_SOURCE).scope("s1", "function", 3, function="main")
    for i, (type_, *_) in enumerate(ANSWERS):
        trace.variable(f"v{i}", f"a{i}", 4 + i, "s1", type_)
    trace.step(
        4,
        1,
        call(1, "main", "s1", None),
        *[declared(1, f"v{i}", 0x100 + 0x40 * i, 8) for i in range(len(ANSWERS))],
    )
    for i, (_, value, *_) in enumerate(ANSWERS):
        trace.step(5 + i, 1, made(1, f"v{i}", value))
    trace.step(None, None, ended(how="exited", status=0), end=True)
    return trace.build()


# An array of thirty, the twentieth element of which a line changes, and a
# value the page does not show.
FOLDED_SOURCE = [
    "#include <mutex>",
    "int main()",
    "{",
    "    int counts[30] = {};",
    "    std::mutex lock;",
    "    counts[19] = 7;",
    "    return 0;",
    "}",
]


def folded_trace():
    def counts(changed):
        items = [number("7" if changed and i == 19 else str(i)) for i in range(30)]
        return {"kind": "array", "count": 30, "items": items}

    trace = (
        Trace(FOLDED_SOURCE)
        .scope("s1", "function", 4, function="main")
        .variable("v1", "counts", 4, "s1", "int[30]")
        .variable("v2", "lock", 5, "s1", "std::mutex")
        .step(4, 1, call(1, "main", "s1", None), declared(1, "v1", 0x100, 120), declared(1, "v2", 0x200, 40))
        .step(5, 1, made(1, "v1", counts(False)))
        .step(6, 1, made(1, "v2", {"kind": "other"}))
        .step(7, 1, event("value", call=1, variable="v1", value=counts(True)))
        .step(None, None, ended(how="exited", status=0), end=True)
    )
    return trace.build()


class InChromium(unittest.TestCase):
    """A Chromium of the class's own, at a desktop's size before each test,
    and the pages made from traces written here."""

    @classmethod
    def setUpClass(cls):
        # The recursion's page and the answers' page, each made from its
        # trace by render.py alone.
        cls.scratch = tempfile.mkdtemp(prefix="scope-lesson-deep-")
        try:
            for name, written in (
                ("deep", deep_trace()),
                ("answers", answers_trace()),
                ("folded", folded_trace()),
                ("long", long_trace(LONG_PASSES)),
                ("cut", long_trace(4000, 10_000)),
            ):
                folder = os.path.join(cls.scratch, name)
                os.makedirs(folder)
                trace = os.path.join(folder, "trace.json")
                with open(trace, "w", encoding="utf-8") as f:
                    json.dump(written, f)
                subprocess.run(
                    [sys.executable, RENDER, trace, folder], check=True, capture_output=True, timeout=60
                )
                MADE[name] = folder
            cls.browser = Chromium(CHROMIUM, 1280, 800)
        except BaseException:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.browser.resize(1280, 800)

    def open(self, name, step=None):
        self.browser.open(url(name, step))


class PageInChromium(InChromium):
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

    def long_model(self):
        """The long run's page's model, as render.py makes it."""
        if not hasattr(PageInChromium, "long"):
            PageInChromium.long = lesson_words.decorate(analysis.page_model(long_trace(LONG_PASSES)))
        return PageInChromium.long

    def step(self):
        """The step shown, counted from 1."""
        return int(re.match(r"Step (\d+) of", self.browser.text("#counter")).group(1))

    def test_a_long_runs_page_opens_and_steps_and_jumps_within_their_time(self):
        browser = self.browser
        # Each at its slowest of a few tries, each try its handler and the
        # layout after it.
        timed = """((act, times) => {
            let most = 0;
            for (let k = 0; k < times; k++) {
                const started = performance.now();
                act();
                document.body.getBoundingClientRect();
                most = Math.max(most, performance.now() - started);
            }
            return most;
        })"""
        key = 'document.dispatchEvent(new KeyboardEvent("keydown", {key: %s, shiftKey: %s, bubbles: true}))'
        actions = {
            "Next": "document.querySelector('#next').click()",
            "Back": "document.querySelector('#back').click()",
            "End": key % ('"End"', "false"),
            "Home": key % ('"Home"', "false"),
            "a line's next run": key % ('"l"', "false"),
            "its run before": key % ('"L"', "true"),
            "a variable's next change": "document.querySelector('#change-next').click()",
            "its change before": "document.querySelector('#change-back').click()",
            "the step that wrote a line of output": "document.querySelector('#wrote').click()",
            "the timeline moved": """(() => {
                const t = document.querySelector('#timeline');
                t.value = String(1 + Math.floor(Math.random() * Number(t.max)));
                t.dispatchEvent(new Event('input'));
            })()""",
        }
        for name in ("long", "cut"):
            with self.subTest(page=name):
                self.open(name)
                opened = browser.run('performance.getEntriesByType("navigation")[0].loadEventEnd')
                self.assertLess(opened, OPEN_BUDGET)
                self.assertRegex(browser.text("#counter"), r"^Step 1 of (9998|10000),")
                browser.run("document.querySelector('#output-at').value = '20'")
                for action, script in actions.items():
                    took = browser.run(f"{timed}(() => {script}, 4)")
                    self.assertLess(took, STEP_BUDGET, action)
                self.assertEqual(browser.problems(), [])

    def test_the_timeline_is_a_slider_that_the_keys_the_mouse_and_a_finger_move_along_the_run(self):
        browser = self.browser
        self.open("long")
        [slider] = browser.accessible("#timeline")
        self.assertEqual((slider["role"], slider["name"]), ("slider", "Timeline: each step's line and call"))
        told = "document.querySelector('#timeline').getAttribute('aria-valuetext')"
        self.assertEqual(browser.run(told), "Step 1 of 9998, line 5, in main")
        browser.run("document.querySelector('#timeline').focus()")
        for key, step in (("ArrowRight", 2), ("ArrowUp", 3), ("ArrowLeft", 2), ("End", 9998), ("Home", 1)):
            browser.press(key)
            self.assertEqual(self.step(), step, key)
        # Page Up goes on by many steps at once, and Page Down back.
        browser.press("PageUp")
        self.assertGreater(self.step(), 2)
        browser.press("PageDown")
        self.assertEqual(self.step(), 1)
        browser.press("End")
        self.assertEqual(browser.run(told), "Step 9998 of 9998, the end")
        # With Predict first on, the timeline moves as a slider does, and
        # asks nothing.
        browser.press("Home")
        browser.click("#predict")
        browser.run("document.querySelector('#timeline').focus()")
        browser.press("ArrowRight")
        self.assertEqual((self.step(), browser.run("document.querySelector('#ask').hidden")), (2, True))
        browser.click("#predict")
        # Clicked at its middle, and dragged to nine tenths of it.
        browser.click("#timeline")
        self.assertLess(abs(self.step() - 4999), 200)
        browser.drag("#timeline", 0.2, 0.9)
        self.assertLess(abs(self.step() - 8998), 300)
        self.assertEqual(browser.run("location.hash"), f"#step={self.step()}")
        # Each step a mark, as high as its line is far down the code.
        drawn = browser.run(
            """(() => {
            const map = document.querySelector('#map');
            const pixels = map.getContext('2d').getImageData(0, 0, map.width, map.height).data;
            const rows = new Set();
            for (let i = 3; i < pixels.length; i += 4) if (pixels[i]) rows.add(Math.floor(i / 4 / map.width));
            return rows.size;
        })()"""
        )
        self.assertGreaterEqual(drawn, 2 * 5)
        # On a phone, a finger taps along it, and nothing is wider than the screen.
        browser.resize(320, 640)
        self.open("long", 100)
        browser.tap("#timeline")
        self.assertLess(abs(self.step() - 4999), 300)
        self.assertLessEqual(browser.run("document.documentElement.scrollWidth"), 320)
        # The jumps are folded at first, and open at a tap.
        self.assertEqual(browser.run("document.querySelector('#jumps').open"), False)
        browser.tap("#jumps summary")
        steps, was = self.long_model()["steps"], self.step()
        browser.tap("#line-next")
        self.assertEqual(
            self.step(),
            next(i + 1 for i in range(was, len(steps)) if steps[i]["line"] == steps[was - 1]["line"]),
        )
        self.assertEqual(browser.problems(), [])

    def test_from_a_line_a_variable_and_the_terminal_the_page_goes_where_it_runs_changes_and_was_written(
        self,
    ):
        browser = self.browser
        steps = self.long_model()["steps"]
        runs = [i + 1 for i, s in enumerate(steps) if s["line"] == 7]
        changes = {
            name: [
                i + 1
                for i, s in enumerate(steps)
                for _, r in rows_of(s)
                if r["name"] == name and r.get("changed")
            ]
            for name in ("total", "i")
        }
        total, passes = changes["total"], changes["i"]
        self.open("long")
        names = [
            browser.accessible_name(f"#{b}") for b in ("line-back", "line-next", "change-back", "change-next")
        ]
        self.assertEqual(names, ["Previous run", "Next run", "Previous change", "Next change"])
        self.assertEqual(
            [a["name"] for a in browser.accessible("#find input, #find select")],
            ["Timeline: each step's line and call", "Line", "Variable", "Output line"],
        )
        self.assertEqual(
            [
                browser.run(f"document.querySelector('#{b}').getAttribute('aria-keyshortcuts')")
                for b in ("line-back", "line-next", "change-back", "change-next", "wrote")
            ],
            ["Shift+L", "L", "Shift+C", "C", "W"],
        )
        keys = browser.text("#keys")
        for listed in ("Shift+L", "Shift+C", "W to the step that wrote the output line", "Page Down"):
            self.assertIn(listed, keys)
        # Line 5 runs once, before step 1: there is no run after it.
        browser.press("l")
        self.assertEqual((self.step(), browser.text("#found")), (1, "Line 5 does not run after this step."))
        # Line 7 clicked in the code: its runs, by key and by button.
        browser.click("#source li:nth-child(7) code")
        for move, at in (
            (lambda: browser.press("l"), 0),
            (lambda: browser.press("l"), 1),
            (lambda: browser.click("#line-next"), 2),
            (lambda: browser.press("l", shift=True), 1),
            (lambda: browser.click("#line-back"), 0),
        ):
            move()
            self.assertEqual(self.step(), runs[at])
        self.assertEqual(browser.text("#found"), "")
        # total chosen: its changes, from the end back.
        browser.press("End")
        browser.run(
            """(() => { const v = document.querySelector('#variable');
            v.value = [...v.options].find((o) => o.textContent === 'total (main)').value;
            v.dispatchEvent(new Event('change')); })()"""
        )
        browser.press("c", shift=True)
        self.assertEqual(self.step(), total[-1])
        browser.click("#change-back")
        self.assertEqual(self.step(), total[-2])
        browser.press("c")
        self.assertEqual(self.step(), total[-1])
        browser.press("c")
        self.assertEqual(
            (self.step(), browser.text("#found")),
            (total[-1], "total (main) does not change after this step."),
        )
        # i clicked in the calls: its next change is the next pass's.
        self.open("long", 100)
        browser.click("#frames .block .variable")
        browser.press("c")
        self.assertEqual(self.step(), next(n for n in passes if n > 100))
        browser.click("#change-back")
        self.assertEqual(self.step(), max(n for n in passes if n < self.step() + 1 and n <= 100))
        # The step that wrote each line of output: the first that shows it.
        output = self.long_model()["terminal"]
        ends = [i + 1 for i, c in enumerate(output) if c == "\n"]
        for line in (1, 7, 34):
            browser.run(f"document.querySelector('#output-at').value = '{line}'")
            browser.click("#wrote")
            at = next(i + 1 for i, s in enumerate(steps) if s["terminal"] >= ends[line - 1])
            self.assertEqual(self.step(), at, line)
            self.assertTrue(browser.text("#terminal").rstrip("\n").endswith(f"pass {100 * (line - 1)}"))
        browser.run("document.querySelector('#output-at').value = '35'")
        browser.run("document.querySelector('#next').focus()")
        browser.press("w")
        self.assertEqual((self.step(), browser.text("#found")), (at, "The terminal has lines 1 to 34."))
        # A line of the terminal clicked, as the page shows it at the end.
        browser.press("End")
        spot = browser.run(
            """(() => {
            const pre = document.querySelector('#terminal');
            const text = pre.firstChild, at = text.data.indexOf('pass 500');
            const range = document.createRange();
            range.setStart(text, at + 2);
            range.setEnd(text, at + 3);
            pre.scrollIntoView({block: 'nearest'});
            pre.scrollTop += range.getBoundingClientRect().top - pre.getBoundingClientRect().top - 20;
            const r = range.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
        })()"""
        )
        browser._click_at(*spot)
        self.assertEqual(self.step(), next(i + 1 for i, s in enumerate(steps) if s["terminal"] >= ends[5]))
        self.assertEqual(browser.problems(), [])

    def test_a_run_cut_at_the_limit_finds_its_way_to_its_last_step(self):
        browser = self.browser
        self.open("cut")
        browser.press("End")
        self.assertEqual(browser.text("#counter"), "Step 10000 of 10000, before line 7")
        self.assertIn("the program was still running after 10,000 steps", browser.text("#says"))
        self.assertEqual(browser.run("document.querySelector('#timeline').max"), "10000")
        browser.press("l")
        self.assertEqual(
            (self.step(), browser.text("#found")), (10000, "Line 7 does not run after this step.")
        )
        browser.press("l", shift=True)
        self.assertEqual(self.step(), 10000 - 3)
        self.assertEqual(browser.problems(), [])

    def test_a_short_runs_page_has_no_timeline_and_lists_no_keys_of_one(self):
        self.open("deep")
        self.assertFalse(self.browser.run("!!document.querySelector('#find, #timeline, #find-keys')"))
        self.assertNotIn("Shift+L", self.browser.text("#keys"))
        self.browser.press("l")
        self.assertEqual(self.step(), 1)
        self.assertEqual(self.browser.problems(), [])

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
                        # What the step changed carries the word.
                        ["inner block", ["std::string street = \u201cElm\u201d changed"]],
                    ],
                ]
            ],
        )
        self.assertEqual(browser.run('document.querySelectorAll(".block .block").length'), 1)
        self.assertEqual(self.marked(), ["18", "18", "17"])
        self.assertIn("Please enter the name of a street: Elm St", self.shown("#terminal"))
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
                ["outer block", ["std::string street = \u201cSurprise Ave\u201d changed"]],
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
                # As C++ writes it in a literal: its quote and backslashes escaped.
                [
                    "std::string street = \u201c</script><b>\\\"x\\\\'a'"
                    "\\\\\\\\<!--<script>Stra\u00dfe\u201d changed"
                ],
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
            # Each question on the way is answered: the first choice, or a
            # word that is no answer.
            while not browser.run("document.querySelector('#ask').hidden"):
                if browser.run("document.querySelector('#choices').hidden"):
                    browser.type("x")
                    browser.press("Enter")
                else:
                    browser.click("#choices button")
                browser.click("#next")
        # Which street line 21 means comes first, and is answered rightly.
        browser.click("#next")
        self.assertEqual(
            browser.text("#question"),
            "Which street does line 21 use: the one declared at line 9, or the one at line 15?",
        )
        self.assertEqual(browser.run("[...document.querySelectorAll('#choices button')].length"), 2)
        browser.click("#choices button")
        self.assertTrue(browser.text("#reply").startswith("Right. Line 21 comes after the inner block's"))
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
        # Right: the outer street, and line 21 by its first choice.
        self.assertRegex(browser.text("#says"), r"You predicted 2 of the \d+ you answered\.$")
        self.assertEqual(browser.problems(), [])

    def test_predict_first_replies_truly_to_answers_right_wrong_and_none_on_a_loop_of_calls_that_throws(self):
        if not os.path.exists(os.path.join(PAGES, "throws")):
            self.skipTest("this build does not trace the programs of programs/")
        with open(os.path.join(PAGES, "throws", "trace.json"), encoding="utf-8") as f:
            steps = lesson_words.decorate(analysis.page_model(json.load(f)))["steps"]
        browser = self.browser
        self.open("throws")
        browser.click("#predict")
        asked = {"right": 0, "wrong": 0, "none": 0}
        kinds = set()
        while self.counter()[0] < self.counter()[1]:
            browser.click("#next")
            while not browser.run("document.querySelector('#ask').hidden"):
                step = steps[self.counter()[0]]
                asking = browser.text("#question")
                question = next(
                    q for q in (step.get("which"), step.get("question")) if q and q["ask"] == asking
                )
                kinds.add(question["kind"])
                # Each in turn: answered rightly, wrongly, and not at all.
                how = ("right", "wrong", "none")[sum(asked.values()) % 3]
                asked[how] += 1
                if how == "none":
                    browser.press("Escape")
                    continue
                if question["kind"] == "which":
                    lines = [c["line"] for c in question["choices"]]
                    chosen = (
                        question["answer"]
                        if how == "right"
                        else next(n for n in lines if n != question["answer"])
                    )
                    browser.click(f"#choices button:nth-child({lines.index(chosen) + 1})")
                    shown = question["shown"]
                else:
                    browser.type(question["answer"] + ("" if how == "right" else "!"))
                    browser.press("Enter")
                    shown = "\u201c" + question["answer"] + "\u201d"
                reply = browser.text("#reply")
                told = "Right. " if how == "right" else f"Not quite: it is {shown}. "
                self.assertTrue(reply.startswith(told), (asking, how, reply))
                browser.click("#next")
            says = browser.text("#says")
            if "throws a std::runtime_error" in says:
                thrown = ((19, "divide by zero"), (48, "again"))
                self.assertTrue(
                    any(f"Line {n} throws a std::runtime_error: \u201c{w}\u201d" in says for n, w in thrown),
                    says,
                )
            if "the catch at line 29 in main takes it" in says:
                rows = browser.run("[...document.querySelectorAll('.variable')].map((v) => v.innerText)")
                self.assertTrue(any("whose what() is \u201cdivide by zero\u201d" in r for r in rows), rows)
        self.assertGreaterEqual(min(asked.values()), 2, asked)
        self.assertLessEqual({"value", "output"}, kinds)
        answered = asked["right"] + asked["wrong"]
        self.assertTrue(
            browser.text("#says").endswith(
                f"You predicted {asked['right']} of the {answered} you answered. You skipped {asked['none']}."
            ),
            browser.text("#says"),
        )
        self.assertEqual(browser.problems(), [])

    def test_a_container_is_folded_but_for_what_the_step_changed_and_unfolds_at_its_button(self):
        browser = self.browser
        first = ", ".join(str(i) for i in range(10))
        rows = """[...document.querySelectorAll("#frames .variable")].map((v) => v.innerText)"""
        self.open("folded", 3)
        self.assertEqual(
            browser.run(rows),
            [
                f"int[30] counts = {{{first}, \u2026}} show all (30 elements)",
                "std::mutex lock = (not shown) changed",
            ],
        )
        self.open("folded", 4)
        self.assertEqual(
            browser.run(rows)[0],
            f"int[30] counts = {{{first}, \u2026, 7, \u2026}} show all (30 elements) changed",
        )
        whole = "{" + ", ".join("7" if i == 19 else str(i) for i in range(30)) + "}"
        browser.click("#frames .unfold")
        self.assertEqual(browser.text("#frames .variable .value"), whole)
        self.assertEqual(
            browser.run("""document.querySelector("#frames .unfold").getAttribute("aria-expanded")"""), "true"
        )
        browser.click("#frames .unfold")
        self.assertEqual(browser.text("#frames .variable .value"), f"{{{first}, \u2026, 7, \u2026}}")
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
        self.assertEqual(boxes[0][0], "main waiting at line 23")
        self.assertEqual(boxes[1][1][0], "int n = 1 changed")
        for _ in range(5):
            browser.click("#next")
            if "square returns" in browser.text("#says"):
                break
        self.assertIn("square returns 1 to main", browser.text("#says"))
        self.assertEqual(len(self.boxes()), 1)
        self.assertEqual(browser.problems(), [])

    def test_each_step_made_whole_from_what_changed_shows_the_state_its_trace_gives(self):
        """The page holds each step as what changed since the steps before:
        stepped through from the first to the last, each step shows the
        calls, blocks, rows, lines and terminal that the model made from
        the page's trace gives it."""
        names = ["elm", "deep"] + [
            n for n in ("calls", "throws", "heap") if os.path.exists(os.path.join(PAGES, n))
        ]
        for name in names:
            with self.subTest(page=name):
                folder = MADE.get(name) or os.path.join(PAGES, name)
                with open(os.path.join(folder, "trace.json"), encoding="utf-8") as f:
                    model = lesson_words.decorate(analysis.page_model(json.load(f)))
                wanted = []
                for step in model["steps"]:
                    rows = lambda listed: [  # noqa: E731
                        [f"{r['type']} {r['name']} = {r['text']}", bool(r.get("changed"))] for r in listed
                    ]
                    frames = [
                        [
                            f["name"],
                            f["line"] if not f["running"] else None,
                            [rows(b["rows"]) for b in f["blocks"]],
                        ]
                        for f in step["frames"]
                    ]
                    terminal = model["terminal"][: step["terminal"]] + step.get("cut", "")
                    wanted.append(
                        [
                            step["line"],
                            step["ran"],
                            rows(step["globals"]),
                            frames,
                            rows(step.get("heap", [])),
                            terminal,
                        ]
                    )
                self.open(name)
                shown = self.browser.run(
                    """(() => {
                    const number = (s) => { const e = document.querySelector(s + " .number");
                        return e ? Number(e.textContent) : null; };
                    const rows = (box) => [...box.querySelectorAll(":scope > .variable")].map((v) => [
                        v.querySelector(".type").textContent + v.children[1].textContent +
                            v.children[2].textContent, v.classList.contains("changed")]);
                    const seen = [];
                    for (;;) {
                        const frames = [...document.querySelectorAll("#frames .frame")];
                        const isGlobals = (f) => f.getAttribute("aria-label") === "globals";
                        const isHeap = (f) => f.getAttribute("aria-label") === "the heap";
                        const globals = frames.filter(isGlobals);
                        const heap = frames.filter(isHeap);
                        const calls = frames.filter((f) => !isGlobals(f) && !isHeap(f)).map((f) => {
                            const state = f.querySelector(".frame-state").textContent;
                            const waiting = /at line ([0-9]+)/.exec(state);
                            return [f.querySelector(".frame-name").firstChild.textContent,
                                waiting ? Number(waiting[1]) : null,
                                [rows(f), ...[...f.querySelectorAll(".block")].map(rows)]];
                        });
                        const terminal = document.querySelector("#terminal").textContent;
                        seen.push([number("li.now"), number("li.ran"), globals.length ? rows(globals[0]) : [],
                            calls, heap.length ? rows(heap[0]) : [], terminal.replaceAll("you typed: ", "")]);
                        if (document.querySelector("#next").disabled) return seen;
                        document.querySelector("#next").click();
                    }
                    })()"""
                )
                self.assertEqual(len(shown), len(wanted))
                for i, (got, expected) in enumerate(zip(shown, wanted)):
                    self.assertEqual(got, expected, f"step {i + 1}")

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

    # -- on a phone, by keyboard, with a screen reader -------------------------------

    def shown(self, selector):
        """The text an element shows, without what only a screen reader reads."""
        return self.browser.run(
            f"""(() => {{
            const copy = document.querySelector({json.dumps(selector)}).cloneNode(true);
            copy.querySelectorAll(".sr-only").forEach((e) => e.remove());
            return copy.textContent;
        }})()"""
        )

    def on_screen(self, wanted):
        return self.browser.run(ON_SCREEN.replace("WANTED", wanted))

    def counter(self):
        return [int(n) for n in re.match(r"Step (\d+) of (\d+)", self.browser.text("#counter")).groups()]

    def test_after_each_tap_what_the_step_changed_is_on_screen(self):
        """Tapped through with Next to the end and with Back to the start:
        after each tap, the buttons, the sentence, the line about to run, the
        running call, each block whose variables changed and the terminal are
        on screen, none under the bar; and with Predict first, the question,
        its box, Check and the reply."""
        browser = self.browser
        cases = [
            ("elm", 390, 844, False),
            ("elm", 390, 844, True),
            ("calls", 390, 844, False),
            ("calls", 390, 844, True),
            ("deep", 390, 844, False),
            ("elm", 360, 740, False),
            ("deep", 360, 740, False),
            ("deep", 1280, 800, False),
            ("elm", 1280, 800, True),
        ]
        for name, width, height, predicting in cases:
            with self.subTest(page=name, width=width, predict_first=predicting):
                if name == "calls" and not os.path.exists(os.path.join(PAGES, "calls")):
                    self.skipTest("this build does not trace the programs of programs/")
                browser.resize(width, height)
                self.open(name)
                if predicting:
                    browser.tap("#predict")
                # The taps are made in the page, each where a finger would
                # tap the button, which must be in view and under nothing,
                # and what is on screen is looked at after each.
                walked = browser.run(
                    WALK.replace("A_STEP", A_STEP)
                    .replace("A_REPLIED", A_QUESTION)
                    .replace("A_QUESTION", A_QUESTION)
                )
                self.assertNotIn("failed", walked, walked)
                asked, deepest = walked["asked"], walked["deepest"]
                self.assertEqual(asked > 0, predicting)
                if name == "deep":
                    # Twenty calls do not fit: the panel of calls scrolled
                    # down to the running one at each step that shows them.
                    self.assertTrue(deepest)
                    self.assertTrue(all(scrolled > 0 for scrolled in deepest), deepest)
                self.assertEqual(browser.problems(), [])

    def test_on_the_smallest_screens_and_with_a_reply_open_each_tap_keeps_the_step_in_view(self):
        """At 320 by 568, and at 640 by 400 (a window of 1280 by 800 zoomed
        to 200%), tapped through to the end and back: after each tap, the
        sentence, the line about to run, the running call, each block the
        step changed and the terminal are on screen, and no panel is shorter
        than three lines; at 390 by 844, the same with each question and
        its reply open."""
        browser = self.browser
        both = "Object.assign(" + A_STEP + ", " + A_QUESTION + ")"
        cases = [
            ("elm", 320, 568, False),
            ("deep", 320, 568, False),
            ("elm", 640, 400, False),
            ("deep", 640, 400, False),
            ("elm", 390, 844, True),
            ("deep", 390, 844, True),
        ]
        for name, width, height, predicting in cases:
            with self.subTest(page=name, width=width, height=height, predict_first=predicting):
                browser.resize(width, height)
                self.open(name)
                if predicting:
                    browser.tap("#predict")
                walked = browser.run(
                    WALK.replace("A_STEP", A_STEP)
                    .replace("A_REPLIED", both)
                    .replace("A_QUESTION", A_QUESTION)
                )
                self.assertNotIn("failed", walked, walked)
                self.assertEqual(walked["asked"] > 0, predicting)
                self.assertEqual(browser.problems(), [])

    def test_the_styles_made_lean_are_the_styles_as_written(self):
        """The page's styles lose their spaces and their comments, and each
        of their rules reads to the browser as it does as written."""
        with open(os.path.join(os.path.dirname(RENDER), "page.html"), encoding="utf-8") as f:
            written = f.read()
        rules = "[...document.styleSheets[0].cssRules].map(r => r.cssText)"
        read = []
        for name, text in (("written", written), ("lean", render.lean(written))):
            path = os.path.join(self.scratch, name + ".html")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            self.browser.open("file://" + path)
            read.append(self.browser.run(rules))
        self.assertGreater(len(read[0]), 100)
        self.assertEqual(read[1], read[0])
        self.assertLess(len(render.lean(written)), len(written) * 0.9)

    def choose_size(self, percent):
        """Chooses a text size as the control's list does."""
        self.browser.run(
            f"(() => {{ const s = document.querySelector('#size'); s.value = '{percent}';"
            " s.dispatchEvent(new Event('change')); })()"
        )

    def test_a_text_size_is_offered_where_the_window_holds_the_layout_and_is_kept(self):
        """The sizes offered are those at which the window, counted in its
        text, is as big as the smallest screens the layout fits: 320 by 568
        or 640 by 400 at 100%. The size chosen is kept in the browser, and a
        window too small for it shows the largest that fits, until it is
        big enough again."""
        browser = self.browser
        offered = "[...document.querySelectorAll('#size option:not(:disabled)')].map(o => o.value)"
        shown = "[document.querySelector('#size').value, document.documentElement.style.fontSize]"
        for width, height, sizes in [
            (1280, 800, ["100", "110", "125", "150", "175", "200"]),
            (1280, 720, ["100", "110", "125", "150", "175"]),
            (390, 844, ["100", "110"]),
            (430, 932, ["100", "110", "125"]),
            (320, 568, ["100"]),
            (640, 400, ["100"]),
        ]:
            with self.subTest(width=width, height=height):
                browser.resize(width, height)
                self.open("elm")
                self.assertEqual(browser.run(offered), sizes)
        browser.resize(1280, 800)
        self.open("elm")
        try:
            self.choose_size(175)
            self.open("elm")
            self.assertEqual(browser.run(shown), ["175", "175%"])
            browser.resize(1280, 720)
            browser.wait_until("document.querySelector('#size').value === '175'")
            browser.resize(1000, 700)
            browser.wait_until("document.querySelector('#size').value === '150'")
            self.assertEqual(browser.run(shown), ["150", "150%"])
            browser.resize(1280, 800)
            browser.wait_until("document.querySelector('#size').value === '175'")
            self.assertEqual(browser.run(shown), ["175", "175%"])
        finally:
            browser.run("localStorage.clear()")
        self.assertEqual(browser.problems(), [])

    def test_a_larger_text_size_enlarges_the_text_and_each_tap_keeps_the_step_in_view(self):
        """At each size offered on a desktop and on phones, the text grows
        by as much, the layout follows it as it follows the browser's zoom
        (from 175% a desktop's window is laid out as a phone's), and after
        each tap the step is in view, as at 100%."""
        browser = self.browser
        grown = "parseFloat(getComputedStyle(document.documentElement).fontSize)"
        footed = "getComputedStyle(document.querySelector('#bar')).position === 'fixed'"
        cases = [
            ("elm", 1280, 800, 125, False),
            ("deep", 1280, 800, 150, False),
            ("elm", 1280, 800, 175, True),
            ("elm", 1280, 800, 200, True),
            ("deep", 1280, 800, 200, True),
            ("elm", 390, 844, 110, True),
            ("deep", 390, 844, 110, True),
            ("elm", 430, 932, 125, True),
        ]
        for name, width, height, percent, phone in cases:
            with self.subTest(page=name, width=width, height=height, size=percent):
                browser.resize(width, height)
                self.open(name)
                before = browser.run(grown)
                try:
                    self.choose_size(percent)
                    self.assertAlmostEqual(browser.run(grown), before * percent / 100, delta=0.1)
                    self.assertEqual(browser.run(footed), phone)
                    walked = browser.run(
                        WALK.replace("A_STEP", A_STEP)
                        .replace("A_REPLIED", A_QUESTION)
                        .replace("A_QUESTION", A_QUESTION)
                    )
                finally:
                    browser.run("localStorage.clear()")
                self.assertNotIn("failed", walked, walked)
                self.assertEqual(browser.problems(), [])

    def test_on_a_phone_code_wraps_between_tokens_a_typed_line_stays_whole_and_the_taps_are_told(self):
        browser = self.browser
        # Where each line of code wraps: after a space, or before one.
        wraps = """[...document.querySelectorAll("#source code")].flatMap((code) => {
            const text = code.textContent, found = [];
            const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
            const range = document.createRange();
            let top = null, at = 0;
            for (let node; (node = walker.nextNode()); ) {
                for (let i = 0; i < node.length; i++, at++) {
                    range.setStart(node, i);
                    range.setEnd(node, i + 1);
                    const r = range.getClientRects()[0];
                    if (!r) continue;
                    if (top !== null && r.top > top + 2 && text[at - 1] !== " " && text[at] !== " ")
                        found.push(text.slice(Math.max(0, at - 12), at) + "|" + text.slice(at, at + 12));
                    top = r.top;
                }
            }
            return found;
        })"""
        for width, height in ((320, 568), (390, 844), (640, 400), (1280, 800)):
            with self.subTest(width=width):
                browser.resize(width, height)
                self.open("elm", 8)
                self.assertEqual(browser.run(wraps), [])
                # The line typed, on one line of the terminal.
                self.assertEqual(
                    browser.run("document.querySelector('#terminal .typed .line').textContent"), "Elm St"
                )
                self.assertEqual(
                    browser.run("document.querySelector('#terminal .typed .line').getClientRects().length"), 1
                )
                phone = width < 400
                self.assertEqual(
                    browser.run("['#taps', '#keys'].map((s) => document.querySelector(s).checkVisibility())"),
                    [phone, not phone],
                )
        # The code wraps at all on the smallest screen, at a space.
        browser.resize(320, 568)
        self.open("elm", 8)
        self.assertGreater(
            browser.run("document.querySelectorAll('#source li')[5].getClientRects()[0].height"), 30
        )

    def test_printed_the_page_gives_every_step_its_sentence_its_line_and_its_values(self):
        browser = self.browser
        with open(os.path.join(PAGES, "elm", "trace.json"), encoding="utf-8") as f:
            model = lesson_words.decorate(analysis.page_model(json.load(f)))
        self.open("elm", 5)
        # A real print, to a PDF, fills in what is printed.
        pdf = browser.call("Page.printToPDF", session=True)["data"]
        self.assertTrue(base64.b64decode(pdf).startswith(b"%PDF"))
        self.addCleanup(browser.call, "Emulation.setEmulatedMedia", session=True, media="")
        browser.call("Emulation.setEmulatedMedia", session=True, media="print")
        self.assertEqual(
            browser.run("['#stage', '#print'].map((s) => document.querySelector(s).checkVisibility())"),
            [False, True],
        )
        printed = browser.run("[...document.querySelectorAll('#print > li')].map((li) => li.innerText)")
        self.assertEqual(len(printed), len(model["steps"]))
        for i, (text, step) in enumerate(zip(printed, model["steps"])):
            with self.subTest(step=i + 1):
                self.assertTrue(text.startswith(f"Step {i + 1}: {step['says']}"), text)
                if step["line"]:
                    self.assertIn(f"{step['line']}  {model['source'][step['line'] - 1].strip()}", text)
                for frame in step["frames"]:
                    for block in frame["blocks"]:
                        for row in block["rows"]:
                            self.assertIn(f"{row['type']} {row['name']} = {row['text']}", text)
        self.assertEqual(browser.problems(), [])

    def test_on_a_desktop_every_line_of_the_lesson_is_in_view_at_every_step(self):
        browser = self.browser
        self.open("elm")
        cut = """(() => {
            const box = document.querySelector("#source").getBoundingClientRect();
            return [...document.querySelectorAll("#source li")].filter((li) => {
                const r = li.getBoundingClientRect();
                return r.top < box.top - 1 || r.bottom > box.bottom + 1 || r.bottom > innerHeight;
            }).map((li) => li.querySelector(".number").textContent);
        })()"""
        for step in range(1, self.counter()[1] + 1):
            with self.subTest(step=step):
                self.assertEqual(self.counter()[0], step)
                self.assertEqual(browser.run(cut), [])
            browser.click("#next")

    def test_an_answer_is_right_as_a_value_of_its_type_and_text_exactly(self):
        browser = self.browser
        self.open("answers")
        browser.click("#predict")
        for i, (type_, _, _, typed, right) in enumerate(ANSWERS):
            with self.subTest(type=type_, typed=typed):
                browser.click("#next")
                self.assertFalse(browser.run("document.querySelector('#ask').hidden"))
                self.assertEqual(browser.text("#question"), f"What will a{i} hold?")
                browser.type(typed)
                browser.press("Enter")
                if right is None:
                    # An empty answer is no answer: the step is shown.
                    self.assertEqual(self.counter()[0], i + 2)
                    continue
                self.assertTrue(browser.text("#reply").startswith("Right." if right else "Not quite"))
                browser.click("#next")
                self.assertEqual(self.counter()[0], i + 2)
        # The spaces of a text are shown as they are, in the value (innerText
        # is the text as laid out).
        rows = browser.run("[...document.querySelectorAll('.variable')].map((v) => v.innerText)")
        self.assertTrue(any("\u201c  Oak   Rd\u201d" in row for row in rows), rows)
        # The tally: how many were right of those answered, and the skip.
        browser.press("End")
        right = sum(r is True for *_, r in ANSWERS)
        answered = sum(r is not None for *_, r in ANSWERS)
        self.assertTrue(
            browser.text("#says").endswith(
                f"You predicted {right} of the {answered} you answered. You skipped 1."
            ),
            browser.text("#says"),
        )
        # And in the sentence of the step that gives the text its value.
        self.open("answers", 2 + [t for t, *_ in ANSWERS].index("std::string"))
        self.assertIn("\u201c  Oak   Rd\u201d", browser.text("#says"))

    def focused(self):
        return self.browser.run(
            """(() => { const e = document.activeElement;
            if (e === document.body) return "the page itself";
            return e.id ? "#" + e.id : e.tagName + " " + e.innerText; })()"""
        )

    def test_a_which_question_is_a_radio_group_that_the_arrows_move_in_and_enter_or_space_answers(self):
        browser = self.browser
        choices = """[...document.querySelectorAll("#choices button")].map((b) =>
            [b.innerText, b.getAttribute("role"), b.getAttribute("aria-checked"), b.tabIndex])"""
        self.open("elm", 8)
        browser.type("p")
        browser.press("ArrowRight")
        self.assertEqual(browser.accessible("#choices")[0]["role"], "radiogroup")
        self.assertEqual(browser.accessible("#choices")[0]["name"], browser.text("#question"))
        self.assertEqual(self.focused(), "BUTTON Line 9")
        self.assertEqual(
            browser.run(choices), [["Line 9", "radio", "true", 0], ["Line 15", "radio", "false", -1]]
        )
        self.assertEqual([c["role"] for c in browser.accessible("#choices button")], ["radio", "radio"])
        # Each arrow moves the choice, round the group, and neither steps
        # nor skips the question.
        for key, now in (
            ("ArrowRight", "Line 15"),
            ("ArrowRight", "Line 9"),
            ("ArrowLeft", "Line 15"),
            ("ArrowUp", "Line 9"),
            ("ArrowDown", "Line 15"),
        ):
            browser.press(key)
            self.assertEqual(self.focused(), "BUTTON " + now, key)
            self.assertEqual(
                [c[2] for c in browser.run(choices)],
                ["true" if c == now else "false" for c in ("Line 9", "Line 15")],
            )
            self.assertEqual(
                (self.counter()[0], browser.run("document.querySelector('#ask').hidden")), (8, False)
            )
        # Space answers with the one chosen, the wrong one here.
        browser.press(" ")
        self.assertTrue(browser.text("#reply").startswith("Not quite: it is the one declared at line 9."))
        self.assertEqual(self.focused(), "#next")
        # Enter answers, rightly here; and Esc alone skips.
        self.open("elm", 6)
        browser.type("p")
        browser.press("ArrowRight")
        browser.press("ArrowLeft")
        browser.press("Enter")
        self.assertTrue(browser.text("#reply").startswith("Right."), browser.text("#reply"))
        self.open("elm", 8)
        browser.type("p")
        browser.press("ArrowRight")
        browser.press("Escape")
        self.assertIn("What will the program print?", browser.text("#question"))
        self.assertEqual(self.counter()[0], 8)
        self.assertEqual(browser.problems(), [])

    def test_the_focus_ring_is_like_no_border_and_nothing_covers_it(self):
        browser = self.browser
        # Every colour and style of a border the page shows, and what the
        # focused element's ring is and where it reaches.
        borders = """(() => {
            const found = new Set();
            for (const e of document.querySelectorAll("*"))
                for (const side of ["Top", "Right", "Bottom", "Left"]) {
                    const s = getComputedStyle(e);
                    if (parseFloat(s[`border${side}Width`]) > 0 && s[`border${side}Style`] !== "none")
                        found.add(s[`border${side}Color`] + " " + s[`border${side}Style`]);
                }
            return [...found];
        })()"""
        ring = """(() => {
            const q = (s) => document.querySelector(s);
            const e = document.activeElement, s = getComputedStyle(e), r = e.getBoundingClientRect();
            const out = Math.max(0, parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth));
            const ring = {top: r.top - out, bottom: r.bottom + out, left: r.left - out, right: r.right + out};
            const over = (q) => {
                const o = document.querySelector(q);
                if (!o || !o.checkVisibility() || o.contains(e) || (q !== "#bar" && e.closest("#bar")))
                    return false;
                const b = o.getBoundingClientRect();
                return ring.top < b.bottom && ring.bottom > b.top
                    && ring.left < b.right && ring.right > b.left;
            };
            const what = e.tagName + " " + [...document.querySelectorAll("*")].indexOf(e) + " "
                + (e.id || e.textContent.slice(0, 20));
            return {what, colour: s.outlineColor, style: s.outlineStyle,
                    width: s.outlineWidth, covers: ["#typed-legend", "#names-legend"].filter(over),
                    under: getComputedStyle(q("#bar")).position === "fixed" && over("#bar")};
        })()"""
        for width, height in ((1280, 800), (390, 844), (320, 568)):
            with self.subTest(width=width):
                browser.resize(width, height)
                self.open("elm", 8)
                browser.type("p")
                browser.press("ArrowRight")
                seen = set(browser.run(borders))
                colours = {b.rsplit(" ", 1)[0] for b in seen}
                styles = {b.rsplit(" ", 1)[1] for b in seen}
                # From the top of the page to its end, by Tab.
                browser.click("#title")
                rings = []
                for _ in range(30):
                    browser.press("Tab")
                    found = browser.run(ring)
                    if found["what"].startswith("BODY") or found["what"] in [r["what"] for r in rings]:
                        break
                    rings.append(found)
                # Among them: the buttons, a choice, the code and a name in it.
                for part in (" back", " next", " Line 9", " source", " street", " terminal"):
                    self.assertTrue(any(part in r["what"] for r in rings), (part, [r["what"] for r in rings]))
                self.assertGreaterEqual(len(rings), 6, [r["what"] for r in rings])
                for found in rings:
                    with self.subTest(focused=found["what"]):
                        self.assertNotIn(found["colour"], colours)
                        self.assertNotIn(found["style"], styles | {"none"})
                        self.assertGreaterEqual(float(found["width"][:-2]), 3)
                        self.assertEqual((found["covers"], found["under"]), ([], False))

    def test_a_names_tip_stays_while_it_has_the_focus_as_the_code_scrolls_to_it(self):
        browser = self.browser
        browser.resize(390, 844)
        self.open("elm", 2)
        before = browser.run("document.querySelector('#source').scrollTop")
        # By Tab from Predict first to line 21's name, past the other names.
        browser.run("document.querySelector('#predict').focus()")
        for _ in range(12):
            browser.press("Tab")
            if (
                browser.run("document.activeElement.closest('li')?.querySelector('.number').innerText")
                == "21"
            ):
                break
        # The scroll is told a frame or two later.
        time.sleep(0.3)
        self.assertNotEqual(browser.run("document.querySelector('#source').scrollTop"), before)
        self.assertEqual(browser.run("document.querySelector('#tip').hidden"), False)
        self.assertEqual(browser.text("#tip"), "street: the outer street, declared at line 9.")
        # Beside the name, where it now is.
        gap = browser.run(
            """(() => { const u = document.activeElement.getBoundingClientRect();
            const t = document.querySelector("#tip").getBoundingClientRect();
            return Math.min(Math.abs(t.top - u.bottom), Math.abs(u.top - t.bottom)); })()"""
        )
        self.assertLess(gap, 10)
        self.assertEqual(
            self.on_screen('{"the tip": q("#tip"), "the name": document.activeElement}')["problems"], {}
        )

    def test_the_variable_a_name_means_is_marked_without_moving_the_calls(self):
        browser = self.browser
        where = """[document.querySelector("#frames").scrollTop,
            ...[...document.querySelectorAll("#frames .variable, #frames .block-name, #frames .frame-name")]
                .map((e) => { const r = e.getBoundingClientRect();
                    return [r.top, r.left, r.width, r.height]; })]"""
        for width, height in ((1280, 800), (390, 844), (320, 568)):
            with self.subTest(width=width):
                browser.resize(width, height)
                self.open("elm", 9)
                before = browser.run(where)
                browser.tap("#source li:nth-child(21) .use")
                self.assertEqual(browser.run("document.querySelectorAll('.meant-tag').length"), 1)
                self.assertEqual(browser.run(where), before)

    def test_by_keyboard_alone_the_focus_lands_on_a_control_after_each_answer_skip_and_link(self):
        browser = self.browser
        self.open("elm")
        keys = browser.text("#keys")
        for told in (
            "\u2192 Next",
            "\u2190 Back",
            "Home",
            "End",
            "P Predict first",
            "Enter Check",
            "Esc skip",
        ):
            self.assertIn(told, keys)
        browser.type("p")
        self.assertEqual(
            browser.run("document.querySelector('#predict').getAttribute('aria-pressed')"), "true"
        )

        def after(key, focus, step, question=None):
            if key in browser.KEYS:
                browser.press(key)
            else:
                browser.type(key)
            # A link's step is shown on the hashchange that follows the key.
            browser.wait_until(f"document.querySelector('#counter').innerText.startsWith('Step {step} of')")
            self.assertEqual(self.focused(), focus, f"after {key!r}")
            self.assertEqual(self.counter()[0], step, f"after {key!r}")
            asking = not browser.run("document.querySelector('#ask').hidden")
            self.assertEqual(browser.text("#question") if asking else None, question, f"after {key!r}")

        # Answered: from the answer's box to Next, which shows the step.
        after("ArrowRight", "#guess", 1, "What will the program print?")
        after("Hello", "#guess", 1, "What will the program print?")
        after("Enter", "#next", 1, "What will the program print?")
        self.assertTrue(browser.text("#reply").startswith("Not quite"))
        after("ArrowRight", "#next", 2)
        # Skipped by the arrow from Check, and from the empty box.
        after("ArrowRight", "#guess", 2, "What will the outer street hold?")
        after("Tab", "#check", 2, "What will the outer street hold?")
        after("ArrowRight", "#next", 3)
        after("ArrowRight", "#guess", 3, "What will the outer street hold?")
        after("ArrowRight", "#next", 4)
        # In a box with an answer the arrow moves in the answer; Esc leaves.
        after("ArrowRight", "#guess", 4, "What will the inner street hold?")
        after("unk", "#guess", 4, "What will the inner street hold?")
        after("ArrowLeft", "#guess", 4, "What will the inner street hold?")
        after("ArrowRight", "#guess", 4, "What will the inner street hold?")
        after("Escape", "#next", 5)
        # A skipped question is not asked again.
        after("ArrowLeft", "#next", 4)
        after("ArrowRight", "#next", 5)
        after("ArrowRight", "#next", 6)
        # The read's question says first what is typed.
        read = "You type \u201cElm St\u201d and press Enter. What will the inner street hold?"
        # Which street a line means is chosen in a radio group, by the
        # arrows, which step no more while it is open, and Enter; the step's
        # other question follows, answered or skipped.
        which = "Which street does line {} use: the one declared at line 9, or the one at line 15?"
        after("ArrowRight", "BUTTON Line 9", 6, which.format(17))
        after("ArrowRight", "BUTTON Line 15", 6, which.format(17))
        after("Escape", "#guess", 6, read)
        after("Elm", "#guess", 6, read)
        after("Enter", "#next", 6, read)
        self.assertTrue(browser.text("#reply").startswith("Right."))
        after("ArrowRight", "#next", 7)
        after("ArrowRight", "#next", 8)
        # The link of a wrong answer, followed from the keyboard.
        lessons = (
            "You typed \u201cElm St\u201d, and the inner street took \u201cElm\u201d. "
            "What will the program print?"
        )
        after("ArrowRight", "BUTTON Line 9", 8, which.format(21))
        after("Enter", "#next", 8, which.format(21))
        self.assertEqual(
            browser.text("#reply"),
            "Right. Line 21 comes after the inner block's closing brace at line 18, "
            "so street means the outer one again. Next asks another question.",
        )
        after("ArrowRight", "#guess", 8, lessons)
        browser.type("Elm St")
        after("Enter", "#next", 8, lessons)
        browser.press("Tab")
        browser.press("Tab")
        self.assertEqual(self.focused(), "A Go to step 7")
        after("Enter", "#next", 7)
        # At either end, the button that is turned off hands the focus on.
        after("End", "#back", self.counter()[1])
        self.assertTrue(
            browser.text("#says").endswith("You predicted 2 of the 4 you answered. You skipped 4.")
        )
        after("Home", "#next", 1)
        # P in the answer's box is part of the answer.
        self.open("elm")
        browser.type("p")
        after("ArrowRight", "#guess", 1, "What will the program print?")
        after("p", "#guess", 1, "What will the program print?")
        self.assertEqual(browser.run("document.querySelector('#guess').value"), "p")
        self.assertEqual(
            browser.run("document.querySelector('#predict').getAttribute('aria-pressed')"), "true"
        )
        self.assertEqual(browser.problems(), [])

    def test_a_name_focused_by_keyboard_or_tapped_says_which_declaration_it_means(self):
        browser = self.browser
        self.open("elm", 9)
        meant = r"""[...document.querySelectorAll("#frames .variable.meant")].map(
            (v) => v.innerText.replace(/\s+/g, " "))"""
        tip = "document.querySelector('#tip')"
        # By Tab alone, from the steps' buttons into the code and on to line
        # 21's street, past those of lines 9 to 17.
        browser.run("document.querySelector('#predict').focus()")
        passed = []
        for _ in range(10):
            browser.press("Tab")
            where = browser.run("document.activeElement.closest('li')?.querySelector('.number').innerText")
            passed.append((where, self.focused()))
            if where == "21":
                break
        self.assertEqual(
            passed,
            [(None, "#source")] + [(line, "BUTTON street") for line in ("9", "10", "15", "17", "21")],
        )
        self.assertEqual(browser.text("#tip"), "street: the outer street, declared at line 9.")
        self.assertEqual(browser.run(f"{tip}.hidden"), False)
        self.assertEqual(
            browser.accessible("#source li:nth-child(21) .use")[0]["description"], browser.text("#tip")
        )
        self.assertEqual(self.on_screen('{"the tip": q("#tip")}')["problems"], {})
        self.assertEqual(
            browser.run(meant), ["std::string street = \u201cSurprise Ave\u201d line 21 means this one"]
        )
        # Esc hides it, as a tooltip does.
        browser.press("Escape")
        self.assertEqual((browser.run(f"{tip}.hidden"), browser.run(meant)), (True, []))
        # A tap on a phone, at the step before the read: the inner street.
        browser.resize(390, 844)
        self.open("elm", 6)
        browser.tap("#source li:nth-child(17) .use")
        self.assertEqual(
            browser.text("#tip"),
            "street: the inner street, declared at line 15. It hides the street of line 9 until line 18.",
        )
        self.assertEqual(self.on_screen('{"the tip": q("#tip")}')["problems"], {})
        self.assertEqual(
            browser.run(meant), ["std::string street = \u201cunknown\u201d line 17 means this one"]
        )
        # Which street line 17 uses, answered wrongly: the reply says why.
        browser.tap("#predict")
        browser.tap("#next")
        self.assertEqual(
            browser.text("#question"),
            "Which street does line 17 use: the one declared at line 9, or the one at line 15?",
        )
        self.assertEqual(self.on_screen(A_QUESTION)["problems"], {})
        # Buttons to choose from, and no box to type in.
        self.assertEqual(
            browser.run(
                "['#guess', '#check', '#choices'].map((s) => document.querySelector(s).checkVisibility())"
            ),
            [False, False, True],
        )
        browser.tap("#choices button")
        self.assertEqual(
            browser.text("#reply"),
            "Not quite: it is the one declared at line 15. Line 17 is inside the inner block, after the "
            "inner street is declared at line 15, so street means the inner one. Next asks another question.",
        )
        self.assertEqual(
            browser.run("[...document.querySelectorAll('#choices button')].map((b) => b.disabled)"),
            [True, True],
        )
        self.assertEqual(self.on_screen(A_QUESTION)["problems"], {})
        self.assertEqual(browser.problems(), [])

    def test_the_live_regions_are_there_empty_from_the_start_and_every_control_has_a_role_and_a_name(self):
        browser = self.browser
        self.open("elm")
        self.assertEqual(browser.text("#reply"), "")
        for region in ("#says", "#reply"):
            with self.subTest(region=region):
                [found] = browser.accessible(region)
                self.assertFalse(found["ignored"])
                self.assertEqual(found["properties"].get("live"), "polite")
                self.assertTrue(browser.run(f"document.querySelector('{region}').checkVisibility()"))
        controls = "button, input, a[href], [tabindex]"
        states = {
            "at the start": lambda: None,
            "with a question of choices open": lambda: (
                self.open("elm", 8),
                browser.click("#predict"),
                browser.click("#next"),
            ),
            "with a choice made": lambda: browser.click("#choices button"),
            "with a question open": lambda: browser.click("#next"),
            "with the reply and its link": lambda: (browser.type("Elm St"), browser.press("Enter")),
        }
        for state, reach in states.items():
            with self.subTest(state=state):
                reach()
                # Those the page shows, the same elements in the same order.
                shown = browser.run(
                    f"[...document.querySelectorAll('{controls}')].map((e) => e.checkVisibility())"
                )
                found = [c for c, seen in zip(browser.accessible(controls), shown, strict=True) if seen]
                self.assertGreaterEqual(len(found), 6)
                unnamed = [
                    c
                    for c in found
                    if c["ignored"] or c["role"] in (None, "", "generic", "none") or not c["name"].strip()
                ]
                self.assertEqual(unnamed, [])
        self.assertIn("Go to step 7", browser.text("#reply"))
        self.assertEqual(browser.accessible("#reply a")[0]["role"], "link")

    def test_what_colour_marks_a_sign_or_a_word_marks_too(self):
        browser = self.browser
        self.open("elm", 7)
        style = "(s, pseudo) => getComputedStyle(document.querySelector(s), pseudo || null)"
        # The line just run and the line about to run: a sign on screen and
        # words for a screen reader.
        self.assertEqual(
            browser.run(f"({style})('li.ran .mark', '::before').content"), '"\u2713" / "just ran"'
        )
        self.assertEqual(
            browser.run(f"({style})('li.now .mark', '::before').content"), '"\u25b6" / "runs next"'
        )
        # A changed value carries the word, and only a changed one.
        self.assertEqual(
            browser.run(
                "[...document.querySelectorAll('.variable')].map((v) => v.querySelector('.tag')?.innerText)"
            ),
            [None, "changed"],
        )
        # What was typed is underlined and said to be typed.
        self.assertIn("underline", browser.run(f"({style})('#terminal .typed').textDecorationLine"))
        self.assertEqual(
            browser.run("document.querySelector('#terminal .typed').previousElementSibling.textContent"),
            "you typed: ",
        )
        self.assertEqual(browser.text("#typed-legend"), "Underlined: what was typed.")
        # The hidden street says so in words.
        self.assertEqual(browser.text(".variable.is-hidden .hidden").strip(), "(hidden by the inner street)")
        # A button turned off has a dashed edge; Predict first, pressed, a
        # filled box.
        self.assertEqual(
            browser.run(f"({style})('#predict', '::before').backgroundColor"), "rgba(0, 0, 0, 0)"
        )
        browser.click("#predict")
        self.assertEqual(
            browser.run(f"({style})('#predict', '::before').backgroundColor"), "rgb(255, 255, 255)"
        )
        browser.press("Home")
        self.assertEqual(browser.run(f"({style})('#back').borderStyle"), "dashed")
        self.assertEqual(browser.run(f"({style})('#next').borderStyle"), "solid")

    def test_every_button_and_the_answers_box_read_at_4_5_to_1_in_each_of_their_states(self):
        browser = self.browser
        self.open("elm")
        # A control's colour on its own background, or, for a name marked
        # in the code, which has none, on the line's.
        colours = """[...document.querySelectorAll("button, input")].map((e) => {
            let under = e;
            while (under && getComputedStyle(under).backgroundColor === "rgba(0, 0, 0, 0)")
                under = under.parentElement;
            return [e.id || e.className, e.disabled ? "off" : "on", e.getAttribute("aria-pressed") || "",
                getComputedStyle(e).color, getComputedStyle(under || document.body).backgroundColor];
        })"""
        states = {
            "at the start": lambda: None,
            "with the mouse over Next": lambda: browser.hover("#next"),
            "with a question waiting": lambda: (browser.click("#predict"), browser.click("#next")),
            "with the mouse over Predict first, pressed": lambda: browser.hover("#predict"),
            "with the answer checked": lambda: (browser.type("x"), browser.press("Enter")),
            "at the end": lambda: (browser.click("#next"), browser.press("End")),
        }
        seen = set()
        for state, reach in states.items():
            reach()
            for control, on, pressed, foreground, background in browser.run(colours):
                with self.subTest(state=state, control=control):
                    self.assertGreaterEqual(contrast(foreground, background), 4.5, (foreground, background))
                    seen.add((control, on, pressed))
        # Among the states measured: each button turned off, and Predict
        # first pressed while a question waits.
        for state in (
            ("back", "off", ""),
            ("next", "off", ""),
            ("predict", "on", "true"),
            ("check", "off", ""),
        ):
            self.assertIn(state, seen)


class AxeCore(InChromium):
    """axe-core's rules of WCAG 2.1 A and AA, run in the page: a test of its
    own, beside the others, which it needs none of."""

    @classmethod
    def setUpClass(cls):
        path = os.environ.get("SCOPE_LESSON_AXE", "")
        if not path or not os.path.isfile(path):
            raise unittest.SkipTest(
                "axe-core was not found: .ci/run installs it with npm, and SCOPE_LESSON_AXE names its"
                + " axe.min.js"
                + (f" (it names {path}, which is not there)" if path else "")
            )
        with open(path, encoding="utf-8") as f:
            cls.axe_source = f.read()
        super().setUpClass()

    def axe(self):
        """What axe-core finds against WCAG 2.1 A and AA in the page as it
        is now: each rule broken, with the elements that break it. The page
        is a file, so axe-core is put into it as a script run in the page,
        once for each page opened."""
        if not self.browser.run("typeof axe !== 'undefined'"):
            self.browser.run(self.axe_source + "\n;0")
        return self.browser.run(
            f"""axe.run(document, {{runOnly: {{type: "tag", values: {json.dumps(AXE_TAGS)}}},
                                   resultTypes: ["violations"]}})
            .then((r) => r.violations.map((v) =>
                v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", ")))"""
        )

    def test_axe_core_finds_nothing_at_the_start_mid_run_with_a_question_and_at_the_end(self):
        browser = self.browser

        def predicting():
            browser.click("#predict")

        def mid_run():
            for _ in range(6):
                browser.click("#next")
                if not browser.run("document.querySelector('#ask').hidden"):
                    browser.type("Elm")
                    browser.press("Enter")
                    browser.click("#next")

        def question():
            self.open("elm", 8)
            predicting()
            browser.click("#next")

        def chosen():
            question()
            browser.click("#choices button")

        def wrong_answer():
            chosen()
            browser.click("#next")
            browser.type("Elm St")
            browser.press("Enter")

        def tip():
            self.open("elm", 8)
            browser.click("#source li:nth-child(21) .use")

        def end():
            browser.press("End")

        cases = {
            ("off", "the start"): [],
            ("off", "mid-run"): [mid_run],
            # With Predict first off no question opens: its step is shown.
            ("off", "a question's step"): [lambda: self.open("elm", 8), lambda: browser.click("#next")],
            ("off", "the end"): [end],
            ("off", "a name's tip shown"): [tip],
            ("on", "the start"): [predicting],
            ("on", "mid-run"): [predicting, mid_run],
            ("on", "a question of choices open"): [question],
            ("on", "a choice made"): [chosen],
            ("on", "a question answered, with its link"): [wrong_answer],
            ("on", "the end"): [predicting, mid_run, end],
        }
        # Each state is reached once, and checked on a desktop's screen and
        # on a phone's, where the page is laid out otherwise.
        for (mode, state), reach in cases.items():
            browser.resize(1280, 800)
            self.open("elm")
            for move in reach:
                move()
            self.assertEqual(
                browser.run("document.querySelector('#predict').getAttribute('aria-pressed')"),
                "true" if mode == "on" else "false",
            )
            for width, height in ((1280, 800), (390, 844)):
                with self.subTest(width=width, predict_first=mode, state=state):
                    browser.resize(width, height)
                    self.assertEqual(self.axe(), [])
        browser.resize(1280, 800)
        for name, step in (("calls", 18), ("deep", 2 + 2 * DEEP)):
            with self.subTest(page=name, step=step):
                if name == "calls" and not os.path.exists(os.path.join(PAGES, "calls")):
                    self.skipTest("this build does not trace the programs of programs/")
                self.open(name, step)
                self.assertEqual(self.axe(), [])

    def test_in_the_systems_dark_mode_the_page_is_dark_and_axe_core_finds_nothing(self):
        browser = self.browser
        self.addCleanup(browser.call, "Emulation.setEmulatedMedia", session=True, features=[])
        browser.call(
            "Emulation.setEmulatedMedia",
            session=True,
            features=[{"name": "prefers-color-scheme", "value": "dark"}],
        )
        states = {
            "the start": lambda: None,
            "a question of choices open": lambda: (
                self.open("elm", 8),
                browser.type("p"),
                browser.press("ArrowRight"),
            ),
            "a choice made": lambda: browser.press("Enter"),
            "a wrong answer, with its link": lambda: (
                browser.press("ArrowRight"),
                browser.type("Elm St"),
                browser.press("Enter"),
            ),
            "a name's tip": lambda: (self.open("elm", 8), browser.click("#source li:nth-child(21) .use")),
            "the end": lambda: browser.press("End"),
        }
        for width, height in ((1280, 800), (390, 844)):
            browser.resize(width, height)
            self.open("elm")
            for state, reach in states.items():
                with self.subTest(width=width, state=state):
                    reach()
                    background = browser.run("getComputedStyle(document.documentElement).backgroundColor")
                    self.assertGreater(contrast(background, "rgb(255, 255, 255)"), 15, background)
                    self.assertEqual(self.axe(), [])

    def test_axe_core_finds_nothing_on_a_long_runs_timeline_and_finding_in_light_or_dark_at_any_size(self):
        browser = self.browser
        self.addCleanup(browser.call, "Emulation.setEmulatedMedia", session=True, features=[])
        for scheme in ("light", "dark"):
            browser.call(
                "Emulation.setEmulatedMedia",
                session=True,
                features=[{"name": "prefers-color-scheme", "value": scheme}],
            )
            for width, height in ((1280, 800), (390, 844), (320, 640)):
                for step, told in ((1, False), (9998, True)):
                    with self.subTest(scheme=scheme, width=width, step=step):
                        browser.resize(width, height)
                        self.open("long", step)
                        if told:
                            if not browser.run("document.querySelector('#jumps').open"):
                                browser.click("#jumps summary")
                            browser.run("document.querySelector('#line-at').value = '1'")
                            browser.click("#line-next")
                            self.assertEqual(browser.text("#found"), "Line 1 never runs.")
                        self.assertEqual(self.axe(), [])

    def test_axe_core_finds_a_fault_planted_in_the_page(self):
        with open(os.path.join(PAGES, "elm", "scope-lesson.html"), encoding="utf-8") as f:
            page = f.read()
        planted = {
            "color-contrast": '<p style="color: #b0b0b0">A line too faint to read.</p>',
            "button-name": '<button type="button"></button>',
            "image-alt": "<img>",
        }
        folder = tempfile.mkdtemp(prefix="scope-lesson-planted-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        for rule, markup in planted.items():
            with self.subTest(rule=rule):
                self.assertIn("<main>", page)
                MADE["planted"] = folder
                with open(os.path.join(folder, "scope-lesson.html"), "w", encoding="utf-8") as f:
                    f.write(page.replace("<main>", "<main>" + markup, 1))
                self.open("planted")
                self.assertEqual([found.split(":")[0] for found in self.axe()], [rule])


class SiteInChromium(unittest.TestCase):
    """The site that site_test.py made of a folder of programs and kept in
    STEP_THROUGH_SITE: its index, its pages, from the folder and from a
    web server, alone and inside an iframe, and what they fetch."""

    @classmethod
    def setUpClass(cls):
        cls.site = os.environ.get("STEP_THROUGH_SITE", "")
        if not os.path.isfile(os.path.join(cls.site, "index.html")):
            raise unittest.SkipTest("STEP_THROUGH_SITE names no site that site_test.py made")
        cls.browser = Chromium(CHROMIUM, 1280, 800)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def setUp(self):
        self.browser.resize(1280, 800)

    def fetched(self):
        """Every address a request was sent for since the page was opened."""
        return [
            e["params"]["request"]["url"]
            for e in self.browser.events
            if e["method"] == "Network.requestWillBeSent"
        ]

    def wait_for_load(self):
        self.browser.wait_for("Page.loadEventFired")

    def test_each_link_of_the_index_opens_its_page_titled_as_the_link_and_nothing_else_is_fetched(self):
        browser = self.browser
        index = "file://" + os.path.join(self.site, "index.html")
        browser.open(index)
        self.assertEqual(self.fetched(), [index])
        links = browser.run("[...document.querySelectorAll('a')].map((a) => [a.textContent, a.href])")
        self.assertEqual(
            [os.path.basename(href) for _, href in links], ["counts.html", "crashes.html", "greets.html"]
        )
        # What the index says of each page: its number of steps.
        said = browser.run("[...document.querySelectorAll('a + .file + .shows')].map((p) => p.textContent)")
        for n, (title, href) in enumerate(links):
            with self.subTest(page=href):
                browser.open(index)
                browser.events.clear()
                browser.click(f"li:nth-child({n + 2}) a")
                self.wait_for_load()
                self.assertEqual(browser.run("location.href"), href)
                self.assertEqual(browser.run("document.title"), title)
                self.assertEqual(browser.text("#title"), title)
                steps = re.match(r"([\d,]+) steps", said[n]).group(1).replace(",", "")
                self.assertRegex(browser.text("#counter"), rf"^Step 1 of {steps}, ")
                browser.press("End")
                self.assertEqual(self.fetched(), [href])
                self.assertEqual(browser.problems(), [])
        # The program that does not compile has no link: its entry says why.
        browser.open(index)
        self.assertEqual(browser.run("document.querySelector('li:first-child a')"), None)
        self.assertRegex(
            browser.text("li:first-child"), r"^broken\.cpp broken\.cpp\s+Does not compile: broken\.cpp:3:"
        )

    def test_served_by_a_web_server_a_page_in_an_iframe_opens_at_its_step_and_keeps_the_step_in_its_address(
        self,
    ):
        import functools
        import http.server
        import threading

        folder = tempfile.mkdtemp(prefix="scope-lesson-served-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        served = shutil.copytree(self.site, os.path.join(folder, "site"))
        with open(os.path.join(served, "framed.html"), "w", encoding="utf-8") as f:
            f.write(
                '<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,">'
                "<title>Framed</title></head>"
                '<body><iframe id="frame" title="A step-through page" src="greets.html#step=3" '
                'width="1000" height="700"></iframe></body></html>'
            )

        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *_):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=served))
        thread = threading.Thread(target=server.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        origin = f"http://127.0.0.1:{server.server_address[1]}/"
        browser = self.browser
        browser.open(origin + "framed.html")
        frame = "document.querySelector('#frame').contentWindow"
        loaded = f"{frame}.document.readyState === 'complete'"
        self.assertTrue(
            browser.wait_until(f"{loaded} && {frame}.document.querySelector('#counter') !== null")
        )
        self.assertRegex(
            browser.run(f"{frame}.document.querySelector('#counter').innerText"), r"^Step 3 of 7"
        )
        browser.run(f"{frame}.document.querySelector('#next').click()")
        self.assertEqual(browser.run(f"{frame}.location.hash"), "#step=4")
        self.assertRegex(
            browser.run(f"{frame}.document.querySelector('#counter').innerText"), r"^Step 4 of 7"
        )
        # The window around it is where it was.
        self.assertEqual(browser.run("location.href"), origin + "framed.html")
        self.assertEqual(self.fetched(), [origin + "framed.html", origin + "greets.html"])
        # And the index and a page, served, each fetch themselves alone: not
        # even an icon.
        for name in ("index.html", "crashes.html"):
            browser.open(origin + name)
            # A browser asks for an icon, where it does, just after the load.
            time.sleep(0.5)
            browser.run("0")
            self.assertEqual(self.fetched(), [origin + name])

    def test_axe_core_finds_nothing_on_the_index_or_a_page_in_light_or_dark(self):
        path = os.environ.get("SCOPE_LESSON_AXE", "")
        if not os.path.isfile(path):
            self.skipTest("axe-core was not found: SCOPE_LESSON_AXE names no axe.min.js")
        with open(path, encoding="utf-8") as f:
            axe = f.read()
        browser = self.browser
        self.addCleanup(browser.call, "Emulation.setEmulatedMedia", session=True, features=[])
        for scheme in ("light", "dark"):
            for name, step in (("index.html", None), ("greets.html", 4), ("crashes.html", 5)):
                with self.subTest(scheme=scheme, page=name):
                    browser.call(
                        "Emulation.setEmulatedMedia",
                        session=True,
                        features=[{"name": "prefers-color-scheme", "value": scheme}],
                    )
                    browser.open(
                        "file://" + os.path.join(self.site, name) + (f"#step={step}" if step else "")
                    )
                    self.assertEqual(
                        browser.run(f"matchMedia('(prefers-color-scheme: {scheme})').matches"), True
                    )
                    browser.run(axe + "\n;0")
                    found = browser.run(
                        f"""axe.run(document, {{runOnly: {{type: "tag", values: {json.dumps(AXE_TAGS)}}},
                                               resultTypes: ["violations"]}})
                        .then((r) => r.violations.map((v) =>
                            v.id + ": " + v.nodes.map((n) => n.target.join(" ")).join(", ")))"""
                    )
                    self.assertEqual(found, [])


if __name__ == "__main__":
    PAGES, CHROMIUM = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
