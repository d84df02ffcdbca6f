"""The lesson's own words: the page's title, the filmstrip's four moments,
and the question asked before the program prints the outer street. They
apply wherever a run has their moments, in the lesson as written or in a
main.cpp a learner has changed; a page without them says only what every
page says."""

TITLE = "{file}, step by step"
TITLE_TWO = "The two {name}s of {file}, step by step"

# The filmstrip's moments, for the name the two variables share.
MOMENTS = [
    "1. The outer {name}",
    "2. The inner {name} is declared",
    "3. The inner {name} holds the word",
    "4. The inner block is gone",
]
NO_WORD = "3. No word came: the inner {name} keeps its value"
FILMSTRIP_TITLE = "The two {name}s of {file} at four moments of a run"
NOTHING_TO_DRAW = "No two variables of one name in this run"

ASKS = "You typed \u201c{typed}\u201d, and the inner {name} took it. What will the program print?"
POINTS_BACK = ("The word went into the inner {name} at step {step}, and was destroyed with it at "
               "its closing brace: the {name} printed is the outer one.")


def shadowed_name(analysis):
    """The name of the two variables of the run that hide one another, one
    in a block inside the other's, if there is exactly one such name."""
    names = set()
    for variables, _ in analysis.states:
        for v in variables:
            if v.hidden_by is not None and not v.global_:
                names.add(v.name)
    return names.pop() if len(names) == 1 else None


def title(analysis):
    name = shadowed_name(analysis)
    file = analysis.trace["source"]["file"]
    return TITLE_TWO.format(name=name, file=file) if name else TITLE.format(file=file)


def apply(analysis, steps):
    """Asks the lesson's question where the program prints the outer of two
    variables after a word has been read into the inner one."""
    name = shadowed_name(analysis)
    if name is None:
        return
    took = None
    for i, step in enumerate(steps):
        if took is None and analysis.reads.get(i) == f"inner {name}":
            took = i
        question = step.get("question")
        if took is None or question is None or question["ask"] != "What will the program print?":
            continue
        outer = [row for frame in step["frames"] for box in frame["blocks"] for row in box["rows"]
                 if row["name"] == name and not row.get("unmade")]
        if not outer or outer[-1]["text"] != f"\u201c{question['answer']}\u201d":
            continue
        typed = analysis.inputs[0] if analysis.inputs else ""
        question["ask"] = ASKS.format(typed=typed, name=name)
        question["wrong"] = POINTS_BACK.format(name=name, step=took + 1)
        question["see"] = took + 1
        return
