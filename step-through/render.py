"""Turns a trace of the lesson into the step-through page and the filmstrip.

A trace is what trace.py writes: the source, and for each line run, the
blocks alive with their streets, and the output so far."""

import html
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def names_of(story):
    """A name for each block by how deep it is: "main" for the function's
    body, then "outer" and "inner"."""
    blocks = sorted({(b["from"], b["to"]) for step in story["steps"] for b in step["blocks"]})
    names = {}
    for block in blocks:
        depth = sum(1 for o, c in blocks if o < block[0] and block[1] < c)
        names[block] = ["main", "outer", "inner"][depth] if depth < 3 else f"block {depth}"
    return names


def quoted(street):
    text = f"\u201c{street['text']}\u201d"
    if street.get("cut"):
        text = f"\u201c{street['text']}\u2026\u201d ({street['length']:,} {street['unit']})"
    return text


def streets_of(step, names):
    return {names[(b["from"], b["to"])]: s for b in step["blocks"] for s in b["streets"]}


def describe(story):
    """Gives each step one plain sentence on what has just happened."""
    names = names_of(story)
    source = story["source"]
    previous = None
    for step in story["steps"]:
        if previous is None:
            step["says"] = "The program starts, at the first line of main."
            previous = step
            continue
        ran = source[previous["line"] - 1].strip()
        before, now = streets_of(previous, names), streets_of(step, names)
        gone = [name for name in before if name not in now]
        made = [name for name in now if now[name]["made"] and
                (name not in before or not before[name]["made"])]
        changed = [name for name in now if name in before and before[name]["made"] and
                   now[name].get("text") != before[name].get("text")]
        entered = [names[(b["from"], b["to"])] for b in step["blocks"]
                   if (b["from"], b["to"]) not in {(p["from"], p["to"]) for p in previous["blocks"]}]
        printed = step["output"][len(previous["output"]):]
        others = [name for name in now if name not in made]

        if gone:
            name = gone[0]
            held = before[name]
            if any(other in now for other in before if other != name):
                step["says"] = (f"The {name} block ends at its closing brace: its street is destroyed, "
                                f"and {quoted(held)} with it. The name street means the outer one again.")
            else:
                step["says"] = f"The {name} block ends at its closing brace, and its street is destroyed."
        elif made:
            name = made[0]
            step["says"] = f"The {name} street is created as {quoted(now[name])}"
            step["says"] += " and hides the outer one." if others else "."
        elif "std::cin" in ran:
            prompt = "The prompt appears, and "
            if changed:
                step["says"] = f"{prompt}the word typed, {quoted(now[changed[0]])}, is read into the {changed[0]} street."
            else:
                innermost = list(now)[-1]
                step["says"] = (f"{prompt}the input ends before any word, so the "
                                f"{innermost} street keeps {quoted(now[innermost])}.")
        elif changed:
            name = changed[0]
            step["says"] = f"The {name} street is assigned {quoted(now[name])}"
            step["says"] += f", and the program enters the {entered[0]} block." if entered else "."
        elif entered:
            step["says"] = f"The program enters the {entered[0]} block."
        elif printed:
            step["says"] = f"{quoted({'text': printed.rstrip(chr(10))})} is written to the screen."
        elif ran.startswith("std::cout"):
            step["says"] = ("The prompt is written, but waits in the output buffer: "
                            "the program shows it when it reads.")
        elif ran.startswith("return"):
            step["says"] = "main returns 0, which becomes the program's exit status."
        else:
            step["says"] = f"Line {previous['line']} runs."
        previous = step


def page(story):
    """The step-through page: one HTML file, with its trace, styles and
    script inside it and nothing fetched from anywhere."""
    with open(os.path.join(HERE, "page.html"), encoding="utf-8") as f:
        template = f.read()
    story = dict(story, names={f"{k[0]}-{k[1]}": v for k, v in names_of(story).items()})
    data = json.dumps(story, ensure_ascii=True, separators=(",", ":"))
    # Inside a script element only "</" could end it early, and "<!--" start
    # a comment; escaping every "<" rules both out.
    data = data.replace("<", "\\u003c")
    return template.replace("/*TRACE*/null", data)


# The filmstrip: four moments in a grid of two by two, each a frame with the
# line about to run and the blocks alive as nested boxes. Sizes are in
# pixels, for a monospace font of 14 px, whose characters are taken to be
# 9 px wide (they are 8.4 px in the common ones), so that text fits its box
# with room to spare.
CHAR, LINE, PAD, INDENT = 9, 22, 12, 14
TITLES = ["1. The outer street", "2. The inner street is declared",
          "3. The inner street holds the word", "4. The inner block is gone"]


def key_moments(story):
    """The outer street alone; the inner street declared but not yet made;
    the inner street as it ends, holding the word beside the outer one; and
    the step after the inner block has gone: each with its title, and only
    those that the run has, for a main.cpp that may have been changed."""
    names = names_of(story)
    streets = [streets_of(step, names) for step in story["steps"]]
    inner = [i for i, s in enumerate(streets) if "inner" in s]
    picks = [
        next((i for i, s in enumerate(streets) if set(s) == {"outer"} and s["outer"]["made"]), None),
        next((i for i in inner if not streets[i]["inner"]["made"]), None),
        inner[-1] if inner else None,
        inner[-1] + 1 if inner and inner[-1] + 1 < len(streets) else None,
    ]
    titles = list(TITLES)
    if inner and streets[inner[-1]]["inner"].get("text") == "unknown":
        titles[2] = "3. No word came: the inner street keeps its value"
    return [(title, story["steps"][i]) for title, i in zip(titles, picks) if i is not None]


def xml_text(text):
    """Text for the SVG: XML cannot hold most control characters at all."""
    text = "".join(c if c >= " " or c == "\t" else f"\\x{ord(c):02x}" for c in text)
    return html.escape(text, quote=True)


def frame_rows(step, names, source):
    """What one frame shows, as (depth, kind, text) from top to bottom, and
    the number of boxes."""
    code = source[step["line"] - 1].split("//")[0].strip()
    rows = [(0, "title", None), (0, "code", f"line {step['line']}: {code}")]
    depth = 0
    for block in step["blocks"]:
        name = names[(block["from"], block["to"])]
        depth += 1
        rows.append((depth, "block", name if name == "main" else f"{name} block"))
        for street in block["streets"]:
            value = quoted(street) if street["made"] else "declared, not yet made"
            rows.append((depth, "street", f"street = {value}"))
    return rows, depth


def filmstrip(story):
    names = names_of(story)
    frames = []
    for title, step in key_moments(story):
        rows, depth = frame_rows(step, names, story["source"])
        rows[0] = (0, "title", title)
        frames.append((rows, depth))
    if not frames:
        frames = [([(0, "title", "No street was seen in this run")], 0)]
    # One size for every frame: wide enough for the longest text at its
    # depth, tall enough for the most rows.
    deepest = max(d for _, d in frames)
    width = max(len(text) * CHAR + 2 * PAD + 2 * depth * INDENT
                for rows, _ in frames for depth, _, text in rows) + 2 * PAD
    height = max(len(rows) * LINE + 2 * PAD + deepest * 6 + 8 for rows, _ in frames)
    gap = 16
    columns = min(2, len(frames))
    lines = (len(frames) + 1) // 2
    total_w, total_h = columns * width + (columns - 1) * gap, lines * height + (lines - 1) * gap
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{total_w}" height="{total_h}" '
           f'viewBox="0 0 {total_w} {total_h}" font-family="ui-monospace, Menlo, Consolas, '
           f'DejaVu Sans Mono, monospace" font-size="14">',
           "<title>The two streets of main.cpp at four moments of a run</title>"]
    for n, (rows, depth) in enumerate(frames):
        x0, y0 = (n % 2) * (width + gap), (n // 2) * (height + gap)
        out.append(f'<g transform="translate({x0} {y0})">')
        out.append(f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="8" '
                   'fill="#ffffff" stroke="#8c959f"/>')
        # Each box runs from its name's row to below the last row, inside
        # the box around it.
        for i, (d, kind, _) in enumerate(rows):
            if kind != "block":
                continue
            inset = PAD + (d - 1) * INDENT
            top = PAD + i * LINE + 4
            bottom = PAD + len(rows) * LINE + 8 + (depth - d) * 6
            fill = ["#f6f8fa", "#f1f8ff", "#ddf4ff"][min(d - 1, 2)]
            out.append(f'<rect x="{inset}" y="{top}" width="{width - 2 * inset}" '
                       f'height="{bottom - top}" rx="5" fill="{fill}" stroke="#0969da"/>')
        for i, (d, kind, text) in enumerate(rows):
            y = PAD + (i + 1) * LINE - 5
            x = PAD + d * INDENT
            style = {"title": 'font-weight="bold" fill="#1f2328"', "code": 'fill="#0550ae"',
                     "block": 'fill="#0969da"', "street": 'fill="#1f2328"'}[kind]
            out.append(f'<text x="{x}" y="{y}" {style}>{xml_text(text)}</text>')
        out.append("</g>")
    out.append("</svg>")
    return "\n".join(out) + "\n"
