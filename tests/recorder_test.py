"""The recorder's rules, on programs played by the fake debugger part
(fake_debugger.py): no debugger and no compiler, only the line table,
scopes and run written here, and the events the recorder makes of them.

    python3 recorder_test.py [unittest arguments]

Each program is laid out as a compiler lays out its code at -O0, g++'s way
unless a case says clang's, and each case checks what every step tells.
"""

import os
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "step-through"))
import layers  # noqa: E402, F401

sys.path.insert(0, HERE)
import code_map  # noqa: E402
import debugger  # noqa: E402
import recorder  # noqa: E402
import sanitizer_report  # noqa: E402
import source_text  # noqa: E402
from fake_debugger import Program, FakeDebugger, scope, variable  # noqa: E402

MAIN = 0x7000  # main's frame id
CALLED = 0x6F00  # the frame id of a call main makes
BELOW = 0x6E00  # and of one that call makes
OUTSIDE = 0x500  # where main returns to


def slot(frame, offset):
    return frame + offset


def record(program, typed=b"", steps=1000, seconds=5):
    """The trace the recorder makes of a program played by the fake part:
    the same, but for how long it took, whether the part stops for good at
    every breakpoint, as lldb's does, or goes on from those the recorder
    deals with as the program runs, as gdb's does."""
    traces = []
    for carries_on in (False, True):
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "main.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write("\n".join(program.source) + "\n")
            input_path = os.path.join(scratch, "typed.txt")
            with open(input_path, "wb") as f:
                f.write(typed)
            part = Strict(FakeDebugger(program, source, carries_on=carries_on))
            settings = {"input": input_path, "steps": steps, "seconds": seconds}
            traces.append(recorder.Recorder(part, settings).record())
    plain, carried = ({**t, "end": {k: v for k, v in t["end"].items() if k != "seconds"}} for t in traces)
    assert plain == carried, "the part that goes on from breakpoints made another trace"
    return traces[1]


class Strict:
    """A part through which the recorder may call only what the contract
    names."""

    ALLOWED = {name for name in dir(debugger.Debugger) if not name.startswith("_")}

    def __init__(self, part):
        self._part = part

    def __getattr__(self, name):
        if name not in self.ALLOWED:
            raise AssertionError(f"the recorder asked a part for {name}, which the contract does not name")
        return getattr(self._part, name)


def told(trace):
    """Each step as a line: where it is, and what happened since the step
    before, in a few words an event."""
    names = {vid: v["name"] for vid, v in trace["variables"].items()}
    scopes = trace["scopes"]
    lines = []
    for step in trace["steps"]:
        said = []
        for e in step["events"]:
            kind = e["event"]
            if kind == "call":
                said.append(
                    f"call {e['call']} {e['function']} by {e['by']}"
                    + (" inlined" if e.get("inlined") else "")
                    + (f" for {names[e['object']['variable']]}" if "object" in e else "")
                )
            elif kind == "return":
                value = f" {e['value']['text']}" if "value" in e else ""
                said.append(f"return {e['call']}{value} to {e['to']}")
            elif kind in ("declared", "destroyed"):
                said.append(
                    f"{kind} {names[e['variable']]}" + (f" by {e['destructor']}" if "destructor" in e else "")
                )
            elif kind in ("made", "value"):
                value = e["value"]
                text = value.get("text", value["kind"])
                said.append(f"{'made ' if kind == 'made' else ''}{names[e['variable']]}={text}")
            elif kind in ("enter", "leave"):
                said.append(f"{kind} {scopes[e['scope']]['line']}")
            elif kind == "pass":
                said.append(f"pass {e['pass']}")
            elif kind == "throw":
                said.append(f"throw {e.get('type')}" + (f": {e['what']}" if "what" in e else ""))
            elif kind == "unwound":
                said.append(f"unwound {e['call']}")
            elif kind == "catch":
                said.append(f"catch {e['line']}")
            elif kind == "typed":
                said.append(f"typed {e['line']}")
            elif kind == "output":
                said.append("output " + trace["terminal"][e["start"] : e["end"]].replace("\n", "\\n"))
            elif kind == "end":
                said.append("end " + " ".join(str(v) for k, v in e.items() if k not in ("event",)))
            else:
                said.append(kind)
        lines.append(f"{step['line']}: " + ", ".join(said))
    return lines


# -- the programs ------------------------------------------------------------------

NESTED = [
    "int main()",  # 1
    "{",  # 2
    "    int x = 1;",  # 3
    "    {",  # 4
    "        int x = 2;",  # 5
    "        x = 3;",  # 6
    "    }",  # 7
    "    int y;",  # 8
    "    y = x;",  # 9
    "    return y;",  # 10
    "}",  # 11
]


def nested(block_end):
    """Two variables of one name, the inner one in a block; a variable with
    no code of its own. `block_end` is where the block's code ends: at the
    end of its closing brace's code, as g++ has it, or before it, as clang
    has it."""
    x, inner, y = slot(MAIN, -4), slot(MAIN, -12), slot(MAIN, -8)
    return Program(
        NESTED,
        functions=[("main()", 0x100, 0x140)],
        rows=[
            (0x100, 2),
            (0x104, 3),
            (0x110, 5),
            (0x118, 6),
            (0x120, 7),
            (0x128, 9),
            (0x130, 10),
            (0x138, 11),
        ],
        returns=[0x13F],
        scopes=[
            scope("function", 0x100, 0x140, variable("x", 3, -4), variable("y", 8, -8), name="main()"),
            scope("block", 0x110, block_end, variable("x", 5, -12)),
        ],
        run=[
            {"pc": 0x104, "frame": MAIN},
            {"set": x, "to": 1},
            {"pc": 0x110, "frame": MAIN},
            {"set": inner, "to": 2},
            {"pc": 0x118, "frame": MAIN},
            {"set": inner, "to": 3},
            {"pc": 0x120, "frame": MAIN},
            {"pc": 0x128, "frame": MAIN},
            {"set": y, "to": 1},
            {"pc": 0x130, "frame": MAIN},
            {"pc": 0x138, "frame": MAIN},
            {"pc": 0x13F, "frame": MAIN, "returns": 1},
            {"pc": OUTSIDE, "frame": MAIN + 0x10},
            {"exit": 1},
        ],
    )


NESTED_TOLD = [
    "3: call 1 main by None, declared x",
    "5: enter 5, made x=1, declared x",
    "6: made x=2",
    "7: x=3",
    "9: destroyed x, leave 5, made y=0",
    "10: y=1",
    "11: ",
    "None: return 1 1 to None, end exited 1",
]

LOOP = [
    "int main()",  # 1
    "{",  # 2
    "    int total = 0;",  # 3
    "    for (int i = 0; i < 2; ++i) {",  # 4
    "        int sq = i * i;",  # 5
    "        total += sq;",  # 6
    "    }",  # 7
    "    return total;",  # 8
    "}",  # 9
]


def loop():
    """A loop of two passes, laid out as g++ does: the condition after the
    body, which the loop jumps back from."""
    total, i, sq = slot(MAIN, -4), slot(MAIN, -8), slot(MAIN, -12)
    body = [
        {"pc": 0x110, "frame": MAIN},
        {"set": sq, "to": None},
        {"pc": 0x118, "frame": MAIN},
        {"set": total, "to": None},
        {"pc": 0x120, "frame": MAIN},
        {"set": i, "to": None},
        {"pc": 0x124, "frame": MAIN},
    ]
    run = [
        {"pc": 0x104, "frame": MAIN},
        {"set": total, "to": 0},
        {"pc": 0x108, "frame": MAIN},
        {"set": i, "to": 0},
        {"pc": 0x124, "frame": MAIN},
    ]
    values = {"total": 0}
    for n in range(2):
        values.update(sq=n * n)
        values["total"] += n * n
        values["i"] = n + 1
        for place in body:
            if "set" in place:
                name = {sq: "sq", total: "total", i: "i"}[place["set"]]
                run.append({"set": place["set"], "to": values[name]})
            else:
                run.append(place)
    run += [
        {"pc": 0x130, "frame": MAIN},
        {"pc": 0x138, "frame": MAIN},
        {"pc": 0x13F, "frame": MAIN, "returns": 1},
        {"pc": OUTSIDE, "frame": MAIN + 0x10},
        {"exit": 1},
    ]
    return Program(
        LOOP,
        functions=[("main()", 0x100, 0x140)],
        rows=[
            (0x100, 2),
            (0x104, 3),
            (0x108, 4),
            (0x110, 5),
            (0x118, 6),
            (0x120, 4),
            (0x124, 4),
            (0x130, 8),
            (0x138, 9),
        ],
        returns=[0x13F],
        jumps=[(0x10C, 0x124), (0x12C, 0x110)],
        scopes=[
            scope("function", 0x100, 0x140, variable("total", 3, -4), name="main()"),
            scope("block", 0x108, 0x130, variable("i", 4, -8)),
            scope("block", 0x110, 0x120, variable("sq", 5, -12)),
        ],
        run=run,
    )


ONE_LINE = [
    "int main()",  # 1
    "{",  # 2
    "    int total = 0;",  # 3
    "    for (int i = 0; i < 2; ++i) total += i;",  # 4
    "    return total;",  # 5
    "}",  # 6
]


def summing_loop(source, test, body, after, rows, jumps):
    """main's two passes of `for (int i = 0; i < 2; ++i) total += i;` as the
    code at `test` (where the loop goes back to), then the two halves of its
    body at `body`, lays it out; the loop ends at `after`."""
    total, i = slot(MAIN, -4), slot(MAIN, -8)
    run = [
        {"pc": 0x104, "frame": MAIN},
        {"set": total, "to": 0},
        {"pc": 0x108, "frame": MAIN},
        {"set": i, "to": 0},
        {"pc": test, "frame": MAIN},
    ]
    for n in range(2):
        run += [
            {"pc": body[0], "frame": MAIN},
            {"set": total, "to": n * (n + 1) // 2},
            {"pc": body[1], "frame": MAIN},
            {"set": i, "to": n + 1},
            {"pc": test, "frame": MAIN},
        ]
    run += [
        {"pc": after, "frame": MAIN},
        {"pc": after + 7, "frame": MAIN, "returns": 1},
        {"pc": OUTSIDE, "frame": MAIN + 0x10},
        {"exit": 1},
    ]
    return Program(
        source,
        functions=[("main()", 0x100, 0x130)],
        rows=rows,
        returns=[after + 7],
        jumps=jumps,
        scopes=[
            scope("function", 0x100, 0x130, variable("total", 3, -4), name="main()"),
            scope("block", 0x108, after, variable("i", 4, -8)),
        ],
        run=run,
    )


def one_line():
    """A loop written on one line with its declaration: its code goes round
    within the line's code, and its variable is made before the first pass."""
    return summing_loop(
        ONE_LINE,
        test=0x118,
        body=(0x110, 0x114),
        after=0x120,
        rows=[(0x100, 2), (0x104, 3), (0x108, 4), (0x110, 4), (0x114, 4), (0x118, 4), (0x120, 5)],
        jumps=[(0x10C, 0x118), (0x11C, 0x110)],
    )


CALLS = [
    "int square(int n)",  # 1
    "{",  # 2
    "    return n * n;",  # 3
    "}",  # 4
    "int main()",  # 5
    "{",  # 6
    "    int y = square(square(2));",  # 7
    "    return y;",  # 8
    "}",  # 9
]


def calls():
    """A call whose argument is another call's value."""
    n, y = slot(CALLED, -4), slot(MAIN, -4)

    def square(argument, back):
        return [
            {"set": n, "to": argument},
            {"pc": 0x104, "frame": CALLED},
            {"pc": 0x110, "frame": CALLED},
            {"pc": 0x11F, "frame": CALLED, "returns": argument * argument},
            {"pc": back, "frame": MAIN},
        ]

    return Program(
        CALLS,
        functions=[("square(int)", 0x100, 0x120), ("main()", 0x200, 0x240)],
        rows=[(0x100, 2), (0x104, 3), (0x110, 4), (0x200, 6), (0x204, 7), (0x220, 8), (0x228, 9)],
        returns=[0x11F, 0x23F],
        scopes=[
            scope("function", 0x100, 0x120, variable("n", 1, -4, argument=True), name="square(int)"),
            scope("function", 0x200, 0x240, variable("y", 7, -4), name="main()"),
        ],
        run=[{"pc": 0x204, "frame": MAIN}]
        + square(2, 0x210)
        + square(4, 0x218)
        + [
            {"set": y, "to": 16},
            {"pc": 0x220, "frame": MAIN},
            {"pc": 0x228, "frame": MAIN},
            {"pc": 0x23F, "frame": MAIN, "returns": 16},
            {"pc": OUTSIDE, "frame": MAIN + 0x10},
            {"exit": 16},
        ],
    )


THROWS = [
    "struct Noisy { ~Noisy() {} };",  # 1
    "int divide(int b)",  # 2
    "{",  # 3
    "    Noisy guard;",  # 4
    "    if (b == 0)",  # 5
    "        throw 1;",  # 6
    "    return 1;",  # 7
    "}",  # 8
    "int main()",  # 9
    "{",  # 10
    "    int r = 0;",  # 11
    "    try {",  # 12
    "        r = divide(0);",  # 13
    "    } catch (int e) {",  # 14
    "        r = e;",  # 15
    "    }",  # 16
    "    return r;",  # 17
    "}",  # 18
]


def throws():
    """A throw that leaves a call with an object to destroy on the way, and
    the catch of its caller that takes it; g++'s way, with the catch's code
    after the rest, and a jump back from it."""
    guard, this, e, r = slot(CALLED, -8), slot(BELOW, -8), slot(MAIN, -8), slot(MAIN, -4)
    return Program(
        THROWS,
        functions=[
            ("divide(int)", 0x100, 0x140),
            ("main()", 0x200, 0x260),
            ("Noisy::~Noisy()", 0x300, 0x310),
        ],
        rows=[
            (0x100, 3),
            (0x104, 4),
            (0x108, 5),
            (0x110, 6),
            (0x120, 7),
            (0x128, 8),
            (0x130, 8),
            (0x200, 10),
            (0x204, 11),
            (0x208, 13),
            (0x218, 17),
            (0x220, 18),
            (0x230, 14),
            (0x238, 15),
            (0x240, 16),
            (0x300, 1),
            (0x304, 1),
        ],
        returns=[0x12F, 0x227, 0x30F],
        jumps=[(0x246, 0x218)],
        calls=[(0x242, "__cxa_end_catch")],
        scopes=[
            scope(
                "function",
                0x100,
                0x140,
                variable("b", 2, -4, argument=True),
                variable("guard", 4, -8, "Noisy"),
                name="divide(int)",
            ),
            scope("function", 0x200, 0x260, variable("r", 11, -4), name="main()"),
            scope("block", 0x230, 0x248, variable("e", 14, -8)),
            scope(
                "function",
                0x300,
                0x310,
                variable("this", 0, -8, "Noisy*", argument=True),
                name="Noisy::~Noisy()",
            ),
        ],
        run=[
            {"pc": 0x204, "frame": MAIN},
            {"set": r, "to": 0},
            {"pc": 0x208, "frame": MAIN},
            {"set": slot(CALLED, -4), "to": 0},
            {"pc": 0x104, "frame": CALLED},
            {"pc": 0x108, "frame": CALLED},
            {"pc": 0x110, "frame": CALLED},
            {"throw": 0x9000, "type": "i"},
            # The code that cleans up as the exception leaves divide.
            {"pc": 0x130, "frame": CALLED},
            {"set": this, "to": guard, "size": 8},
            {"pc": 0x304, "frame": BELOW},
            {"pc": 0x30F, "frame": BELOW, "returns": None},
            {"pc": 0x138, "frame": CALLED},
            {"pc": 0x230, "frame": MAIN},
            {"catch": MAIN, "at": 0x234},
            {"set": e, "to": 1},
            {"pc": 0x238, "frame": MAIN},
            {"set": r, "to": 1},
            {"pc": 0x240, "frame": MAIN},
            {"end catch": True},
            {"pc": 0x218, "frame": MAIN},
            {"pc": 0x220, "frame": MAIN},
            {"pc": 0x227, "frame": MAIN, "returns": 1},
            {"pc": OUTSIDE, "frame": MAIN + 0x10},
            {"exit": 1},
        ],
    )


INLINED = [
    "inline int twice(int n)",  # 1
    "{",  # 2
    "    int d = n * 2;",  # 3
    "    return d;",  # 4
    "}",  # 5
    "int main()",  # 6
    "{",  # 7
    "    int k = twice(3);",  # 8
    "    return k;",  # 9
    "}",  # 10
]


def inlined():
    """A function the compiler put inside its caller's code."""
    return Program(
        INLINED,
        functions=[("main()", 0x100, 0x140)],
        rows=[(0x100, 7), (0x104, 8), (0x108, 3), (0x110, 4), (0x118, 8), (0x120, 9), (0x128, 10)],
        returns=[0x12F],
        scopes=[
            scope("function", 0x100, 0x140, variable("k", 8, -4), name="main()"),
            scope(
                "inlined",
                0x108,
                0x118,
                variable("n", 1, -8, argument=True),
                variable("d", 3, -12),
                name="twice(int)",
            ),
        ],
        run=[
            {"pc": 0x104, "frame": MAIN},
            {"set": slot(MAIN, -8), "to": 3},
            {"pc": 0x108, "frame": MAIN},
            {"set": slot(MAIN, -12), "to": 6},
            {"pc": 0x110, "frame": MAIN},
            {"pc": 0x118, "frame": MAIN},
            {"set": slot(MAIN, -4), "to": 6},
            {"pc": 0x120, "frame": MAIN},
            {"pc": 0x128, "frame": MAIN},
            {"pc": 0x12F, "frame": MAIN, "returns": 6},
            {"pc": OUTSIDE, "frame": MAIN + 0x10},
            {"exit": 6},
        ],
    )


DOWN = [
    "int down(int n)",  # 1
    "{",  # 2
    "    if (n == 0) return 0;",  # 3
    "    return 1 + down(n - 1);",  # 4
    "}",  # 5
    "int main()",  # 6
    "{",  # 7
    "    return down(25);",  # 8
    "}",  # 9
]


def down(depth):
    """A function that calls itself, `depth` calls deep."""
    run = [{"pc": 0x204, "frame": MAIN}]
    for k in range(depth + 1):
        frame = CALLED - 0x40 * k
        run += [{"set": slot(frame, -4), "to": depth - k}, {"pc": 0x104, "frame": frame}]
        if k < depth:
            run.append({"pc": 0x110, "frame": frame})
    for k in range(depth, -1, -1):
        frame = CALLED - 0x40 * k
        run += [
            {"pc": 0x118, "frame": frame},
            {"pc": 0x11F, "frame": frame, "returns": depth - k},
            {"pc": 0x114 if k else 0x208, "frame": frame + 0x40 if k else MAIN},
        ]
    run += [
        {"pc": 0x210, "frame": MAIN},
        {"pc": 0x217, "frame": MAIN, "returns": depth},
        {"pc": OUTSIDE, "frame": MAIN + 0x10},
        {"exit": 0},
    ]
    return Program(
        DOWN,
        functions=[("down(int)", 0x100, 0x120), ("main()", 0x200, 0x220)],
        rows=[(0x100, 2), (0x104, 3), (0x110, 4), (0x118, 5), (0x200, 7), (0x204, 8), (0x210, 9)],
        returns=[0x11F, 0x217],
        scopes=[
            scope("function", 0x100, 0x120, variable("n", 1, -4, argument=True), name="down(int)"),
            scope("function", 0x200, 0x220, name="main()"),
        ],
        run=run,
    )


TOP_TESTED = [
    "int main()",  # 1
    "{",  # 2
    "    int total = 0;",  # 3
    "    for (int i = 0; i < 2; ++i) {",  # 4
    "        total += i;",  # 5
    "    }",  # 6
    "    return total;",  # 7
    "}",  # 8
]


def top_tested():
    """A loop laid out as clang does: its test at the top, which the loop
    goes back to before each pass, and last before it ends."""
    return summing_loop(
        TOP_TESTED,
        test=0x10C,
        body=(0x114, 0x11C),
        after=0x124,
        rows=[(0x100, 2), (0x104, 3), (0x108, 4), (0x10C, 4), (0x114, 5), (0x11C, 4), (0x124, 7)],
        jumps=[(0x110, 0x124), (0x120, 0x10C)],
    )


AGAIN = [
    "int main()",  # 1
    "{",  # 2
    "    int n = 0;",  # 3
    "    while (n < 2) {",  # 4
    "        int twice = n * 2;",  # 5
    "        n = n + 1;",  # 6
    "    }",  # 7
    "    return n;",  # 8
    "}",  # 9
]


def again():
    """A loop whose body's block lasts from one pass to the next, as the
    debug information may have it: its declaration runs again each pass,
    and the variable it makes is another one each time."""
    n, twice = slot(MAIN, -4), slot(MAIN, -8)
    run = [{"pc": 0x104, "frame": MAIN}, {"set": n, "to": 0}, {"pc": 0x108, "frame": MAIN}]
    for k in range(2):
        run += [
            {"pc": 0x110, "frame": MAIN},
            {"set": twice, "to": 2 * k},
            {"pc": 0x118, "frame": MAIN},
            {"set": n, "to": k + 1},
            {"pc": 0x120, "frame": MAIN},
        ]
    run += [
        {"pc": 0x128, "frame": MAIN},
        {"pc": 0x12F, "frame": MAIN, "returns": 2},
        {"pc": OUTSIDE, "frame": MAIN + 0x10},
        {"exit": 2},
    ]
    return Program(
        AGAIN,
        functions=[("main()", 0x100, 0x130)],
        rows=[(0x100, 2), (0x104, 3), (0x108, 4), (0x110, 5), (0x118, 6), (0x120, 4), (0x128, 8)],
        returns=[0x12F],
        jumps=[(0x124, 0x110)],
        scopes=[
            scope("function", 0x100, 0x130, variable("n", 3, -4), name="main()"),
            scope("block", 0x110, 0x128, variable("twice", 5, -8)),
        ],
        run=run,
    )


TICKETS = [
    "int next()",  # 1
    "{",  # 2
    "    static int count = 0;",  # 3
    "    count += 1;",  # 4
    "    return count;",  # 5
    "}",  # 6
    "int main()",  # 7
    "{",  # 8
    "    int a = next();",  # 9
    "    {",  # 10
    "        int x = next();",  # 11
    "        x = x * 2;",  # 12
    "    }",  # 13
    "    return a;",  # 14
    "}",  # 15
]
COUNT = 0x9000  # where next's static count is, in every call


def tickets():
    """A function with a static local, called twice; a block of an int whose
    last line gives it another value, and whose closing brace has no code."""
    a, x = slot(MAIN, -4), slot(MAIN, -8)

    def next_(count, back):
        return [
            {"pc": 0x104, "frame": CALLED},
            {"set": COUNT, "to": count},
            {"pc": 0x10C, "frame": CALLED},
            {"pc": 0x11F, "frame": CALLED, "returns": count},
            {"pc": back, "frame": MAIN},
        ]

    return Program(
        TICKETS,
        functions=[("next()", 0x100, 0x120), ("main()", 0x200, 0x240)],
        rows=[(0x100, 2), (0x104, 4), (0x10C, 5), (0x114, 6)]
        + [(0x200, 8), (0x204, 9), (0x210, 11), (0x218, 12), (0x220, 14), (0x228, 15)],
        returns=[0x11F, 0x23F],
        scopes=[
            scope(
                "function", 0x100, 0x120, variable("count", 3, 0, static=True, address=COUNT), name="next()"
            ),
            scope("function", 0x200, 0x240, variable("a", 9, -4), name="main()"),
            scope("block", 0x210, 0x220, variable("x", 11, -8)),
        ],
        run=[{"pc": 0x204, "frame": MAIN}]
        + next_(1, 0x208)
        + [{"set": a, "to": 1}, {"pc": 0x210, "frame": MAIN}]
        + next_(2, 0x214)
        + [
            {"set": x, "to": 2},
            {"pc": 0x218, "frame": MAIN},
            {"set": x, "to": 4},
            {"pc": 0x220, "frame": MAIN},
            {"pc": 0x228, "frame": MAIN},
            {"pc": 0x23F, "frame": MAIN, "returns": 1},
            {"pc": OUTSIDE, "frame": MAIN + 0x10},
            {"exit": 1},
        ],
    )


class Lifetimes(unittest.TestCase):
    """When a variable's life begins and ends, and what it holds then."""

    def test_a_static_local_is_made_once_and_a_blocks_last_value_is_shown_at_its_brace(self):
        trace = record(tickets())
        self.assertEqual(
            told(trace),
            [
                "9: call 1 main by None, declared a",
                # Made at the first pass of its declaration, which has no
                # code of its own, from what its memory held then.
                "4: call 2 next by 1, made count=0",
                "5: count=1",
                "11: return 2 1 to 1, enter 11, made a=1, declared x",
                # The second call makes it no more: it holds what the first
                # left it.
                "4: call 3 next by 1",
                "5: count=2",
                "12: return 3 2 to 1, made x=2",
                # The block's last line gave x 4: a step at its closing
                # brace, which has no code, shows it while the block lives.
                "13: x=4",
                "14: destroyed x, leave 11",
                "15: ",
                "None: return 1 1 to None, end exited 1",
            ],
        )
        # It is a variable of no call, one object for the run, declared in
        # next's body.
        made = [e for step in trace["steps"] for e in step["events"] if e["event"] == "made"]
        count = next(vid for vid, v in trace["variables"].items() if v["name"] == "count")
        self.assertEqual([e["call"] for e in made if e["variable"] == count], [None])
        self.assertEqual(
            (
                trace["variables"][count]["static"],
                trace["scopes"][trace["variables"][count]["scope"]]["function"],
            ),
            (True, "next"),
        )
        values = [e for step in trace["steps"] for e in step["events"] if e.get("variable") == count]
        self.assertEqual({e["call"] for e in values}, {None})
        # A run cut at the limit of steps where the brace's step would be the
        # last has no room for it: the value is told as the block ends.
        cut = told(record(tickets(), steps=8))
        self.assertEqual(len(cut), 8)
        self.assertEqual(cut[-1], "14: x=4, destroyed x, leave 11, end stopped steps 8")

    def test_a_reference_is_read_where_it_refers_at_each_step(self):
        # Where a reference refers is what the debugger reads at each step,
        # not what it read when the reference was made: here it says, at the
        # body's second line, that the range-for's reference refers to the
        # second element, as the code no stop comes to made it anew.
        a, b, total = slot(MAIN, -4), slot(MAIN, -8), slot(MAIN, -12)
        source = [
            "int main()",  # 1
            "{",  # 2
            "    int a = 1, b = 2, total = 0;",  # 3
            "    for (int& r : {std::ref(a), std::ref(b)}) {",  # 4
            "        total += r;",  # 5
            "        total *= 2;",  # 6
            "    }",  # 7
            "    return total;",  # 8
            "}",  # 9
        ]
        program = Program(
            source,
            functions=[("main()", 0x100, 0x140)],
            rows=[(0x100, 2), (0x104, 3), (0x110, 4), (0x118, 5), (0x120, 6), (0x130, 8), (0x138, 9)],
            returns=[0x13F],
            scopes=[
                scope(
                    "function",
                    0x100,
                    0x140,
                    variable("a", 3, -4),
                    variable("b", 3, -8),
                    variable("total", 3, -12),
                    name="main()",
                ),
                scope("block", 0x118, 0x130, variable("r", 4, 0, type_="int&")),
            ],
            run=[
                {"pc": 0x104, "frame": MAIN},
                {"set": a, "to": 10},
                {"set": b, "to": 20},
                {"pc": 0x118, "frame": MAIN},
                {"set": total, "to": 10},
                {"pc": 0x120, "frame": MAIN},
                {"set": total, "to": 20},
                {"pc": 0x130, "frame": MAIN},
                {"pc": 0x13F, "frame": MAIN, "returns": 20},
                {"pc": OUTSIDE, "frame": MAIN + 0x10},
                {"exit": 20},
            ],
            references={"r": {0x118: a, 0x120: b}},
        )
        trace = record(program)
        r = next(vid for vid, v in trace["variables"].items() if v["name"] == "r")
        told_of_r = [
            (step["line"], e["event"], e["value"]["target"], e["value"]["value"]["text"])
            for step in trace["steps"]
            for e in step["events"]
            if e.get("variable") == r and e["event"] in ("made", "value")
        ]
        self.assertEqual(told_of_r, [(5, "made", a, "10"), (6, "value", b, "20")])


class Steps(unittest.TestCase):
    maxDiff = None
    """What each step tells, program by program."""

    def test_each_rule_tells_each_step(self):
        table = {
            "blocks, made and a declaration with no code (g++)": (nested(0x128), NESTED_TOLD),
            # clang ends the block's code before its closing brace, whose
            # code still destroys what the block made.
            "the closing brace of a block that clang ends before it": (nested(0x120), NESTED_TOLD),
            "a loop's passes, counted where its body begins again": (
                loop(),
                [
                    "3: call 1 main by None, declared total",
                    "4: enter 4, made total=0, declared i",
                    "5: enter 5, made i=0, declared sq, pass 1",
                    "6: made sq=0",
                    "4: destroyed sq, leave 5",
                    "5: enter 5, declared sq, pass 2, i=1",
                    "6: made sq=1",
                    "4: destroyed sq, leave 5, total=1",
                    # The value the last test failed on, read as the loop ends.
                    "8: i=2, destroyed i, leave 4",
                    "9: ",
                    "None: return 1 1 to None, end exited 1",
                ],
            ),
            "a loop on one line": (
                one_line(),
                [
                    "3: call 1 main by None, declared total",
                    "4: enter 4, made total=0, declared i",
                    "4: made i=0, pass 1",
                    "4: pass 2, i=1",
                    "5: i=2, destroyed i, leave 4, total=1",
                    "None: return 1 1 to None, end exited 1",
                ],
            ),
            "calls, returns, and a call made as another returns": (
                calls(),
                [
                    "7: call 1 main by None, declared y",
                    "3: call 2 square by 1, made n=2",
                    "4: ",
                    "3: return 2 4 to 1, call 3 square by 1, made n=4",
                    "4: ",
                    "8: return 3 16 to 1, made y=16",
                    "9: ",
                    "None: return 1 16 to None, end exited 16",
                ],
            ),
            "a throw, the destructor it runs, and the catch that takes it": (
                throws(),
                [
                    "11: call 1 main by None, declared r",
                    "13: made r=0",
                    "4: call 2 divide by 1, made b=0, declared guard",
                    "5: made guard=other",
                    "6: ",
                    "1: throw int, call 3 Noisy::~Noisy by 2 for guard, made this=pointer",
                    "15: return 3 to 2, unwound 2, catch 14, enter 14, made e=1",
                    "16: r=1",
                    "17: destroyed e, leave 14",
                    "18: ",
                    "None: return 1 1 to None, end exited 1",
                ],
            ),
            "a loop whose test is at its top: its last test is no pass": (
                top_tested(),
                [
                    "3: call 1 main by None, declared total",
                    "4: enter 4, made total=0, declared i",
                    "5: made i=0, pass 1",
                    "4: ",
                    "5: pass 2, i=1",
                    "4: total=1",
                    "7: i=2, destroyed i, leave 4",
                    "None: return 1 1 to None, end exited 1",
                ],
            ),
            "a declaration that runs again in a block that goes on": (
                again(),
                [
                    "3: call 1 main by None, declared n",
                    "4: made n=0",
                    "5: enter 5, declared twice, pass 1",
                    "6: made twice=0",
                    "4: n=1",
                    "5: destroyed twice, declared twice, pass 2",
                    "6: made twice=2",
                    "4: n=2",
                    "8: destroyed twice, leave 5",
                    "None: return 1 2 to None, end exited 2",
                ],
            ),
            "a function inlined into its caller": (
                inlined(),
                [
                    "8: call 1 main by None, declared k",
                    "3: call 2 twice by 1 inlined, made n=3, declared d",
                    "4: made d=6",
                    "8: return 2 to 1",
                    "9: made k=6",
                    "10: ",
                    "None: return 1 6 to None, end exited 6",
                ],
            ),
        }
        for name, (program, expected) in table.items():
            with self.subTest(name):
                self.assertEqual(told(record(program)), expected)


class Limits(unittest.TestCase):
    def test_a_run_cut_at_the_step_limit_has_exactly_that_many_steps(self):
        trace = record(loop(), steps=4)
        self.assertEqual(len(trace["steps"]), 4)
        self.assertEqual(trace["end"]["how"], "stopped")
        self.assertEqual((trace["end"]["why"], trace["end"]["limit"]), ("steps", 4))
        self.assertTrue(trace["steps"][-1]["end"])
        self.assertEqual(told(trace)[-1], "6: made sq=0, end stopped steps 4")

    def test_a_crash_ends_the_run_at_its_line_with_the_program_as_it_was(self):
        program = nested(0x128)
        program.run[6:] = [{"signal": "SIGSEGV", "pc": 0x11C, "frame": MAIN}]
        trace = record(program)
        self.assertEqual(trace["end"], {**trace["end"], "how": "signal", "signal": "SIGSEGV"})
        self.assertEqual(told(trace)[-1], "6: x=3, end signal SIGSEGV 6")

    def test_a_program_that_replaces_itself_ends_as_the_program_in_its_place_ends(self):
        # Replaced with a program whose code is where line 9's was: none of
        # the old breakpoints stop it, and the run ends as it ends, with no
        # call running. An exec that fails is a call like any other.
        ended_by = {
            "an exit": ({"exit": 4}, {"how": "exited", "status": 4}, "exited 4 ['/bin/sh']"),
            "a crash": (
                {"signal": "SIGSEGV", "pc": 0x128, "frame": MAIN},
                {"how": "signal", "signal": "SIGSEGV", "line": None},
                "signal SIGSEGV ['/bin/sh'] None",
            ),
        }
        for case, (place, end, said) in ended_by.items():
            with self.subTest(case):
                program = nested(0x128)
                program.run[6:] = [
                    {"write": "bye\n"},
                    {"exec": "/bin/sh"},
                    {"pc": 0x128, "frame": MAIN},
                    {"write": "sh\n"},
                    place,
                ]
                trace = record(program)
                self.assertEqual(
                    trace["end"], {**end, "replaced by": ["/bin/sh"], "seconds": trace["end"]["seconds"]}
                )
                # What both programs wrote is shown; the step at line 9
                # where the old code was is not.
                self.assertEqual(told(trace)[-2:], ["6: made x=2", f"None: output bye\\nsh\\n, end {said}"])
                self.assertEqual(trace["steps"][-1]["call"], None)
                self.assertEqual(trace["terminal"], "bye\nsh\n")

    def test_a_signal_that_stops_the_program_ends_the_run_where_it_arrived(self):
        # SIGSTOP always stops a program; the rest that stop one by default,
        # only where it has no handler for them.
        for name, handled, said in (
            ("SIGSTOP", False, "6: x=3, end suspended SIGSTOP 6"),
            ("SIGTSTP", True, "9: destroyed x, leave 5, made y=0"),
        ):
            with self.subTest(name):
                program = nested(0x128)
                program.run[6:6] = [{"signal": name, "pc": 0x11C, "frame": MAIN, "handled": handled}]
                trace = record(program)
                self.assertIn(said, told(trace))
                ended = {"how": "suspended", "signal": name, "line": 6}
                self.assertEqual(trace["end"] == {**ended, "seconds": trace["end"]["seconds"]}, not handled)

    def test_the_calls_of_the_c_library_a_terminal_answers_otherwise_are_told(self):
        # The file an exec replaces the program with, as the program named
        # it; a signal to every process, the debugger among them, which ends
        # the run before it is sent; and a request to be traced, which fails
        # under the debugger, as the program's last step says.
        named = {"call": "execve", "arguments": [0x9100], "by": 0x11C, "strings": {0x9100: "/bin/sh"}}
        cases = {
            "exec": (
                [named, {"exec": "/usr/bin/dash"}, {"exit": 4}],
                {"how": "exited", "status": 4, "replaced by": ["/bin/sh"]},
            ),
            "kill": (
                [{"call": "kill", "arguments": [-1, 15], "by": 0x11C}, {"exit": 0}],
                {"how": "signals its parent", "signal": "SIGTERM", "line": 6},
            ),
            "kill that tests": (
                [{"call": "kill", "arguments": [-1, 0], "by": 0x11C}, {"exit": 0}],
                {"how": "exited", "status": 0},
            ),
            "ptrace": (
                [{"call": "ptrace", "arguments": [0], "by": 0x11C}, {"exit": 1}],
                {"how": "exited", "status": 1, "asked to be traced": 6},
            ),
        }
        for case, (run, end) in cases.items():
            with self.subTest(case):
                program = nested(0x128)
                program.run[6:] = run
                trace = record(program)
                self.assertEqual(trace["end"], {**end, "seconds": trace["end"]["seconds"]})
                told_end = [e for e in trace["steps"][-1]["events"] if e["event"] == "end"]
                self.assertEqual(told_end, [{"event": "end", **end}])

    def test_a_run_that_waits_past_the_time_limit_is_stopped_where_it_was(self):
        program = nested(0x128)
        program.run[6:6] = [{"wait": 30}]
        started = time.monotonic()
        trace = record(program, seconds=0.3)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual((trace["end"]["how"], trace["end"]["why"]), ("stopped", "seconds"))
        self.assertEqual(told(trace)[-1], "6: x=3, end stopped seconds 0.3")

    def test_each_line_typed_is_told_where_the_program_reads_it(self):
        program = nested(0x128)
        program.run[6:6] = [{"write": "Street? "}, {"read": 0}, {"read": 0}, {"read": 0}]
        trace = record(program, typed=b"Elm St\nOak\n")
        self.assertEqual(told(trace)[3], "7: typed 0, x=3, output Street? ")
        self.assertEqual(trace["terminal"], "Street? Elm St\n")
        self.assertEqual(trace["typed"], [[8, 15]])


def straight(lines):
    """main() of `lines` statements one after another, with no jumps."""
    source = ["int main()", "{", "    int x = 0;"] + ["    x = x + 1;"] * lines + ["    return x;", "}"]
    rows = [(0x1000, 2)] + [(0x1004 + 4 * i, 3 + i) for i in range(lines + 2)]
    end = 0x1004 + 4 * (lines + 2)
    run = [{"pc": address, "frame": MAIN} for address, _ in rows[1:]]
    return Program(
        source,
        functions=[("main()", 0x1000, end + 1)],
        rows=rows,
        returns=[end],
        scopes=[scope("function", 0x1000, end + 1, variable("x", 3, -4), name="main()")],
        run=run
        + [{"pc": end, "frame": MAIN, "returns": 0}, {"pc": OUTSIDE, "frame": MAIN + 0x10}, {"exit": 0}],
    )


class Counted(FakeDebugger):
    """The fake part, counting the breakpoints it holds each time the
    program goes on."""

    def __init__(self, program, source):
        super().__init__(program, source)
        self.most = 0

    def resume(self):
        self.most = max(self.most, len(self.enabled))
        return super().resume()


class Breakpoints(unittest.TestCase):
    """A debugger stops more slowly the more breakpoints it holds: a long
    function has them only where its code can go next, and every line of it
    is still a step."""

    def check(self, lines, ahead_over):
        program = straight(lines)
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "main.cpp")
            with open(source, "w", encoding="utf-8") as f:
                f.write("\n".join(program.source) + "\n")
            typed = os.path.join(scratch, "typed.txt")
            open(typed, "wb").close()
            part = Counted(program, source)
            settings = {"input": typed, "steps": 10000, "seconds": 60, "ahead over": ahead_over}
            trace = recorder.Recorder(Strict(part), settings).record()
        self.assertEqual([s["line"] for s in trace["steps"]], [*range(3, lines + 5), None])
        self.assertEqual(trace["end"]["how"], "exited")
        return part.most

    def test_a_long_function_holds_a_few_breakpoints_at_a_time_and_a_short_one_all(self):
        # Its lines, its first line's, its return's, and the library's,
        # malloc, calloc, realloc and free among them.
        self.assertLess(self.check(3000, 200), 24)
        self.assertGreater(self.check(150, 200), 150)
        # Set ahead or not, the steps are the same.
        self.assertLess(self.check(150, 0), 24)

    def test_the_code_back_at_the_breakpoint_just_stopped_at_is_not_stopped_until_another(self):
        # As g++ destroys an array's elements at its block's end: code of the
        # declaration's line, gone through once for each element, before the
        # closing brace's. It is stopped at the first time alone, whether the
        # part turns the breakpoint off or carries on from it (record()
        # compares the two).
        source = ["int main()", "{", "    int x = 1;", "    x = 2;", "    return x;", "}"]
        rows = [(0x1000, 2), (0x1004, 3), (0x1008, 4), (0x100C, 5), (0x1014, 3), (0x1020, 6)]
        places = [0x1004, 0x1008, 0x100C, 0x1014, 0x1014, 0x1014, 0x1020]
        program = Program(
            source,
            functions=[("main()", 0x1000, 0x1025)],
            rows=rows,
            returns=[0x1024],
            scopes=[scope("function", 0x1000, 0x1025, variable("x", 3, -4), name="main()")],
            run=[{"pc": pc, "frame": MAIN} for pc in places]
            + [
                {"pc": 0x1024, "frame": MAIN, "returns": 2},
                {"pc": OUTSIDE, "frame": MAIN + 0x10},
                {"exit": 2},
            ],
        )
        trace = record(program)
        self.assertEqual([s["line"] for s in trace["steps"]], [3, 4, 5, 6, None])


class Frames(unittest.TestCase):
    """A recursion deeper than the page shows: every call and return is
    told, and the values of the calls the page leaves out are not read."""

    def test_every_call_returns_to_the_one_that_made_it(self):
        trace = record(down(25))
        calls = [e for s in trace["steps"] for e in s["events"] if e["event"] == "call"]
        returns = [e for s in trace["steps"] for e in s["events"] if e["event"] == "return"]
        self.assertEqual(
            [(e["call"], e["by"]) for e in calls], [(1, None)] + [(k, k - 1) for k in range(2, 28)]
        )
        self.assertEqual(
            [(e["call"], e["to"], e["value"]["text"]) for e in returns],
            [(k, k - 1, str(27 - k)) for k in range(27, 1, -1)] + [(1, None, "25")],
        )

    def test_the_variables_of_calls_the_page_leaves_out_are_read_once_it_shows_them(self):
        program = down(25)
        # At the deepest call, the parameter of the 5th call (n = 22), which
        # the page does not show then, is changed behind its back.
        deepest = max(
            i for i, place in enumerate(program.run) if "pc" in place and place["frame"] == CALLED - 0x40 * 25
        )
        program.run.insert(deepest, {"set": slot(CALLED - 0x40 * 3, -4), "to": 99})
        trace = record(program)
        told_values = [
            (i, e["call"], e["value"]["text"])
            for i, s in enumerate(trace["steps"])
            for e in s["events"]
            if e["event"] == "value"
        ]
        self.assertEqual([(call, text) for _, call, text in told_values], [(5, "99")])
        # It is read once the calls running are few enough for the page to
        # show it among main's and the 19 innermost: when the 23rd runs.
        self.assertEqual(trace["steps"][told_values[0][0]]["call"], 23)


class Statements(unittest.TestCase):
    """Where a declaration's statement ends, read from the source, which
    says which lines its code is on."""

    def test_a_declaration_ends_at_its_semicolon_or_at_the_parenthesis_around_it(self):
        table = [
            (["int x = 1;"], "x", 1, False),
            (["std::string street =", '    "Elm; St"; // a ; here', "int y;"], "street", 2, False),
            (["int street = 1'000;", "char c = ';';"], "street", 1, False),
            (['auto s = R"x(" ;', '")x";'], "s", 2, False),
            (["wchar_t w = L';',", "    v = u8'}';"], "w", 2, False),
            (["auto add = [](int p) {", "    return p + 1;", "};"], "add", 3, False),
            (["for (int i = 0; i < 3; ++i) {"], "i", 1, False),
            (["for (const std::string& name : names) {"], "name", 1, True),
            (["for (auto entry : std::map<int, int>{{1, 2}}) {"], "entry", 1, True),
            (["if (int n = count(); n > 0) {"], "n", 1, False),
            (["while (std::cin >> word) /* ; */ {"], "word", 1, False),
            (["Point p{1,", "        2};"], "p", 2, False),
        ]
        for source, name, end, ranged in table:
            with self.subTest(source[0]):
                self.assertEqual(
                    (code_map.statement_end(source, 1, name), code_map.range_for(source, 1, name)),
                    (end, ranged),
                )


class Lines(unittest.TestCase):
    def test_lines_are_broken_where_cpp_breaks_them(self):
        table = {
            "a line feed": ("a\nb\n", ["a", "b"]),
            "a carriage return and line feed": ("a\r\nb", ["a", "b"]),
            "a carriage return alone": ("a\rb", ["a", "b"]),
            "never a form feed or a line separator": ("a\fb\u2028c\x85d\n", ["a\fb\u2028c\x85d"]),
        }
        for name, (text, lines) in table.items():
            with self.subTest(name):
                self.assertEqual(source_text.lines_of(text), lines)


def heap_program(calls):
    """main() making an int with new, which the library's own new calls
    inside go with, and deleting it: `calls` are the places of the
    operators' calls, put where the program makes and deletes it."""
    source = ["int main()", "{", "    int* p = new int(5);", "    delete p;", "    return 0;", "}"]
    rows = [(0x1000, 2), (0x1004, 3), (0x1010, 4), (0x1020, 5), (0x1024, 6)]
    made, deleted = calls
    run = (
        [{"pc": 0x1004, "frame": MAIN}]
        + made
        + [{"set": slot(MAIN, -8), "to": 0x9000, "size": 8}, {"pc": 0x1010, "frame": MAIN}]
        + deleted
        + [
            {"pc": 0x1020, "frame": MAIN},
            {"pc": 0x1024, "frame": MAIN, "returns": 0},
            {"pc": OUTSIDE, "frame": MAIN + 0x10},
            {"exit": 0},
        ]
    )
    return Program(
        source,
        functions=[("main()", 0x1000, 0x1025)],
        rows=rows,
        returns=[0x1024],
        scopes=[scope("function", 0x1000, 0x1025, variable("p", 3, -8, "int*"), name="main()")],
        run=run,
    )


class Heap(unittest.TestCase):
    """What the program's own code makes with new and gives back with
    delete, and only that."""

    NEW = [
        {"new": 4, "by": 0x1008, "gives": 0x9000},
        # The library's own new, as one operator's called by another, is no
        # block of the program's.
        {"new": 4, "by": 0xF610, "gives": 0x9000},
        {"pc": 0xF610, "frame": MAIN - 0x100},
        {"set": 0x9000, "to": 5},
        {"pc": 0x1008, "frame": MAIN},
    ]
    DELETE = [
        # Nor are a container's, made and freed by the library's code.
        {"new": 16, "by": 0xF010, "gives": 0x9100},
        {"pc": 0xF010, "frame": MAIN - 0x100},
        {"delete": 0x9100, "by": 0xF020},
        {"delete": 0x9000, "by": 0x1014},
    ]

    def heap_events(self, trace):
        return [
            (i, {k: v for k, v in e.items() if k != "event"} | {"event": e["event"]})
            for i, s in enumerate(trace["steps"])
            for e in s["events"]
            if e["event"] in ("new", "block", "delete")
        ]

    def test_a_new_and_a_delete_of_the_programs_code_make_and_free_a_block_of_the_type_pointed_to(self):
        trace = record(heap_program((self.NEW, self.DELETE)))
        self.assertEqual([s["line"] for s in trace["steps"]], [3, 4, 5, None])
        new = {"block": 1, "line": 3, "call": 1, "address": 0x9000, "size": 4, "array": False, "event": "new"}
        block = {"block": 1, "type": "int", "value": {"kind": "scalar", "text": "5"}, "event": "block"}
        delete = {"block": 1, "line": 4, "call": 1, "array": False, "event": "delete"}
        self.assertEqual(self.heap_events(trace), [(1, new), (1, block), (2, delete)])

    def test_a_new_that_never_returns_makes_no_block(self):
        # It throws, as a failed new throws std::bad_alloc.
        failed = [{"new": 4, "by": 0x1008, "gives": 0x9000}, {"throw": 0x9800, "type": "St9bad_alloc"}]
        program = heap_program((failed, []))
        program.run[program.run.index({"pc": 0x1010, "frame": MAIN})] = {"pc": 0x1008, "frame": MAIN}
        trace = record(program)
        self.assertEqual(self.heap_events(trace), [])


def c_heap_program(moved_to):
    """main() making two ints with malloc, giving them more room with
    realloc, which leaves them where they were or moves them to
    `moved_to`, and freeing them."""
    source = [
        "int main()",
        "{",
        "    int* p = (int*)malloc(8);",
        "    p = (int*)realloc(p, 16);",
        "    free(p);",
        "    return 0;",
        "}",
    ]
    rows = [(0x1000, 2), (0x1004, 3), (0x1010, 4), (0x1020, 5), (0x1030, 6), (0x1034, 7)]
    run = [
        {"pc": 0x1004, "frame": MAIN},
        {"call": "malloc", "arguments": [8], "by": 0x1008, "gives": 0x9000},
        {"pc": 0x1008, "frame": MAIN},
        {"set": slot(MAIN, -8), "to": 0x9000, "size": 8},
        {"set": 0x9000, "to": 5},
        {"pc": 0x1010, "frame": MAIN},
        {"call": "realloc", "arguments": [0x9000, 16], "by": 0x1014, "gives": moved_to},
        {"pc": 0x1014, "frame": MAIN},
        {"set": slot(MAIN, -8), "to": moved_to, "size": 8},
        {"set": moved_to, "to": 5},
        {"set": moved_to + 12, "to": 9},
        {"pc": 0x1020, "frame": MAIN},
        {"call": "free", "arguments": [moved_to], "by": 0x1024},
        {"pc": 0x1030, "frame": MAIN},
        {"pc": 0x1034, "frame": MAIN, "returns": 0},
        {"pc": OUTSIDE, "frame": MAIN + 0x10},
        {"exit": 0},
    ]
    return Program(
        source,
        functions=[("main()", 0x1000, 0x1035)],
        rows=rows,
        returns=[0x1034],
        scopes=[scope("function", 0x1000, 0x1035, variable("p", 3, -8, "int*"), name="main()")],
        run=run,
    )


class CHeap(unittest.TestCase):
    """What the program's own code makes with the C library's malloc and
    realloc, and gives back with free."""

    def test_realloc_gives_a_new_block_in_place_of_the_old_that_the_pointers_left_in_place_point_into(self):
        def ints(*texts):
            return {
                "kind": "array",
                "count": len(texts),
                "items": [{"kind": "scalar", "text": t} for t in texts],
            }

        made = {
            "block": 1,
            "line": 3,
            "call": 1,
            "address": 0x9000,
            "size": 8,
            "array": False,
            "by": "malloc",
        }
        first = {"block": 1, "type": "int", "count": 2, "value": ints("5", "0")}
        gone = {"block": 1, "line": 4, "call": 1, "by": "realloc"}
        for moved_to, stays in ((0x9000, {"since": 1}), (0x9100, {})):
            with self.subTest(moved_to=moved_to):
                trace = record(c_heap_program(moved_to))
                again = {"block": 2, "line": 4, "call": 1, "address": moved_to, "size": 16, "array": False}
                again.update(kept=8, **{"from": 1}, **stays, by="realloc")
                second = {"block": 2, "type": "int", "count": 4, "value": ints("5", "0", "0", "9")}
                freed = {"block": 2, "line": 5, "call": 1, "by": "free"}
                self.assertEqual(
                    Heap.heap_events(None, trace),
                    [
                        (1, made | {"event": "new"}),
                        (1, first | {"event": "block"}),
                        (2, gone | {"event": "delete"}),
                        (2, again | {"event": "new"}),
                        (2, second | {"event": "block"}),
                        (3, freed | {"event": "delete"}),
                    ],
                )


UBSAN_REPORT = (
    "main.cpp:3:12: runtime error: index 3 out of bounds for type 'int [3]'\n"
    "    #0 0x1007 in main main.cpp:3\n\n"
)
ASAN_REPORT = (
    "=================================================================\n"
    "==41==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010 at pc 0x1013 bp 0x7000 "
    "sp 0x6f00\n"
    "READ of size 4 at 0x602000000010 thread T0\n"
    "    #0 0x1013 in main main.cpp:4\n"
    "SUMMARY: AddressSanitizer: heap-use-after-free main.cpp:4 in main\n"
    "==41==ABORTING\n"
)


class Sanitizers(unittest.TestCase):
    """A sanitizer's report of the program's code, stopped at as it begins,
    and read from the log it went to once it is written."""

    def program(self, after_second):
        source = ["int main()", "{", "    int x = a[3];", "    int y = *p;", "    return 0;", "}"]
        run = [
            {"pc": 0x1004, "frame": MAIN},
            {"report": 0x1008, "ubsan": True},
            {"log": UBSAN_REPORT},
            {"pc": 0x1010, "frame": MAIN},
            {"report": 0x1014},
            {"log": ASAN_REPORT},
            *after_second,
        ]
        return Program(
            source,
            functions=[("main()", 0x1000, 0x1025)],
            rows=[(0x1000, 2), (0x1004, 3), (0x1010, 4), (0x1020, 5), (0x1024, 6)],
            returns=[0x1024],
            scopes=[scope("function", 0x1000, 0x1025, name="main()")],
            run=run,
        )

    def record(self, program):
        with tempfile.TemporaryDirectory() as scratch:
            base = os.path.join(scratch, "sanitizers")
            program.log = f"{base}.-1"  # the fake's process id
            saved = {name: os.environ.get(name) for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS")}
            os.environ.update(sanitizer_report.options({}, base))
            try:
                trace = record(program)
            finally:
                for name, value in saved.items():
                    if value is None:
                        os.environ.pop(name, None)
                    else:
                        os.environ[name] = value
            self.assertFalse(os.path.exists(program.log), "the log is left")
        return trace

    def undefined(self, trace):
        return [
            (i, {k: e[k] for k in ("line", "call", "kind", "said", "address", "size", "access") if k in e})
            for i, s in enumerate(trace["steps"])
            for e in s["events"]
            if e["event"] == "undefined"
        ]

    def test_a_report_is_told_at_the_step_after_its_line_and_the_run_goes_on(self):
        trace = self.record(
            self.program(
                [{"pc": 0x1020, "frame": MAIN}, {"pc": 0x1024, "frame": MAIN, "returns": 0}, {"exit": 0}]
            )
        )
        self.assertEqual([s["line"] for s in trace["steps"]], [3, 4, 5, None])
        index = {
            "line": 3,
            "call": 1,
            "kind": "out of bounds",
            "said": "index 3 out of bounds for type 'int [3]'",
        }
        freed = {
            "line": 4,
            "call": 1,
            "kind": "use after delete",
            "said": "heap-use-after-free on address 0x602000000010",
            "address": 0x602000000010,
            "size": 4,
            "access": "read",
        }
        self.assertEqual(self.undefined(trace), [(1, index), (2, freed)])
        told = [e for s in trace["steps"] for e in s["events"] if e["event"] == "undefined"]
        self.assertEqual(told[0]["report"], UBSAN_REPORT.strip())
        self.assertTrue(told[1]["report"].startswith("ERROR: AddressSanitizer: heap-use-after-free"))
        self.assertTrue(told[1]["report"].endswith("ABORTING"))
        self.assertEqual(trace["end"]["how"], "exited")

    def test_a_report_the_sanitizer_ends_the_program_after_is_told_on_the_last_step(self):
        trace = self.record(self.program([{"exit": 1}]))
        self.assertEqual([s["line"] for s in trace["steps"]], [3, 4, None])
        self.assertEqual(
            [(i, e["kind"]) for i, e in self.undefined(trace)],
            [(1, "out of bounds"), (2, "use after delete")],
        )
        self.assertEqual(trace["end"], {**trace["end"], "how": "exited", "status": 1})


class ThisProcess:
    """A part whose program is this process, for ProcessMemory."""

    def pid(self):
        return os.getpid()

    def read_memory(self, address, size):
        raise AssertionError("this process's memory is read through /proc")


@unittest.skipUnless(os.path.exists("/proc/self/mem"), "the system has no /proc")
class Memory(unittest.TestCase):
    def test_memory_is_read_as_it_is_since_the_program_last_ran_and_none_past_its_end(self):
        import ctypes
        import mmap

        page = mmap.PAGESIZE
        libc = ctypes.CDLL(None, use_errno=True)
        libc.mmap.restype = ctypes.c_void_p
        libc.mmap.argtypes = [
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.c_int,
            ctypes.c_int,
            ctypes.c_int,
            ctypes.c_long,
        ]
        libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
        # Three pages, of which the last is given back: memory ends there.
        start = libc.mmap(
            None, 3 * page, mmap.PROT_READ | mmap.PROT_WRITE, mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0
        )
        self.assertNotIn(start, (None, ctypes.c_void_p(-1).value))
        self.addCleanup(libc.munmap, start, 2 * page)
        self.assertEqual(libc.munmap(start + 2 * page, page), 0)
        ctypes.memmove(start + page - 3, b"abcdef", 6)
        memory = debugger.ProcessMemory(ThisProcess())
        self.addCleanup(memory.close)
        # Across the boundary of two pages; and not past the end of memory.
        self.assertEqual(memory.read(start + page - 3, 6), b"abcdef")
        self.assertEqual(memory.read(start + 2 * page - 4, 4), b"\0" * 4)
        self.assertIsNone(memory.read(start + 2 * page - 4, 8))
        self.assertIsNone(memory.read(start + 2 * page, 1))
        self.assertEqual(
            memory.read(start, 3 * page - 1 - page), b"\0" * (page - 3) + b"abcdef" + b"\0" * (page - 4)
        )
        # What the program does while it runs is read once it has run.
        ctypes.memmove(start + page, b"XYZ", 3)
        self.assertEqual(memory.read(start + page - 3, 6), b"abcdef")
        memory.forget()
        self.assertEqual(memory.read(start + page - 3, 6), b"abcXYZ")


class Declarations(unittest.TestCase):
    def test_a_plain_struct_is_one_whose_objects_a_declaration_leaves_holding_what_was_there(self):
        table = {
            "fields alone": ("Point", "struct Point {\n    int x;\n    int y;\n};", True),
            "a class with public fields": ("Pair", "class Pair { public: int a; double b; };", True),
            "a member given a value": ("Tally", "struct Tally {\n    int count = 0;\n};", False),
            "a member given a value in braces": ("Tally", "struct Tally { int count{}; };", False),
            "a constructor": ("Point", "struct Point {\n    Point() : x(0) {}\n    int x;\n};", False),
            "a virtual function": ("Shape", "struct Shape { virtual ~Shape(); int sides; };", False),
            "a class inside it": ("Outer", "struct Outer { struct Inner { int a = 1; } in; };", False),
            "a comparison in a comment or a string": (
                "P",
                'struct P { int a; // a == b, a = b\n char c; }; // "x=1"',
                True,
            ),
            "declared but not defined": ("Point", "struct Point;", False),
            "another class whose name begins with it": (
                "Point",
                "struct Points { int n = 2; };\nstruct Point { int n; };",
                True,
            ),
        }
        for name, (class_name, code, plain) in table.items():
            with self.subTest(name):
                self.assertEqual(source_text.plain_class(source_text.lines_of(code), class_name), plain)


class Contract(unittest.TestCase):
    def test_the_fake_part_offers_every_call_of_the_contract(self):
        missing = [
            name
            for name in debugger.Debugger.__abstractmethods__
            if getattr(FakeDebugger, name) is getattr(debugger.Debugger, name)
        ]
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
