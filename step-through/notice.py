"""The notice that takes the place of the step-through page and of the
filmstrip when they cannot be made, so that neither shows an older run of
the program as if it were the current one: it says that they are not
current, why, and the last lines of what the command that failed said.
stale_page.py writes it when the program's compile or link fails, and
step_through.py when the trace does.

Before anything that makes the page begins, another notice takes their
place, saying that the page is being made, and only the finished page
replaces it: a build stopped at any moment leaves no older page looking
current. The build copies it into place first of all (being_made.cmake),
from the copy that

    python3 notice.py --page being-made/scope-lesson.html --filmstrip being-made/two-streets.svg

writes, and each command that makes the page writes it again before it
does anything else.

The trace, trace.json, is the file the build's rule for the page goes by,
and it is removed with the page it was made into: the next build makes
the page again whatever the files' time stamps. Each file the notice
replaces keeps the time stamp it had, since ninja, when Ctrl-C stops a
command, removes each of its outputs whose time stamp the command
changed.
"""

import argparse
import html
import os
import re
import shutil
import signal
import tempfile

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
{body}
</body>
</html>
"""
NOT_MADE = """<p>The step-through page was not made: {why}</p>
<p>{told}</p>
{said}
<p>Mend that and build the step-through target again; the page takes this notice's place.</p>"""

# The notice while the page is being made, and what it says.
BEING_MADE = "The step-through page is being made, from the program as it is now."
IF_IT_STAYS = (
    "If this notice stays, the build stopped before the page was made: "
    "build the step-through target again, and the page takes this notice's place."
)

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
    return PAGE.format(body=NOT_MADE.format(why=html.escape(why), told=html.escape(told), said=shown))


def being_made_page():
    """The notice in place of the page while it is being made."""
    return PAGE.format(body=f"<p>{html.escape(BEING_MADE)}</p>\n<p>{html.escape(IF_IT_STAYS)}</p>")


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
    return _drawn(rows, why)


def being_made_filmstrip():
    """The notice in place of the filmstrip while the page is being made."""
    return _drawn(
        [("bold", "The step-through page is not current"), ("", BEING_MADE), ("", IF_IT_STAYS)], BEING_MADE
    )


def _drawn(rows, title):
    """The filmstrip's notice: `rows` of (style, text), titled `title`."""
    width = round(max(len(text) for _, text in rows) * CHAR + 4 * PAD)
    height = len(rows) * LINE + 2 * PAD + 8
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" {FONT}>',
        f"<title>The step-through page is not current: {html.escape(title)}</title>",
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
            _remove(path)
        self._write(page(why, said, teller), filmstrip(why, said, teller))

    def being_made(self):
        """Puts the notice that the page is being made in place of the page
        and the filmstrip, and then removes the trace. A notice there
        already is written again all the same: it may be one of a page that
        was not made."""
        self._write(being_made_page(), being_made_filmstrip())
        _remove(self.trace_path)

    def _write(self, page_text, filmstrip_text):
        for path, text in ((self.page_path, page_text), (self.filmstrip_path, filmstrip_text)):
            write_whole(path, text, self.stamps.get(path))


def _remove(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def write_whole(path, text, stamps=None):
    """Writes `text` into the file `path` as a whole: a reader, or a stop at
    any moment, finds the old file or the new one, never a part of either.
    `stamps` are the access and modification times it is given, in
    nanoseconds, if any."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, written = tempfile.mkstemp(dir=folder, prefix=f".{os.path.basename(path)}.")
    try:
        with open(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(written, 0o644)
        if stamps:
            os.utime(written, ns=stamps)
        os.replace(written, path)
    except BaseException:
        _remove(written)
        raise


# How each signal that stops the making of the page is told.
_TOLD = {signal.SIGINT: "Ctrl-C (SIGINT)", signal.SIGTERM: "SIGTERM", signal.SIGHUP: "a hang-up (SIGHUP)"}


def stopped_by(numbers):
    """The signal of `numbers`, those that came in the order they were
    handled, that stopped the command, and how it is told. A hang-up that
    comes with another signal follows from it: CMake 4's `cmake --build`
    ends at once on Ctrl-C, and where it leads the terminal's session, as
    where a test starts it, its end hangs the terminal up. Linux delivers
    signals pending together lowest number first, SIGHUP before SIGINT,
    so the order they were handled in cannot tell which came first."""
    others = [n for n in numbers if n != signal.SIGHUP]
    number = others[0] if others else numbers[0]
    return number, _TOLD.get(number) or signal.Signals(number).name


def keep_stamps(held, paths):
    """Gives each file of `paths` the time stamps of the file of its name in
    the directory `held`, if there is one, and removes `held`."""
    for path in paths:
        kept = os.path.join(held, os.path.basename(path))
        try:
            found = os.stat(kept)
        except FileNotFoundError:
            continue
        os.utime(path, ns=(found.st_atime_ns, found.st_mtime_ns))
    shutil.rmtree(held, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(
        description="Writes the notice that the step-through page is being made, or gives the notice in "
        "place the time stamps of the files it replaced."
    )
    parser.add_argument("--page", required=True, help="the page, or where the page's notice is written")
    parser.add_argument("--filmstrip", required=True, help="the filmstrip, or where its notice is")
    parser.add_argument("--stamps-of", metavar="DIRECTORY", help="where the files replaced were kept")
    args = parser.parse_args()
    if args.stamps_of:
        keep_stamps(args.stamps_of, (args.page, args.filmstrip))
    else:
        write_whole(args.page, being_made_page())
        write_whole(args.filmstrip, being_made_filmstrip())


if __name__ == "__main__":
    main()
