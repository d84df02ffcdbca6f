"""The scope exercises of exercises/: each one's stored right answers
against a real run of its program and against the replay of its traced run,
each wrong rule of misinterpreters.py against the answer that follows it,
and exercise_check.py, run as a learner runs it, on right answers, on wrong
ones, and on programs that do not compile, crash or never end.

    python3 tests/exercises_test.py CXX CLANG
"""

import concurrent.futures
import itertools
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
TOP = os.path.dirname(HERE)
EXERCISES = os.path.join(TOP, "exercises")
CHECK = os.path.join(TOP, "step-through", "exercise_check.py")
sys.path.insert(0, os.path.join(TOP, "step-through"))
import layers  # noqa: E402, F401
import exercise_check  # noqa: E402
import exercise_run  # noqa: E402
import misinterpreters  # noqa: E402

CXX, CLANG = "c++", "clang"
STAGES = ("Predict", "Run", "Investigate", "Modify", "Make")


def names():
    return sorted(
        n for n in os.listdir(EXERCISES) if os.path.isfile(os.path.join(EXERCISES, n, "answers.json"))
    )


def exercise(name):
    with open(os.path.join(EXERCISES, name, "answers.json"), encoding="utf-8") as f:
        return json.load(f)


def source(name, file="program.cpp"):
    with open(os.path.join(EXERCISES, name, file), encoding="utf-8") as f:
        return f.read()


def in_parallel(function, items):
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return list(pool.map(function, items))


class Answers(unittest.TestCase):
    """Every Predict and Investigate question's stored answer is what the
    program, built and run here, really does; and every mistake's answer
    differs from it, so that a wrong answer can be told which mistake gives
    it."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="exercises-test-")
        with open(os.path.join(EXERCISES, "misconceptions.json"), encoding="utf-8") as f:
            cls.misconceptions = json.load(f)
        cls.questions = [(n, exercise(n), q) for n in names() for q in exercise(n)["questions"]]
        # Each program, and each changed program a question asks about, is
        # built once, in a folder of its own.
        jobs = {}
        for name, _, question in cls.questions:
            changes = question["check"].get("lines", {})
            key = (name, json.dumps(changes, sort_keys=True))
            jobs[key] = exercise_run.with_lines(source(name), changes)
        for name in names():
            jobs.setdefault((name, "{}"), source(name))

        def build(item):
            (name, changes), text = item
            folder = tempfile.mkdtemp(dir=cls.scratch)
            return (name, changes), exercise_run.build(CXX, text, "program.cpp", folder)

        cls.built = dict(in_parallel(build, jobs.items()))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def output(self, built, text_in):
        ran = exercise_run.run(built.program, text_in, 10)
        self.assertEqual((ran.how, ran.status), ("exited", 0), ran)
        return exercise_run.lines_of(ran.output)

    def real_answer(self, name, whole, question):
        """What the program really does, in the words the question is answered in."""
        check = question["check"]
        built = self.built[(name, json.dumps(check.get("lines", {}), sort_keys=True))]
        if "compiles" in check:
            return "compiles" if built.ok else "does not compile"
        if "declarations" in check:
            facts = exercise_run.facts(CLANG, os.path.join(EXERCISES, name, "program.cpp"))
            return str(len([d for d in facts.declarations if d["name"] == check["declarations"]]))
        self.assertTrue(built.ok, built.first_error)
        if "changes_with_inputs" in check:
            seen = {self.output(built, i)[check["output_line"] - 1] for i in check["changes_with_inputs"]}
            return "yes" if len(seen) > 1 else "no"
        lines = self.output(built, check.get("input", whole["input"]))
        if "output_line" in check:
            return lines[check["output_line"] - 1]
        if "count_lines" in check:
            return str(len([line for line in lines if re.search(check["count_lines"], line)]))
        if "distinct_lines" in check:
            return str(len(set(lines)))
        self.fail(f"{name}: a question with no check it can be answered from: {question}")

    def test_each_stored_answer_is_what_the_run_does(self):
        for name, whole, question in self.questions:
            with self.subTest(exercise=name, question=question["id"]):
                self.assertEqual(question["answer"], self.real_answer(name, whole, question))

    def test_each_program_builds_without_warnings_and_runs_with_its_input(self):
        for name in names():
            with self.subTest(exercise=name):
                built = self.built[(name, "{}")]
                self.assertTrue(built.ok, built.first_error)
                self.assertEqual(built.first_warning, "")
                self.assertTrue(self.output(built, exercise(name)["input"]))

    def test_each_question_names_mistakes_each_told_in_a_sentence_of_its_rule(self):
        for name, whole, question in self.questions:
            self.assertTrue(question["misconceptions"], f"{name} {question['id']} names no mistake")
            for mistake in question["misconceptions"]:
                with self.subTest(exercise=name, question=question["id"], mistake=mistake):
                    self.assertIn(mistake, self.misconceptions)
                    self.assertEqual(set(self.misconceptions[mistake]), {"wrong", "right"})
                    for words in self.misconceptions[mistake].values():
                        # One sentence.
                        self.assertRegex(words, r"^[A-Z:][^.]*(\.[^ .][^.]*)*\.$")

    def test_the_exercises_cover_every_mistake_and_each_has_every_stage(self):
        self.assertGreaterEqual(len(names()), 12)
        covered = set()
        for name in names():
            whole = exercise(name)
            predicted = {m for q in whole["questions"] for m in q["misconceptions"]}
            covered |= predicted
            with self.subTest(exercise=name):
                self.assertLessEqual(set(whole["covers"]), predicted)
                self.assertEqual({q["stage"] for q in whole["questions"]}, {"Predict", "Investigate"})
                text = source(name, "exercise.md")
                for stage in STAGES:
                    self.assertIn(f"\n## {stage}\n", text)
                for number, question in enumerate(whole["questions"], 1):
                    self.assertIn(f"\n{number}. {question['ask']}\n", text)
                for step in ("modify", "make"):
                    self.assertIn(whole[step]["asks"][1:], text.replace("\n", " "))
                    self.assertIn(f"exercise_check.py exercises/{name}/{step}.cpp", text)
        self.assertEqual(covered, set(self.misconceptions))


# The answer each wrong rule gives to each question written for it, worked
# out by hand from the rule: (exercise, question) -> {rule: answer}.
PREDICTED = {
    ("01-inner-outer", 1): {"inner-for-outer": "outer: 4", "outlives-block": "outer: 4"},
    ("01-inner-outer", 2): {"inner-for-outer": "yes", "outlives-block": "yes"},
    ("02-assign-declare", 1): {"assign-for-declare": "1"},
    ("02-assign-declare", 2): {"assign-for-declare": "2"},
    ("03-block-end", 1): {"assign-for-declare": "0"},
    ("03-block-end", 2): {"outlives-block": "compiles"},
    ("04-loop-body", 1): {"loop-keeps-value": "pass 3: 6"},
    ("04-loop-body", 2): {"loop-keeps-value": "1"},
    ("05-static-local", 1): {"static-restarts": "1"},
    ("05-static-local", 2): {"static-restarts": "1"},
    ("06-double-colon", 1): {"colons-reach-outer": "3 2"},
    ("06-double-colon", 2): {"inner-for-outer": "3", "outlives-block": "3"},
    ("06-double-colon", 3): {"colons-reach-outer": "compiles"},
    ("07-declare-twice", 1): {"inner-for-outer": "4", "outlives-block": "4"},
    ("07-declare-twice", 2): {"declare-twice": "compiles"},
    ("08-parameter-global", 1): {"parameter-no-hide": "20"},
    ("08-parameter-global", 2): {"parameter-no-hide": "14"},
    ("09-member-parameter", 1): {"member-no-hide": "box.width: 2"},
    ("09-member-parameter", 2): {"member-no-hide": "in grow: 2"},
    ("09-member-parameter", 3): {"member-no-hide": "box.width: 2"},
    ("10-for-header", 1): {"header-lives-after": "after: 3", "inner-for-outer": "after: 3"},
    ("10-for-header", 2): {"header-lives-after": "compiles"},
    ("11-return-local", 1): {"local-outlives-call": "20 20"},
    ("11-return-local", 2): {"local-outlives-call": "1"},
    ("12-lambda-capture", 1): {"capture-follows": "show: 8"},
    ("12-lambda-capture", 2): {"capture-follows": "show: 100"},
}


def numbered():
    return [(n, i, q) for n in names() for i, q in enumerate(exercise(n)["questions"], 1)]


class Predictions(unittest.TestCase):
    """Each wrong rule of misinterpreters.py, replayed over the trace of the
    run a question asks about (made by step_through.py under gdb, and under
    lldb where it is here), gives the answer worked out by hand from the
    rule; and the right rule, replayed the same way, prints what the traced
    run printed and gives each stored right answer."""

    @classmethod
    def setUpClass(cls):
        cls.debuggers = [(d, shutil.which(d)) for d in ("gdb", "lldb") if shutil.which(d)]
        if not cls.debuggers:
            raise unittest.SkipTest("neither gdb nor lldb was found")
        cls.scratch = tempfile.mkdtemp(prefix="exercises-predictions-")
        runs = {}
        for debugger, _ in cls.debuggers:
            for name, _, question in numbered():
                check = question["check"]
                if "compiles" in check:
                    continue
                changes = json.dumps(check.get("lines", {}), sort_keys=True)
                for text_in in check.get("changes_with_inputs") or [
                    check.get("input", exercise(name)["input"])
                ]:
                    runs[(debugger, name, changes, text_in)] = None

        def traced(key):
            debugger, name, changes, text_in = key
            folder = tempfile.mkdtemp(dir=cls.scratch)
            text = exercise_run.with_lines(source(name), json.loads(changes))
            trace = exercise_run.trace(CXX, CLANG, text, text_in, folder, (debugger, shutil.which(debugger)))
            facts = exercise_run.facts(CLANG, os.path.join(folder, "program.cpp"))
            return trace, misinterpreters.replay(trace, facts)

        cls.runs = dict(zip(runs, in_parallel(traced, list(runs))))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def answers(self, name, question, debugger):
        """Each rule's answer to a question, the right rule's under RIGHT."""
        check = question["check"]
        if "compiles" in check:
            path = os.path.join(self.scratch, f"{name}-{question['id']}.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(exercise_run.with_lines(source(name), check["lines"]))
            found = misinterpreters.errors(CLANG, path)
            facts = exercise_run.facts(CLANG, os.path.join(EXERCISES, name, "program.cpp"))
            rules = [misinterpreters.RIGHT, *misinterpreters.WRONG]
            return {
                r: "compiles"
                if misinterpreters.compiles(r, facts, found, set(check["lines"]))
                else "does not compile"
                for r in rules
            }
        changes = json.dumps(check.get("lines", {}), sort_keys=True)
        inputs = check.get("changes_with_inputs") or [check.get("input", exercise(name)["input"])]
        worlds = [self.runs[(debugger, name, changes, i)][1] for i in inputs]
        return {r: exercise_check.prediction([w[r] for w in worlds], check) for r in worlds[0]}

    def test_the_right_rule_replays_what_each_traced_run_printed(self):
        for (debugger, name, changes, text_in), (trace, worlds) in self.runs.items():
            with self.subTest(debugger=debugger, exercise=name, changes=changes, input=text_in):
                real = worlds[misinterpreters.RIGHT]
                self.assertIsNone(real.diverged)
                shown = trace["terminal"]
                for start, end in reversed(trace["typed"]):
                    shown = shown[:start] + shown[end:]
                self.assertEqual("".join(real.output), shown)
                self.assertTrue(shown)

    def test_the_right_rule_gives_each_stored_answer(self):
        for (debugger, _), (name, number, question) in itertools.product(self.debuggers, numbered()):
            with self.subTest(debugger=debugger, exercise=name, question=number):
                right = self.answers(name, question, debugger)[misinterpreters.RIGHT]
                self.assertEqual(right, question["answer"])

    def test_each_wrong_rule_gives_the_answer_that_follows_it(self):
        self.assertEqual(set(PREDICTED), {(n, i) for n, i, _ in numbered()})
        for (debugger, _), (name, number, question) in itertools.product(self.debuggers, numbered()):
            answers = self.answers(name, question, debugger)
            self.assertEqual(set(PREDICTED[(name, number)]), set(question["misconceptions"]))
            for rule, wrong in PREDICTED[(name, number)].items():
                with self.subTest(debugger=debugger, exercise=name, question=number, rule=rule):
                    self.assertEqual(answers[rule], wrong)
                    self.assertNotEqual(wrong, question["answer"])

    def test_a_rule_that_would_take_another_path_than_the_run_predicts_nothing(self):
        # Were the inner n alive after its block, the loop's test would be
        # 5 < 2 at once, and the loop would run no pass where it ran two.
        text = (
            "#include <iostream>\n\nint main()\n{\n    int n = 0;\n"
            "    {\n        int n = 5;\n        std::cout << n << '\\n';\n    }\n"
            "    while (n < 2) {\n        n = n + 1;\n    }\n    std::cout << n << '\\n';\n    return 0;\n}\n"
        )
        debugger = self.debuggers[0]
        folder = tempfile.mkdtemp(dir=self.scratch)
        trace = exercise_run.trace(CXX, CLANG, text, "", folder, debugger)
        worlds = misinterpreters.replay(trace, exercise_run.facts(CLANG, os.path.join(folder, "program.cpp")))
        self.assertIsNone(worlds[misinterpreters.RIGHT].diverged)
        self.assertEqual(misinterpreters.output_lines(worlds[misinterpreters.RIGHT]), ["5", "2"])
        self.assertRegex(
            worlds["outlives-block"].diverged,
            r"^at step \d+: the condition n < 2 of line 10 would come out false$",
        )
        self.assertIsNone(exercise_check.prediction([worlds["outlives-block"]], {"output_line": 2}))
        # A rule that changes nothing here follows the run to its end.
        self.assertIsNone(worlds["capture-follows"].diverged)
        self.assertEqual(misinterpreters.output_lines(worlds["capture-follows"]), ["5", "2"])


class Traced(unittest.TestCase):
    """A question of how many times a variable is made, against the trace
    of a run under gdb (step-through/step_through.py), where gdb is here."""

    def test_each_count_of_variables_made_is_the_traced_runs(self):
        gdb = shutil.which("gdb")
        if not gdb:
            self.skipTest("gdb was not found")
        asked = [(n, q) for n in names() for q in exercise(n)["questions"] if "trace" in q["check"]]
        self.assertTrue(asked)
        scratch = tempfile.mkdtemp(prefix="exercises-traced-")
        self.addCleanup(shutil.rmtree, scratch)

        def traced(case):
            name, question = case
            folder = os.path.join(scratch, f"{name}-{question['id']}")
            os.mkdir(folder)
            program, typed = os.path.join(folder, "program"), os.path.join(folder, "typed.txt")
            with open(typed, "w", encoding="utf-8") as f:
                f.write(exercise(name)["input"])
            path = os.path.join(EXERCISES, name, "program.cpp")
            subprocess.run([CXX, "-std=c++17", "-O0", "-g", "-o", program, path], check=True, timeout=120)
            subprocess.run(
                [sys.executable, os.path.join(TOP, "step-through", "step_through.py"), "--debugger", "gdb"]
                + ["--debugger-path", gdb, "--program", program, "--input", typed, "--out", folder],
                check=True,
                timeout=120,
                capture_output=True,
            )
            with open(os.path.join(folder, "trace.json"), encoding="utf-8") as f:
                return json.load(f)

        for (name, question), trace in zip(asked, in_parallel(traced, asked)):
            with self.subTest(exercise=name, question=question["id"]):
                self.assertEqual(trace["end"]["how"], "exited")
                meant = {
                    k
                    for k, v in trace["variables"].items()
                    if v["name"] == question["check"]["trace"]["made"]
                }
                made = [
                    e
                    for s in trace["steps"]
                    for e in s["events"]
                    if e["event"] == "made" and e["variable"] in meant
                ]
                self.assertEqual(question["answer"], str(len(made)))


def clang_built():
    """Whether the compiler the exercises are built with is clang++, whose
    steps differ from g++'s where a function returns."""
    said = subprocess.run([CXX, "--version"], capture_output=True, text=True, timeout=60).stdout
    return "clang" in said.lower()


def checked(*args, timeout=120):
    """exercise_check.py's exit status, its lines and its standard error."""
    done = subprocess.run(
        [sys.executable, CHECK, "--cxx", CXX, "--clang", CLANG, *args],
        capture_output=True,
        text=True,
        timeout=timeout,
        stdin=subprocess.DEVNULL,
    )
    return done.returncode, done.stdout.splitlines(), done.stderr


def header(name, step):
    return f"Exercise {name}, the {step.capitalize()} step: {exercise(name)[step]['asks']}"


def refused(step, line, name):
    """The pattern of the line said of a program that does not compile, whose
    first error, at the line, names the name, in the compiler's own words."""
    said = r"~\[no\] It does not compile\. The compiler's first error: "
    return said + rf"{step}\.cpp:{line}:\d+: error: .*\b{name}\b.*"


# What exercise_check.py says of a wrong answer of each exercise, each
# written as a mistake of the exercise's leads to: the exercise, the step,
# the file it starts from and the lines changed in it, and the lines said
# after the first (a line beginning "~" is a pattern, for what the compiler
# says in words of its own).
WRONG = [
    (
        "01-inner-outer",
        "make",
        "solutions/make.cpp",
        {7: "        total = 0;"},
        [
            "[ok] It compiles.",
            '[no] With input "7", it should print:',
            "         100",
            "     but it printed:",
            "         7",
            "[no] There should be a local variable named total that hides a local variable of its name,"
            " and clang finds none: of declarations named total, there is one, at line 5.",
            "[no] The inner total should be read into with >>, and it is not.",
            "Not yet: 3 of 4 checks do not hold.",
        ],
    ),
    (
        "01-inner-outer",
        "modify",
        "program.cpp",
        {7: "        total = 0;", 8: "        std::cin >> total; // into the outer total"},
        [
            "[ok] It compiles.",
            '[ok] With input "4", it prints what the exercise asks for.',
            '[ok] With input "99", it prints what the exercise asks for.',
            "[no] It changes 2 lines of program.cpp (lines 7 and 8), and the exercise allows 1 line.",
            "Not yet: 1 of 4 checks does not hold.",
        ],
    ),
    (
        "02-assign-declare",
        "make",
        "solutions/make.cpp",
        {7: "        int count = 0;\n        std::cin >> count;"},
        [
            "[ok] It compiles.",
            '[no] With input "3", it should print:',
            "         3",
            "     but it printed:",
            "         0",
            "[no] There should be one declaration named count, and there are two, at lines 5 and 7.",
            "[ok] The variable count, declared at line 7, is read into with >> at line 8.",
            "Not yet: 2 of 4 checks do not hold.",
        ],
    ),
    (
        "03-block-end",
        "make",
        "solutions/make.cpp",
        {5: "", 7: "        int kept = 0;\n        std::cin >> kept;"},
        [
            refused("make", 10, "kept"),
            "Not yet: 1 of 1 checks does not hold.",
        ],
    ),
    (
        "04-loop-body",
        "modify",
        "program.cpp",
        {7: "        seen += pass;"},
        [
            "[ok] It compiles.",
            "[no] It should print:",
            "         pass 1: 1",
            "         pass 2: 3",
            "         pass 3: 6",
            "     but it printed:",
            "         pass 1: 1",
            "         pass 2: 2",
            "         pass 3: 3",
            "[ok] It changes 1 line of program.cpp, as the exercise allows: line 7.",
            "Not yet: 1 of 3 checks does not hold.",
        ],
    ),
    (
        "04-loop-body",
        "make",
        "solutions/make.cpp",
        {6: "", 7: "        std::cout << 1 << '\\n';", 8: ""},
        [
            "[ok] It compiles.",
            "[ok] It prints what the exercise asks for.",
            "[no] There should be one declaration named fresh, and there is none.",
            "[no] fresh should be declared in a loop's body, and no fresh is declared.",
            "Not yet: 2 of 4 checks do not hold.",
        ],
    ),
    (
        "04-loop-body",
        "make",
        "solutions/make.cpp",
        {5: "    int fresh = 0;\n    for (int pass = 0; pass < 4; ++pass) {", 6: "        fresh = 0;"},
        [
            "[ok] It compiles.",
            "[ok] It prints what the exercise asks for.",
            "[ok] There is one declaration named fresh, at line 5.",
            "[no] fresh should be declared in a loop's body, and line 5 declares it outside one.",
            "Not yet: 1 of 4 checks does not hold.",
        ],
    ),
    (
        "05-static-local",
        "modify",
        "program.cpp",
        {},
        [
            "[ok] It compiles.",
            "[no] It should print:",
            "         1",
            "         1",
            "         1",
            "     but it printed:",
            "         1",
            "         2",
            "         3",
            "[no] It changes no line of program.cpp yet.",
            "Not yet: 2 of 3 checks do not hold.",
        ],
    ),
    (
        "06-double-colon",
        "make",
        "solutions/make.cpp",
        {
            3: "",
            7: "    int limit = 10;\n    {\n        int limit = 5;",
            9: "        std::cout << ::limit << '\\n';\n    }",
        },
        [
            refused("make", 11, "limit"),
            "Not yet: 1 of 1 checks does not hold.",
        ],
    ),
    (
        "07-declare-twice",
        "make",
        "solutions/make.cpp",
        {8: "", 9: ""},
        [
            refused("make", 10, "n"),
            "Not yet: 1 of 1 checks does not hold.",
        ],
    ),
    (
        "08-parameter-global",
        "make",
        "solutions/make.cpp",
        {5: "int twice(int n)", 7: "    return n * 2;"},
        [
            "[ok] It compiles.",
            "[ok] It prints what the exercise asks for.",
            "[no] There should be a parameter named value that hides a global variable of its name,"
            " and clang finds none: of declarations named value, there is one, at line 3.",
            "Not yet: 1 of 3 checks does not hold.",
        ],
    ),
    (
        "09-member-parameter",
        "modify",
        "program.cpp",
        {8: "        width = 6;"},
        [
            "[ok] It compiles.",
            "[no] It should print:",
            "         in grow: 5",
            "         box.width: 6",
            "     but it printed:",
            "         in grow: 6",
            "         box.width: 1",
            "[ok] It changes 1 line of program.cpp, as the exercise allows: line 8.",
            "Not yet: 1 of 3 checks does not hold.",
        ],
    ),
    (
        "10-for-header",
        "modify",
        "program.cpp",
        {5: "", 9: "    std::cout << \"after: \" << i << '\\n';"},
        [
            refused("modify", 9, "i"),
            "[ok] It changes 1 line of program.cpp, as the exercise allows: line 5.",
            "Not yet: 1 of 2 checks does not hold.",
        ],
    ),
    (
        "11-return-local",
        "make",
        "solutions/make.cpp",
        {
            3: "void square(int n)",
            6: "",
            11: "    square(7);\n    std::cout << answer << '\\n';",
        },
        [
            refused("make", 12, "answer"),
            "Not yet: 1 of 1 checks does not hold.",
        ],
    ),
    (
        "12-lambda-capture",
        "make",
        "solutions/make.cpp",
        {6: "    auto report = [&count]() { std::cout << count << '\\n'; };"},
        [
            "[ok] It compiles.",
            "[no] It should print:",
            "         1",
            "     but it printed:",
            "         2",
            "[ok] There is one declaration named count, at line 5.",
            "[ok] The count of line 5 is used inside the lambda, at line 6.",
            "Not yet: 1 of 4 checks does not hold.",
        ],
    ),
]


class Checker(unittest.TestCase):
    """exercise_check.py as a learner runs it: the lines it prints and its
    exit status, on right answers and wrong ones."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="exercise-check-test-")
        self.addCleanup(shutil.rmtree, self.scratch)

    def written(self, text, name):
        folder = tempfile.mkdtemp(dir=self.scratch)
        path = os.path.join(folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def assertLines(self, expected, said):
        self.assertEqual(len(said), len(expected), "\n".join(said))
        for want, got in zip(expected, said):
            if want.startswith("~"):
                self.assertRegex(got, "^" + want[1:] + "$")
            else:
                self.assertEqual(want, got)

    def test_each_right_solution_holds(self):
        cases = [(name, step) for name in names() for step in ("modify", "make")]

        def check(case):
            name, step = case
            path = os.path.join(EXERCISES, name, "solutions", f"{step}.cpp")
            return checked("--exercise", os.path.join(EXERCISES, name), "--step", step, path)

        for (name, step), (status, said, errors) in zip(cases, in_parallel(check, cases)):
            with self.subTest(exercise=name, step=step):
                self.assertEqual((status, errors), (0, ""), "\n".join(said))
                self.assertEqual(said[0], header(name, step))
                results = [line for line in said[1:-1] if not line.startswith("     The compiler warns: ")]
                self.assertTrue(all(line.startswith("[ok] ") for line in results), "\n".join(said))
                self.assertEqual(said[-1], f"All {len(results)} checks hold.")

    def test_a_right_solution_in_words(self):
        name = "01-inner-outer"
        status, said, _ = checked(
            "--exercise",
            os.path.join(EXERCISES, name),
            "--step",
            "make",
            os.path.join(EXERCISES, name, "solutions", "make.cpp"),
        )
        self.assertEqual(status, 0)
        self.assertLines(
            [
                header(name, "make"),
                "[ok] It compiles.",
                '[ok] With input "7", it prints what the exercise asks for.',
                "[ok] The local variable total of line 7 hides the local variable total of line 5.",
                "[ok] The inner total, declared at line 7, is read into with >> at line 8.",
                "All 4 checks hold.",
            ],
            said,
        )

    def test_a_wrong_answer_of_each_exercise_is_told_what_does_not_hold(self):
        self.assertEqual({w[0] for w in WRONG}, set(names()))

        def check(case):
            name, step, start, changes, _ = case
            path = self.written(exercise_run.with_lines(source(name, start), changes), f"{step}.cpp")
            return checked("--exercise", os.path.join(EXERCISES, name), "--step", step, path)

        for case, (status, said, errors) in zip(WRONG, in_parallel(check, WRONG)):
            name, step, _, _, expected = case
            with self.subTest(exercise=name, step=step):
                self.assertEqual((status, errors), (1, ""))
                self.assertLines([header(name, step), *expected], said)

    def test_a_program_that_crashes_is_told_its_signal(self):
        name = "05-static-local"
        crash = source(name, "solutions/make.cpp").replace(
            "    calls = calls + 1;\n", "    volatile int* nowhere = nullptr;\n    *nowhere = calls;\n"
        )
        status, said, _ = checked(
            "--exercise", os.path.join(EXERCISES, name), self.written(crash, "make.cpp")
        )
        self.assertEqual(status, 1)
        self.assertLines(
            [
                header(name, "make"),
                "[ok] It compiles.",
                "[no] It crashed: the system stopped it with the signal SIGSEGV (Segmentation fault).",
                "[ok] There is one declaration named calls, at line 5.",
                "[ok] calls is declared in the body of visits, at line 5.",
                "Not yet: 1 of 4 checks does not hold.",
            ],
            said,
        )

    def test_a_program_that_never_ends_is_stopped_with_all_it_started(self):
        name = "04-loop-body"
        pids = os.path.join(self.scratch, "pids")
        spins = (
            "#include <fstream>\n#include <unistd.h>\n\nint main()\n{\n"
            "    for (int pass = 0; pass < 4; ++pass) {\n"
            "        int fresh = 0;\n"
            "        fresh = fresh + static_cast<int>(fork() >= 0);\n"
            f'        std::ofstream("{pids}", std::ios::app) << getpid() << std::endl;\n'
            "        while (fresh > 0) {\n        }\n"
            "    }\n}\n"
        )
        started = time.monotonic()
        status, said, _ = checked(
            "--seconds", "1", "--exercise", os.path.join(EXERCISES, name), self.written(spins, "make.cpp")
        )
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(status, 1)
        self.assertLines(
            [
                header(name, "make"),
                "[ok] It compiles.",
                "[no] It was still running after 1 second, and was stopped: "
                "does a loop never end, or does it wait for input that never comes?",
                "[ok] There is one declaration named fresh, at line 7.",
                "[ok] fresh is declared in a loop's body, at line 7: each pass makes a new one.",
                "Not yet: 1 of 4 checks does not hold.",
            ],
            said,
        )
        # The program and the child it forked wrote their ids, and neither
        # is left.
        with open(pids, encoding="utf-8") as f:
            written = [int(line) for line in f.read().split()]
        self.assertEqual(len(written), 2)
        for pid in written:
            with self.subTest(pid=pid):
                self.assertFalse(os.path.exists(f"/proc/{pid}") and self.running(pid))

    @staticmethod
    def running(pid):
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"

    def test_a_program_that_prints_without_end_is_stopped_at_a_megabyte(self):
        name = "04-loop-body"
        floods = source(name, "solutions/make.cpp").replace("; ++pass)", ";)")
        status, said, _ = checked(
            "--exercise", os.path.join(EXERCISES, name), self.written(floods, "make.cpp")
        )
        self.assertEqual(status, 1)
        # clang++ warns of the loop, which g++ does not.
        self.assertIn("[no] It printed more than 1 MB, and was stopped: does a loop never end?", said)

    def test_the_file_named_modify_or_make_in_an_exercise_folder_names_the_step(self):
        # A folder laid out like an exercise's, holding a learner's file
        # that the check must leave as it was, and nothing new beside it.
        name = "07-declare-twice"
        folder = os.path.join(self.scratch, name)
        shutil.copytree(os.path.join(EXERCISES, name), folder)
        path = os.path.join(folder, "modify.cpp")
        with open(path, "wb") as f:
            f.write(source(name, "solutions/modify.cpp").encode())
        before = sorted(os.listdir(folder)), os.stat(path).st_mtime_ns
        status, said, _ = checked(path)
        self.assertEqual(status, 0, "\n".join(said))
        self.assertEqual(said[0], header(name, "modify"))
        self.assertEqual((sorted(os.listdir(folder)), os.stat(path).st_mtime_ns), before)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), source(name, "solutions/modify.cpp").encode())

    def test_an_answer_is_told_right_or_the_rule_it_follows(self):
        if not exercise_run.find_debugger():
            self.skipTest("neither gdb nor lldb was found, to trace the runs that tell a wrong answer")
        with open(os.path.join(EXERCISES, "misconceptions.json"), encoding="utf-8") as f:
            mistakes = json.load(f)
        cases = []
        for name, number, question in numbered():
            asked = f"Exercise {name}, question {number}: {question['ask']}"
            right = question["answer"]
            # Right in capitals and with spaces of its own, each wrong rule's
            # answer, and a wrong answer no rule gives.
            cases.append((name, number, f"  {right.upper()} ", 0, [asked, f"[ok] Right: {right}."], ()))
            wrong = [asked, f"[no] Not quite: the answer is {right}."]
            predicted = PREDICTED[(name, number)]
            for answer in sorted(set(predicted.values())):
                rules = [r for r in mistakes if predicted.get(r) == answer]
                cases.append((name, number, answer, 1, wrong, rules))
            cases.append((name, number, "something else", 1, wrong, ()))
        # A line printed as "label: value" is answered by its value too.
        cases.append(("01-inner-outer", 1, "10", 0, [cases[0][4][0], "[ok] Right: outer: 10."], ()))
        cases.append(("01-inner-outer", 1, "4", 1, cases[1][4], ["inner-for-outer", "outlives-block"]))

        def check(case):
            name, number, answer = case[:3]
            return checked(os.path.join(EXERCISES, name), "--answer", str(number), answer)

        for case, (status, said, errors) in zip(cases, in_parallel(check, cases)):
            name, number, answer, wanted_status, wanted, rules = case
            with self.subTest(exercise=name, question=number, answer=answer):
                self.assertEqual((status, errors), (wanted_status, ""), "\n".join(said))
                self.assertEqual(said[: len(wanted)], wanted)
                told = said[len(wanted) :]
                if wanted_status == 0:
                    self.assertEqual(told, [])
                    continue
                # Three lines for each rule: the rule the answer follows, the
                # rule C++ has, and the step of the run or the compiler's
                # error that parts them; or, of no rule, the step alone.
                if not rules:
                    self.assertEqual(len(told), 1, "\n".join(said))
                    self.assertRegex(
                        told[0],
                        r"^     (Step \d+ of the run shows it: |Steps [\d, and]+ of the run show it: "
                        r"|The compiler shows it: at line \d+, clang says: )",
                    )
                    continue
                self.assertEqual(len(told), 3 * len(rules), "\n".join(said))
                for i, rule in enumerate(rules):
                    self.assertEqual(
                        told[3 * i : 3 * i + 2],
                        [
                            f"     {answer} is the answer of a wrong rule that people often hold: "
                            + mistakes[rule]["wrong"],
                            f"     The rule is otherwise: {mistakes[rule]['right']}",
                        ],
                    )
                    self.assertRegex(
                        told[3 * i + 2],
                        r"^     (Step \d+ of the run shows it: "
                        r".*(under that rule it would.*|as it would under that rule)"
                        r"|The compiler shows it: at line \d+, clang says: .*, "
                        r"and under that rule it would be no error)\.$",
                    )

    def test_the_step_that_parts_a_rule_from_the_run_in_words(self):
        cases = [
            (
                "01-inner-outer",
                "1",
                "outer: 4",
                [
                    "     Step 3 of the run shows it: after line 7, the run makes the total of line 7, "
                    "with 0, where under that rule it would make the total of line 5, with 0.",
                    "     Step 5 of the run shows it: after line 9, the run ends the total of line 7, "
                    "which under that rule it would not.",
                ],
            ),
            (
                "05-static-local",
                "1",
                "1",
                # clang++ gives no step of its own to a function's return.
                [
                    f"     Step {5 if clang_built() else 6} of the run shows it: as the run comes to line 6, "
                    "it does not start the seat of line 5 again, at 0, as it would under that rule."
                ],
            ),
            (
                "08-parameter-global",
                "1",
                "20",
                [
                    "     Step 3 of the run shows it: after line 12, the run gives back 6 from cost and "
                    'prints "6" and a line feed, where under that rule it would give back 20 from cost and '
                    'print "20" and a line feed.'
                    if clang_built()
                    else "     Step 3 of the run shows it: after line 7, the run gives back 6 from cost, "
                    "where under that rule it would give back 20 from cost."
                ],
            ),
            ("01-inner-outer", "1", "11", ['     Step 6 of the run shows it: line 11 prints "outer: 10".']),
            ("04-loop-body", "2", "4", ["     Steps 3, 7 and 11 of the run show it: each makes a seen."]),
            (
                "07-declare-twice",
                "2",
                "it compiles",
                ["     The compiler shows it: at line 7, clang says: redefinition of 'apples'."],
            ),
        ]
        if not shutil.which("gdb"):
            cases = [c for c in cases if c[0] == "07-declare-twice"]
        for name, number, answer, wanted in cases:
            with self.subTest(exercise=name, answer=answer):
                status, said, _ = checked(os.path.join(EXERCISES, name), "--answer", number, answer)
                self.assertEqual(status, 1)
                self.assertEqual([line for line in said if "shows it" in line or "show it" in line], wanted)

    def test_the_run_step_shows_what_the_program_prints(self):
        status, said, _ = checked(os.path.join(EXERCISES, "01-inner-outer", "program.cpp"))
        self.assertEqual(status, 0)
        self.assertLines(
            [
                "Exercise 01-inner-outer, Run: The inner total and the outer total.",
                "[ok] It compiles.",
                'With input "4", it printed:',
                "         inner: 4",
                "         outer: 10",
            ],
            said,
        )

    def test_a_command_not_given_rightly_is_told_why(self):
        nowhere = os.path.join(self.scratch, "missing.cpp")
        elsewhere = self.written("int main() {}\n", "mine.cpp")
        lost = self.written("int main() {}\n", "make.cpp")
        first = os.path.join(EXERCISES, "01-inner-outer")
        cases = [
            ([], "the following arguments are required: file"),
            (
                ["--answer", "4", "7", first],
                "the questions of 01-inner-outer are 1 to 2",
            ),
            (
                ["--answer", "x", "7", first],
                "the questions of 01-inner-outer are 1 to 2",
            ),
            ([nowhere], f"there is no file {nowhere}"),
            (
                [os.path.join(first, "modify.cpp")],
                f"there is no file {os.path.join(first, 'modify.cpp')}: copy the exercise's program to it "
                f"first, with cp {os.path.join(first, 'program.cpp')} {os.path.join(first, 'modify.cpp')}",
            ),
            (
                [elsewhere],
                "call the file modify.cpp or make.cpp, or say the step with --step modify or --step make",
            ),
            ([lost], f"{os.path.dirname(lost)} is not an exercise: it has no answers.json"),
            (
                ["--seconds", "0", "--exercise", os.path.join(EXERCISES, "01-inner-outer"), lost],
                "--seconds must be 1 or more",
            ),
        ]
        for args, why in cases:
            with self.subTest(args=args):
                status, said, errors = checked(*args)
                self.assertEqual((status, said), (2, []))
                self.assertEqual(errors.splitlines()[-1], f"exercise_check.py: error: {why}")


if __name__ == "__main__":
    if len(sys.argv) > 2:
        CXX, CLANG = sys.argv[1], sys.argv[2]
        del sys.argv[1:3]
    unittest.main()
