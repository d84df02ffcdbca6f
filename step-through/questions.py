"""What Predict first asks before a step: what a variable the step makes or
changes will hold, or else what the program will print.

    asked = questions.question(analysis, i)

A question has what it asks, the answer, the answer as the page shows it,
its `kind`, "value" or "output", and for a value how an answer is compared
with it (`as`: "number", with the `digits` its type holds, "char" or
"text").
"""

import re

import display
import names

# Values whose answer cannot be typed in a line.
UNASKED = ("other", "unreadable", "array")


# The decimal digits each floating type holds, within which two numbers are
# the same value of it.
DIGITS = {"float": 6, "double": 15, "long double": 18}
INTEGERS = re.compile(
    r"^(signed |unsigned )?(short|int|long|long long|long int|short int|long long int)$"
    r"|^(unsigned|signed)$|^(std::)?u?int(8|16|32|64)_t$|^(std::)?size_t$"
)


MORE_THAN_A_WORD = (
    ">> reads one word: it skips the spaces before it, stops at the space after it, "
    "and leaves the rest of the line for the next read."
)


def compared(variable):
    """How an answer is compared with what the variable will hold: as a
    number of its type, within the digits the type holds; as a character,
    by itself or its number; or else as text, exactly, spaces and all."""
    kind = (variable.value or {}).get("kind")
    written = re.sub(r"\b(const|volatile)\b", "", variable.type or "").strip()
    written = " ".join(written.split())
    if kind != "scalar":
        return {"as": "text"}
    if written in DIGITS:
        return {"as": "number", "digits": DIGITS[written]}
    if INTEGERS.match(written):
        return {"as": "number", "digits": 0}
    if written in ("char", "signed char", "unsigned char"):
        return {"as": "char"}
    return {"as": "text"}


def question(analysis, i):
    if i == 0:
        return None
    step, before = analysis.steps[i], analysis.steps[i - 1]
    state, place = analysis.states[i], analysis.places[i]
    changed = analysis.changed_at(i)
    new_calls = {e["call"] for e in step["events"] if e["event"] == "call"}
    for v in state.variables():
        if v.key not in changed or not v.made or v.value.get("kind") in UNASKED:
            continue
        if v.argument and v.call in new_calls:
            continue
        shown, answer = display.shown(v.value, place)
        if answer is None or v.value.get("cut"):
            continue
        asked = {"kind": "value", "ask": f"What will {names.the(v)} hold?", "answer": answer, "shown": shown}
        asked.update(compared(v))
        typed = [e["line"] for e in step["events"] if e["event"] == "typed"]
        if typed and analysis.read_into(i) is v and typed[-1] < len(analysis.inputs):
            # A question about a read says first what will be typed; a word
            # read from a line of several gets the rule of >> for the line.
            line = analysis.inputs[typed[-1]]
            asked["ask"] = f"You type {display.quoted(line)} and press Enter. " + asked["ask"]
            words = line.split()
            if len(words) > 1 and answer == words[0] and v.value.get("kind") == "string":
                asked["mistakes"] = [{"answer": line.strip(), "why": MORE_THAN_A_WORD}]
        return asked
    printed = analysis.printed(before["terminal"], step["terminal"])
    if printed.strip():
        return {
            "kind": "output",
            "ask": "What will the program print?",
            "answer": printed.strip(),
            "shown": display.quoted(display.one_line(printed)),
        }
    return None
