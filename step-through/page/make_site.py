"""Makes a site of step-through pages: one page for each program of a
folder, and an index of them.

    python3 make_site.py --folder DIR --out OUT --cxx g++ --flag=-O0 --flag=-g \\
        --debugger gdb --debugger-path /usr/bin/gdb

Each program is a .cpp file of DIR, compiled on its own with --cxx and each
--flag; what is typed at its prompts is the .txt file of the same name
beside it (nothing, where there is none). Each is traced by step_through.py,
several side by side, with the options of step_through.py that choose the
debugger and clang (--debugger, --clang, ...); its page is OUT/NAME.html, titled by the
program's first comment line, or else its file name. OUT/index.html lists
every program: its title, its number of steps, and whether it reads what
is typed, ends by a signal or was cut at a limit; or that it does not
compile, with the compiler's first error line, or that its page could not
be made, and why. Each page and the index are files alone, which fetch
nothing: the site opens from the folder or from any static host.

With --project TOP instead of --folder, the site is the project's own: the
lesson, main.cpp typed street.txt's line, each of the README's variations
of it, titled by the README's words, and the programs of --folder if given;
and OUT/exercises.html, the unit of exercises of TOP/exercises, which lists
each with its steps, for the learner to tick as each is done. The ticks are
kept in the browser alone (its localStorage), and a button clears them.

Whatever this starts ends with it: Ctrl-C, SIGTERM or SIGHUP sends
SIGTERM to each compiler and step_through.py running, and starts no more;
one is sent SIGTERM too if this process dies; and step_through.py ends what
it started in turn. No index is written then, so that the next build makes
the site again.
"""

# The signals that stop the site are kept from the first moment, and acted
# on once the modules below are loaded.
import signal  # noqa: I100

STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
_received = []


def _keep(number, _frame):
    _received.append(number)


for _number in STOPPING:
    signal.signal(_number, _keep)

import argparse  # noqa: E402
import concurrent.futures  # noqa: E402
import ctypes  # noqa: E402
import html  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402
import re  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import layers  # noqa: E402, F401
import render  # noqa: E402

STEP_THROUGH = os.path.join(os.path.dirname(HERE), "step_through.py")
INDEX = "index.html"
# Where step_through.py leaves the trace, once it has made the page.
TRACE = "trace.json"
# The longest a compile may take.
COMPILE_SECONDS = 120
# What step_through.py needs beyond the run's own limit: its debugger's
# start and end (its --slack), and its own.
TRACE_SLACK = 90


class Program:
    """One program of the site: its page's name, its title (None for the one
    its page gives it), its source, and what is typed at it (a path, or
    None for nothing)."""

    def __init__(self, name, title, source, typed):
        self.name, self.title, self.source, self.typed = name, title, source, typed


def first_comment(text):
    """The words of the first line of a source that is a comment alone:
    `// words` or `/* words */`, without the marks; None where there is
    none."""
    for line in text.splitlines():
        stripped = line.strip()
        found = re.match(r"//+\s*(.*)|/\*+\s*(.*?)\s*(?:\*+/)?$", stripped)
        if found:
            words = (found.group(1) if found.group(1) is not None else found.group(2)).strip()
            if words:
                return words
    return None


def page_name(stem):
    """The page's file name for a program named `stem`, which is never the
    index's."""
    return f"{stem}.cpp.html" if f"{stem}.html" == INDEX else f"{stem}.html"


def programs_of_folder(folder):
    """The programs of a folder, in the order of their file names."""
    found = []
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if not entry.endswith(".cpp") or not os.path.isfile(path):
            continue
        stem = entry[: -len(".cpp")]
        with open(path, encoding="utf-8", errors="replace") as f:
            title = first_comment(f.read()) or entry
        typed = os.path.join(folder, stem + ".txt")
        found.append(Program(page_name(stem), title, path, typed if os.path.isfile(typed) else None))
    return found


def applied(text, diff):
    """A text changed by a unified diff that applies exactly, with no offset
    or fuzz, as each of the README's does; None where it does not."""
    lines, out, at = text.split("\n"), [], 0
    for hunk in re.finditer(r"^@@ -(\d+)(?:,\d+)? \+\d+(?:,\d+)? @@.*\n((?:(?:[ +-].*)?\n)*)", diff, re.M):
        start = int(hunk.group(1)) - 1
        if start < at:
            return None
        out += lines[at:start]
        at = start
        for row in hunk.group(2).rstrip("\n").split("\n"):
            if row.startswith("+"):
                out.append(row[1:])
                continue
            if at >= len(lines) or lines[at] != row[1:]:
                return None
            if not row.startswith("-"):
                out.append(lines[at])
            at += 1
    return "\n".join(out + lines[at:])


def variations(readme):
    """The README's variations of main.cpp: each diff, with the first
    sentence of the paragraph before it, which says what it changes."""
    lines = readme.split("\n")
    found = []
    for at, line in enumerate(lines):
        if line != "```diff":
            continue
        end = next((k for k in range(at + 1, len(lines)) if lines[k] == "```"), len(lines))
        start = at - 1
        while start >= 0 and not lines[start].strip():
            start -= 1
        first = start
        while first > 0 and lines[first - 1].strip():
            first -= 1
        words = " ".join(" ".join(lines[first : start + 1]).split())
        sentence = re.match(r"(.+?[.:])(?:\s|$)", words)
        # Code in the words is shown as the words around it are.
        title = (sentence.group(1) if sentence else words).rstrip(".:").replace("`", "")
        found.append((title, "\n".join(lines[at + 1 : end]) + "\n"))
    return found


def programs_of_project(top, work):
    """The lesson and each of the README's variations of it, each written
    as main.cpp into a folder of its own under `work`."""
    with open(os.path.join(top, "main.cpp"), encoding="utf-8") as f:
        lesson = f.read()
    with open(os.path.join(top, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    typed = os.path.join(top, "street.txt")
    # The lesson keeps the title its page gives it.
    found = [Program("lesson.html", None, os.path.join(top, "main.cpp"), typed)]
    for number, (title, diff) in enumerate(variations(readme), 1):
        text = applied(lesson, diff)
        if text is None:
            continue
        folder = os.path.join(work, f"variation-{number}")
        os.makedirs(folder, exist_ok=True)
        source = os.path.join(folder, "main.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(text)
        found.append(Program(f"variation-{number}.html", title, source, typed))
    return found


class Stopped(BaseException):
    """A signal of STOPPING came."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


# The processes running, and whether the site is being stopped, which
# starts no more.
_running = set()
_lock = threading.Lock()


def _stop(number, _frame):
    # Each signal ends what runs; only the first stops this script, which
    # then waits for what it started to end.
    first = not _received
    _received.append(number)
    with _lock:
        for process in _running:
            try:
                process.terminate()
            except OSError:
                pass
    if first:
        raise Stopped(number)


def _die_with_us():
    """In a child: SIGTERM comes to it when this process ends."""
    if sys.platform.startswith("linux"):
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG


def _run(command, seconds, **options):
    """Runs a command to its end, or kills it after `seconds`: its exit
    status and what it wrote to standard error, as text; None for the
    status where the site is being stopped."""
    with _lock:
        if _received:
            return None, "the site was stopped"
        process = subprocess.Popen(
            command,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            preexec_fn=_die_with_us,
            **options,
        )
        _running.add(process)
    try:
        _, said = process.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        process.terminate()
        try:
            process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
        return None, f"it took more than {seconds} seconds, and was stopped"
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        with _lock:
            _running.discard(process)
    return process.returncode, said.decode("utf-8", errors="replace")


def first_error(said):
    """The compiler's first line that says "error", or its first line."""
    lines = [line.strip() for line in said.splitlines() if line.strip()]
    return next((line for line in lines if "error" in line.lower()), lines[0] if lines else "")


def reads_input(trace):
    return any(
        e["event"] in ("read", "typed", "input ended") for step in trace["steps"] for e in step["events"]
    )


def ending(end):
    """How a run ended, as the index says it, or None for an exit."""
    how = end["how"]
    if how == "signal":
        return f"ends by {end['signal']}" + (f" at line {end['line']}" if end.get("line") else "")
    if how == "stopped":
        limit = f"{end['limit']:,} steps" if end["why"] == "steps" else f"{end['limit']:g} seconds"
        return f"cut at the limit of {limit}"
    if how == "exited":
        return f"exits with status {end['status']}" if end.get("status") else None
    if how == "lost":
        return "the debugger lost it"
    return f"{how} {end.get('signal', '')}".strip()


def make_one(program, args, tracer, work):
    """Compiles and traces one program and writes its page: what the index
    says of it."""
    file = os.path.basename(program.source)
    entry = {"title": program.title or file, "file": file, "page": program.name}
    folder = os.path.join(work, program.name[: -len(".html")])
    os.makedirs(folder, exist_ok=True)
    binary = os.path.join(folder, "program")
    # Compiled in its own folder, by its own name, so that the compiler's
    # words name the file as the learner knows it.
    status, said = _run(
        [args.cxx, *args.flag, os.path.basename(program.source), "-o", binary],
        COMPILE_SECONDS,
        cwd=os.path.dirname(os.path.abspath(program.source)),
    )
    if status != 0:
        entry["not compiled"] = first_error(said) or f"the compiler exited with status {status}"
        return entry
    typed = program.typed
    if typed is None:
        typed = os.path.join(folder, "nothing.txt")
        open(typed, "w").close()
    out = os.path.join(folder, "out")
    status, said = _run(
        [
            sys.executable,
            STEP_THROUGH,
            *tracer,
            "--program",
            binary,
            "--source",
            os.path.abspath(program.source),
            "--input",
            typed,
            "--out",
            out,
            "--steps",
            str(args.steps),
            "--seconds",
            str(args.seconds),
        ],
        args.seconds + TRACE_SLACK,
    )
    try:
        with open(os.path.join(out, TRACE), encoding="utf-8") as f:
            trace = json.load(f)
    except (OSError, ValueError):
        lines = [line for line in said.splitlines() if line.strip()]
        entry["not made"] = lines[-1] if lines else f"step_through.py exited with status {status}"
        return entry
    model = render.write_page(trace, os.path.join(args.out, program.name), program.title)
    entry["title"] = model["title"]
    entry["steps"] = len(model["steps"])
    entry["reads"] = reads_input(trace)
    entry["ending"] = ending(trace["end"])
    return entry


INDEX_STYLE = """
  :root { --ink: #1f2328; --muted: #57606a; --paper: #ffffff; --link: #0550ae; --edge: #d0d7de;
    --bad: #a40e26; color-scheme: light dark; font-family: system-ui, -apple-system, "Segoe UI", sans-serif;
    color: var(--ink); background: var(--paper); }
  @media (prefers-color-scheme: dark) {
    :root { --ink: #e6edf3; --muted: #9da7b3; --paper: #0d1117; --link: #79c0ff; --edge: #3d444d;
      --bad: #ff9492; }
  }
  body { margin: 0; }
  main { max-width: 48rem; margin: 0 auto; padding: 1rem; }
  h1 { font-size: 1.4rem; margin: 0 0 0.5rem; }
  p { line-height: 1.45; }
  ol { list-style: none; padding: 0; margin: 0; }
  li { border-top: 1px solid var(--edge); padding: 0.6rem 0; }
  a { color: var(--link); font-weight: 600; font-size: 1.05rem; }
  a:focus-visible { outline: 3px dashed var(--link); outline-offset: 3px; }
  .title { font-weight: 600; font-size: 1.05rem; }
  .file { font-family: ui-monospace, Menlo, Consolas, "DejaVu Sans Mono", monospace; color: var(--muted); }
  .shows { margin: 0.2rem 0 0; color: var(--muted); }
  .shows.bad { color: var(--bad); }
  .error { font-family: ui-monospace, Menlo, Consolas, "DejaVu Sans Mono", monospace; white-space: pre-wrap;
    overflow-wrap: anywhere; }
"""


def shows(entry):
    """What the index says a program's page shows, or why it has none."""
    if "not compiled" in entry:
        return None
    if "not made" in entry:
        return None
    said = [f"{entry['steps']:,} step" + ("" if entry["steps"] == 1 else "s")]
    said.append("reads what is typed" if entry["reads"] else "reads nothing typed")
    if entry["ending"]:
        said.append(entry["ending"])
    return ", ".join(said)


def index(entries, heading, unit_page=False):
    """The index page: every program, with a link to its page where it has
    one, and to the unit of exercises where the site has it."""
    items = []
    for entry in entries:
        title, file = html.escape(entry["title"]), html.escape(entry["file"])
        said = shows(entry)
        if said is not None:
            items.append(
                f'<li><a href="{html.escape(entry["page"])}">{title}</a> <span class="file">{file}</span>'
                f'<p class="shows">{html.escape(said)}</p></li>'
            )
            continue
        why = (
            ("Does not compile: ", entry["not compiled"])
            if "not compiled" in entry
            else ("No page: ", entry["not made"])
        )
        items.append(
            f'<li><span class="title">{title}</span> <span class="file">{file}</span>'
            f'<p class="shows bad">{why[0]}<span class="error">{html.escape(why[1])}</span></p></li>'
        )
    listed = "\n".join(items) if items else "<li>There are no programs here.</li>"
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>{html.escape(heading)}</title>
<style>{INDEX_STYLE}</style>
</head>
<body>
<main>
<h1>{html.escape(heading)}</h1>
<p>Each page steps through one run of a program, traced by a debugger: each line as it runs, the
variables of every block, and the terminal beside the code.</p>
{UNIT_LINK if unit_page else ""}
<ol>
{listed}
</ol>
</main>
</body>
</html>
"""


UNIT = "exercises.html"
UNIT_LINK = (
    '<p class="unit">The unit of exercises, and which are done: '
    f'<a href="{UNIT}">the scope exercises</a>.</p>'
)
# Where the unit's page keeps which steps are done, in the browser alone.
KEPT = "scope-lesson exercises done"

UNIT_STYLE = """
  .steps { list-style: none; margin: 0.3rem 0 0; padding: 0; }
  .steps li { border: 0; padding: 0.15rem 0; }
  .steps label { display: flex; gap: 0.5rem; align-items: baseline; line-height: 1.4; }
  .stage { font-weight: 600; }
  code { font-family: ui-monospace, Menlo, Consolas, "DejaVu Sans Mono", monospace; overflow-wrap: anywhere; }
  .badge { margin-left: 0.4rem; color: var(--muted); }
  .exercise.done .badge::after { content: "done"; }
  .exercise.done .title { text-decoration: underline; text-decoration-style: double; }
  button { font: inherit; padding: 0.3rem 0.8rem; }
  button:focus-visible, input:focus-visible { outline: 3px dashed var(--link); outline-offset: 2px; }
"""

# Kept in the browser's localStorage alone: which step of which exercise is
# ticked. Nothing is sent anywhere. The button clears them all, at a second
# press, as a teacher does between learners.
UNIT_SCRIPT = """
(function () {
  var key = %s, boxes = document.querySelectorAll("input[data-step]");
  var clear = document.getElementById("clear"), armed = false;
  function kept() {
    try { return JSON.parse(localStorage.getItem(key)) || {}; } catch (e) { return {}; }
  }
  function keep(done) {
    try { localStorage.setItem(key, JSON.stringify(done)); } catch (e) { }
  }
  function show() {
    var finished = 0, all = document.querySelectorAll(".exercise");
    all.forEach(function (exercise) {
      var mine = exercise.querySelectorAll("input[data-step]");
      var ticked = exercise.querySelectorAll("input[data-step]:checked");
      var done = mine.length > 0 && ticked.length === mine.length;
      exercise.classList.toggle("done", done);
      finished += done ? 1 : 0;
    });
    document.getElementById("progress").textContent =
      finished + " of " + all.length + " exercises done, kept in this browser alone.";
  }
  var done = kept();
  boxes.forEach(function (box) {
    box.checked = !!done[box.dataset.step];
    box.addEventListener("change", function () {
      var now = kept();
      if (box.checked) { now[box.dataset.step] = true; } else { delete now[box.dataset.step]; }
      keep(now);
      show();
    });
  });
  clear.addEventListener("click", function () {
    if (!armed) {
      armed = true;
      clear.textContent = "Press again to clear every tick";
      return;
    }
    try { localStorage.removeItem(key); } catch (e) { }
    boxes.forEach(function (box) { box.checked = false; });
    armed = false;
    clear.textContent = "Clear the progress";
    show();
  });
  clear.addEventListener("blur", function () { armed = false; clear.textContent = "Clear the progress"; });
  show();
})();
"""


def exercises_of(top):
    """The unit's exercises, in order: (folder's name, answers.json's content)."""
    folder = os.path.join(top, "exercises")
    found = []
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        path = os.path.join(folder, name, "answers.json")
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                found.append((name, json.load(f)))
    return found


def unit(exercises):
    """The unit's page: each exercise with its steps, each to tick when done."""
    items = []
    for name, exercise in exercises:
        steps = [(q["stage"], q["ask"], f"{name}/{q['id']}") for q in exercise["questions"]]
        steps += [
            (step.capitalize(), exercise[step]["asks"], f"{name}/{step}") for step in ("modify", "make")
        ]
        ticks = "\n".join(
            f'<li><label><input type="checkbox" data-step="{html.escape(step)}">'
            f'<span><span class="stage">{html.escape(stage)}:</span> {html.escape(asks)}</span></label></li>'
            for stage, asks, step in steps
        )
        items.append(
            f'<li class="exercise" id="{html.escape(name)}">'
            f'<span class="title">{html.escape(exercise["title"])}</span> '
            f'<span class="file">exercises/{html.escape(name)}</span><span class="badge"></span>'
            f'<ul class="steps">\n{ticks}\n</ul></li>'
        )
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="icon" href="data:,">
<title>The scope exercises</title>
<style>{INDEX_STYLE}{UNIT_STYLE}</style>
</head>
<body>
<main>
<h1>The scope exercises</h1>
<p>Each exercise is a folder of <code>exercises/</code>: read its <code>exercise.md</code>, then check
an answer with <code>python3 step-through/exercise_check.py exercises/NAME --answer 1 "your answer"</code>,
and a Modify or Make step with <code>python3 step-through/exercise_check.py exercises/NAME/modify.cpp</code>.
Tick each step here once it is done.</p>
<p id="progress" role="status"></p>
<p><button type="button" id="clear">Clear the progress</button></p>
<ol>
{chr(10).join(items)}
</ol>
</main>
<script>{UNIT_SCRIPT % json.dumps(KEPT)}</script>
</body>
</html>
"""


# What step_through.py takes that says which debugger traces and how.
FORWARDED = ("--debugger", "--debugger-path", "--python", "--lldb-python", "--lldb-server", "--clang")


def arguments():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog="The options of step_through.py that choose the debugger and clang are given to it for each "
        "program: " + ", ".join(FORWARDED) + ".",
    )
    parser.add_argument("--folder", help="the folder of programs: NAME.cpp, and NAME.txt for what is typed")
    parser.add_argument("--project", help="the project's top folder, for the site of the lesson")
    parser.add_argument("--out", required=True, help="where the pages and index.html go")
    parser.add_argument("--cxx", required=True, help="the C++ compiler")
    parser.add_argument(
        "--flag", action="append", default=[], help="a flag for the compiler, as --flag=-g; one each"
    )
    parser.add_argument("--title", default="Step through these programs", help="the index's heading")
    parser.add_argument("--steps", type=int, default=1000, help="the most steps a trace records")
    parser.add_argument("--seconds", type=int, default=5, help="the longest a traced run lasts")
    parser.add_argument(
        "--jobs", type=int, default=min(4, os.cpu_count() or 1), help="how many programs are traced at once"
    )
    for option in FORWARDED:
        parser.add_argument(option, help=argparse.SUPPRESS)
    args = parser.parse_args()
    tracer = [
        part
        for option in FORWARDED
        if getattr(args, option[2:].replace("-", "_")) is not None
        for part in (option, getattr(args, option[2:].replace("-", "_")))
    ]
    if not args.folder and not args.project:
        parser.error("--folder or --project is needed")
    if args.folder and not os.path.isdir(args.folder):
        parser.error(f"there is no folder {args.folder}")
    if min(args.steps, args.seconds, args.jobs) < 1:
        parser.error("--steps, --seconds and --jobs are each 1 or more")
    return args, tracer


def main():
    args, tracer = arguments()
    for number in STOPPING:
        signal.signal(number, _stop)
    if _received:
        sys.exit(128 + _received[0])
    work = tempfile.mkdtemp(prefix="step-through-site-")
    try:
        programs = programs_of_project(args.project, work) if args.project else []
        taken = {p.name for p in programs}
        for program in programs_of_folder(args.folder) if args.folder else []:
            if program.name not in taken:
                programs.append(program)
        os.makedirs(args.out, exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            entries = list(pool.map(lambda p: make_one(p, args, tracer, work), programs))
        # A page of an earlier site whose program has none now is not left
        # looking current.
        for entry in entries:
            if "steps" not in entry:
                stale = os.path.join(args.out, entry["page"])
                if os.path.exists(stale):
                    os.remove(stale)
        exercises = exercises_of(args.project) if args.project else []
        files = {os.path.join(args.out, INDEX): index(entries, args.title, bool(exercises))}
        if exercises:
            files[os.path.join(args.out, UNIT)] = unit(exercises)
        render.write_files(files)
    except OSError as e:
        sys.exit(f"make_site.py: the site cannot be made: {e}")
    except Stopped as e:
        # By now the pool has waited for its threads, each of which ended
        # with what it ran.
        print(
            f"make_site.py: stopped by {signal.Signals(e.number).name}; the site was not made",
            file=sys.stderr,
        )
        status = 128 + e.number
    else:
        status = 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if status:
        sys.exit(status)
    made = sum("steps" in e for e in entries)
    print(os.path.join(args.out, INDEX))
    print(f"{made} of {len(entries)} programs have a page.")


if __name__ == "__main__":
    main()
