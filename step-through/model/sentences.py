"""What each step did, told in one sentence: a clause for each kind of event
the step holds (trace-format.md), each made by one small function below, in
the order a reader follows them.

    text = sentences.sentence(analysis, i)
"""

import json
import re

import conditions
import display
import names
import source_text
import undefined
import unset_parts

SIGNALS = {
    "SIGSEGV": "a segmentation fault: it used memory that is not its own, such as through a "
    "null pointer or past the end of an array",
    "SIGBUS": "a bus error: it used memory in a way the machine cannot",
    "SIGFPE": "an arithmetic error, such as a division by zero",
    "SIGILL": "an illegal instruction",
    "SIGABRT": "it aborted, for example because an exception was not caught or an assertion failed",
    "SIGTRAP": "a trap",
    "SIGSYS": "a bad system call",
}
# Signals that end a program that does not handle them, as a request or a
# limit rather than a crash.
ENDINGS = {
    "SIGTERM": "the request to end that kill sends unless told otherwise",
    "SIGKILL": "which ends a program at once, and which no program can catch",
    "SIGINT": "the interrupt that Ctrl-C sends",
    "SIGQUIT": "the quit that Ctrl-\\ sends",
    "SIGHUP": "the hang-up a program's terminal sends as it closes",
    "SIGALRM": "the alarm that alarm() set",
    "SIGVTALRM": "the alarm of a timer the program set",
    "SIGPROF": "the alarm of a timer the program set",
    "SIGPIPE": "it wrote to a pipe that nothing reads any more",
    "SIGUSR1": "a signal of the program's own, which it has no handler for",
    "SIGUSR2": "a signal of the program's own, which it has no handler for",
    "SIGXCPU": "it used more time than its limit",
    "SIGXFSZ": "it wrote a file larger than its limit",
    "SIGSTOP": "which stops a program at once, and which no program can catch",
    "SIGTSTP": "the stop that Ctrl-Z sends",
    "SIGTTIN": "the stop of a program that reads from its terminal while not in the foreground",
    "SIGTTOU": "the stop of a program that writes to its terminal while not in the foreground",
}


def named(function):
    """A function as a sentence names it: square, or the lambda of line 9."""
    return f"the {function}" if function.startswith("lambda of line ") else function


class Moment:
    """A step and the step before it: what a clause needs to know."""

    def __init__(self, analysis, i):
        self.analysis = analysis
        self.i = i
        self.step = analysis.steps[i]
        self.before = analysis.steps[i - 1]
        self.state = analysis.states[i]
        self.previous = analysis.states[i - 1]
        self.place = analysis.places[i]
        self.old_place = analysis.places[i - 1]
        self.ran = analysis.line_text(self.before["line"])
        self.events = self.step["events"]
        self._of = None
        self.read_into = analysis.read_into(i)
        self.printed = analysis.printed(self.before["terminal"], self.step["terminal"])
        self.not_shown = analysis.step_not_shown(i)
        self.said_prompt = False
        self.again = None
        self.view = analysis.view
        # What the statements of the line that ran do, as clang reads them:
        # nothing where clang could not read the program.
        ran_line = self.before.get("line")
        ran_call = self.previous.call(self.before.get("call"))
        self.ran_function = ran_call.function if ran_call is not None else None
        self.effects = self.view.effects(ran_line, function=self.ran_function) if ran_line is not None else []
        self.kinds = self.view.kinds(ran_line, self.ran_function) if ran_line is not None else []
        self.decision = _decision(self)
        self.decision_told = False  # told with the pass it led to
        self.read_parts = {}
        self.read_targets = _read_targets(self)
        self.stream_targets = _stream_targets(self)

    def of(self, kind):
        if self._of is None:
            # The step's events by kind, sorted once: a step is asked for
            # each kind by every clause.
            self._of = {}
            for e in self.events:
                self._of.setdefault(e["event"], []).append(e)
        return list(self._of.get(kind, ()))

    def threaded(self):
        """Whether another thread of the program has run by this step."""
        analysis = self.analysis
        if not hasattr(analysis, "threaded_from"):
            analysis.threaded_from = next(
                (
                    j
                    for j, s in enumerate(analysis.steps)
                    if any(e["event"] == "threads" for e in s["events"])
                ),
                None,
            )
        return analysis.threaded_from is not None and analysis.threaded_from <= self.i

    def function(self, number):
        """The function of a call, in this step or the one before, as a
        sentence names it."""
        call = self.state.call(number) or self.previous.call(number)
        return named(call.function) if call else "the program"

    @property
    def same_call(self):
        return self.step.get("call") is not None and self.step.get("call") == self.before.get("call")


# -- one function for each kind of event -------------------------------------------


def _read_targets(moment):
    """The variables the line that ran read into, in the order it reads
    them (cin >> w >> h), as clang reads the line; or the one the run
    shows a read gave a value, where clang does not tell."""
    reads = [e for e in moment.effects if e["effect"] == "read"]
    if not reads or not any(e["event"] in ("read", "typed", "input ended") for e in moment.events):
        return [moment.read_into] if moment.read_into is not None else []
    found = []
    for e in reads:
        for target in e["targets"]:
            v = _variable_named(moment, target, parts=True)
            if v is None or v in found:
                continue
            found.append(v)
            if target.get("path"):
                # An element or a member of it: told by the part that changed.
                was = moment.previous.find(*v.key)
                part = _changed_part(was.raw if was is not None and was.made else None, v.raw)
                if part is not None:
                    moment.read_parts[id(v)] = (f"{v.name}{part[0]}", part[1])
    if not found and moment.read_into is not None:
        found.append(moment.read_into)
    return found


def _stream_targets(moment):
    """What the line that ran read from a stream of the program's own, as
    an istringstream, into each target the run shows given a value:
    [(variable, stream)]."""
    found = []
    for e in moment.effects:
        if e["effect"] != "read" or e["stream"] in ("std::cin", "cin"):
            continue
        for target in e["targets"]:
            v = _variable_named(moment, target)
            if v is None or v.key not in {(c["call"], c["variable"]) for c in moment.of("value")}:
                continue
            found.append((v, e["stream"]))
    return found


def _part(value, path):
    """The part of a value at a path, as _changed_part names it."""
    for step in re.findall(r"\[(\d+)\]|\.(\w+)", path):
        if step[0]:
            value = value["items"][int(step[0])]
        else:
            value = next(f["value"] for f in value["fields"] if f.get("name") == step[1])
    return value


def _changed_part(old, new):
    """The one element or member of a value that changed, deepest first:
    ("[2]", its value) or (".name", its value), or None."""
    if not old or not new or old.get("kind") != new.get("kind"):
        return None
    path = ""
    while old != new and old.get("kind") == new.get("kind"):
        if new.get("kind") == "array" and len(old.get("items", [])) == len(new.get("items", [])):
            changed = [i for i, (a, b) in enumerate(zip(old["items"], new["items"])) if a != b]
            if len(changed) != 1:
                return None
            path, old, new = path + f"[{changed[0]}]", old["items"][changed[0]], new["items"][changed[0]]
        elif new.get("kind") == "object" and len(old.get("fields", [])) == len(new.get("fields", [])):
            changed = [i for i, (a, b) in enumerate(zip(old["fields"], new["fields"])) if a != b]
            if len(changed) != 1 or "name" not in new["fields"][changed[0]]:
                return None
            field = new["fields"][changed[0]]
            path, old, new = path + f".{field['name']}", old["fields"][changed[0]]["value"], field["value"]
        else:
            break
    return (path, new) if path and old != new else None


def _variable_named(moment, target, parts=False):
    """The variable of the running call, or the global, that a target's
    declaration is, as clang resolved the name; one that a target names
    an element or a member of, with `parts`."""
    meant = target.get("variable")
    if not meant or (target.get("path") and not parts):
        return None
    call = moment.before.get("call")
    for v in moment.state.near(call):
        if v.name == meant["name"] and v.line == meant.get("line") and v.call in (call, None):
            return v
    return None


def _callback(moment, event):
    """The library function that called a call, where the call is of a
    function the program gave it (std::sort's comparison): (the function as
    written, the line that called it), or None."""
    by = moment.analysis.callbacks
    if event["call"] in by:
        return by[event["call"]]
    found = None
    caller = moment.previous.call(event["by"]) if event["by"] is not None else None
    line = caller.line if caller is not None else None
    if line is not None and moment.view.known:
        function = event["function"]
        for library, given in moment.view.callbacks(line, caller.function):
            if given.get("lambda") and function == f"lambda of line {given['lambda'][0]}":
                found = (library, line)
            elif given.get("function") and function.split("<")[0] == given["function"]:
                direct = [
                    e
                    for e in moment.view.effects(line, "call", function=caller.function)
                    if e.get("own") and e["name"] == given["function"]
                ]
                if not direct:
                    found = (library, line)
    by[event["call"]] = found
    return found


def thrown(moment):
    clauses = []
    for event in moment.of("throw"):
        if event.get("again"):
            clauses.append(f"line {event['line']} throws the exception it caught again")
            continue
        what = f": {display.excerpt(event['what'])}" if event.get("what") is not None else ""
        kind = event.get("type", "an exception")
        article = "" if kind == "an exception" else ("an " if kind[0] in "aeiou" else "a ")
        clauses.append(f"line {event['line']} throws {article}{kind}{what}")
    return clauses


def unwound(moment):
    return [f"{moment.function(e['call'])} ends without returning" for e in moment.of("unwound")]


def caught(moment):
    return [
        f"the catch at line {e['line']} in {moment.function(e['call'])} takes it"
        for e in moment.of("catch")
        if e.get("call") is not None
    ]


def _decision(moment):
    """What the condition of the line that ran decided, where the line run
    next shows it, and whether that told the loop's pass: (clause, told)."""
    ran = moment.before.get("line")
    condition = moment.analysis.conditions.get(ran)
    if not moment.same_call:
        return None, False
    switched = _switched(moment)
    if switched is not None:
        return switched, False
    if condition is None:
        condition = _tested_at_no_step(moment)
        if condition is None:
            return None, False
        earlier = moment.analysis.steps[moment.i - 2] if moment.i >= 2 else None
        if (
            moment.view.known
            and earlier is not None
            and earlier.get("line") == condition.line
            and earlier.get("call") == moment.before.get("call")
        ):
            told = _compared(moment, condition.line, moment.previous)
            if told is not None and told[1] is False:
                return None, False  # the step before found it false, and said so
        clause = f"{condition.text} is false: the loop ends"
    else:
        clause = conditions.outcome(condition, moment.step.get("line"), moment.analysis.code_lines)
        loop = _tested_at_no_step(moment) if clause and condition.kind == "if" else None
        if loop is not None:
            # An if at the end of a loop's body, and then the loop's own test.
            clause += f"; {loop.text} is false: the loop ends"
    clause = _as_compared(moment, condition, clause)
    if clause is None:
        return None, False
    kinds = moment.analysis.scopes.kind
    if clause.endswith(" is false: the loop ends") and any(
        kinds.get(e["scope"]) == "loop" for e in moment.of("leave") if e["call"] == moment.step.get("call")
    ):
        # The loop's own end is told with what it destroys.
        return f"{condition.text} is false", False
    passes = [e["pass"] for e in moment.of("pass") if e["pass"] > 1 and e["call"] == moment.step.get("call")]
    if passes and condition.kind != "if" and " is true: " in clause:
        again = f"the loop goes round again, for the {display.ordinal(passes[-1])} time"
        return f"{condition.text} is true: {again}", True
    return clause, False


def _compared(moment, line=None, state=None):
    """What the condition of the line that ran, a comparison of variables
    and numbers, gave, from the values the run shows once the line ran:
    (statement, True or False), or None. Of another line, and the state
    once it ran, where they are given."""
    call = moment.before.get("call")
    line = moment.before.get("line") if line is None else line
    state = moment.state if state is None else state
    for s in moment.view.on(line, moment.ran_function):
        compare = s.get("condition", {}).get("compare")
        if s["kind"] not in ("if", "while", "for", "do") or compare is None:
            continue
        found = undefined.holds(state, compare, call, unsigned=False)
        return (s, found) if found is not None else None
    return None


def _as_compared(moment, condition, clause):
    """The clause of what a condition decided, mended where the line run
    next would tell it otherwise than the values the run gave it."""
    if clause is None or not moment.view.known:
        return clause
    found = _compared(moment)
    if found is None:
        return clause
    s, result = found
    text = condition.text
    if not clause.startswith(f"{text} is "):
        return clause
    said = clause.startswith(f"{text} is true")
    if said == result:
        return clause
    if s["kind"] == "if":
        return f"{text} is true: the if body runs" if result else f"{text} is false: the if body is skipped"
    if s["kind"] == "do":
        return f"{text} is true: the loop goes round again" if result else f"{text} is false: the loop ends"
    return f"{text} is true: the loop body runs" if result else f"{text} is false: the loop ends"


def _switched(moment):
    """Which case a switch on a variable goes to, from the value the run
    gave the variable and the value clang works out each case is."""
    for s in moment.view.on(moment.before.get("line"), moment.ran_function):
        meant = s.get("condition", {}).get("variable")
        if s["kind"] != "switch" or meant is None:
            continue
        call = moment.before.get("call")
        held = next(
            (
                v
                for v in moment.previous.near(call)
                if v.name == meant["name"]
                and v.line == meant.get("line")
                and v.call in (call, None)
                and v.made
            ),
            None,
        )
        if held is None or held.unset or (held.value or {}).get("kind") != "scalar":
            return None
        value = held.value["text"]
        cases = [c for c in s.get("cases", []) if c["value"] is not None]
        number = int(value) if re.fullmatch(r"-?\d+", value) else None
        if number is not None and all("number" in c for c in cases):
            matched = [c for c in cases if c["number"] == number]
        else:
            matched = [c for c in cases if c["value"] == value]
            if not matched and number is None:
                return None  # a value the cases are not written as
        text = s["condition"]["text"]
        if matched:
            return f"the switch on {text} goes to case {matched[0]['value']}"
        if any(c["value"] is None for c in s.get("cases", [])):
            return f"the switch on {text} goes to default"
        return f"the switch on {text} matches no case"
    return None


def _tested_at_no_step(moment):
    """The while or for loop whose body the line that ran is in, and whose
    condition the run went on to test at no step of its own and found
    false, as clang lays out a while loop: the run left the loop from its
    body, by no break, return, goto or throw."""
    ran, line = moment.before.get("line"), moment.step.get("line")
    source = moment.analysis.source
    if not ran or not line or ran > len(source) or moment.of("throw"):
        return None
    if re.search(r"\b(break|return|goto|throw|co_return)\b", source_text.masked_lines(source)[ran - 1]):
        return None
    loop = conditions.enclosing(moment.analysis.conditions, ran, ("while", "for"))
    if loop is None or not loop.text.strip() or loop.line < line <= loop.end or line == loop.line:
        return None
    return loop


def passed(moment):
    if moment.decision[1]:
        return []
    clauses = []
    for e in moment.of("pass"):
        if e["pass"] < 2 or e["call"] != moment.step.get("call"):
            continue
        again = f"the loop goes round again, for the {display.ordinal(e['pass'])} time"
        loop = moment.analysis.conditions.get(e["loop"])
        if loop is not None and loop.kind in ("while", "for") and loop.text.strip():
            # A pass begins only where its condition was true, tested at
            # no step of its own, as clang lays out a while loop.
            again = f"{loop.text} is true: {again}"
        clauses.append(again)
    if clauses and moment.decision[0]:
        # What the line that ran decided came first, then the jump back.
        clauses.insert(0, moment.decision[0])
        moment.decision_told = True
    return clauses


def decided(moment):
    if moment.decision[0] and not moment.decision_told:
        return [moment.decision[0]]
    return []


def returned(moment):
    clauses = []
    for event in moment.of("return"):
        if event["to"] is None and moment.step.get("end"):
            continue  # main's return is told with the ending
        value = event.get("value")
        gives = (
            f" {display.shown(value, moment.place)[0]}"
            if value is not None and value.get("kind") != "other"
            else ""
        )
        to = f" to {moment.function(event['to'])}" if event["to"] is not None else ""
        call = moment.previous.call(event["call"])
        if call is not None and call.signal and event["to"] is not None:
            # The system takes the program back to where the signal came.
            clauses.append(
                f"the signal handler {named(event['function'])} returns, and "
                f"{moment.function(event['to'])} goes on from where the signal came"
            )
            continue
        back = moment.analysis.callbacks.get(event["call"])
        if back is not None and event["to"] is not None:
            to = f" to {back[0]}"
        clauses.append(f"{named(event['function'])} returns{gives}{to}")
    return clauses


def called(moment):
    clauses = []
    for event in moment.of("call"):
        call = moment.state.call(event["call"])
        if call is None:
            continue
        target = event.get("object")
        owner = moment.state.find(target["call"], target["variable"]) if target else None
        if owner is not None and event["function"].split("::")[-1].startswith("~"):
            # A destructor, run for a variable on the page.
            clauses.append(
                f"{names.the(owner)} is destroyed: {event['function'].split('::')[-1]}() runs for it"
            )
            continue
        # A member function's `this` is the object it is called on, which
        # the sentence names apart.
        arguments = [
            v for vs in call.variables.values() for v in vs if v.argument and v.made and v.name != "this"
        ]
        listed = ", ".join(f"{v.name} = {display.shown(v.value, moment.place)[0]}" for v in arguments)
        if event.get("signal"):
            # The system runs a handler as the signal arrives, between two
            # instructions of the call it interrupts, which calls nothing.
            ran = moment.before["line"]
            where = f" during line {ran}" if ran is not None else ""
            clauses.append(
                f"{event['signal']} arrives{where}: the signal handler {named(event['function'])} runs"
                + (f" ({listed})" if listed else "")
            )
            continue
        caller = moment.function(event["by"]) if event["by"] is not None else "the program"
        back = _callback(moment, event)
        if back is not None:
            caller = f"{back[0]}, called by line {back[1]},"
        made = ""
        parts = event["function"].split("::")
        if owner is not None and len(parts) > 1 and parts[-1] == parts[-2]:
            # A constructor, run to make a variable on the page.
            made = f" to make {names.the(owner)}"
        callee = named(event["function"])
        if callee != event["function"]:
            listed = f" ({listed})" if listed else ""
        else:
            listed = f"({listed})"
        clauses.append(f"{caller} calls {callee}{listed}{made}")
        # A parameter of the name of a global hides it in the call.
        for v in arguments:
            hidden = next((g for g in moment.state.globals if g.hidden_by is v), None)
            if hidden is not None:
                clauses.append(f"its {v.name} hides {names.the_other(hidden)}")
    return clauses


def made_or_assigned(moment):
    """A clause for each variable made or given a new value, in the order the
    page lists them; a read's is told with the read."""
    clauses = []
    owned = {}  # what smart pointers own that changed -> where its clause goes, who own it, what it held
    # Those destroyed and made again at this step.
    again = {
        (e["call"], e["variable"])
        for e in moment.of("destroyed")
        if getattr(moment.previous.find(e["call"], e["variable"]), "made", False)
    } & {(e["call"], e["variable"]) for e in moment.of("made")}
    changed = {
        (e["call"], e["variable"]): e["event"] for e in moment.events if e["event"] in ("made", "value")
    }
    new_calls = {e["call"] for e in moment.of("call")}
    # What a step changed is in the calls copied anew for it, or a global:
    # every other variable is the very one of the step before.
    variables = moment.state.renewed()
    read = set(id(v) for v in moment.read_targets) | set(id(v) for v, _ in moment.stream_targets)
    # An object a member function changed through this is told once, as
    # this->count, not again as the caller's c.count.
    through_this = set()
    running = moment.step.get("call")
    for v in variables:
        if v.name == "this" and v.call == running and changed.get(v.key) == "value":
            target = (v.value or {}).get("target")
            through_this.update(
                w.key
                for w in variables
                if w is not v and w.address == target and changed.get(w.key) == "value"
            )
    for v in variables:
        kind = changed.get(v.key)
        if id(v) in read or v.key in through_this:
            continue
        if kind is None and v.made and not v.unset:
            was = moment.previous.find(*v.key)
            if was is not None and (was.unset or was.unset_parts) and v.unset_parts != was.unset_parts:
                # Some parts given the very values their memory held.
                before = was.value
                if was.unset:
                    before = unset_parts.masked(was.raw, unset_parts.everything(was.raw))
                told = _parts_told(v, before, v.value, moment) if before is not None else None
                if told:
                    clauses.extend(told)
                    continue
            if was is not None and was.unset:
                # Given the very value its memory held, which the trace
                # does not tell again.
                clauses.append(
                    f"{names.the(v)} is given its first value, {display.shown(v.value, moment.place)[0]}"
                )
            continue
        if kind is None or not v.made:
            continue
        text = display.shown(v.value, moment.place)[0]
        if kind == "made":
            if v.argument and v.call in new_calls:
                continue  # told with the call
            if v.key in again:
                # Made again at once, as a range-for's variable at each
                # pass: the one before ends first.
                clauses.append(f"{names.the(v)} of the pass before is destroyed")
            clauses.append(_created(v, text, moment.state.near(v.call), moment.view))
        else:
            was = moment.previous.find(*v.key)
            old = display.shown(was.value, moment.old_place)[0] if was and was.made else "nothing"
            if was is not None and was.unset and v.unset_parts:
                # Some parts given their first values, the others none yet.
                told = _parts_told(
                    v, unset_parts.masked(was.raw, unset_parts.everything(was.raw)), v.value, moment
                )
                if told:
                    clauses.extend(told)
                    continue
            if was is not None and was.unset:
                ran = moment.before.get("line")
                masked = source_text.masked_lines(moment.analysis.source)
                if ran and ran <= len(masked) and source_text.reads_own(masked[ran - 1], v.name):
                    # Worked out from the value it had none of.
                    clauses.append(
                        f"{names.the(v)} is assigned {text}, worked out from whatever its memory held"
                    )
                else:
                    clauses.append(f"{names.the(v)} is given its first value, {text}")
                continue
            if v.value.get("kind") == "reference":
                if was.value.get("kind") == "reference" and was.value.get("target") != v.value.get("target"):
                    # Another object, as a structured binding's name means
                    # the next element at each pass of a range-for.
                    clauses.append(f"{names.the(v)} now {text}")
                    continue
                # A reference is never assigned: what it refers to changed,
                # which is told by its own name where the page shows it.
                if old != text:
                    held = display.shown(v.value.get("value", {}), moment.place)[0]
                    clauses.append(f"what {names.the(v)} refers to now holds {held}")
                continue
            by_call = _changed_by_call(v, was.value, v.value, moment)
            if by_call is not None:
                clauses.append(by_call)
                continue
            parts = _parts_told(v, was.value, v.value, moment)
            if parts is not None:
                clauses.extend(parts)
                continue
            if old == text:
                # What changed is what a reference within it refers to,
                # which is told by its own name.
                continue
            if (
                v.value.get("owner")
                and was.value.get("owner")
                and was.value.get("target") == v.value.get("target")
                and "value" in v.value
                and "value" in was.value
            ):
                # A smart pointer that owns what it owned: what changed is
                # what it owns, or how many own it, and not the pointer.
                held = display.shown(v.value["value"], moment.place)[0]
                before = display.shown(was.value["value"], moment.old_place)[0]
                if held != before:
                    # Told once of all that own it.
                    if v.value["target"] not in owned:
                        owned[v.value["target"]] = (len(clauses), [], held, before)
                        clauses.append(None)
                    owned[v.value["target"]][1].append(names.the(v))
                continue
            if "stream" in v.value:
                # A stream read from, or whose state changed, is not assigned.
                clauses.append(f"{names.the(v)} is now {text}")
            elif v.call is None and moment.threaded():
                # Another thread may have changed it, not the line that ran.
                clauses.append(f"{names.the(v)} changes to {text}, replacing {old}")
            else:
                clauses.append(f"{_through(moment, v)} is assigned {text}, replacing {old}")
    for at, owners, held, before in owned.values():
        who = owners[0] if len(owners) == 1 else ", ".join(owners[:-1]) + " and " + owners[-1]
        clauses[
            at
        ] = f"what {who} {'owns' if len(owners) == 1 else 'own'} is assigned {held}, replacing {before}"
    # A value given on a block's last line, to a variable the block's end
    # then destroyed.
    present = {v.key for v in variables}
    for event in moment.of("value"):
        was = moment.previous.find(event["call"], event["variable"])
        if (event["call"], event["variable"]) in present or was is None or not was.made:
            continue
        old = display.shown(was.value, moment.old_place)[0]
        text = display.shown(event["value"], moment.old_place)[0]
        if text != old:
            clauses.append(f"{names.the(was)} is assigned {text}, replacing {old}")
    return clauses


def heap(moment):
    """What new and delete did, and what a block of the heap was given."""
    clauses = []
    made = {e["block"] for e in moment.of("new")}
    blocks = {b.number: b for b in moment.state.heap}
    before = {b.number: b for b in moment.previous.heap}
    for event in moment.events:
        kind = event["event"]
        if kind == "new" and event["block"] in blocks:
            block = blocks[event["block"]]
            said = f"the {block.maker} of line {block.line} makes {block.what} on the heap"
            moved = next((b for b in moment.state.deleted if b.number == block.moved), None)
            if moved is not None:
                said += f" in place of {moved.label}"
            if block.holds_value:
                said += f", holding {display.shown(block.value, moment.place)[0]}"
            clauses.append(said)
        elif kind == "block" and event["block"] not in made and event["block"] in blocks:
            block, was = blocks[event["block"]], before.get(event["block"])
            if was is None or was.value is None or was.type != block.type:
                continue
            told = None
            if block.array and block.value.get("kind") == "array":
                told = _elements_told(lambda i: f"[{i}] of {block.label}", was.value, block.value, moment)
            if told is not None:
                clauses.extend(told)
            else:
                held = display.shown(block.value, moment.place)[0]
                clauses.append(f"{block.label} now hold{'' if block.array else 's'} {held}")
        elif kind == "delete":
            block = next((b for b in moment.state.deleted if b.number == event["block"]), None)
            if block is not None and event.get("by") != "realloc":
                which = event.get("by") or ("delete[]" if event.get("array") else "delete")
                clauses.append(f"the {which} of line {event['line']} frees {block.label}")
    # A part given the very value its memory held, which no event tells.
    told = made | {e["block"] for e in moment.events if e["event"] == "block"}
    for number, block in blocks.items():
        was = before.get(number)
        if (
            number in told
            or was is None
            or was.value is None
            or block.value is None
            or was.value == block.value
        ):
            continue
        if block.array and block.value.get("kind") == "array" and was.value.get("kind") == "array":
            given = _elements_told(lambda i: f"[{i}] of {block.label}", was.value, block.value, moment)
            clauses.extend(given or [])
        elif was.value == unset_parts.UNSET:
            clauses.append(_given(block.label, was.value, block.value, moment))
    return clauses


def never_deleted(moment):
    """At the end, the memory the program made and never gave back."""
    clauses = []
    if any(e["how"] == "exited" for e in moment.of("end")):
        for block in moment.state.never_deleted:
            plural = block.array and block.count != 1 or block.type is None
            gone = "freed" if block.by else "deleted"
            clauses.append(f"{block.what} {block.made_by} {'were' if plural else 'was'} never {gone}")
    return clauses


def _through(moment, v):
    """A variable as a sentence names it, with the pointer or reference the
    line that ran changed it through: x, which p points to."""
    name = names.the(v)
    if v.address is None:
        return name
    for e in moment.effects:
        if e["effect"] not in ("assign", "increment", "decrement"):
            continue
        w = _variable_named(moment, e["target"], parts=True)
        if w is None or w is v or not w.made:
            continue
        value = w.value or {}
        path = e["target"].get("path", [])
        if value.get("kind") == "reference" and value.get("target") == v.address and not path:
            return f"{name}, which {names.the(w)} refers to,"
        if (
            value.get("kind") == "pointer"
            and value.get("target") == v.address
            and path == [{"through": "pointer"}]
        ):
            return f"{name}, which {names.the(w)} points to,"
    return name


def _changed_by_call(v, old, new, moment):
    """What a call of the library's on a container did to it, as the line
    that ran calls it on the variable (s.insert(4), v.erase(v.begin())):
    the elements it gained or lost. None where no such call is known."""
    calls = [
        e
        for e in moment.effects
        if e["effect"] == "call"
        and not e.get("own")
        and e.get("object", {}).get("variable", {}).get("name") == v.name
        and e["object"]["variable"].get("line") == v.line
        and not e["object"].get("path")
        and "operator" not in e
    ]
    kind = new.get("kind")
    if not calls or kind not in ("array", "map") or old.get("kind") != kind:
        return None
    # The outermost call on it, as v.erase(v.begin()) is of erase.
    calls = calls[-1:]
    if len(old.get("items", [])) != old.get("count") or len(new.get("items", [])) != new.get("count"):
        return None
    call, name = calls[0], names.the(v)
    text = display.excerpt(call["text"], length=False) if len(call["text"]) > 40 else call["text"]

    def key(item):
        return json.dumps(item, sort_keys=True)

    def told(item):
        if kind == "map":
            return f"{display.shown(item['key'], None)[0]} → {display.shown(item['value'], moment.place)[0]}"
        return display.shown(item, moment.place)[0]

    def beyond(items, others):
        """The items that `others` do not match, one for one."""
        left, found = [key(i) for i in others], []
        for item in items:
            if key(item) in left:
                left.remove(key(item))
            else:
                found.append(item)
        return found

    was, now = list(old["items"]), list(new["items"])
    gained, lost = beyond(now, was), beyond(was, now)
    count = f"{new['count']:,} element{'s' if new['count'] != 1 else ''}"
    holds = f": it holds {count}" if new["count"] else ": it is empty now"
    if gained and not lost and kind == "array" and not new.get("apart") and now[:-1] == was:
        return None  # an element put at its end, as the parts tell it
    if gained and not lost and len(gained) <= PARTS:
        return f"{text} adds {', '.join(told(i) for i in gained)} to {name}{holds}"
    if lost and not gained and len(lost) <= PARTS:
        if len(lost) == 1 and kind == "array" and not new.get("apart"):
            at = next(i for i in range(len(was)) if was[:i] + was[i + 1 :] == now)
            which = "last" if at == len(was) - 1 and at else display.ordinal(at + 1)
            return f"{text} removes {name}'s {which} element, {told(lost[0])}{holds}"
        if len(lost) > 1 and len({key(i) for i in lost}) == 1:
            return f"{text} removes {len(lost)} elements from {name}, each {told(lost[0])}{holds}"
        return f"{text} removes {', '.join(told(i) for i in lost)} from {name}{holds}"
    if not gained and not lost:
        return f"{text} puts {name}'s elements in another order: {display.shown(new, moment.place)[0]}"
    return f"{text} changes {name} to {display.shown(new, moment.place)[0]}"


# The most parts of a container or an object a clause tells one by one.
PARTS = 3


def _parts_told(v, old, new, moment):
    """What changed of a container or an object, told by its parts: the
    fields or elements given new values, an element put at a container's
    end, a key a map gained. None where the whole is better told."""
    if not old or not new or old.get("kind") != new.get("kind"):
        return None
    kind = new.get("kind")
    name = names.the(v)

    def shown(value, place):
        return display.shown(value, place)[0]

    def part(written):
        if v.name == "this" and written.startswith("."):
            return f"this->{written[1:]}"
        return f"{v.name}{written}" if name == v.name else f"{written} of {name}"

    if v.name == "this" and kind == "pointer" and old.get("kind") == "pointer":
        if old.get("target") != new.get("target") or "value" not in old or "value" not in new:
            return None
        # The object this points to changed, not where it points.
        inner = _parts_told(v, old["value"], new["value"], moment)
        return inner

    if kind == "object" and len(old["fields"]) == len(new["fields"]):
        changed = [(a, b) for a, b in zip(old["fields"], new["fields"]) if a != b]
        if not 0 < len(changed) <= PARTS or any(
            "name" not in b or a.get("name") != b["name"] for a, b in changed
        ):
            return None
        told = []
        for a, b in changed:
            if shown(a["value"], moment.old_place) == shown(b["value"], moment.place):
                continue
            inner = _changed_part(a["value"], b["value"])
            if inner is not None:
                # A member of a member, or an element of a member's array.
                told.append(
                    _given(part("." + b["name"] + inner[0]), _part(a["value"], inner[0]), inner[1], moment)
                )
            else:
                told.append(_given(part("." + b["name"]), a["value"], b["value"], moment))
        return told
    if kind == "array" and not new.get("apart"):
        was, now = old["items"], new["items"]
        if new["count"] == old["count"] + 1 and len(now) == len(was) + 1 and now[:-1] == was:
            return [
                f"{name} gets {shown(now[-1], moment.place)} at its end: it holds "
                f"{new['count']:,} element{'s' if new['count'] != 1 else ''}"
            ]
        return _elements_told(lambda i: part(f"[{i}]"), old, new, moment)
    if kind == "map" and len(new["items"]) == new["count"] and len(old["items"]) == old["count"]:
        was = {json.dumps(item["key"], sort_keys=True): item["value"] for item in old["items"]}
        now = {json.dumps(item["key"], sort_keys=True): item for item in new["items"]}
        if set(was) - set(now):
            return None
        gained = [now[k] for k in now if k not in was]
        changed = [now[k] for k in now if k in was and was[k] != now[k]["value"]]
        if not 0 < len(gained) + len(changed) <= PARTS:
            return None
        told = [
            f"{name} gets {shown(item['key'], None)} \u2192 {shown(item['value'], moment.place)}"
            for item in gained
        ]
        told += [
            f"{part('[' + shown(item['key'], None) + ']')} is assigned {shown(item['value'], moment.place)}, "
            f"replacing {shown(was[json.dumps(item['key'], sort_keys=True)], moment.old_place)}"
            for item in changed
        ]
        return told
    return None


def _elements_told(element, old, new, moment):
    """The elements of an array given new values, each named by
    element(index), if there are a few and the array's length is the same;
    else None."""
    was, now = old["items"], new["items"]
    if new["count"] != old["count"] or len(now) != len(was):
        return None
    changed = [i for i, (a, b) in enumerate(zip(was, now)) if a != b]
    if not 0 < len(changed) <= PARTS:
        return None
    told = []
    for i in changed:
        # An element of an element, as a cell of a row of an array of
        # arrays, is named down to the one that changed.
        path, a, b = f"[{i}]", was[i], now[i]
        while True:
            if (
                a.get("kind") == b.get("kind") == "array"
                and a.get("count") == b.get("count")
                and len(a.get("items", [])) == len(b.get("items", []))
            ):
                inner = [j for j, (x, y) in enumerate(zip(a["items"], b["items"])) if x != y]
                if len(inner) != 1:
                    break
                path, a, b = path + f"[{inner[0]}]", a["items"][inner[0]], b["items"][inner[0]]
            elif a.get("kind") == b.get("kind") == "object" and [
                f.get("name") for f in a.get("fields", [])
            ] == [f.get("name") for f in b.get("fields", [])]:
                # A member of an element: list[0].count.
                inner = [j for j, (x, y) in enumerate(zip(a["fields"], b["fields"])) if x != y]
                if len(inner) != 1 or not b["fields"][inner[0]].get("name") or a.get("more") or b.get("more"):
                    break
                field = b["fields"][inner[0]]
                path, a, b = path + f".{field['name']}", a["fields"][inner[0]]["value"], field["value"]
            else:
                break
        name = element(i) if path == f"[{i}]" else element(i).replace(f"[{i}]", path, 1)
        told.append(_given(name, a, b, moment))
    return told


def _given(name, old, new, moment):
    """A part given a new value, or its first."""
    if old == unset_parts.UNSET:
        return f"{name} is given its first value, {display.shown(new, moment.place)[0]}"
    return (
        f"{name} is assigned {display.shown(new, moment.place)[0]}, "
        f"replacing {display.shown(old, moment.old_place)[0]}"
    )


def _created(v, text, variables, view):
    kind = v.value.get("kind")
    declared = view.declaration(v.name, v.line)[1] if v.static_of is not None and view.known else None
    if declared and declared.get("constant"):
        # A static local given a constant has held it since the program
        # began: its declaration running for the first time makes nothing.
        clause = (
            f"{names.the(v)} holds {text}, as it has since the program began: a static local, it is kept "
            "from one call to the next"
        )
    elif kind == "reference":
        clause = f"{names.the(v)} is created and {text}"
    elif kind == "pointer" and text.startswith("\u2192"):
        clause = f"{names.the(v)} is created, pointing to {text[2:]}"
    elif v.unset:
        # What its memory held is no value the program gave it.
        clause = f"{names.the(v)} is created, not yet given a value"
    else:
        clause = f"{names.the(v)} is created as {text}"
    hidden = [w for w in variables if w.hidden_by is v]
    # The globals first, and then the call's own, outermost first.
    hidden = [w for w in hidden if w.call is None] + [w for w in hidden if w.call is not None]
    if v.hidden_by is None and hidden:
        # The one the name meant until now: the innermost of those it hides.
        joined = "; it" if declared and declared.get("constant") else " and"
        clause += f"{joined} hides {names.the_other(hidden[-1])}"
    return clause


def read(moment):
    """What the program read: the line typed, what was left over from it,
    or the end of the input; and the prompt that went before."""
    typed = moment.of("typed")
    ended = moment.of("input ended")
    if not (typed or ended or moment.of("read")):
        return []
    clauses = []
    printed = moment.printed
    if printed.strip():
        clauses.append("the prompt appears" if not printed.endswith("\n") else _written(moment))
        moment.said_prompt = True
    targets = moment.read_targets
    if targets:
        target = targets[0]
        word = display.shown(target.value, moment.place)[0]
        # Each target of the line, in the order it reads them.
        parts = moment.read_parts
        reads = ", and ".join(
            (
                f"{parts[id(t)][0]} reads {display.shown(parts[id(t)][1], moment.place)[0]}"
                if id(t) in parts
                else f"{names.the(t)} reads {display.shown(t.value, moment.place)[0]}"
            )
            for t in targets
        )
        # A >> that takes none of what was typed has read nothing, and fails,
        # where the run tells what the program took (the GNU C library's).
        took_nothing = (
            typed
            and moment.analysis.counts_reads
            and not moment.of("read")
            and any(e["effect"] == "read" and e["how"] == ">>" for e in moment.effects)
        )
        if typed:
            inputs = moment.analysis.inputs
            lines = [display.excerpt(inputs[e["line"]] if e["line"] < len(inputs) else "") for e in typed]
            if typed[-1].get("hidden"):
                # What a terminal with echo off does not show, the sentence
                # does not say.
                clauses.append(
                    f"you type a line, which the terminal does not show, as the program turned its echo "
                    f"off, and press Enter, and {names.the(target)} reads it"
                )
            elif took_nothing:
                name = names.the(target)
                clauses.append(
                    f"you type {' and then '.join(lines)} and press Enter, but the read into {name} "
                    f"takes none of it, and fails: {name} holds {word}"
                )
            else:
                clauses.append(f"you type {' and then '.join(lines)} and press Enter, and {reads}")
        elif ended and all(
            e["event"] != "value" or (e["call"], e["variable"]) != target.key for e in moment.events
        ):
            # Nothing was read: the variable keeps what it held.
            what = "word"
            if target.value.get("kind") == "scalar":
                what = "character" if re.search(r"\bchar$", target.type or "") else "number"
            clauses.append(f"the input ends before any {what}, so {names.the(target)} keeps {word}")
        elif ended:
            # The read found the input's end, and left the variable so.
            clauses.append(f"the input ends, so the read fails, and leaves {names.the(target)} {word}")
        else:
            clauses.append(f"{reads}, left over from the line typed before")
    elif typed and all(e.get("waited") for e in typed):
        line = (
            moment.analysis.inputs[typed[-1]["line"]]
            if typed[-1]["line"] < len(moment.analysis.inputs)
            else ""
        )
        shown = (
            "a line, which the terminal does not show," if typed[-1].get("hidden") else display.excerpt(line)
        )
        clauses.append(f"you type {shown} and press Enter, as {typed[-1]['waited']} waits for it")
    elif typed or ended:
        running = moment.step.get("call")
        kept = [v for v in moment.state.near(running) if v.call == running]
        keeper = next(
            (
                v
                for v in reversed(kept)
                if v.made and v.hidden_by is None and re.search(rf"\b{re.escape(v.name)}\b", moment.ran)
            ),
            None,
        )
        keeps = (
            f", so {names.the(keeper)} keeps {display.shown(keeper.value, moment.place)[0]}" if keeper else ""
        )
        # What >> reads into the variable: a word, a number, a character.
        what = "word"
        if keeper is not None and keeper.value.get("kind") == "scalar":
            what = "character" if re.search(r"\bchar$", keeper.type or "") else "number"
        clauses.append(
            (f"the input ends before any {what}" if not typed else f"what is typed holds no {what}") + keeps
        )
    return clauses


def read_from_streams(moment):
    """What a read from a stream of the program's own gave each target."""
    return [
        f"{names.the(v)} reads {display.shown(v.value, moment.place)[0]} from {stream}"
        for v, stream in moment.stream_targets
    ]


def stream_calls(moment):
    """What a call on a stream that changes its state did: cin.clear(),
    cin.ignore(...)."""
    clauses = []
    for e in moment.effects:
        if e["effect"] != "call" or "stream" not in e:
            continue
        stream = e["stream"].split("::")[-1]
        if e["name"] == "clear" and not e["arguments"]:
            clauses.append(f"{e['text']} clears {stream}'s error state, so that it reads again")
        elif e["name"] == "ignore":
            up_to = e["arguments"][1] if len(e["arguments"]) > 1 else None
            if up_to == "'\\n'":
                clauses.append(f"{e['text']} throws away what is left of the line typed, and its line feed")
            elif not e["arguments"]:
                clauses.append(f"{e['text']} throws away the next character typed")
            else:
                clauses.append(f"{e['text']} throws away what is typed, as far as its arguments say")
    return clauses


def written(moment):
    if moment.said_prompt or not (moment.printed or moment.not_shown):
        return []
    return [_written(moment)]


def _written(moment):
    """What the line wrote to the screen: quoted as far as a line goes,
    and what went past where the terminal pane is cut, counted."""
    count, printed = moment.not_shown, moment.printed
    past = f"{count:,} more byte{'s' if count != 1 else ''}"
    cut = "past where the terminal pane is cut"
    if not printed:
        return f"{past} {'are' if count != 1 else 'is'} written to the screen, {cut}"
    text = display.excerpt(display.one_line(printed), length=False if count else len(printed.rstrip("\n")))
    if count:
        return f"{text} is written to the screen, and {past}, {cut}"
    return f"{text} is written to the screen"


def buffered(moment):
    """Output that went into the program's buffer, and not yet to the screen."""
    if moment.printed or moment.not_shown or not moment.same_call or moment.step.get("end"):
        return []  # what was written, the terminal's record cut or not, is not waiting
    now = moment.of("buffered")
    if not now:
        return []
    if now[-1]["bytes"] <= moment.analysis.buffered_before(moment.i):
        return []
    return [
        f"what line {moment.before['line']} writes waits in the output buffer: it shows when "
        "the program next reads, or ends a line"
    ]


def left(moment):
    """Blocks that ended, in calls that go on, with what went with them."""
    clauses = []
    scopes = moment.analysis.scopes
    if not moment.of("leave") and not moment.of("destroyed"):
        return clauses
    # Blocks of one name that end together, as a loop's body and the block
    # of a range-for's variable, are told as one.
    ending = {}
    for event in moment.of("leave"):
        call = moment.previous.call(event["call"])
        if call is None or moment.state.call(event["call"]) is None:
            continue
        key = (event["call"], scopes.names[event["scope"]])
        found = ending.setdefault(key, {"gone": [], "loop": True})
        found["gone"] += [v for v in call.variables.get(event["scope"], []) if v.made]
        found["loop"] = found["loop"] and scopes.kind[event["scope"]] == "loop"
    # Those whose destructor's call was told as their end: "d is destroyed:
    # ~Door() runs for it".
    by_destructor = {(e["call"], e["variable"]) for e in moment.of("destroyed") if "destructor" in e}
    for (number, name), found in ending.items():
        gone = found["gone"]
        told = [v for v in gone if v.key not in by_destructor]
        # A block that an exception leaves never reaches its closing brace.
        left_by_exception = moment.of("throw") or moment.of("catch")
        brace = "" if found["loop"] or left_by_exception else " at its closing brace"
        held = [display.shown(v.value)[0] for v in told if v.value.get("kind") == "string"]
        if not gone:
            clauses.append(f"the {name} ends")
        elif not told:
            clauses.append(f"the {name} ends{brace}")
        elif len(told) == 1 and held:
            clauses.append(f"the {name} ends{brace}: its {told[0].name} is destroyed, and {held[0]} with it")
        else:
            what = " and ".join(names.the(v) for v in told)
            clauses.append(f"the {name} ends{brace}: {what} {'is' if len(told) == 1 else 'are'} destroyed")
        for v in gone:
            # What a variable hid is of its call, or a global.
            uncovered = [
                w
                for w in moment.previous.near(v.call)
                if w.hidden_by is not None and w.hidden_by.key == v.key
            ]
            if uncovered and any(w.name == v.name for w in moment.state.near(number)):
                # The innermost of those it hid is the one the name means now.
                moment.again = (v.name, names.the_other(max(uncovered, key=lambda w: w.depth)))
    # Lives that ended with no block's end: a catch's variable as the catch
    # ends, a loop's as its declaration runs again.
    told = {v.key for found in ending.values() for v in found["gone"]}
    for event in moment.of("destroyed"):
        v = moment.previous.find(event["call"], event["variable"])
        if v is not None and v.key not in told and moment.state.find(*v.key) is None:
            clauses.append(f"{names.the(v)} is destroyed")
    return clauses


def ended(moment):
    def _replaced(event):
        """What a program that replaced itself with another ran in its place,
        and how that ended."""
        said = "the program replaces itself with " + ", which replaces itself with ".join(
            event["replaced by"]
        )
        how = event["how"]
        if how == "exited":
            return f"{said}, which ends with exit status {event['status']}"
        if how == "signal":
            why = SIGNALS.get(event["signal"]) or ENDINGS.get(
                event["signal"], "a signal it has no handler for"
            )
            return f"{said}, which {event['signal']} ends: {why}"
        if how == "lost":
            return f"{said}, and the trace was lost there: the debugger can tell nothing of what it did"
        seconds = f"{event['limit']:g} second" + ("" if event["limit"] == 1 else "s")
        return (
            f"{said}, and the trace stops here: that was still running after {seconds}, which is as long as "
            "a page follows a run; the build's SCOPE_LESSON_TRACE_SECONDS sets how long"
        )

    clauses, traced = [], []
    for event in moment.of("end"):
        how = event["how"]
        if event.get("asked to be traced") is not None:
            traced.append(
                f"the program asked at line {event['asked to be traced']} to be traced (ptrace's "
                "PTRACE_TRACEME), which fails where a debugger traces it already, as here, and succeeds "
                "at a terminal: from there on it may have run otherwise than it would at a terminal"
            )
        if event.get("replaced by"):
            # The program ran another in its place, which ended the run.
            clauses.append(_replaced(event))
        elif how == "exited":
            main = next((e for e in moment.of("return") if e["to"] is None), None)
            said = ""
            if main is not None and main.get("value"):
                said = f"main returns {display.shown(main['value'])[0]}, and "
            clauses.append(f"{said}the program ends with exit status {event['status']}")
        elif how == "signal":
            where = f" at line {event['line']}" if event.get("line") else ""
            if event["signal"] in SIGNALS:
                why = SIGNALS[event["signal"]]
                clauses.append(f"the program crashes{where}: {event['signal']}, {why}")
            else:
                why = ENDINGS.get(event["signal"], "a signal it has no handler for")
                clauses.append(f"{event['signal']} arrives{where} and ends the program: {why}")
        elif how == "lost":
            clauses.append(
                "the trace was lost here: the debugger lost the program, and can tell nothing "
                "of what it did after this"
            )
        elif how == "signals its parent":
            where = f" at line {event['line']}" if event.get("line") else ""
            clauses.append(
                f"the program sends {event['signal']} to the process that started it{where}, which is the "
                "debugger here and the shell at a terminal: the trace ends here, before the signal ends "
                "the debugger"
            )
        elif how == "suspended":
            where = f" at line {event['line']}" if event.get("line") else ""
            why = ENDINGS.get(event["signal"], "a signal that stops a program")
            clauses.append(
                f"{event['signal']} arrives{where} and stops the program: {why}. At a terminal it would "
                "wait, stopped, until something continued it (as the shell's fg does): the trace ends here"
            )
        elif event["why"] == "steps":
            # The run may have been about to end: nothing is said of why.
            clauses.append(
                f"the trace stops here: the program was still running after {event['limit']:,} "
                "steps, which is as far as a page follows a run; the build's "
                "SCOPE_LESSON_TRACE_STEPS sets how far"
            )
        else:
            seconds = f"{event['limit']:g} second" + ("" if event["limit"] == 1 else "s")
            if event.get("setting up"):
                # The time went on breakpoints, before the program went on.
                before = "before main's first line runs" if moment.i == 0 else "here"
                clauses.append(
                    f"the trace stops {before}: setting a breakpoint at each line of the code it runs "
                    f"took the rest of the {seconds} a page follows a run; the build's "
                    "SCOPE_LESSON_TRACE_SECONDS sets how long"
                )
                continue
            where = ""
            if event.get("before main"):
                # A global object's constructor, say, that never returned.
                where = ", before main began"
                if event.get("function"):
                    where += f", in {event['function']} at line {event['line']}"
            clauses.append(
                f"the trace stops here: the program was still running after {seconds}{where}, which is "
                "as long as a page follows a run; the build's SCOPE_LESSON_TRACE_SECONDS sets how long"
            )
    return clauses + traced


def threaded(moment):
    """The first step at which the program has a thread besides main's."""
    if moment.of("threads"):
        return ["another thread of the program is running now: the page follows the main thread alone"]
    return []


# The order a reader follows a step in.
def jumped(moment):
    """Where a break or a continue that ran went: out of the loop or the
    switch it is in, or on to the loop's next test."""
    word = next((k for k in moment.kinds if k in ("break", "continue")), None) if moment.view.known else None
    if word is None:
        return []
    kinds = ("while", "for", "do") if word == "continue" else ("while", "for", "do", "switch")
    held = conditions.enclosing(moment.analysis.conditions, moment.before["line"], kinds)
    if held is None:
        return []
    what = "switch" if held.kind == "switch" else f"{held.kind} loop"
    line = held.start or held.line
    if word == "break":
        return [f"the break leaves the {what} of line {line}"]
    return [f"the continue skips the rest of the body of the {what} of line {line}"]


def stream_states(moment):
    """A stream of the library's whose state the line changed: std::cin
    failing, or coming to the end of its input."""
    said = {
        "good": "is good again",
        "failed": "fails: it reads nothing more until it is cleared",
        "at the end of its input": "is at the end of its input",
        "failed, at the end of its input": "fails, at the end of its input",
        "bad": "is bad: it can read nothing more",
    }
    return [f"{e['stream']} {said.get(e['state'], 'is ' + e['state'])}" for e in moment.of("stream")]


CLAUSES = [
    jumped,
    thrown,
    passed,
    returned,
    unwound,
    caught,
    called,
    heap,
    made_or_assigned,
    read,
    read_from_streams,
    stream_states,
    stream_calls,
    decided,
    written,
    buffered,
    left,
    threaded,
    ended,
    never_deleted,
]


def nothing_else(moment):
    """What a step that holds none of the above did."""
    analysis, ran = moment.analysis, moment.ran
    known = moment.view.known
    if (known and moment.kinds and moment.kinds[0] == "return") or (not known and re.match(r"return\b", ran)):
        call = moment.before.get("call")
        value = None
        for step in analysis.steps[moment.i :]:
            for event in step["events"]:
                if event["event"] == "return" and event["call"] == call and event.get("value"):
                    value = display.shown(event["value"])[0]
                    break
            if value is not None:
                break
        return f"{moment.function(call)} is about to return" + (f" {value}" if value else "")
    conditional = ("if", "while", "for", "do", "switch", "range for")
    if (known and any(k in conditional for k in moment.kinds)) or (
        not known and re.match(r"(\}\s*)?(else\s+)?(if|while|for|switch)\b", ran)
    ):
        return f"line {moment.before['line']} checks its condition"
    assigned = [_variable_named(moment, e["target"]) for e in moment.effects if e["effect"] == "assign"]
    assigned = [v for v in assigned if v is not None and v.made and not v.unset]
    if known and assigned and len(assigned) == len([e for e in moment.effects if e["effect"] != "use"]):
        # Given the value it held: the run shows no change.
        return "; ".join(
            f"{names.the(v)} is assigned {display.shown(v.value, moment.place)[0]}, which it held already"
            for v in assigned
        )
    calls = [e for e in moment.effects if e["effect"] == "call"]
    if known and calls and "object" in calls[-1]:
        # A call on a container that changed nothing of it, as inserting
        # into a set what it holds already.
        v = _variable_named(moment, calls[-1]["object"])
        if v is not None and v.made and (v.value or {}).get("kind") in ("array", "map"):
            return f"{calls[-1]['text']} leaves {names.the(v)} as it was"
    if known and calls:
        # A call whose work the page does not show: the library's.
        return f"line {moment.before['line']} calls {', then '.join(c['function'] for c in calls)}"
    return f"line {moment.before['line']} runs"


def sentence(analysis, i):
    if i == 0 and not analysis.steps[0].get("end"):
        # A declaration before main's first line of code, as `int choice;`
        # on its first line, has made its variable by then.
        state = analysis.states[0]
        made = [
            state.find(e["call"], e["variable"])
            for e in analysis.steps[0]["events"]
            if e["event"] == "made" and e.get("call") is not None
        ]
        clauses = [
            _created(v, display.shown(v.value, analysis.places[0])[0], state.near(v.call), analysis.view)
            for v in made
            if v is not None and v.made and not v.argument
        ]
        return "The program starts, at the first line of main" + "".join("; " + c for c in clauses) + "."
    if i == 0:
        # It ended, or was stopped, before main began.
        text = "; ".join(ended(Moment(analysis, 0)))
        return text[0].upper() + text[1:] + "."
    moment = Moment(analysis, i)
    clauses = [clause for make in CLAUSES for clause in make(moment)]
    if not clauses:
        clauses.append(nothing_else(moment))
    text = "; ".join(clauses)
    # A sentence may begin with a name from the program, or with a condition
    # as written, which keeps its case; "line 13" is never a name.
    first = re.match(r"([A-Za-z_]\w*)( \d)?", text)
    code = (
        moment.decision[0] is not None
        and clauses[0] == moment.decision[0]
        and not clauses[0].startswith("the switch on ")
    ) or any(text.startswith(f"{c.text} is ") for c in analysis.conditions.values() if c.text.strip())
    named = first is not None and first.group(2) is None and first.group(1) in analysis.identifiers
    # A name as the program writes it, std::sort or cin.clear(), keeps its case.
    written = first is not None and re.match(r"(::|\.|\(|<|\[|->)", text[first.end() :]) is not None
    named = named or written
    if not code and not named:
        text = text[0].upper() + text[1:]
    text += "."
    if moment.again:
        text += f" The name {moment.again[0]} means {moment.again[1]} again."
    return text
