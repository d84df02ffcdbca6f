"""What Predict first asks before a step: what a variable the step makes or
changes will hold, or else what the program will print.

    asked = questions.question(analysis, i)

A question has what it asks, the answer, the answer as the page shows it,
and its `kind`: "value" or "output".
"""

import display
import names

# Values whose answer cannot be typed in a line.
UNASKED = ("other", "unreadable", "array")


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
        return {"kind": "value", "ask": f"What will {names.the(v)} hold?", "answer": answer, "shown": shown}
    printed = analysis.printed(before["terminal"], step["terminal"])
    if printed.strip():
        return {
            "kind": "output",
            "ask": "What will the program print?",
            "answer": printed.strip(),
            "shown": display.quoted(display.one_line(printed)),
        }
    return None
