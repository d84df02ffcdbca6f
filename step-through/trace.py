# Runs the lesson under gdb one machine instruction at a time and writes down
# what a learner would want to see at each line: the line about to run, the
# blocks alive and the street each one holds, and the output so far.
#
#     STEP_THROUGH_INPUT=street.txt STEP_THROUGH_OUTPUT=build/step-through \
#         gdb -q -batch -nx -x step-through/trace.py build/scope-lesson-debug
#
# It writes trace.json, the page and the filmstrip into STEP_THROUGH_OUTPUT.
#
# Steps follow the lines, not gdb's view of the blocks: at a block's closing
# brace clang's debug information already counts the block as gone, though
# its street is destroyed only by the code of that brace. So a block is
# alive from its opening brace until its closing brace has run, and a street
# shows the last value gdb read of it while its block was in scope.

import json
import os
import shlex
import sys

import gdb

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render  # noqa: E402

# A longer street is cut to this many characters, with its length stated:
# in characters if it is no longer than WHOLE bytes, which are all read to
# count them, and in bytes if it is longer.
SHOWN = 60
WHOLE = 65536
WHITESPACE = b" \t\n\v\f\r"


def blocks_of(lines):
    """Every pair of braces in the source, as (opening line, closing line),
    skipping braces in comments and literals."""
    blocks, open_lines = [], []
    in_comment = False
    for number, text in enumerate(lines, 1):
        i = 0
        while i < len(text):
            if in_comment:
                end = text.find("*/", i)
                if end < 0:
                    break
                in_comment, i = False, end + 2
                continue
            c = text[i]
            if text.startswith("//", i):
                break
            if text.startswith("/*", i):
                in_comment, i = True, i + 2
                continue
            if c in "\"'":
                i += 1
                while i < len(text) and text[i] != c:
                    i += 2 if text[i] == "\\" else 1
            elif c == "{":
                open_lines.append(number)
            elif c == "}":
                blocks.append((open_lines.pop(), number))
            i += 1
    return sorted(blocks)


def string_bytes(value):
    """The bytes a std::string holds, read from libstdc++'s own fields:
    at most WHOLE of them, and the whole length."""
    length = int(value["_M_string_length"])
    data = int(value["_M_dataplus"]["_M_p"])
    wanted = min(length, WHOLE)
    memory = gdb.selected_inferior().read_memory(data, wanted) if wanted else b""
    return bytes(memory), length


def shown(data, length):
    text = data.decode("utf-8", errors="backslashreplace")
    characters = len(text) if length == len(data) else None
    if length <= len(data) and len(text) <= SHOWN:
        return {"text": text}
    return {"text": text[:SHOWN], "cut": True, "length": characters or length,
            "unit": "characters" if characters else "bytes"}


def echo_of(data):
    """What a terminal would show of the input typed: the lines up to the
    one on which the word ends, or all of it if no word comes."""
    at = 0
    while at < len(data) and data[at] in WHITESPACE:
        at += 1
    while at < len(data) and data[at] not in WHITESPACE:
        at += 1
    end = data.find(b"\n", at)
    echo = data if at == len(data) or end < 0 else data[: end + 1]
    # A line longer than a street is shown is cut as the street is.
    lines = echo.split(b"\n")
    for i, line in enumerate(lines):
        text = line.decode("utf-8", errors="backslashreplace")
        if len(text) > SHOWN:
            lines[i] = (text[:SHOWN] + f"\u2026 ({len(text):,} characters)").encode()
    return b"\n".join(lines)


def input_offset(pid):
    try:
        with open(f"/proc/{pid}/fdinfo/0") as info:
            return next(int(l.split()[1]) for l in info if l.startswith("pos:"))
    except (OSError, StopIteration):
        return 0


def trace(input_path, output_dir):
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    # Nothing of the shared libraries is needed but their code: not their
    # symbols, nor the scripts that come with them. Loading those would take
    # most of the trace's time.
    gdb.execute("set auto-load off")
    gdb.execute("set auto-solib-add off")

    # At a terminal the lesson's output is line buffered: the banner shows at
    # once, and the prompt when the read flushes it.
    gdb.execute("set exec-wrapper stdbuf -oL")
    main = gdb.lookup_global_symbol("main")
    source_path = main.symtab.fullname()
    with open(source_path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    with open(input_path, "rb") as f:
        typed = f.read()
    blocks = blocks_of(lines)
    out_path = os.path.join(output_dir, "output.txt")

    gdb.execute("break main", to_string=True)
    gdb.execute(f"run < {shlex.quote(input_path)} > {shlex.quote(out_path)}", to_string=True)
    inferior = gdb.selected_inferior()
    function = gdb.selected_frame().block()
    while function.function is None:
        function = function.superblock

    steps = []
    values = {}  # a street's declaration line -> what it last held
    echo_at = None
    seen_lines = set()

    def snapshot(line):
        with open(out_path, "rb") as f:
            output = f.read()
        return {"line": line, "values": dict(values), "output": output, "echo_at": echo_at}

    while inferior.pid != 0:
        frame = gdb.selected_frame()
        pc = frame.pc()
        if not function.start <= pc < function.end:
            break
        line = frame.find_sal().line
        if echo_at is None and input_offset(inferior.pid) > 0:
            with open(out_path, "rb") as f:
                echo_at = len(f.read())
        # What gdb sees of the streets in scope at this instruction.
        block = frame.block()
        while block is not None and block.function is None:
            for symbol in block:
                if symbol.name == "street" and line > symbol.line:
                    try:
                        values[symbol.line] = string_bytes(symbol.value(frame))
                    except gdb.error:
                        pass
            block = block.superblock
        if line and line not in seen_lines:
            seen_lines.add(line)
            steps.append(snapshot(line))
        gdb.execute("nexti", to_string=True)

    # clang counts main's return as part of "return 0;", and g++ as part of
    # main's closing brace; the page shows the brace in both.
    first = steps[0]["line"]
    _, closing = min(b for b in blocks if b[0] < first < b[1])  # main's body
    if closing not in seen_lines:
        steps.append(snapshot(closing))

    # Each step's blocks, by the braces, and the streets each declares.
    def owner(declared):
        return max((b for b in blocks if b[0] < declared < b[1]), default=None)

    result = []
    for step in steps:
        line = step["line"]
        alive = []
        for opening, closing in blocks:
            if not opening < line <= closing:
                continue
            streets = []
            for declared in sorted(values):
                if owner(declared) != (opening, closing):
                    continue
                street = {"line": declared, "made": line > declared and declared in step["values"]}
                if street["made"]:
                    street.update(shown(*step["values"][declared]))
                streets.append(street)
            alive.append({"from": opening, "to": closing, "streets": streets})
        output = step["output"]
        if step["echo_at"] is not None:
            at = step["echo_at"]
            output = output[:at] + echo_of(typed) + output[at:]
        result.append({"line": line, "blocks": alive,
                       "output": output.decode("utf-8", errors="backslashreplace")})
    return {"source": lines, "steps": result}


def main():
    input_path = os.path.abspath(os.environ["STEP_THROUGH_INPUT"])
    output_dir = os.path.abspath(os.environ["STEP_THROUGH_OUTPUT"])
    os.makedirs(output_dir, exist_ok=True)
    # gdb shows where the program is at every instruction, whatever it is
    # asked; its standard output goes nowhere while it traces.
    gdb.flush()
    saved = os.dup(1)
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)
    try:
        story = trace(input_path, output_dir)
    finally:
        gdb.flush()
        os.dup2(saved, 1)
        os.close(quiet)
        os.close(saved)
    render.describe(story)
    with open(os.path.join(output_dir, "trace.json"), "w", encoding="utf-8") as f:
        json.dump(story, f, ensure_ascii=False, indent=1)
    page = os.path.join(output_dir, "scope-lesson.html")
    with open(page, "w", encoding="utf-8") as f:
        f.write(render.page(story))
    with open(os.path.join(output_dir, "two-streets.svg"), "w", encoding="utf-8") as f:
        f.write(render.filmstrip(story))
    print(page)


try:
    main()
except Exception:  # gdb would show only the message; show where, and fail
    import traceback

    traceback.print_exc()
    gdb.execute("quit 1")
