"""Checks a learner's answer to the Modify or the Make step of one of the
scope exercises in exercises/, and says, in a learner's words, what holds
and what does not.

    python3 step-through/exercise_check.py exercises/04-loop-body/modify.cpp

The file's folder names the exercise, and its name the step: modify.cpp for
Modify, make.cpp for Make, program.cpp to run the exercise's own program
with its input. --exercise and --step say them for a file kept elsewhere.
The file is built in a temporary folder and nothing of it is changed.

    python3 step-through/exercise_check.py exercises/04-loop-body --answer 1 "pass 3: 3"

says whether an answer to a question of the exercise is right. A wrong one
is told each wrong rule of scope of exercises/misconceptions.json that gives
it, how the real rule differs, and the step of the run where the two part:
the run of the program the question asks about, traced under gdb or lldb
(exercise_run.py) and replayed under each rule (misinterpreters.py); or, for
a question of whether a change compiles, clang's errors of it, which a rule
may take for none. An answer no rule gives is told the step that shows the
right one.

The exit status is 0 when everything holds (or the answer is right), 1 when
something does not, and 2 when the command is not given rightly.
"""

import argparse
import difflib
import json
import os
import re
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402, F401
import exercise_run  # noqa: E402
import lookup  # noqa: E402
import misinterpreters  # noqa: E402

OK, NO = "[ok]", "[no]"
INDENT = "         "
KINDS = {"local": "local variable", "parameter": "parameter", "global": "global variable", "member": "member"}
NUMBERS = {0: "no", 1: "one", 2: "two", 3: "three", 4: "four"}
LOOPS = ("for", "while", "do", "range for")


class Usage(Exception):
    """The command was not given rightly."""


def listed(items):
    items = [str(i) for i in items]
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def line_words(numbers):
    return ("line " if len(numbers) == 1 else "lines ") + listed(numbers)


def with_input(text_in):
    """How a run's input is told: 'With input "4"', or nothing for none."""
    if not text_in:
        return ""
    return "With input " + ", ".join(f'"{line}"' for line in exercise_run.lines_of(text_in)) + ", "


def shown(text):
    lines = exercise_run.lines_of(text)
    return [INDENT + line for line in lines] if lines else [INDENT + "(nothing)"]


class Check:
    """The lines said, and how many checks held and did not."""

    def __init__(self):
        self.said, self.held, self.failed = [], 0, 0

    def ok(self, sentence):
        self.said.append(f"{OK} {sentence}")
        self.held += 1

    def no(self, sentence, *more):
        self.said.append(f"{NO} {sentence}")
        self.said.extend(more)
        self.failed += 1

    def note(self, sentence):
        self.said.append(sentence)


def compiled(check, built, wants_no_warnings):
    if not built.ok:
        check.no(f"It does not compile. The compiler's first error: {built.first_error}")
        return False
    if built.first_warning and wants_no_warnings:
        check.no(f"It compiles, but the compiler warns: {built.first_warning}")
    elif built.first_warning:
        check.ok("It compiles.")
        check.note(f"     The compiler warns: {built.first_warning}")
    else:
        check.ok("It compiles.")
    return True


def ran(check, built, case, seconds):
    """One run of the program against what the exercise wants it to print."""
    result = exercise_run.run(built.program, case["input"], seconds)
    at = with_input(case["input"])
    start = at + "it" if at else "It"
    if result.how == "time":
        unit = "second" if seconds == 1 else "seconds"
        check.no(
            f"{start} was still running after {seconds} {unit}, and was stopped: "
            "does a loop never end, or does it wait for input that never comes?"
        )
    elif result.how == "too much output":
        check.no(
            f"{start} printed more than {exercise_run.MOST_OUTPUT // (1 << 20)} MB, and was stopped: "
            "does a loop never end?"
        )
    elif result.how == "signal":
        name = signal.strsignal(signal.Signals[result.signal]) or result.signal
        check.no(f"{start} crashed: the system stopped it with the signal {result.signal} ({name}).")
    elif result.status != 0:
        check.no(f"{start} ended with exit status {result.status}; a program that works ends with 0.")
    elif [line.rstrip() for line in exercise_run.lines_of(result.output)] == exercise_run.lines_of(
        case["output"]
    ):
        check.ok(f"{start} prints what the exercise asks for.")
    else:
        check.no(
            f"{start} should print:", *shown(case["output"]), "     but it printed:", *shown(result.output)
        )


def changed_lines(check, original_name, original, text, most):
    """Which lines of the learner's file differ from the original's."""
    before = [line.rstrip() for line in exercise_run.lines_of(original)]
    after = [line.rstrip() for line in exercise_run.lines_of(text)]
    count, now, gone = 0, [], []
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, before, after, autojunk=False).get_opcodes():
        if op != "equal":
            count += max(i2 - i1, j2 - j1)
            now.extend(range(j1 + 1, j2 + 1))
            if op == "delete":
                gone.extend(range(i1 + 1, i2 + 1))
    pieces = [line_words(now)] if now else []
    if gone:
        pieces.append(f"{line_words(gone)} of {original_name} taken out")
    where = ", and ".join(pieces)
    plural = "line" if count == 1 else "lines"
    if count == 0:
        check.no(f"It changes no line of {original_name} yet.")
    elif count <= most:
        check.ok(f"It changes {count} {plural} of {original_name}, as the exercise allows: {where}.")
    else:
        allows = f"{most} line" if most == 1 else f"{most} lines"
        check.no(
            f"It changes {count} {plural} of {original_name} ({where}), and the exercise allows {allows}."
        )


# -- the scope, as clang's name lookup says -----------------------------------


def named(facts, name):
    return [d for d in facts.declarations if d["name"] == name]


def scope_words(kind, function):
    return {
        "body": f"the body of {function}",
        "block": f"a block inside {function}",
        "if": "the parentheses of an if",
        "for loop": "the parentheses of a for",
        "function": f"the parameters of {function}",
        "class": "a struct or class",
        "file": "no function, as a global",
    }.get(kind, f"a {kind}")


def declared_words(declarations):
    if not declarations:
        return "there is none"
    lines = [d["line"] for d in declarations]
    verb = "is" if len(lines) == 1 else "are"
    return f"there {verb} {NUMBERS.get(len(lines), len(lines))}, at {line_words(lines)}"


def in_span(line, column, start, end):
    return tuple(start) <= (line, column) < tuple(end)


def scope_check(check, facts, want):
    if "hides" in want:
        name, inner, outer = want["hides"], want["inner"], want["outer"]
        pairs = [
            (a, b) for a, b in facts.hides if a["name"] == name and a["kind"] == inner and b["kind"] == outer
        ]
        if pairs:
            a, b = pairs[0]
            check.ok(
                f"The {KINDS[inner]} {name} of line {a['line']} hides "
                f"the {KINDS[outer]} {name} of line {b['line']}."
            )
        else:
            check.no(
                f"There should be a {KINDS[inner]} named {name} that hides a {KINDS[outer]} of its name, "
                f"and clang finds none: of declarations named {name}, {declared_words(named(facts, name))}."
            )
    elif "read_into" in want:
        name, which = want["read_into"], want["which"]
        meant = [a for a, _ in facts.hides if a["name"] == name] if which == "inner" else named(facts, name)
        places = {(d["line"], d["column"]) for d in meant}
        reads = []
        for statement in facts.statements:
            for effect in statement.get("effects", []):
                if effect["effect"] != "read":
                    continue
                for target in effect["targets"]:
                    variable = target.get("variable") or {}
                    if (variable.get("line"), variable.get("column")) in places and not target.get("path"):
                        reads.append((statement["from"][0], variable["line"]))
        if want.get("in") == "block":
            reads = [r for r in reads if any(first <= r[0] <= last for first, last in facts.blocks)]
        what = f"The inner {name}" if which == "inner" else f"The variable {name}"
        where = ", inside a block" if want.get("in") == "block" else ""
        if reads:
            line, declared = reads[0]
            check.ok(f"{what}, declared at line {declared}, is read into with >> at line {line}{where}.")
        else:
            check.no(f"{what} should be read into with >>{where}, and it is not.")
    elif "declarations" in want:
        name, count = want["declarations"], want["count"]
        found = named(facts, name)
        words = f"{NUMBERS.get(count, count)} declaration{'s' if count != 1 else ''} named {name}"
        if len(found) == count:
            check.ok(
                f"There {'is' if count == 1 else 'are'} {words}, at {line_words([d['line'] for d in found])}."
            )
        else:
            check.no(f"There should be {words}, and {declared_words(found)}.")
    elif "scope" in want:
        name, kind, function = want["scope"], want["kind"], want.get("function")
        found = named(facts, name)
        wrong = [d for d in found if d["scope"]["kind"] != kind or (function and d["function"] != function)]
        where = scope_words(kind, function)
        if found and not wrong:
            check.ok(f"{name} is declared in {where}, at {line_words([d['line'] for d in found])}.")
        elif not found:
            check.no(f"{name} should be declared in {where}, and no variable named {name} is declared.")
        else:
            d = wrong[0]
            check.no(
                f"{name} should be declared in {where}, but line {d['line']} declares it in "
                f"{scope_words(d['scope']['kind'], d['function'])}."
            )
    elif "in_loop_body" in want:
        name = want["in_loop_body"]
        bodies = [s for s in facts.statements if s["kind"] in LOOPS and "body" in s]
        found = named(facts, name)
        inside = [
            d
            for d in found
            if any(in_span(d["line"], d["column"], s["body"]["from"], s["body"]["to"]) for s in bodies)
        ]
        if found and len(inside) == len(found):
            check.ok(
                f"{name} is declared in a loop's body, at {line_words([d['line'] for d in found])}: "
                "each pass makes a new one."
            )
        else:
            outside = [d["line"] for d in found if d not in inside]
            check.no(
                f"{name} should be declared in a loop's body, and "
                + (
                    f"{line_words(outside)} declares it outside one."
                    if outside
                    else f"no {name} is declared."
                )
            )
    elif "no_hiding" in want:
        name = want["no_hiding"]
        pairs = [(a, b) for a, b in facts.hides if a["name"] == name]
        if pairs:
            a, b = pairs[0]
            check.no(
                f"No {name} should hide another, but the one of line {a['line']} hides "
                f"the one of line {b['line']}."
            )
        else:
            check.ok(f"No {name} hides another.")
    elif "uses" in want:
        name, kind = want["uses"], want["kind"]
        used = [(line, d) for line, _, d in facts.uses if d["name"] == name and d["kind"] == kind]
        if used:
            line, d = used[0]
            check.ok(f"The {KINDS[kind]} {name} of line {d['line']} is used at line {line}.")
        else:
            check.no(f"The {KINDS[kind]} {name} should be used somewhere, and it is not.")
    elif "used_in_lambda" in want:
        name = want["used_in_lambda"]
        used = [
            (line, d)
            for line, column, d in facts.uses
            for span in facts.lambdas
            if d["name"] == name
            and in_span(line, column, span["from"], span["to"])
            and not in_span(d["line"], d["column"], span["from"], span["to"])
        ]
        if used:
            line, d = used[0]
            check.ok(f"The {name} of line {d['line']} is used inside the lambda, at line {line}.")
        else:
            check.no(f"{name} should be used inside a lambda, and it is not.")
    else:
        raise ValueError(f"no such scope check: {want}")


def scope(check, clang, path, wants):
    if not wants:
        return
    if not clang:
        check.no(
            "The scope cannot be checked: clang, whose name lookup tells which declaration "
            "each name means, was not found."
        )
        return
    try:
        facts = exercise_run.facts(clang, path)
    except lookup.Unavailable as e:
        check.no(f"The scope cannot be checked: {e}.")
        return
    for want in wants:
        scope_check(check, facts, want)


# -----------------------------------------------------------------------------


def exercise_of(folder):
    path = os.path.join(folder, "answers.json")
    if not os.path.isfile(path):
        raise Usage(f"{folder} is not an exercise: it has no answers.json")
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def checked(path, folder, step, cxx, clang, seconds):
    """The lines to print, and whether everything held."""
    exercise = exercise_of(folder)
    name = os.path.basename(os.path.normpath(folder))
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    check = Check()
    if step == "run":
        wanted = {"asks": "run the exercise's program", "runs": []}
        check.note(f"Exercise {name}, Run: {exercise['title']}.")
    else:
        wanted = exercise[step]
        check.note(f"Exercise {name}, the {step.capitalize()} step: {wanted['asks']}")
    with tempfile.TemporaryDirectory(prefix="exercise-") as scratch:
        built = exercise_run.build(cxx, text, os.path.basename(path), scratch)
        if compiled(check, built, wanted.get("no_warnings", False)):
            if step == "run":
                result = exercise_run.run(built.program, exercise["input"], seconds)
                at = with_input(exercise["input"])
                check.note(f"{at + 'it' if at else 'It'} printed:")
                check.said.extend(shown(result.output))
                if result.how != "exited" or result.status != 0:
                    check.no("It did not end as a program that works does.")
            for case in wanted["runs"]:
                ran(check, built, case, seconds)
            if step == "make":
                scope(check, clang, os.path.join(scratch, os.path.basename(path)), wanted.get("scope", []))
    if step == "modify":
        original = os.path.join(folder, wanted["from"])
        with open(original, encoding="utf-8") as f:
            changed_lines(check, wanted["from"], f.read(), text, wanted["lines"])
    total = check.held + check.failed
    if check.failed:
        verb = "does" if check.failed == 1 else "do"
        check.note(f"Not yet: {check.failed} of {total} checks {verb} not hold.")
    elif step != "run":
        check.note(f"All {total} checks hold.")
    return check.said, not check.failed


def plain(answer):
    """An answer as it is compared: without case, and with its spaces as one."""
    return " ".join(answer.lower().split()).rstrip(".")


def same(given, stored):
    """Whether an answer given is the one stored, or, for a line printed as
    "label: value", its value alone."""
    forms = {plain(stored)}
    if ": " in stored:
        forms.add(plain(stored.split(": ", 1)[1]))
    return plain(given) in forms


def answered(folder, number, answer, cxx=None, clang=None, debugger=None):
    """What is said of an answer to a Predict or Investigate question: right,
    or wrong, and then the wrong rule of scope that gives that answer, found
    by replaying the run under each (misinterpreters.py), or else the step
    of the run that shows the right one."""
    folder = os.path.abspath(folder)
    exercise = exercise_of(folder)
    questions = exercise["questions"]
    if not number.isdigit() or not 1 <= int(number) <= len(questions):
        raise Usage(
            f"the questions of {os.path.basename(os.path.normpath(folder))} are 1 to {len(questions)}"
        )
    question = questions[int(number) - 1]
    said = [f"Exercise {os.path.basename(os.path.normpath(folder))}, question {number}: {question['ask']}"]
    if same(answer, question["answer"]):
        return said + [f"{OK} Right: {question['answer']}."], True
    said.append(f"{NO} Not quite: the answer is {question['answer']}.")
    with open(
        os.path.join(os.path.dirname(os.path.normpath(folder)), "misconceptions.json"), encoding="utf-8"
    ) as f:
        mistakes = json.load(f)
    try:
        if not cxx:
            raise exercise_run.NoTrace("no C++ compiler was found")
        if not clang:
            raise exercise_run.NoTrace("clang, whose name lookup the replay reads names by, was not found")
        with tempfile.TemporaryDirectory(prefix="exercise-answer-") as scratch:
            said.extend(told(folder, exercise, question, answer, mistakes, cxx, clang, debugger, scratch))
    except (exercise_run.NoTrace, lookup.Unavailable) as e:
        said.append(f"     Which wrong rule gives {answer.strip()} cannot be told: {e}.")
    return said, False


def told(folder, exercise, question, answer, mistakes, cxx, clang, debugger, scratch):
    """The lines that tell a wrong answer the rule it follows, or the step
    that shows the right one."""
    check = question["check"]
    with open(os.path.join(folder, "program.cpp"), encoding="utf-8") as f:
        original = f.read()
    text = exercise_run.with_lines(original, check.get("lines", {}))
    given = answer.strip()
    lines = []
    if "compiles" in check:
        path = os.path.join(scratch, "program.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        found = misinterpreters.errors(clang, path)
        facts = exercise_run.facts(clang, os.path.join(folder, "program.cpp"))
        changed = set(check.get("lines", {}))
        shown = (
            "The compiler shows it: "
            + "; ".join(f"at line {line}, clang says: {words}" for line, words in found)
            + "."
            if found
            else "The compiler finds no error in it."
        )
        for rule in misinterpreters.WRONG:
            predicted = (
                "compiles" if misinterpreters.compiles(rule, facts, found, changed) else "does not compile"
            )
            if same(given, predicted) and predicted != question["answer"]:
                lines += mistaken(given, mistakes[rule])
                lines.append(f"     {shown[:-1]}, and under that rule it would be no error.")
        return lines or [f"     {shown}"]
    inputs = check.get("changes_with_inputs") or [check.get("input", exercise["input"])]
    runs = []
    for i, text_in in enumerate(inputs):
        place = os.path.join(scratch, f"run-{i}")
        os.mkdir(place)
        trace = exercise_run.trace(cxx, clang, text, text_in, place, debugger)
        facts = exercise_run.facts(clang, os.path.join(place, "program.cpp"))
        runs.append(misinterpreters.replay(trace, facts))
    real = runs[0][misinterpreters.RIGHT]
    for rule in misinterpreters.WRONG:
        predicted = prediction([run[rule] for run in runs], check)
        if predicted is None or plain(predicted) == plain(question["answer"]) or not same(given, predicted):
            continue
        lines += mistaken(given, mistakes[rule])
        where = misinterpreters.first_difference(real, runs[0][rule])
        if where:
            lines.append(f"     {shows(*where)}")
    return lines or [f"     {showing(real, check)}"]


def shows(step, line, now, theirs, mine):
    """The sentence of the step where a wrong rule parts from the run."""
    at = f"Step {step} of the run shows it: " + (
        f"after line {line}, the run" if line is not None else f"as the run comes to line {now}, it"
    )
    if theirs and mine:
        done = listed([misinterpreters.third(t) for t in theirs])
        return f"{at} {done}, where under that rule it would {listed(mine)}."
    if theirs:
        return (
            f"{at} {listed([misinterpreters.third(t) for t in theirs])}, which under that rule it would not."
        )
    return f"{at} does not {listed(mine)}, as it would under that rule."


def mistaken(given, mistake):
    return [
        f"     {given} is the answer of a wrong rule that people often hold: {mistake['wrong']}",
        f"     The rule is otherwise: {mistake['right']}",
    ]


def prediction(worlds, check):
    """What a question's answer would be in the worlds of one rule, one for
    each input the question runs with; None where the rule cannot say."""
    if any(w.diverged for w in worlds):
        return None
    printed = [misinterpreters.output_lines(w) for w in worlds]
    if "changes_with_inputs" in check:
        n = check["output_line"] - 1
        seen = {p[n] if n < len(p) else None for p in printed}
        return "yes" if len(seen) > 1 else "no"
    lines = printed[0]
    if "output_line" in check:
        return lines[check["output_line"] - 1] if check["output_line"] <= len(lines) else None
    if "trace" in check:
        return str(worlds[0].made[check["trace"]["made"]])
    if "count_lines" in check:
        return str(len([line for line in lines if re.search(check["count_lines"], line)]))
    if "distinct_lines" in check:
        return str(len(set(lines)))
    if "declarations" in check:
        return str(len(worlds[0].variables.get(check["declarations"], ())))
    return None


def showing(real, check):
    """The steps of the run that show a question's right answer."""
    if "trace" in check or "declarations" in check:
        name = check["trace"]["made"] if "trace" in check else check["declarations"]
        steps = [
            (step, line)
            for step, line, _, effects in real.log
            if any(how == "makes" and what and f" {name} " in f" {what} " for how, what, _ in effects)
        ]
        if steps:
            which = listed([s for s, _ in steps])
            if len(steps) == 1:
                return f"Step {which} of the run shows it: there, and there alone, a {name} is made."
            return f"Steps {which} of the run show it: each makes a {name}."
    printed, wanted = "", check.get("output_line", 1)
    for step, line, _, effects in real.log:
        for how, _, value in effects:
            if how == "prints":
                printed += value
        if printed.count("\n") >= wanted:
            shown = printed.split("\n")[wanted - 1]
            return f'Step {step} of the run shows it: line {line} prints "{shown}".'
    return "The run shows it."


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "file",
        help="the program to check: modify.cpp or make.cpp in an exercise's folder, or the folder itself",
    )
    parser.add_argument("--exercise", help="the exercise's folder, where the file is kept elsewhere")
    parser.add_argument(
        "--step", choices=("modify", "make", "run"), help="the step, where the file's name does not say"
    )
    parser.add_argument("--cxx", help="the C++ compiler (by default $CXX, or c++, g++ or clang++)")
    parser.add_argument(
        "--clang", help="the clang whose name lookup checks the scope (by default clang on the PATH)"
    )
    parser.add_argument("--seconds", type=int, default=5, help="how long each run may take (5)")
    parser.add_argument(
        "--answer",
        nargs=2,
        metavar=("QUESTION", "ANSWER"),
        help="check an answer to a question of the exercise",
    )
    args = parser.parse_args(argv)
    try:
        if args.answer:
            folder = args.exercise or (
                args.file if os.path.isdir(args.file) else os.path.dirname(os.path.abspath(args.file))
            )
            said, held = answered(
                folder,
                *args.answer,
                exercise_run.find_compiler(args.cxx),
                exercise_run.find_clang(args.clang),
            )
            print("\n".join(said))
            return 0 if held else 1
        if not os.path.isfile(args.file):
            beside = os.path.join(os.path.dirname(args.file), "program.cpp")
            name = os.path.basename(args.file)
            if name == "modify.cpp" and os.path.isfile(beside):
                raise Usage(
                    f"there is no file {args.file}: copy the exercise's program to it first, with "
                    f"cp {beside} {args.file}"
                )
            if name == "make.cpp" and os.path.isfile(beside):
                raise Usage(f"there is no file {args.file}: write your program in it first")
            raise Usage(f"there is no file {args.file}")
        folder = args.exercise or os.path.dirname(os.path.abspath(args.file))
        step = args.step or {"modify": "modify", "make": "make", "program": "run"}.get(
            os.path.splitext(os.path.basename(args.file))[0]
        )
        if step is None:
            raise Usage(
                "call the file modify.cpp or make.cpp, or say the step with --step modify or --step make"
            )
        if args.seconds < 1:
            raise Usage("--seconds must be 1 or more")
        cxx = exercise_run.find_compiler(args.cxx)
        if not cxx:
            raise Usage("no C++ compiler was found: name one with --cxx, or install g++")
        said, held = checked(args.file, folder, step, cxx, exercise_run.find_clang(args.clang), args.seconds)
    except Usage as e:
        parser.print_usage(sys.stderr)
        print(f"{parser.prog}: error: {e}", file=sys.stderr)
        return 2
    print("\n".join(said))
    return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
