"""How long the README's two lines take on a fresh clone, side by side with
what they are measured against: the run line against a bare compile of
main.cpp and against the same line in a CMake project of main.cpp alone,
with each CMake given, and the test line against the same line at another
commit. Each line runs in a clone of its own, made afresh for
every run, as a newcomer's would be.

    python3 tests/readme_lines_benchmark.py [--cores N] [--runs N]
        [--cmake DIR]... [--reference COMMIT] [--test-runs N]

--cmake names a directory holding a cmake to put first on PATH, once for
each release to measure; without it, the cmake on PATH is used. --cores
pins this script and everything it starts to the first N cores, to measure
as on a smaller machine. It prints the median of the runs of each.
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def readme_lines():
    """The run line and the test line, as the README shows them."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        blocks = re.findall(r"```sh\n(.*?)\n```", f.read(), re.S)
    run = next(b for b in blocks if "build/scope-lesson" in b and "ctest" not in b)
    test = next(b for b in blocks if "ctest" in b)
    return run, test


def clone(commit, where):
    subprocess.run(["git", "clone", "--quiet", "--no-checkout", ROOT, where], check=True)
    subprocess.run(["git", "-C", where, "checkout", "--quiet", commit], check=True)


# A CMake project of the lesson's program and nothing else, as a learner
# would write it.
BARE_PROJECT = """cmake_minimum_required(VERSION 3.16)
project(scope_lesson LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
add_executable(scope-lesson main.cpp)
"""


def bare_project(where):
    os.makedirs(where)
    shutil.copy(os.path.join(ROOT, "main.cpp"), where)
    with open(os.path.join(where, "CMakeLists.txt"), "w", encoding="utf-8") as f:
        f.write(BARE_PROJECT)


def timed(command, cwd, env, stdin=subprocess.DEVNULL):
    started = time.monotonic()
    done = subprocess.run(
        ["bash", "-c", command],
        cwd=cwd,
        env=env,
        stdin=stdin,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=1800,
    )
    took = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"`{command}` failed in {cwd}:\n{done.stdout.decode(errors='replace')[-3000:]}")
    return took


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cores", type=int, help="run on the first N cores only")
    parser.add_argument("--runs", type=int, default=5, help="runs of the run line and the compile")
    parser.add_argument("--cmake", action="append", default=[], help="a directory with a cmake in it")
    parser.add_argument("--reference", help="a commit whose test line the test line is measured against")
    parser.add_argument("--test-runs", type=int, default=3, help="runs of each test line")
    args = parser.parse_args()
    if args.cores:
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[: args.cores]))
    run_line, test_line = readme_lines()
    compiler = os.environ.get("CXX") or shutil.which("c++") or "g++"
    print(f"On {len(os.sched_getaffinity(0))} cores, the median of the runs of each, in seconds:")
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "source")
        clone("HEAD", source)
        bare = []
        for _ in range(args.runs):
            bare.append(timed(f"{compiler} -O2 -o {scratch}/bare main.cpp", source, os.environ))
        bare = statistics.median(bare)
        print(f"  {compiler} -O2 main.cpp: {bare:.2f}")
        for directory in args.cmake or [None]:
            env = dict(os.environ)
            if directory:
                env["PATH"] = os.path.abspath(directory) + os.pathsep + env["PATH"]
            version = subprocess.run(
                ["cmake", "--version"], env=env, capture_output=True, text=True, check=True
            ).stdout.split("\n")[0]
            times, alone = [], []
            for i in range(args.runs):
                where = os.path.join(scratch, f"run-{i}")
                clone("HEAD", where)
                with open(os.path.join(source, "street.txt"), "rb") as typed:
                    times.append(timed(run_line, where, env, stdin=typed))
                shutil.rmtree(where)
                bare_project(where)
                with open(os.path.join(source, "street.txt"), "rb") as typed:
                    alone.append(timed(run_line, where, env, stdin=typed))
                shutil.rmtree(where)
            run, alone = statistics.median(times), statistics.median(alone)
            print(
                f"  the run line with {version}: {run:.2f}, {run / bare:.1f} times the compile, "
                f"{run / alone:.2f} times the same line in a project of main.cpp alone ({alone:.2f})"
            )
        tests = {}
        commits = ["HEAD"] + ([args.reference] if args.reference else [])
        for commit in commits if args.test_runs > 0 else []:
            times = []
            for i in range(args.test_runs):
                where = os.path.join(scratch, f"test-{i}")
                clone(commit, where)
                times.append(timed(test_line, where, os.environ))
                shutil.rmtree(where)
            tests[commit] = statistics.median(times)
            print(f"  the test line at {commit}: {tests[commit]:.1f}")
        if args.reference and tests:
            share = tests["HEAD"] / tests[args.reference]
            print(f"  the test line takes {share:.2f} of the time it takes at {args.reference}")


if __name__ == "__main__":
    main()
