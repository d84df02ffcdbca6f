"""The notice that takes the place of the step-through page and of the
filmstrip when they cannot be made, so that neither shows an older run of
the program as if it were the current one: it says that they are not
current, why, and the last lines of what the command that failed said.
stale_page.py writes it when the program's compile or link fails, and
step_through.py when the trace does.

The trace, trace.json, is the file the build's rule for the page goes by,
and it is removed with the page it was made into: the next build makes
the page again whatever the files' time stamps. Each file the notice
replaces keeps the time stamp it had, since ninja, when Ctrl-C stops a
command, removes each of its outputs whose time stamp the command
changed.
"""

import html
import os
import re

# The last lines of a command's message that the notice shows.
LINES = 20

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>The step-through page is not current</title>
<style>pre {{ white-space: pre-wrap; background: #f6f8fa; padding: 0.5em; }}</style>
</head>
<body>
<h1>The step-through page is not current</h1>
<p>The step-through page was not made: {why}</p>
<p>{told}</p>
{said}
<p>Mend that and build the step-through target again; the page takes this notice's place.</p>
</body>
</html>
"""

# The filmstrip's notice: the same words, drawn as the filmstrip is.
CHAR, LINE, PAD = 8.4, 22, 12
FONT = 'font-family="ui-monospace, Menlo, Consolas, DejaVu Sans Mono, monospace" font-size="14"'

# A terminal's colours and other escapes, and the characters XML forbids.
_ESCAPES = re.compile(r"\x1b\[[0-?]*[ -/]*[@-~]|\x1b[@-_]")
_CONTROLS = re.compile(r"[\x00-\x08\x0b-\x1f\x7f]")


def plain(text):
    """Text without a terminal's escapes, carriage returns or the other
    characters XML forbids."""
    if isinstance(text, bytes):
        text = text.decode(errors="replace")
    return _CONTROLS.sub("", _ESCAPES.sub("", text.replace("\r\n", "\n")))


def last_lines(text, count=LINES):
    """The last `count` lines of what a command said, plain, without blank
    lines at either end."""
    text = plain(text)
    return "\n".join(text.strip("\n").split("\n")[-count:]) if text.strip() else ""


def page(why, said, teller):
    """The notice in place of the page. `said` is what `teller` said, whose
    last lines it shows."""
    why, said = plain(why), last_lines(said)
    if said:
        told, shown = f"The end of what {teller} said:", f"<pre>{html.escape(said)}</pre>"
    else:
        told, shown = f"{teller[0].upper()}{teller[1:]} said nothing.", ""
    return PAGE.format(why=html.escape(why), told=html.escape(told), said=shown)


def filmstrip(why, said, teller):
    """The notice in place of the filmstrip, with the same words."""
    why, said = plain(why), last_lines(said)
    rows = [
        ("bold", "The step-through page is not current"),
        ("", f"The step-through page was not made: {why}"),
    ]
    if said:
        rows.append(("", f"The end of what {teller} said:"))
        rows += [("said", line) for line in said.split("\n")]
    width = round(max(len(text) for _, text in rows) * CHAR + 4 * PAD)
    height = len(rows) * LINE + 2 * PAD + 8
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" {FONT}>',
        f"<title>The step-through page is not current: {html.escape(why)}</title>",
        f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="8" '
        'fill="#fff8c5" stroke="#9a6700"/>',
    ]
    styles = {"bold": 'font-weight="bold" fill="#1f2328"', "": 'fill="#1f2328"', "said": 'fill="#57606a"'}
    for i, (kind, text) in enumerate(rows):
        out.append(
            f'<text x="{2 * PAD}" y="{PAD + (i + 1) * LINE}" {styles[kind]} xml:space="preserve">'
            f"{html.escape(text)}</text>"
        )
    out.append("</svg>\n")
    return "\n".join(out)


class Outputs:
    """The page, the filmstrip and the trace as they were when a command
    that makes them began: the notice takes their place, each keeping the
    time stamp the build saw."""

    def __init__(self, page_path, filmstrip_path, trace_path, objects=()):
        self.page_path, self.filmstrip_path, self.trace_path = page_path, filmstrip_path, trace_path
        # The object files the program was linked from.
        self.objects = list(objects)
        self.stamps = {}
        for path in (page_path, filmstrip_path):
            try:
                found = os.stat(path)
                self.stamps[path] = (found.st_atime_ns, found.st_mtime_ns)
            except OSError:
                pass

    def leave_notice(self, why, said, teller):
        """Puts the notice in place of the page and the filmstrip, saying
        that the page was not made, `why` (a clause), and the last lines of
        `said`, what `teller` ("the compiler", "step_through.py") said; and
        removes the trace, so that the next build makes the page again;
        and the program's object files, so that it compiles the program
        again from its source, whatever the files' time stamps say: a
        main.cpp put back as it was, with an older time stamp than the
        object made from the one that failed, is built again."""
        for path in [self.trace_path, *self.objects]:
            try:
                os.remove(path)
            except FileNotFoundError:
                pass
        for path, text in (
            (self.page_path, page(why, said, teller)),
            (self.filmstrip_path, filmstrip(why, said, teller)),
        ):
            os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            if path in self.stamps:
                os.utime(path, ns=self.stamps[path])
