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
import source_text
import unset_parts

# What >> takes for space between words, in the C locale: no other character.
SPACES = " \t\n\v\f\r"
CPP_SPACE = f"[{SPACES}]+"
# Values whose answer cannot be typed in a line.
UNASKED = ("other", "unreadable", "array", "map", "object", "tuple")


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


def _from_no_value(analysis, i, v):
    """Whether the line that ran worked a variable's new value out from the
    value it had none of (total += i, ++n), which no one can know."""
    was = analysis.states[i - 1].find(*v.key)
    line = analysis.steps[i - 1].get("line")
    if was is None or not was.unset or not line or line > len(analysis.source):
        return False
    return source_text.reads_own(source_text.masked_lines(analysis.source)[line - 1], v.name)


def _prints_no_value(analysis, i):
    """Whether the line that ran names a variable of the running call that
    holds no value given it, whose printing no one can know."""
    line = analysis.steps[i - 1].get("line")
    if not line or line > len(analysis.source):
        return False
    code = source_text.masked_lines(analysis.source)[line - 1]
    state = analysis.states[i - 1]
    named = {}
    for v in state.near(state.running):
        if v.made and v.call == state.running and re.search(rf"(?<![\w.>:]){re.escape(v.name)}\b", code):
            named[v.name] = v  # the innermost of the name, listed last
    return any(v.unset for v in named.values())


def question(analysis, i):
    if i == 0:
        return None
    step, before = analysis.steps[i], analysis.steps[i - 1]
    state, place = analysis.states[i], analysis.places[i]
    changed = analysis.changed_at(i)
    new_calls = {e["call"] for e in step["events"] if e["event"] == "call"}
    # What the step changed is of a call copied anew for it, or a global.
    for v in state.renewed():
        if v.key not in changed or not v.made or v.value.get("kind") in UNASKED:
            continue
        if (
            v.argument
            and v.call in new_calls
            or v.unset
            or unset_parts.holds_unset(v.value)
            or _from_no_value(analysis, i, v)
        ):
            continue  # told with the call; or what no one can know
        shown, answer = display.shown(v.value, place)
        if answer is None or display.is_cut(v.value) or not display.fits(answer):
            continue  # an answer the learner could not type, or see in the reply
        if analysis.read_into(i) is v and not _seen_in_what_was_typed(analysis, i, answer, compared(v)):
            continue
        if analysis.read_into(i) is v and any(
            e.get("hidden") for e in step["events"] if e["event"] == "typed"
        ):
            continue  # a line typed that the terminal did not show
        asked = {"kind": "value", "ask": f"What will {names.the(v)} hold?", "answer": answer, "shown": shown}
        asked.update(compared(v))
        typed = [e["line"] for e in step["events"] if e["event"] == "typed"]
        if typed and analysis.read_into(i) is v and typed[-1] < len(analysis.inputs):
            # A question about a read says first what will be typed; a word
            # read from a line of several gets the rule of >> for the line.
            line = analysis.inputs[typed[-1]]
            asked["ask"] = f"You type {display.excerpt(line)} and press Enter. " + asked["ask"]
            words = [w for w in re.split(CPP_SPACE, line) if w]
            if (
                len(words) > 1
                and answer == words[0]
                and v.value.get("kind") == "string"
                and display.fits(line)
            ):
                asked["mistakes"] = [{"answer": line.strip(SPACES), "why": MORE_THAN_A_WORD}]
        return asked
    printed = analysis.printed(before["terminal"], step["terminal"])
    # What waited in the output buffer was written by lines before: the
    # question asks of what this line wrote, which is what comes after it.
    waiting = analysis.buffered_before(i)
    if waiting:
        written = printed.encode("utf-8", errors="surrogateescape")
        printed = written[waiting:].decode("utf-8", errors="replace") if len(written) > waiting else ""
    # A text the sentence quotes cut, or the terminal's record cut, is not
    # asked for: the learner could not see all of the answer.
    if (
        printed.strip()
        and display.fits(display.one_line(printed))
        and not analysis.step_not_shown(i)
        and not _prints_no_value(analysis, i)
    ):
        asked = {
            "kind": "output",
            "ask": "What will the program print?",
            "answer": printed.strip(),
            "shown": display.quoted(display.one_line(printed)),
        }
        return asked
    return None


def _seen_in_what_was_typed(analysis, i, answer, how):
    """Whether what a read took can be seen in the line it came from as the
    page quotes it: all of a line a sentence quotes whole, or else the
    start it quotes."""
    typed = [e["line"] for step in analysis.steps[: i + 1] for e in step["events"] if e["event"] == "typed"]
    if not typed or typed[-1] >= len(analysis.inputs):
        return True
    line = analysis.inputs[typed[-1]]
    if how["as"] == "char" and re.fullmatch(r"'.+'", answer):
        answer = answer[1:-1]  # a character as C++ writes it, 'x', is typed as x
    return display.fits(line) or answer in display.clipped(line)
