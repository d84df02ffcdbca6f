"""The step-through site made as the build makes it, by make_site.py: of a folder
of programs (those of site-programs/, one typed a name, one that crashes
and one that loops for ever, and one that does not compile), and the
project's own, of the lesson and the README's variations of it.

    python3 site_test.py SETTINGS.json [unittest arguments]

SETTINGS.json is step_through_test.py's. With STEP_THROUGH_SITE set, the
site of the folder is kept there for the browser test.
"""

import html.parser
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
SITE = os.path.join(TOP, "step-through", "page", "make_site.py")
EXAMPLES = os.path.join(TOP, "site-programs")
SETTINGS = {}
# Few enough steps that the endless loop is cut at them, long before its
# seconds are up.
STEPS = 40
# Not a C++ program: the name is declared nowhere.
BROKEN = "int main()\n{\n    undeclared = 1;\n}\n"


class Index(html.parser.HTMLParser):
    """Each entry of the index: its title, the page it links to (or None),
    its file's name and what it says of the program."""

    def __init__(self):
        super().__init__()
        self.entries, self.where, self.title = [], None, ""

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "li":
            self.entries.append({"title": "", "page": None, "file": "", "shows": ""})
        elif tag == "a" and self.entries:
            self.entries[-1]["page"] = attrs["href"]
            self.where = "title"
        elif tag == "span" and attrs.get("class") in ("title", "file"):
            self.where = attrs["class"]
        elif tag == "p" and "shows" in attrs.get("class", ""):
            self.where = "shows"
        elif tag == "title":
            self.where = "head"

    def handle_endtag(self, tag):
        if tag in ("a", "p", "title") or (tag == "span" and self.where in ("title", "file")):
            self.where = None

    def handle_data(self, data):
        if self.where == "head":
            self.title += data
        elif self.where and self.entries:
            self.entries[-1][self.where] += data


def index_of(out):
    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
        found = Index()
        found.feed(f.read())
    return found


def title_of(page):
    with open(page, encoding="utf-8") as f:
        return re.search(r"<title>(.*?)</title>", f.read()).group(1)


def make_site(out, *where, steps=STEPS, seconds=20):
    """Runs make_site.py as the build does, with this build's compiler, flags
    and debugger."""
    return subprocess.run(
        [
            SETTINGS["python"],
            SITE,
            *where,
            "--out",
            out,
            "--cxx",
            SETTINGS["cxx"],
            *[f"--flag={flag}" for flag in SETTINGS["debug_flags"]],
            *SETTINGS["tracer"],
            "--steps",
            str(steps),
            "--seconds",
            str(seconds),
        ],
        capture_output=True,
        timeout=240,
        env=dict(os.environ, LC_ALL="C"),
    )


def folder_of_programs(into):
    """site-programs/ copied, with broken.cpp beside them."""
    os.makedirs(into, exist_ok=True)
    for name in os.listdir(EXAMPLES):
        shutil.copy(os.path.join(EXAMPLES, name), into)
    with open(os.path.join(into, "broken.cpp"), "w", encoding="utf-8") as f:
        f.write(BROKEN)
    return into


class FolderSite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="scope-lesson-site-")
        cls.folder = folder_of_programs(os.path.join(cls.scratch, "programs"))
        cls.out = os.environ.get("STEP_THROUGH_SITE") or os.path.join(cls.scratch, "site")
        shutil.rmtree(cls.out, ignore_errors=True)
        cls.made = make_site(cls.out, "--folder", cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_it_says_where_the_index_is_and_how_many_have_a_page(self):
        self.assertEqual(self.made.stderr.decode(errors="replace"), "")
        self.assertEqual(self.made.returncode, 0)
        self.assertEqual(
            self.made.stdout.decode(),
            os.path.join(self.out, "index.html") + "\n3 of 4 programs have a page.\n",
        )
        self.assertEqual(
            sorted(os.listdir(self.out)), ["counts.html", "crashes.html", "greets.html", "index.html"]
        )

    def test_the_index_lists_each_program_with_what_its_run_shows(self):
        index = index_of(self.out)
        self.assertEqual(index.title, "Step through these programs")
        entries = {e["file"]: e for e in index.entries}
        self.assertEqual(list(entries), ["broken.cpp", "counts.cpp", "crashes.cpp", "greets.cpp"])
        broken = entries["broken.cpp"]
        # No comment names it: its file does; and its entry tells the
        # compiler's first error, with no link to a page.
        self.assertEqual((broken["title"], broken["page"]), ("broken.cpp", None))
        self.assertRegex(broken["shows"], r"^Does not compile: broken\.cpp:3:\d+: error: .*undeclared")
        self.assertEqual(
            [(e["title"], e["page"], e["shows"]) for e in index.entries[1:]],
            [
                (
                    "A loop that never ends, cut at the limit of steps.",
                    "counts.html",
                    f"{STEPS} steps, reads nothing typed, cut at the limit of {STEPS} steps",
                ),
                (
                    "A write through a null pointer ends the run with a crash.",
                    "crashes.html",
                    # UndefinedBehaviorSanitizer, where the build has it
                    # stop at each report, ends the write itself, before it
                    # could crash.
                    "5 steps, reads nothing typed, "
                    + ("exits with status 1" if SETTINGS["sanitized"] else "ends by SIGSEGV at line 9"),
                ),
                (
                    "Reads a name, then greets it: what is typed goes into a variable.",
                    "greets.html",
                    "7 steps, reads what is typed",
                ),
            ],
        )

    def test_each_page_is_titled_as_its_entry_shows_what_was_typed_and_names_nothing_outside_it(self):
        for entry in index_of(self.out).entries[1:]:
            with self.subTest(page=entry["page"]):
                path = os.path.join(self.out, entry["page"])
                self.assertEqual(title_of(path), entry["title"])
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                # No address, and nothing that would load one: each page is
                # a file alone.
                self.assertEqual(
                    re.findall(
                        r"(?i)https?:|//[a-z0-9.-]+\.[a-z]{2,}/|<link|<img|src=|href=|url\(|@import", text
                    ),
                    [],
                )
        # The index's one link of its own is its icon, which is none, and
        # keeps a browser from asking a server for one.
        with open(os.path.join(self.out, "index.html"), encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(
            re.findall(r"(?i)https?:|<link[^>]*>|<img|src=|url\(|@import", text),
            ['<link rel="icon" href="data:,">'],
        )
        with open(os.path.join(self.out, "greets.html"), encoding="utf-8") as f:
            self.assertIn("What is your name? Ada", f.read())

    def test_a_program_that_stops_compiling_loses_its_page_and_says_why(self):
        folder = shutil.copytree(self.folder, os.path.join(self.scratch, "changed"))
        out = shutil.copytree(self.out, os.path.join(self.scratch, "changed-site"))
        with open(os.path.join(folder, "greets.cpp"), "a", encoding="utf-8") as f:
            f.write("int this is not C++;\n")
        os.remove(os.path.join(folder, "counts.cpp"))
        made = make_site(out, "--folder", folder)
        self.assertEqual((made.returncode, made.stderr), (0, b""))
        entries = {e["file"]: e for e in index_of(out).entries}
        self.assertEqual(list(entries), ["broken.cpp", "crashes.cpp", "greets.cpp"])
        self.assertEqual(entries["greets.cpp"]["page"], None)
        self.assertRegex(entries["greets.cpp"]["shows"], r"^Does not compile: greets\.cpp:13:\d+: error: ")
        self.assertFalse(os.path.exists(os.path.join(out, "greets.html")))


class Unit(html.parser.HTMLParser):
    """The unit's page: each exercise's folder, title and steps, (stage, what it asks, its key)."""

    def __init__(self):
        super().__init__()
        self.exercises, self.where, self.box = [], None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "li" and attrs.get("class") == "exercise":
            self.exercises.append({"id": attrs["id"], "title": "", "steps": []})
        elif tag == "span" and attrs.get("class") == "title" and self.exercises:
            self.where = "title"
        elif tag == "input" and attrs.get("type") == "checkbox":
            self.exercises[-1]["steps"].append(["", attrs["data-step"]])
            self.where = "step"

    def handle_endtag(self, tag):
        if tag == "label" or (tag == "span" and self.where == "title"):
            self.where = None

    def handle_data(self, data):
        if self.where == "title":
            self.exercises[-1]["title"] += data
        elif self.where == "step":
            self.exercises[-1]["steps"][-1][0] += data


def browser_binary():
    return next(
        (shutil.which(n) for n in ("chromium", "chromium-browser", "google-chrome") if shutil.which(n)), None
    )


def reopen(browser, progress, seconds=30):
    """Opens the page again, as its reload in the same tab, until its
    progress begins as given, for a while. Chromium hands what a page keeps
    in localStorage to the storage of the next page it opens on its own
    time, which on a loaded machine may come after that page has read it."""
    deadline = time.monotonic() + seconds
    while True:
        browser.events.clear()
        browser.call("Page.reload", session=True, ignoreCache=True)
        browser.wait_for("Page.loadEventFired")
        if browser.text("#progress").startswith(progress) or time.monotonic() > deadline:
            return
        time.sleep(0.2)


class ProjectSite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="scope-lesson-site-")
        cls.out = os.path.join(cls.scratch, "site")
        cls.made = make_site(cls.out, "--project", TOP, "--title", "The lesson", steps=1000, seconds=5)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_the_unit_of_exercises_lists_each_with_its_steps_and_the_index_links_it(self):
        self.assertEqual((self.made.returncode, self.made.stderr), (0, b""))
        with open(os.path.join(self.out, "index.html"), encoding="utf-8") as f:
            self.assertIn('<a href="exercises.html">the scope exercises</a>', f.read())
        with open(os.path.join(self.out, "exercises.html"), encoding="utf-8") as f:
            page = f.read()
        found = Unit()
        found.feed(page)
        folders = sorted(n for n in os.listdir(os.path.join(TOP, "exercises")) if n[:2].isdigit())
        self.assertEqual([e["id"] for e in found.exercises], folders)
        for exercise in found.exercises:
            with self.subTest(exercise=exercise["id"]):
                with open(
                    os.path.join(TOP, "exercises", exercise["id"], "exercise.md"), encoding="utf-8"
                ) as f:
                    words = f.read()
                # Its title is the exercise's heading, and its steps are the
                # questions of its Predict and Investigate and its Modify
                # and Make, each as exercise.md asks it.
                self.assertIn(f": {exercise['title']}\n", words.splitlines()[0] + "\n")
                stages = [t[0].split(":")[0] for t in exercise["steps"]]
                self.assertEqual(stages[-2:], ["Modify", "Make"])
                self.assertTrue(set(stages[:-2]) <= {"Predict", "Investigate"} and stages[0] == "Predict")
                for number, (step, _) in enumerate(exercise["steps"][:-2], 1):
                    self.assertIn(f"\n{number}. {step.split(': ', 1)[1]}\n", words)
                for step, _ in exercise["steps"][-2:]:
                    self.assertIn(step.split(": ", 1)[1][1:], " ".join(words.split()))
                keys = [key for _, key in exercise["steps"]]
                self.assertEqual(len(set(keys)), len(keys))
        self.assertNotRegex(page, r"(src|href)=\"(https?:)?//")

    def test_the_ticks_are_kept_in_the_browser_and_a_second_press_clears_them(self):
        binary = browser_binary()
        if not binary:
            self.skipTest("Chromium was not found")
        sys.path.insert(0, HERE)
        from chromium import Chromium

        url = "file://" + os.path.join(self.out, "exercises.html")
        with Chromium(binary, 1280, 800) as browser:
            browser.open(url)
            self.assertEqual(browser.text("#progress"), "0 of 12 exercises done, kept in this browser alone.")
            first = '[id="01-inner-outer"] input[data-step]'
            count = browser.run(f"document.querySelectorAll('{first}').length")
            self.assertEqual(count, 4)
            for i in range(count):
                browser.click(f'[id="01-inner-outer"] li:nth-child({i + 1}) input')
            browser.click('[id="02-assign-declare"] li:nth-child(1) input')
            # The page tells the ticks as it takes the clicks in, which a
            # loaded machine may do after the clicks are sent.
            browser.wait_until("document.getElementById('progress').innerText.startsWith('1 of')")
            self.assertEqual(browser.text("#progress"), "1 of 12 exercises done, kept in this browser alone.")
            self.assertTrue(
                browser.run("document.getElementById('01-inner-outer').classList.contains('done')")
            )
            # Kept: the page reads back the ticks it wrote, and the page
            # opened again shows them.
            kept = (
                "Object.keys(JSON.parse(localStorage.getItem('scope-lesson exercises done') || '{}')).length"
            )
            self.assertEqual(browser.wait_until(f"{kept} === 5", seconds=10), True)
            reopen(browser, "1 of")
            self.assertEqual(browser.text("#progress"), "1 of 12 exercises done, kept in this browser alone.")
            ticked = "Array.from(document.querySelectorAll('input:checked')).map(b => b.dataset.step)"
            self.assertEqual(
                browser.run(ticked),
                [
                    "01-inner-outer/predict",
                    "01-inner-outer/investigate",
                    "01-inner-outer/modify",
                    "01-inner-outer/make",
                    "02-assign-declare/predict",
                ],
            )
            # One press only asks for another.
            browser.click("#clear")
            self.assertEqual(browser.text("#clear"), "Press again to clear every tick")
            self.assertEqual(len(browser.run(ticked)), 5)
            browser.click("#clear")
            self.assertEqual(browser.run(ticked), [])
            reopen(browser, "0 of")
            self.assertEqual(browser.run(ticked), [])
            self.assertEqual(browser.text("#progress"), "0 of 12 exercises done, kept in this browser alone.")
            self.assertEqual(browser.problems(), [])

    def test_the_lesson_and_each_variation_of_the_readme_with_its_words_as_its_title(self):
        made, out = self.made, self.out
        self.assertEqual((made.returncode, made.stderr), (0, b""))
        index = index_of(out)
        self.assertEqual(index.title, "The lesson")
        shown = [(e["title"], e["page"], e["file"]) for e in index.entries]
        self.assertEqual(
            shown,
            [
                ("The two streets of main.cpp, step by step", "lesson.html", "main.cpp"),
                ("Take the type off the inner declaration", "variation-1.html", "main.cpp"),
                ("Print the street inside the inner block as well", "variation-2.html", "main.cpp"),
                (
                    "Read the whole line with std::getline instead of one word, and print it",
                    "variation-3.html",
                    "main.cpp",
                ),
                ("Take away the inner block's braces", None, "main.cpp"),
                (
                    "Try to reach the outer street from inside the inner block with ::street",
                    None,
                    "main.cpp",
                ),
            ],
        )
        self.assertTrue(index.entries[4]["shows"].startswith("Does not compile: main.cpp:"))
        for entry in index.entries[:4]:
            self.assertEqual(title_of(os.path.join(out, entry["page"])), entry["title"])
        # Each typed street.txt's line, and the whole line went into
        # the inner street where getline read it.
        with open(os.path.join(out, "variation-3.html"), encoding="utf-8") as f:
            page = f.read()
        self.assertIn("Please enter the name of a street: Elm St", page)
        self.assertIn(r"\u201cElm St\u201d", page)


def descendants():
    """The processes still running whose parent is this one, which, as a
    subreaper, has adopted whatever its children left: those that were
    adopted and have ended are reaped first."""
    while True:
        try:
            ended, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if ended == 0:
            break
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == os.getpid() and fields[0] != "Z":
                found.append(int(entry))
    return found


class Stopping(unittest.TestCase):
    @unittest.skipUnless(sys.platform.startswith("linux"), "a subreaper is Linux's")
    def test_a_signal_ends_every_compiler_and_debugger_started_and_leaves_no_index(self):
        import ctypes

        ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
        scratch = tempfile.mkdtemp(prefix="scope-lesson-site-")
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        folder = folder_of_programs(os.path.join(scratch, "programs"))
        out = os.path.join(scratch, "site")
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                command = [
                    SETTINGS["python"],
                    SITE,
                    "--folder",
                    folder,
                    "--out",
                    out,
                    "--cxx",
                    SETTINGS["cxx"],
                    *[f"--flag={flag}" for flag in SETTINGS["debug_flags"]],
                    *SETTINGS["tracer"],
                    "--steps",
                    "100000",
                    "--seconds",
                    "60",
                ]
                site = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # Until the endless loop runs under its debugger: make_site.py,
                # step_through.py, the debugger and the program.
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and not any(
                    command_of(p).endswith(os.path.join("counts", "program")) for p in all_under(site.pid)
                ):
                    time.sleep(0.05)
                self.assertLess(time.monotonic(), deadline, "the loop never ran")
                site.send_signal(number)
                _, said = site.communicate(timeout=60)
                self.assertEqual(site.returncode, 128 + number)
                self.assertEqual(
                    said.decode(), f"make_site.py: stopped by {number.name}; the site was not made\n"
                )
                self.assertFalse(os.path.exists(os.path.join(out, "index.html")))
                # Whatever is left, this process adopted: nothing is, once
                # what was killed has had a moment to end.
                left = descendants()
                for _ in range(50):
                    if not left:
                        break
                    time.sleep(0.1)
                    left = descendants()
                self.assertEqual([(pid, command_of(pid)) for pid in left], [])


def command_of(pid):
    """The program a process runs, as its command line names it."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


def all_under(pid):
    """Every process descended from `pid`."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        children = [c for c, parent in parents.items() if parent == p]
        found += children
        todo += children
    return found


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        SETTINGS.update(json.load(f))
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
