"""The calls of a run: which are running, as the frames of each stop say,
from main down to the running one, and the events of their starts and
ends; and the names of their functions as the source writes them."""

import re

# The calls whose variables are read at each step: the outermost and the
# innermost of a deeper recursion.
FRAMES = 20


def function_name(name):
    """A function's name as the page shows it: square, Point::length,
    max<int>, or lambda, from either debugger's way of writing it, and
    without the ABI tags a compiler adds, as in name[abi:cxx11]()."""
    # gdb writes a lambda's call main::{lambda(int)#1}::operator(), lldb
    # main::$_0::operator(); a function whose name holds the word is none.
    if re.search(r"\{lambda\(|\$_\d|<lambda|\(lambda at ", name):
        return "lambda"
    name = re.sub(r"\[abi:\w+\]", "", name)
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        c = name[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
            if depth == 0:
                name = name[:i]
                break
    return _without_return_type(name.strip())


def _without_return_type(name):
    """A function's name without the return type lldb writes before a
    template's: biggest<int> of int biggest<int>, operator<< of
    std::ostream& operator<<."""
    depth, start = 0, 0
    for i, c in enumerate(name):
        if c in "<([":
            depth += 1
        elif c in ">)]" and depth:
            depth -= 1
        elif c == " " and depth == 0:
            rest = name[i + 1 :]
            before = name[:i]
            # "operator new", "Shape::operator int": one name of two words.
            if re.search(r"(^|::)operator$", before):
                continue
            if rest:
                start = i + 1
    return name[start:]


class Call:
    """One call of one of the program's functions, or the body of a function
    inlined into one (depth 1 and more, sharing its frame id)."""

    def __init__(self, number, name, scope, frame, depth, by, function):
        self.number = number
        self.name = name
        self.scope = scope  # the function's body, or the inlined body
        self.frame = frame
        self.depth = depth
        self.by = by
        self.scopes = []  # ScopeState, outermost first
        self.line = None
        self.pc = None
        self.lines_run = set()  # the lines it has stepped at
        self.loops = {}  # the start of each loop it is in -> its passes, and whether one is due
        self.function = function  # the code_map Function its code is in
        self.kept = None  # a block kept alive at its closing brace


class CallsOfRun:
    """Part of RunState (run_state.py): its methods share its fields."""

    def _shown_calls(self):
        if len(self.calls) <= FRAMES:
            return self.calls
        return self.calls[:1] + self.calls[len(self.calls) - FRAMES + 1 :]

    def _push(self, scope, frame, depth, function):
        self.count += 1
        by = self.calls[-1].number if self.calls else None
        name = self.scope_table[self.scope_ids[id(scope)]].get("function") or function_name(scope.name or "?")
        call = Call(self.count, name, scope, frame, depth, by, function)
        self.calls.append(call)
        event = {"call": call.number, "function": call.name, "scope": self.scope_ids[id(scope)], "by": by}
        if depth:
            event["inlined"] = True
        elif self.signal is not None and self.code.function_at(self.part.pc(1)) is None:
            # Called from outside the program's code as a signal arrives:
            # the system runs the handler, on the stack of the call it
            # interrupted.
            event["signal"] = self.signal
            self.signal = None
        self.emit("call", **event)
        return call

    def _pop(self, how, **fields):
        call = self.calls.pop()
        if how == "return":
            event = {
                "call": call.number,
                "function": call.name,
                "to": self.calls[-1].number if self.calls else None,
            }
            if call.depth:
                event["inlined"] = True
            event.update(fields)
            self.emit("return", **event)
        else:
            self.emit("unwound", call=call.number)
        return call

    @staticmethod
    def _segments(chain):
        """The scopes at an address, outermost first, cut into one list for
        the function and one for each body inlined into it."""
        segments = []
        for scope in chain:
            if scope.kind != "block" or not segments:
                segments.append([])
            segments[-1].append(scope)
        return segments

    def _follow_calls(self, frame, segments, function):
        """Brings the calls up to date at a stop where a line's code begins,
        in the frame `frame`: those that ended without a return, those of
        the frame that the code has left, and those begun. Gives the
        frame's calls, outermost first, and whether one of them is new."""
        while self.calls and self.calls[-1].frame < frame:
            self._pop("unwound")
        mine = [c for c in self.calls if c.frame == frame]
        if mine and mine[0].scope is not segments[0][0]:
            # Another function's call where the last one was: that one ended
            # unseen.
            for _ in mine:
                self._pop("unwound")
            mine = []
        keep = 0
        while keep < min(len(mine), len(segments)) and mine[keep].scope is segments[keep][0]:
            keep += 1
        # A body inlined that the code has left has returned.
        for _ in mine[keep:]:
            self._pop("return")
        mine = mine[:keep]
        for depth in range(len(mine), len(segments)):
            mine.append(self._push(segments[depth][0], frame, depth, function))
        return mine, keep < len(segments)

    def _tie_object(self, call):
        """A member function called on a variable on the page names it, and a
        destructor's call is the end of that variable's life."""
        this = next(
            (
                i
                for state in call.scopes
                for i in state.instances
                if i.declaration.argument and i.declaration.name == "this"
            ),
            None,
        )
        if this is None or not this.value or this.value.get("kind") != "pointer":
            return
        candidates = [(c, i) for c in self.calls[:-1] for state in c.scopes for i in state.instances]
        candidates += [(None, i) for i in self.globals]
        for owner, instance in candidates:
            if (
                instance.listed
                and instance.address == this.value["target"]
                and instance.declaration.type["kind"] == "class"
            ):
                event = next(
                    e for e in reversed(self.events) if e["event"] == "call" and e["call"] == call.number
                )
                event["object"] = self._where(owner, instance)
                if "~" in call.name:
                    instance.destructor = call.number
                return
