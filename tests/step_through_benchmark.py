"""How long the step-through page takes to make, with each debugger the
build can trace with, side by side on the same programs: the lesson, a
program of about a thousand steps, one of as many with a struct, a map and
a vector, and a function of 5,000 lines one after another, to the
thousandth step, and a loop of two lines a pass, compiled here as the
build compiles its programs, to the 10,000th step and, with gdb alone,
to the 100,000th (lldb would take minutes over it), once each, as a page
of so many steps takes minutes to make. It also times the
build's own page target, CMake and all, and tells how many steps a
second each debugger recorded, from each trace's own count of its steps
and of the seconds its run took. Run it on the machine to measure, through

    cmake --build build --target step-through-benchmark

which runs

    python3 step_through_benchmark.py SETTINGS.json BUILD_DIRECTORY

and prints the median of several runs of each, and how much each page
weighs. To measure as on a machine of two cores, put `taskset -c 0,1`
before the command.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
STEP_THROUGH = os.path.join(os.path.dirname(HERE), "step-through", "step_through.py")
RUNS = 5


# The loop the longest runs step through, two steps a pass.
LOOP = """// Two steps a pass, for as long as the limit of steps lets it.
int main()
{
    int total = 0;
    for (int i = 0; i < 1000000; ++i) {
        total += i;
    }
    return total > 0 ? 0 : 1;
}
"""
# The longest runs: their limit of steps, and the debuggers that make them.
LONG = {"10,000 steps of a loop": (10000, ("gdb", "lldb")), "100,000 steps of a loop": (100000, ("gdb",))}


def seconds(command):
    started = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, timeout=300)
    return time.monotonic() - started


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        settings = json.load(f)
    build = sys.argv[2]
    tracers = {name: settings[name] for name in ("gdb", "lldb") if settings[name]}
    programs = {
        "the lesson": settings["lesson"],
        "about 1,000 steps": settings["programs"]["a_thousand_steps"],
        "1,000 steps of objects": settings["programs"]["a_thousand_steps_of_objects"],
        "5,000 lines": settings["programs"]["five_thousand_lines"],
    }
    # Where the build traces its test programs: ten variables changing for
    # about 1,000 steps, whose page must stay small.
    if "ten_variables" in settings["programs"]:
        programs["ten variables"] = settings["programs"]["ten_variables"]
    # To the thousandth step, as before the limit was 10,000.
    cases = {
        (program, tracer): (path, ("--steps", "1000"))
        for program, path in programs.items()
        for tracer in tracers
    }
    with tempfile.TemporaryDirectory() as scratch:
        typed = os.path.join(scratch, "typed.txt")
        with open(typed, "w", encoding="utf-8") as f:
            f.write("Elm St\n")
        loop = os.path.join(scratch, "loop")
        with open(loop + ".cpp", "w", encoding="utf-8") as f:
            f.write(LOOP)
        subprocess.run([settings["cxx"], *settings["debug_flags"], loop + ".cpp", "-o", loop], check=True)
        for program, (steps, made_by) in LONG.items():
            for tracer in tracers:
                if tracer in made_by:
                    cases[(program, tracer)] = (loop, ("--steps", str(steps), "--seconds", "600"))
        times = {}
        weights = {}
        rates = {}
        # Each round runs every case once, so that what else the machine
        # does falls on all of them alike.
        for round_ in range(RUNS):
            for (program, tracer), (path, limits) in cases.items():
                if program in LONG and round_ > 0:
                    continue  # a page of that many steps takes minutes to make: once is enough
                out = os.path.join(scratch, tracer)
                command = [
                    settings["python"],
                    STEP_THROUGH,
                    *tracers[tracer],
                    "--program",
                    path,
                    "--input",
                    typed,
                    "--out",
                    out,
                    *limits,
                ]
                times.setdefault((program, tracer), []).append(seconds(command))
                weights[(program, tracer)] = os.path.getsize(os.path.join(out, "scope-lesson.html"))
                with open(os.path.join(out, "trace.json"), encoding="utf-8") as f:
                    trace = json.load(f)
                rates.setdefault((program, tracer), []).append(
                    (len(trace["steps"]), trace["end"]["seconds"], trace["end"]["how"])
                )
            # The page target, as a learner builds it: the trace and page
            # again, and the build tool's own time around them.
            page = os.path.join(build, "step-through", "scope-lesson.html")
            if os.path.exists(page):
                os.remove(page)
            target = ["cmake", "--build", build, "--target", "step-through"]
            times.setdefault(("the lesson", "cmake --build --target step-through"), []).append(
                seconds(target)
            )
    width = max(len(program) for program, _ in times)
    print(f"Seconds to make a page, the median of {RUNS} runs (the loop's, of one):")
    for (program, how), measured in times.items():
        print(f"  {program:<{width}} {how:<36} {statistics.median(measured):6.2f}")
    print(
        f"Steps a second as each debugger recorded the run, the median of {RUNS} runs (the loop's, of one):"
    )
    for (program, how), measured in rates.items():
        steps = statistics.median(n for n, _, _ in measured)
        rate = statistics.median(n / max(took, 0.001) for n, took, _ in measured)
        took = statistics.median(t for _, t, _ in measured)
        ends = "/".join(sorted({end for _, _, end in measured}))
        print(
            f"  {program:<{width}} {how:<8} {rate:9.0f} steps a second"
            f" ({steps:.0f} steps in {took:.2f} s, {ends})"
        )
    print("Kilobytes of each page:")
    for (program, how), weight in weights.items():
        print(f"  {program:<{width}} {how:<36} {weight / 1024:6.0f}")
    for program in [*programs, *LONG]:
        if all((program, t) in times for t in ("gdb", "lldb")):
            ratio = statistics.median(times[(program, "lldb")]) / statistics.median(times[(program, "gdb")])
            print(f"  {program}: lldb takes {ratio:.1f} times as long as gdb")


if __name__ == "__main__":
    main()
