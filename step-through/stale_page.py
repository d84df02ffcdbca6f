"""Compiles or links as the command after "--" says, for the build of the
program the step-through page traces; if that fails, puts a page saying so
in place of the step-through page, so that no page of an older main.cpp
looks current.

    python3 stale_page.py build/step-through/scope-lesson.html -- c++ -c main.cpp ...
    python3 stale_page.py build/step-through/scope-lesson.html -- c++ main.cpp.o -o ...
"""

import html
import os
import subprocess
import sys

NOTICE = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>The step-through page is out of date</title></head>
<body>
<h1>The step-through page is out of date</h1>
<p>{source} did not {step}, so there is no page of it. The {tool}'s message is in the
build's output. Mend the program and build the step-through target again.</p>
</body>
</html>
"""


def main():
    page, separator, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    if separator != "--" or not command:
        sys.exit("usage: stale_page.py PAGE -- COMPILER ARGUMENTS...")
    status = subprocess.call(command)
    if status != 0:
        # A compile names its source, and a link the objects made from it.
        compiles = "-c" in command
        sources = (".cpp", ".cc", ".cxx") if compiles else (".cpp.o", ".cc.o", ".cxx.o", ".cpp.obj")
        source = next((a for a in command if a.endswith(sources)), "main.cpp")
        source = os.path.basename(source)
        if not compiles:
            source = os.path.splitext(source)[0]
        step, tool = ("compile", "compiler") if compiles else ("link", "linker")
        os.makedirs(os.path.dirname(os.path.abspath(page)), exist_ok=True)
        with open(page, "w", encoding="utf-8") as f:
            f.write(NOTICE.format(source=html.escape(source), step=step, tool=tool))
    sys.exit(status)


if __name__ == "__main__":
    main()
