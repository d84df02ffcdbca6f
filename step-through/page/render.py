"""Turns a trace into the step-through page and the filmstrip, with nothing
but the trace file:

    python3 render.py build/step-through/trace.json build/step-through

writes scope-lesson.html, the page, and two-streets.svg, the filmstrip.
"""

import html
import itertools
import json
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import layers  # noqa: E402, F401
import analysis  # noqa: E402
import display  # noqa: E402
import lesson_words  # noqa: E402

PAGE = "scope-lesson.html"
FILMSTRIP = "two-streets.svg"


# What a step shows of the program's state, which the page stores as what
# changed since the step before: the calls, the globals and the heap, and
# how much of the terminal shows, which often stay as they were.
STATE = ("frames", "globals", "heap", "hidden frames", "terminal", "cut")
# The lists of rows a state has besides its calls', in the order the page
# shows them, after the calls.
LISTS = ("globals", "heap")


def change(old, new):
    """What turns `old` into `new`, or None if they are the same: `[new]`
    for a value put in place of another, and for two objects or two lists
    an object of what changed in them, by key or by index, with `[]` for a
    key that is gone. Of a list, `"cut": [at, count]` first takes `count`
    items out at `at`, or puts in as many empty ones for a negative count,
    and `"length"` makes it longer or shorter, before the items change."""
    if old == new and type(old) is type(new):
        return None
    if isinstance(old, dict) and isinstance(new, dict):
        found = {key: [] for key in old if key not in new}
        for key, value in new.items():
            if key not in old:
                found[key] = [value]
            else:
                inner = change(old[key], value)
                if inner is not None:
                    found[key] = inner
        return found
    if isinstance(old, list) and isinstance(new, list):
        return _list_change(old, new)
    if isinstance(old, str) and isinstance(new, str):
        return _text_change(old, new)
    return [new]


def _units(text):
    """How long a text is as JavaScript counts it, in UTF-16 code units."""
    return len(text.encode("utf-16-le")) // 2


def _text_change(old, new):
    """A text's change: the text, or, where that is shorter, what takes the
    place of its middle between the start and the end it keeps, as
    `{"splice": [at, count, text]}` in UTF-16 code units, as the page's
    script counts them: an element put at the end of a container's text."""
    start = 0
    most = min(len(old), len(new))
    while start < most and old[start] == new[start]:
        start += 1
    end = 0
    while end < most - start and old[-1 - end] == new[-1 - end]:
        end += 1
    if start == end == 0:
        return [new]  # a splice of the whole text is the longer
    put = new[start : len(new) - end]
    splice = {"splice": [_units(old[:start]), _units(old[start : len(old) - end]), put]}
    return splice if len(json.dumps(splice)) < len(json.dumps([new])) else [new]


def _entries(old, new):
    """The entries of a list's change item by item, one at a time."""
    if len(old) != len(new):
        yield "length", len(new)
    for i, value in enumerate(new):
        inner = change(old[i], value) if i < len(old) else [value]
        if inner is not None:
            yield str(i), inner


def _sized(entries, most):
    """The object of `entries` and the length of its JSON, or None for it
    as soon as that length is over `most`."""
    found, size = {}, 2
    for key, value in entries:
        size += len(json.dumps(key)) + 2 + len(json.dumps(value)) + (2 if found else 0)
        if size > most:
            return None, size
        found[key] = value
    return found, size


def _list_change(old, new):
    """A list's change, item by item, or after a cut where the first
    different item is, if that is shorter: a call made or returned in a
    recursion deeper than the page shows moves every call after main, and
    a variable listed in the middle of a block every one after it. Of those
    as short as one another, the first of item by item and each cut in
    turn. Each is worked out only as far as it may still be the shortest,
    the cut that keeps the most items in place first."""
    items = _entries(old, new)
    first = list(itertools.islice(items, 2))
    if len(first) < 2:
        return dict(first)
    at = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
    ways = [itertools.chain(first, items)]
    tails = [()]
    kept = [0]
    for count in sorted({1, -1, len(old) - len(new)} - {0}):
        cut = old[:at] + old[at + count :] if count > 0 else old[:at] + [None] * -count + old[at:]
        ways.append(_entries(cut, new))
        tails.append((("cut", [at, count]),))
        kept.append(sum(1 for a, b in zip(cut[at : at + 4], new[at : at + 4]) if a == b))
    sizes = {}
    for i in sorted(range(1, len(ways)), key=lambda i: -kept[i]) + [0]:
        most = min((s - 1 if j < i else s for j, (_, s) in sizes.items()), default=math.inf)
        found, size = _sized(itertools.chain(ways[i], tails[i]), most)
        if found is not None:
            sizes[i] = (found, size)
    best = min(sizes, key=lambda i: (sizes[i][1], i))
    return sizes[best][0]


def _cut(old, made):
    if "cut" not in made:
        return old
    at, count = made["cut"]
    return old[:at] + old[at + count :] if count > 0 else old[:at] + [None] * -count + old[at:]


def changed(old, made):
    """`old` with a change() made to it; `old` itself is left as it was."""
    if isinstance(made, list):
        return made[0]
    if isinstance(old, str):
        at, count, put = made["splice"]
        units = old.encode("utf-16-le")
        return (units[: 2 * at] + put.encode("utf-16-le") + units[2 * (at + count) :]).decode("utf-16-le")
    if isinstance(old, list):
        old = _cut(old, made)
        length = made.get("length", len(old))
        new = old[:length] + [None] * (length - len(old))
        for key, inner in made.items():
            if key not in ("length", "cut"):
                new[int(key)] = changed(new[int(key)], inner)
        return new
    new = dict(old)
    for key, inner in made.items():
        if inner == []:
            del new[key]
        else:
            new[key] = changed(old.get(key), inner)
    return new


def _copy(state):
    """A state whose frames, blocks and rows are its own, to change."""
    copied = dict(state)
    if "frames" in state:
        copied["frames"] = [
            dict(f, blocks=[dict(b, rows=[dict(r) for r in b["rows"]]) for b in f["blocks"]])
            for f in state["frames"]
        ]
    for key in LISTS:
        if key in state:
            copied[key] = [dict(r) for r in state[key]]
    return copied


def _rows(state):
    """Each row of a state, in the order the page shows them, with the list
    it is in and its place there."""
    for frame in state.get("frames", []):
        for block in frame["blocks"]:
            for r, _ in enumerate(block["rows"]):
                yield block["rows"], r
    for key in LISTS:
        for r, _ in enumerate(state.get(key, [])):
            yield state[key], r


def _rows_taken_out(made, state):
    """Takes each change of a row that was there before out of a state's
    change, and gives them by the row's place among the rows the state
    shows: a new text alone as the text, for the value a row comes to
    hold most often. The state's change keeps how its calls, blocks and
    lists of rows changed."""
    taken, places, n = {}, {}, 0
    for f, frame in enumerate(state.get("frames", [])):
        for b, block in enumerate(frame["blocks"]):
            places[(f, b)] = n
            n += len(block["rows"])

    def take(rows, first):
        for key in [k for k in rows if k not in ("length", "cut")]:
            inner = rows[key]
            if isinstance(inner, dict):
                text = inner.get("text")
                plain = set(inner) == {"text"} and isinstance(text, list) and isinstance(text[0], str)
                taken[str(first + int(key))] = text[0] if plain else inner
                del rows[key]

    frames = made.get("frames")
    for f, frame in frames.items() if isinstance(frames, dict) else []:
        blocks = frame.get("blocks") if isinstance(frame, dict) else None
        for b, block in blocks.items() if isinstance(blocks, dict) else []:
            if isinstance(block, dict) and isinstance(block.get("rows"), dict):
                take(block["rows"], places[(int(f), int(b))])
                if not block["rows"]:
                    del block["rows"]
        for key in [k for k, v in (blocks or {}).items() if v == {}]:
            del blocks[key]
        if isinstance(frame, dict) and frame.get("blocks") == {}:
            del frame["blocks"]
    for key in [k for k, v in (frames or {}).items() if v == {}] if isinstance(frames, dict) else []:
        del frames[key]
    if frames == {}:
        del made["frames"]
    for key in LISTS:
        if isinstance(made.get(key), dict):
            take(made[key], n)
            if not made[key]:
                del made[key]
        n += len(state.get(key, []))
    return taken


def _rows_put_back(state, taken):
    """A state with the changes of its rows that _rows_taken_out() took."""
    state = _copy(state)
    for n, (rows, r) in enumerate(_rows(state)):
        made = taken.get(str(n))
        if made is not None:
            rows[r] = dict(rows[r], text=made) if isinstance(made, str) else changed(rows[r], made)
    return state


# What a step asks, which the page stores as what changed since an earlier
# question of its kind: the last, or, where that takes less, the last that
# asked the same, as a loop asks of each of its variables in turn. Its
# `... back` tells how many questions back that one is, where not 1.
ASKED = ("question", "which")
LOOKED_BACK = 50


def packed(model):
    """The model as the page holds it, each step with what changed since
    the steps before:
    - its state, as what changed since the step before (`state`), with
      each change of a row there before by the row's place among the rows
      the step shows (the state's `rows`); and the rows the step made or
      gave a value by their places (`changed`), so that a row stores its
      value once however many steps show it; the running call's line only
      where it is not the step's; a row's `answer` not at all, which is
      for the questions made from the model and of no use to the page;
    - its questions, as what changed since earlier ones, each `shown` only
      where it is not the answer;
    - the line that ran, only where it is not the line of the step before."""
    steps, before, asked, line = [], {}, {key: [] for key in ASKED}, None
    for i, step in enumerate(model["steps"]):
        state = _copy({key: step[key] for key in STATE if key in step})
        kept = {key: value for key, value in step.items() if key not in STATE}
        marked = []
        for n, (rows, r) in enumerate(_rows(state)):
            if rows[r].pop("changed", False):
                marked.append(n)
            rows[r].pop("answer", None)
        for frame in state.get("frames", []):
            if frame.get("running") and frame.get("line") == step.get("line"):
                del frame["line"]
        made = change(before, state)
        if made:
            taken = _rows_taken_out(made, state)
            if taken:
                made["rows"] = taken
            kept["state"] = made
        if marked:
            kept["changed"] = marked
        for key in ASKED:
            if key in step:
                question = dict(step[key])
                if question.get("shown") == question.get("answer"):
                    del question["shown"]
                earlier = asked[key]
                back = next(
                    (
                        k
                        for k in range(1, min(len(earlier), LOOKED_BACK) + 1)
                        if earlier[-k]["ask"] == question["ask"]
                    ),
                    1,
                )
                kept[key] = change(earlier[-1] if earlier else {}, question) or {}
                if back > 1:
                    alike = change(earlier[-back], question) or {}
                    if len(json.dumps(alike)) < len(json.dumps(kept[key])):
                        kept[key], kept[key + " back"] = alike, back
                earlier.append(question)
        if i and kept.get("ran", line) == line:
            kept.pop("ran", None)
        line = step.get("line")
        steps.append(kept)
        before = state
    return dict(model, steps=steps)


def unpacked(stored):
    """The steps a page holds made whole again, as the page's script makes
    them: the model, but for the rows' answers. It takes what packed()
    makes, or what held() makes."""
    stored = unheld(stored)
    steps, state, asked, line = [], {}, {key: [] for key in ASKED}, None
    for step in stored["steps"]:
        made = dict(step.get("state", {}))
        taken = made.pop("rows", None)
        state = changed(state, made)
        if taken:
            state = _rows_put_back(state, taken)
        whole = {key: value for key, value in step.items() if key not in ("state", "changed")}
        whole.update(_copy(state))
        marked = set(step.get("changed", []))
        for n, (rows, r) in enumerate(_rows(whole)):
            if n in marked:
                rows[r]["changed"] = True
        for frame in whole.get("frames", []):
            frame.setdefault("line", whole.get("line"))
        for key in ASKED:
            whole.pop(key + " back", None)
            if key in step:
                earlier = asked[key]
                back = step.get(key + " back", 1)
                earlier.append(changed(earlier[-back] if earlier else {}, step[key]))
                whole[key] = dict(earlier[-1])
                whole[key].setdefault("shown", whole[key].get("answer"))
        whole.setdefault("ran", line)
        line = whole.get("line")
        steps.append(whole)
    return dict(stored, steps=steps)


# What repeats from step to step, and from line to line of the code, is
# the words around the numbers: a step is held as its text's form, the text
# with each number taken out, and each number as how far it is from the same
# number of the last text of that form. A form and its steps' distances are
# held once however many steps have them. Digits run together are several
# numbers, none of them with a 0 first, so that every text comes out again
# to the character; and none longer than JavaScript counts exactly.
NUMBER = re.compile(r"0|[1-9][0-9]{0,14}")


def formed(texts):
    """Texts as `{"forms": [[piece, ...], ...], "kinds": [[form, distance,
    ...], ...], "order": [kind, ...]}`: each text's kind, that is its form
    and its numbers' distances from the last text of its form's (from 0 for
    the first)."""
    forms, kinds, order, form_of, kind_of, last = [], [], [], {}, {}, {}
    for text in texts:
        pieces = tuple(NUMBER.split(text))
        numbers = [int(n) for n in NUMBER.findall(text)]
        if pieces not in form_of:
            form_of[pieces] = len(forms)
            forms.append(list(pieces))
        form = form_of[pieces]
        before = last.get(form, [0] * len(numbers))
        kind = (form, *(n - b for n, b in zip(numbers, before)))
        last[form] = numbers
        if kind not in kind_of:
            kind_of[kind] = len(kinds)
            kinds.append(list(kind))
        order.append(kind_of[kind])
    return {"forms": forms, "kinds": kinds, "order": order}


def unformed(held):
    """The texts formed() holds, made again."""
    texts, last = [], {}
    for k in held["order"]:
        form, *distances = held["kinds"][k]
        numbers = last.setdefault(form, [0] * len(distances))
        pieces = held["forms"][form]
        text = [pieces[0]]
        for j, distance in enumerate(distances):
            numbers[j] += distance
            text += [str(numbers[j]), pieces[j + 1]]
        texts.append("".join(text))
    return texts


def held(model):
    """The model as the page holds it: packed(), and its steps and its code
    each as formed() holds them, a step as its JSON."""
    stored = packed(model)
    steps = [json.dumps(step, ensure_ascii=False, separators=(",", ":")) for step in stored["steps"]]
    found = dict(stored)
    # A run of a few steps, as a lesson's, repeats too little to gain by it.
    for key, texts in (("steps", steps), ("source", stored["source"])):
        made = formed(texts)
        if len(json.dumps(made, ensure_ascii=False)) < len(json.dumps(texts, ensure_ascii=False)):
            found[key] = made
    return found


def unheld(stored):
    """What packed() made of the model, from what held() made of it."""
    found = dict(stored)
    if isinstance(stored["steps"], dict):
        found["steps"] = [json.loads(text) for text in unformed(stored["steps"])]
    if isinstance(stored["source"], dict):
        found["source"] = unformed(stored["source"])
    return found


def without_answers(model):
    """The model without the rows' answers, as the page holds it."""
    model = json.loads(json.dumps(model))
    for step in model["steps"]:
        for rows, r in _rows(step):
            rows[r].pop("answer", None)
    return model


# A run of more steps than this has a timeline and finds its way through
# the run; the page of a shorter one leaves out what is of a long run alone,
# the lines from each "Of a long run alone:" to the next "The end of what is
# of a long run alone."
LONG = 100


def lean(template, long=True):
    """The page's own text without what a browser has no use for: the
    spaces that indent its lines, the lines of its script and its styles
    that are comments alone, the spaces of its styles around their braces,
    colons, semicolons and child combinators, and what is of a long
    run alone, where the run is not long."""
    kept, leaving = [], False
    for line in template.split("\n"):
        bare = line.lstrip(" ")
        if not long and "Of a long run alone:" in bare:
            leaving = True
        elif leaving:
            leaving = "The end of what is of a long run alone." not in bare
        elif not (bare.startswith("//") or (bare.startswith("/* ") and bare.endswith(" */"))):
            kept.append(bare)
    text = "\n".join(kept)
    start, end = text.index("<style>"), text.index("</style>")
    # The styles hold no strings with these characters in them, and no
    # selector with a space before a colon, which would mean another without
    # it: the browser test reads each rule the same either way.
    styles = re.sub(r"\s*([{};>])\s*", r"\1", text[start:end])
    styles = re.sub(r"(?<=\S): ", ":", styles)
    return text[:start] + styles + text[end:]


def page(model):
    """The step-through page: one HTML file, with its steps, styles and
    script inside it and nothing fetched from anywhere."""
    with open(os.path.join(HERE, "page.html"), encoding="utf-8") as f:
        template = lean(f.read(), len(model["steps"]) > LONG)
    data = json.dumps(held(model), ensure_ascii=True, separators=(",", ":"))
    # Inside a script element only "</" could end it early, and "<!--" start
    # a comment; escaping every "<" rules both out.
    data = data.replace("<", "\\u003c")
    return template.replace("/*STEPS*/null", data).replace(
        "<title>Step through main.cpp</title>", f"<title>{html.escape(model['title'])}</title>"
    )


# -- the filmstrip ------------------------------------------------------------------
#
# Four moments in a grid of two by two, each a frame with the line about to
# run and the blocks alive as nested boxes. Sizes are in pixels, for a
# monospace font of 14 px, whose characters are taken to be 9 px wide (they
# are 8.4 px in the common ones), so that text fits its box with room to
# spare.
CHAR, LINE, PAD, INDENT = 9, 22, 12, 14


def key_moments(model, name):
    """The outer variable alone; the inner one declared but not yet made;
    the inner one as it ends, beside the outer one; and the step after the
    inner block has gone: each with its title, and only those the run has."""

    def rows(step):
        frame = step["frames"][-1] if step["frames"] else {"blocks": []}
        return [r for box in frame["blocks"] for r in box["rows"] if r["name"] == name]

    named = [rows(step) for step in model["steps"]]
    inner = [i for i, r in enumerate(named) if len(r) == 2]
    picks = [
        next((i for i, r in enumerate(named) if len(r) == 1 and not r[0].get("unmade")), None),
        next((i for i in inner if named[i][1].get("unmade")), None),
        inner[-1] if inner else None,
        inner[-1] + 1 if inner and inner[-1] + 1 < len(named) and len(named[inner[-1] + 1]) == 1 else None,
    ]
    titles = [t.format(name=name) for t in lesson_words.MOMENTS]
    made = [i for i in inner if not named[i][1].get("unmade")]
    if made and named[made[0]][1]["text"] == named[made[-1]][1]["text"]:
        titles[2] = lesson_words.NO_WORD.format(name=name)
    return [(title, model["steps"][i]) for title, i in zip(titles, picks) if i is not None]


def xml_text(text):
    """Text for the SVG: XML cannot hold most control characters, nor
    U+FFFE and U+FFFF, at all."""
    return html.escape(display.visible(text), quote=True)


def frame_rows(step, source):
    """What one frame shows, as (depth, kind, text) from top to bottom, and
    the number of boxes."""
    code = source[step["line"] - 1].split("//")[0].strip() if step["line"] else ""
    rows = [(0, "title", None), (0, "code", f"before line {step['line']}: {code}")]
    depth = 0
    frame = step["frames"][-1] if step["frames"] else {"blocks": []}
    for box in frame["blocks"]:
        depth += 1
        rows.append((depth, "block", box["label"]))
        for row in box["rows"]:
            kind = "unmade" if row.get("unmade") or row.get("unset") else "value"
            rows.append((depth, kind, f"{row['name']} = {row['text']}"))
            if row.get("hidden"):
                rows.append((depth, "hidden", f"({row['hidden']})"))
    return rows, depth


def filmstrip(model):
    name = model.get("shadowed")
    frames = []
    for title, step in key_moments(model, name) if name else []:
        rows, depth = frame_rows(step, model["source"])
        rows[0] = (0, "title", title)
        frames.append((rows, depth))
    if not frames:
        frames = [([(0, "title", lesson_words.NOTHING_TO_DRAW)], 0)]
    # One size for every frame: wide enough for the longest text at its
    # depth, tall enough for the most rows.
    deepest = max(d for _, d in frames)
    width = (
        max(len(text) * CHAR + 2 * PAD + 2 * depth * INDENT for rows, _ in frames for depth, _, text in rows)
        + 2 * PAD
    )
    height = max(len(rows) * LINE + 2 * PAD + deepest * 6 + 8 for rows, _ in frames)
    gap = 16
    columns = min(2, len(frames))
    lines = (len(frames) + 1) // 2
    total_w, total_h = columns * width + (columns - 1) * gap, lines * height + (lines - 1) * gap
    heading = (
        lesson_words.FILMSTRIP_TITLE.format(names=lesson_words.plural(name), file=model["file"])
        if name
        else lesson_words.NOTHING_TO_DRAW
    )
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{total_w}" height="{total_h}" '
        f'viewBox="0 0 {total_w} {total_h}" font-family="ui-monospace, Menlo, Consolas, '
        f'DejaVu Sans Mono, monospace" font-size="14">',
        f"<title>{xml_text(heading)}</title>",
    ]
    styles = {
        "title": 'font-weight="bold" fill="#1f2328"',
        "code": 'fill="#0550ae"',
        "block": 'fill="#0969da"',
        "value": 'fill="#1f2328"',
        "unmade": 'font-style="italic" fill="#6e7781"',
        "hidden": 'font-style="italic" fill="#9a6700"',
    }
    for n, (rows, depth) in enumerate(frames):
        x0, y0 = (n % 2) * (width + gap), (n // 2) * (height + gap)
        out.append(f'<g transform="translate({x0} {y0})">')
        out.append(
            f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="8" '
            'fill="#ffffff" stroke="#8c959f"/>'
        )
        # Each box runs from its name's row to below the last row, inside
        # the box around it.
        for i, (d, kind, _) in enumerate(rows):
            if kind != "block":
                continue
            inset = PAD + (d - 1) * INDENT
            top = PAD + i * LINE + 4
            bottom = PAD + len(rows) * LINE + 8 + (depth - d) * 6
            fill = ["#f6f8fa", "#f1f8ff", "#ddf4ff"][min(d - 1, 2)]
            out.append(
                f'<rect x="{inset}" y="{top}" width="{width - 2 * inset}" '
                f'height="{bottom - top}" rx="5" fill="{fill}" stroke="#0969da"/>'
            )
        for i, (d, kind, text) in enumerate(rows):
            y = PAD + (i + 1) * LINE - 5
            x = PAD + d * INDENT + (INDENT if kind == "hidden" else 0)
            out.append(f'<text x="{x}" y="{y}" {styles[kind]}>{xml_text(text)}</text>')
        out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


def write_files(texts):
    """Writes files, each given by its path, all whole or none at all: each
    into another beside it, and once all of them are written, they take
    their names."""
    beside = {path: f"{path}.{os.getpid()}.new" for path in texts}
    try:
        for path, new in beside.items():
            with open(new, "w", encoding="utf-8") as f:
                f.write(texts[path])
        for path, new in beside.items():
            os.replace(new, path)
    finally:
        for new in beside.values():
            if os.path.exists(new):
                os.unlink(new)


def write(trace, out):
    """Writes the page and the filmstrip of a trace into the directory
    `out`, and gives their paths. Raises analysis.WrongTrace, having
    written nothing, for a file that is not a trace of this version, or a
    trace with a field missing or wrong."""
    model = lesson_words.decorate(analysis.page_model(trace))
    paths = {"page": os.path.join(out, PAGE), "filmstrip": os.path.join(out, FILMSTRIP)}
    texts = {paths["page"]: page(model), paths["filmstrip"]: filmstrip(model)}
    os.makedirs(out, exist_ok=True)
    write_files(texts)
    return paths


def write_page(trace, path, title=None):
    """Writes the page of a trace alone, at `path`, titled `title` where it
    is given, and gives the page's model. Raises analysis.WrongTrace, having
    written nothing, as write() does."""
    model = lesson_words.decorate(analysis.page_model(trace))
    if title:
        model["title"] = title
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    write_files({path: page(model)})
    return model


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: render.py TRACE.json OUTPUT_DIRECTORY")
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            trace = json.load(f)
    except (OSError, ValueError) as e:
        sys.exit(f"render.py: {sys.argv[1]}: {e}")
    except RecursionError:
        # JSON nested deeper than Python's reader goes, which no trace is.
        sys.exit(f"render.py: {sys.argv[1]}: the trace is damaged: it is nested too deep to read")
    try:
        print(write(trace, sys.argv[2])["page"])
    except analysis.WrongTrace as e:
        sys.exit(f"render.py: {sys.argv[1]}: {e}")
    except OSError as e:
        sys.exit(f"render.py: the page cannot be written: {e}")


if __name__ == "__main__":
    main()
