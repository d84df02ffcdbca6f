"""The lesson's own words: the page's title, the filmstrip's four moments,
and the question asked before the program prints the outer street. They
decorate the page's model wherever a run has their moments, in the lesson
as written or in a main.cpp a learner has changed, found by the model's
marks alone: the name two variables share (`shadowed`), each step's `read`
and the line it ran, each row's `role` and `hidden` mark, and each
question's `kind`. A page without those moments says only what every page
says.

    lesson_words.decorate(model)
"""

import re

import display
import source_text

TITLE_TWO = "The two {names} of {file}, step by step"

# The filmstrip's moments, for the name the two variables share.
MOMENTS = [
    "1. The outer {name}",
    "2. The inner {name} is declared",
    "3. The inner {name} holds the word",
    "4. The inner block is gone",
]
NO_WORD = "3. No word came: the inner {name} keeps its value"
FILMSTRIP_TITLE = "The two {names} of {file} at four moments of a run"
NOTHING_TO_DRAW = "No two variables of one name in this run"

ASKS = "You typed {typed}, and the inner {name} took {word}. What will the program print?"
POINTS_BACK = (
    "The word went into the inner {name} at step {step}, and was destroyed with it at "
    "its closing brace: the {name} printed is the outer one."
)


def plural(name):
    """Two variables of a name, in words: streets, but i variables."""
    if len(name) > 1 and name.isalpha() and name.islower() and not name.endswith(("s", "x", "z")):
        return name + "s"
    return f"{name} variables"


def _reads_the_outer(model, j, name):
    """Whether the line that runs before step `j` names `name` where the
    name means the outer variable: the outer one is there, and not hidden,
    when the line begins."""
    line = model["steps"][j]["ran"]
    code = source_text.mask(model["source"][line - 1]) if line else ""
    if not re.search(rf"\b{re.escape(name)}\b", code):
        return False
    before = model["steps"][j - 1]
    rows = [row for frame in before["frames"][-1:] for box in frame["blocks"] for row in box["rows"]]
    meant = [row for row in rows if row["name"] == name and not row.get("hidden") and not row.get("unmade")]
    return bool(meant) and meant[-1].get("role") == "outer"


def decorate(model):
    """Gives a run of two variables of one name the lesson's title, and asks
    the lesson's question where the program prints the outer one after a
    word has been read into the inner one."""
    name = model.get("shadowed")
    if name is None:
        return model
    model["title"] = TITLE_TWO.format(names=plural(name), file=model["file"])
    steps = model["steps"]
    took = next(
        (i for i, step in enumerate(steps) if step.get("read") == {"name": name, "role": "inner"}), None
    )
    if took is None:
        return model
    for j in range(took + 1, len(steps)):
        question = steps[j].get("question")
        if question is None or question["kind"] != "output" or not _reads_the_outer(model, j, name):
            continue
        typed = model["input"][0] if model["input"] else display.quoted("")
        # What the read gave the inner one: the word, not the whole line.
        rows = [r for f in steps[took]["frames"][-1:] for b in f["blocks"] for r in b["rows"]]
        word = next((r["text"] for r in rows if r["name"] == name and r.get("role") == "inner"), "it")
        question["ask"] = ASKS.format(typed=typed, name=name, word=word)
        question["wrong"] = POINTS_BACK.format(name=name, step=took + 1)
        # The lesson's words say what taking the inner one for it mistakes.
        kept = [m for m in question.get("mistakes", []) if m.get("kind") != "another variable"]
        if kept:
            question["mistakes"] = kept
        else:
            question.pop("mistakes", None)
        question["see"] = took + 1
        break
    return model
