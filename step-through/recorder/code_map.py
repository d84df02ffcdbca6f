"""The program's code, as the debug information and the instructions have
it: its own functions, where the code of each line begins, where each
function returns, where its loops jump back to, and where the code of each
declaration is. The recorder sets its breakpoints from this, and the run's
state asks it where the program is.

    code = CodeMap(part, source_lines)

Everything here is worked out from addresses: the line table's rows, the
scopes' address ranges and the jumps. The source is read only to find
where a declaration's statement ends.
"""

import bisect
import re

import conditions
import source_text

# Names the compilers give to code they write themselves.
COMPILER_MADE = re.compile(r"^(_GLOBAL__|__static_initialization|__cxx_global|__clang_|__tls_)")


class Loop:
    """A loop of a function: the code from `start`, where it jumps back to,
    to `end`, the last jump back to there, both included."""

    def __init__(self, start, end, line):
        self.start = start
        self.end = end
        self.line = line
        # Whether the code before the loop jumps into it past its start, to
        # the condition that g++ puts at the bottom of a while loop: its
        # first pass begins when that jumps back to the start.
        self.entered_late = False
        # Where each pass begins: after the condition that clang puts at the
        # top of a loop, which the loop comes back to before it ends.
        self.body = start

    def contains(self, address):
        return self.start <= address <= self.end

    def __repr__(self):
        return f"Loop({self.start:#x}, {self.end:#x}, line {self.line})"


class CodeMap:
    def __init__(self, part, source):
        self.part = part
        self.source = source
        self.rows = part.line_rows()
        self._parsed = None  # the source read as C++ splits it, once needed
        self._masked = None  # its lines masked, once needed
        self.row_addresses = [a for a, _ in self.rows]
        # The program's own functions: those whose code begins on a row of
        # its source file, and that the compiler did not write itself.
        starts = set(self.row_addresses)
        self.functions = [
            f
            for f in part.functions()
            if f.start in starts and not COMPILER_MADE.match(f.name) and not self._implicit(f)
        ]
        self.function_starts = [f.start for f in self.functions]
        self._scopes = {}
        self._declarations = {}
        self._loops_at = {}

        # Where each line's code begins, after each function's prologue: the
        # first row of each run of rows of one line.
        plain = set()
        previous = None
        binding = self._binding_lines()
        for i, (address, line) in enumerate(self.rows):
            function = self.function_at(address)
            if function is None or address == function.start:
                # Before the prologue: the code after it starts the first line.
                previous = None
                continue
            if previous != (function.start, line) and not (
                # clang gives each use of a structured binding's name the
                # line of the binding's declaration, in the middle of the
                # line that uses it: no line begins there. A range-for's
                # own code after its body, which goes on to the next pass,
                # is followed by none of its body's.
                line in binding
                and previous is not None
                and previous[0] == function.start
                and previous[1] > line
                and self._next_line(i, line) <= binding[line]
            ):
                plain.add(address)
            previous = (function.start, line)
        self._plain = sorted(plain)
        # The lines of the program's loops' headers, and of their statements.
        self.loop_headers, self.loop_statements = conditions.loop_lines(source)
        # What map_function() finds of each function it maps, gathered.
        self.returns = {}
        self.loops = {}  # function start -> its loops, outermost first
        self.first = set()
        self.pass_starts = set()
        self.line_starts = set()
        self.every_loop_start = set()
        # Where each function's first line begins, once its prologue has run:
        # a stop there is where a function not mapped yet is entered.
        self.entries = {}
        # Each mapped function's stops, where its lines and passes begin,
        # and its instructions, to work out which of them the code can
        # come to next from where it is.
        self.stops = {}
        self._code = {}
        self._ahead = {}
        for function in self.functions:
            i = bisect.bisect_right(self._plain, function.start)
            if i < len(self._plain) and self._plain[i] < function.end:
                self.entries[self._plain[i]] = function

    def mapped(self, function):
        return function.start in self.loops

    def map_function(self, function):
        """Reads a function's code: where each of its lines begins, where it
        returns, and its loops, added to what is known of the program. A
        function is mapped once it is entered, so that a program of many
        lines costs no more to begin than the functions it runs. Gives the
        addresses where the function's lines begin, and where it returns."""
        if self.mapped(function):
            return set(), set()
        returns, ends, forward, jumps_back = set(), {}, [], set()
        previous = None
        instructions = self.part.instructions(function)
        for address, mnemonic, operands in instructions:
            if mnemonic.startswith("ret"):
                returns.add(address)
                self.returns[address] = function
            elif mnemonic.startswith(("j", "b")) and not mnemonic.startswith("bl"):
                target = _target(operands)
                if target is not None and target > address:
                    forward.append((address, target))
                elif (
                    target is not None
                    and function.start < target <= address
                    and not self._leaves_a_catch(previous)
                    and (
                        self.line_of(address) in self.loop_statements
                        or self.line_of(target) in self.loop_statements
                    )
                    # A loop that goes round within a line that makes or
                    # destroys an array, and is no loop's header, is one the
                    # compiler wrote for each element, though a loop of the
                    # program's holds it.
                    and not (
                        self.line_of(address) == self.line_of(target)
                        and self.line_of(target) not in self.loop_headers
                        and self._makes_an_array(self.line_of(target))
                    )
                ):
                    ends[target] = max(ends.get(target, address), address)
                    if mnemonic in ("jmp", "jmpq", "b") and not self._goes_to(address):
                        jumps_back.add(address)
            previous = (mnemonic, operands)
        loops = sorted(
            (Loop(start, end, self.line_of(start)) for start, end in ends.items()),
            key=lambda loop: (loop.start, -loop.end),
        )
        self.loops[function.start] = loops
        for loop in loops:
            loop.entered_late = any(source < loop.start < target <= loop.end for source, target in forward)
            loop.body = self._body(loop, instructions)
        # The loops' starts found now hold for every address of the function.
        self._loops_at = {
            a: found for a, found in self._loops_at.items() if not function.start <= a < function.end
        }
        i, j = bisect.bisect_left(self._plain, function.start), bisect.bisect_left(self._plain, function.end)
        plain = set(self._plain[i:j])
        # A loop's jump back, where the compiler gives it a line of its own
        # (clang gives it the loop's), is not where a line begins to run.
        plain -= jumps_back
        plain -= self._temporaries_ends(plain, function, returns)
        ordered = sorted(plain)
        if ordered:
            self.first.add(ordered[0])
        # A loop that goes round within one line's code, such as a loop on
        # one line, meets no other breakpoint on its way: it gets one where
        # its passes begin.
        passes = set()
        for loop in loops:
            k = bisect.bisect_right(ordered, loop.body)
            if k == len(ordered) or ordered[k] > loop.end:
                passes.add(loop.body)
        self.pass_starts |= passes
        self.line_starts |= plain | passes
        self.every_loop_start |= {loop.start for loop in loops}
        self.stops[function.start] = frozenset(plain | passes)
        self._code[function.start] = (instructions, {a: i for i, (a, _, _) in enumerate(instructions)})
        return plain | passes, returns

    def _binding_lines(self):
        """The lines that declare a structured binding, auto [key, value],
        each with the last line its names are used on: a range-for's
        statement's, or else any."""
        found = {}
        parsed = self._parsed_source()
        for binding in re.finditer(r"\bauto\s*(&&?)?\s*\[\s*\w+\s*(,\s*\w+\s*)*\]", parsed.masked):
            line = parsed.line(binding.start())
            header = re.search(r"\bfor\s*(\()\s*(const\s+)?$", parsed.masked[: binding.start()])
            close = parsed.closing(header.start(1), "(", ")") if header else None
            body = parsed.statement(close + 1) if close is not None else None
            found[line] = parsed.line(body[1]) if body else 1 << 30
        return found

    def _next_line(self, i, line):
        """The line of the first row after row i that is not of `line`."""
        for _, following in self.rows[i + 1 :]:
            if following != line:
                return following
        return 1 << 30

    def _makes_an_array(self, line):
        """Whether a line makes or deletes an array: new[] or delete[], or
        the declaration of one, std::string names[3]."""
        masked = self._masked_source()
        code = masked[line - 1] if 0 < line <= len(masked) else ""
        declared = re.search(r"([\w>]+)\s+\w+\s*\[[^\]]*\]\s*(;|=|\{)", code)
        return bool(
            re.search(r"\bnew\b[^;]*\[|\bdelete\s*\[\s*\]", code)
            or declared
            and declared.group(1) not in ("return", "delete", "throw", "case", "goto", "else", "do")
        )

    def ahead(self, address, passing=False):
        """The stops of the mapped function at `address` that its code can
        come to next from there, before any other of them: the code from
        there on is followed along each way it may go, jumps both taken and
        not, calls returned from, to the first stops on the way. A jump to
        where the instructions do not say, as through a table of a switch,
        may go to any of them. With `passing`, the stop at `address` itself
        is gone through rather than stopped at."""
        function = self.function_at(address)
        if function is None or function.start not in self.stops:
            return frozenset()
        key = (function.start, address, passing)
        if key not in self._ahead:
            self._ahead[key] = self._follow(function, address, passing)
        return self._ahead[key]

    def _follow(self, function, address, passing):
        stops = self.stops[function.start]
        instructions, at = self._code[function.start]
        if address not in at:
            return stops
        found, seen, todo = set(), set(), [address]
        first = True
        while todo:
            here = todo.pop()
            if not first:
                if here in stops and not (passing and here == address):
                    found.add(here)
                    continue
                if here in seen:
                    continue
            first = False
            seen.add(here)
            i = at.get(here)
            if i is None:
                return stops  # a jump into the middle of an instruction
            following = instructions[i + 1][0] if i + 1 < len(instructions) else None
            goes = _goes_to(instructions[i][1], instructions[i][2], following)
            if goes is None:
                return stops
            todo.extend(a for a in goes if function.start <= a < function.end)
        return frozenset(found)

    def _temporaries_ends(self, plain, function, returns):
        """Where code that g++ gives the line of a closing brace runs between
        two statements before it, in a function, as it destroys what a
        statement made for its own use (the std::string of `Pet pet{"Rex",
        3};`): the runs of a brace's line with code of an earlier line next,
        but for a loop's test after its body, and that none of the
        function's returns ends. They are part of the line before."""
        masked = self._masked_source()
        found = set()
        first = bisect.bisect_left(self.row_addresses, function.start)
        last = bisect.bisect_left(self.row_addresses, function.end)
        for i in range(first, last):
            address, line = self.rows[i]
            if (
                address not in plain
                or not 0 < line <= len(masked)
                or masked[line - 1].strip() not in ("}", "};")
            ):
                continue
            j = i
            while j < len(self.rows) and self.rows[j][1] == line:
                j += 1
            if j == len(self.rows):
                continue
            following, after = self.rows[j]
            function = self.function_at(address)
            if (
                function is not None
                and function is self.function_at(following)
                and 0 < after < line
                # Between a statement and the next, in the order of their
                # lines: code of a line after the one next, as a return's
                # before the destructors at a function's end, which g++
                # follows with an array's at the line that declares it, is
                # no statement's that the run goes on with.
                and (i == 0 or self.rows[i - 1][1] <= after)
                and not (after in self.loop_headers and line in self.loop_statements)
                and not any(address <= r < following for r in returns)
            ):
                found.add(address)
        return found

    def _parsed_source(self):
        if self._parsed is None:
            self._parsed = conditions.Source(self.source)
        return self._parsed

    def _masked_source(self):
        if self._masked is None:
            self._masked = source_text.masked_lines(self.source)
        return self._masked

    def _implicit(self, function):
        """Whether a function is a member the compiler wrote itself, as a
        struct's constructor or destructor that the program does not
        declare: all its code is on the line that opens the struct, and
        that line does not write it."""
        i = bisect.bisect_left(self.row_addresses, function.start)
        j = bisect.bisect_left(self.row_addresses, function.end)
        lines = {line for _, line in self.rows[i:j] if line}
        masked = self._masked_source()
        if not lines or not all(0 < line <= len(masked) for line in lines):
            return False
        first = min(lines)
        if not re.match(r"\s*(struct|class|union)\b", masked[first - 1]):
            return False
        # Its other lines are the default initialisers of the members, as
        # clang gives them: inside the class's braces.
        parsed = self._parsed_source()
        opening = parsed.masked.find("{", parsed.starts[first - 1])
        closing = parsed.closing(opening, "{", "}") if opening >= 0 else None
        if closing is None or max(lines) > parsed.line(closing):
            return False
        short = re.sub(r"\(.*$", "", function.name).split("::")[-1].strip()
        return not (short and any(re.search(rf"{re.escape(short)}\s*\(", masked[n - 1]) for n in lines))

    def _body(self, loop, instructions):
        """Where a loop's passes begin: just after the jump out of it that
        ends the test at its top, where a for or while loop has one, before
        the lines of its body; else where the loop begins. The loop's own
        line is the line of its jump back."""
        header = self.line_of(loop.end)
        masked = self._masked_source()
        text = masked[header - 1] if header and 0 < header <= len(masked) else ""
        if not re.search(r"\b(for|while)\b", text):
            return loop.start
        inside = [i for i in instructions if loop.start <= i[0] <= loop.end]
        for (address, mnemonic, operands), following in zip(inside, inside[1:]):
            line = self.line_of(address)
            if line > header:
                break
            target = _target(operands)
            if (
                line == header
                and mnemonic.startswith(("j", "b"))
                and not mnemonic.startswith("bl")
                and target is not None
                and target > loop.end
            ):
                return following[0]
        return loop.start

    def _goes_to(self, address):
        """Whether the code at an address is of a line with a goto, which is a
        line that runs like any other, though it jumps back."""
        line = self.line_of(address)
        masked = self._masked_source()
        return bool(line and 0 < line <= len(masked) and re.search(r"\bgoto\b", masked[line - 1]))

    def _leaves_a_catch(self, instruction):
        """Whether an instruction ends a catch: g++ puts a catch's code after
        the code that follows it, and jumps back there from the catch, which
        is no loop."""
        if instruction is None or not instruction[0].startswith("call"):
            return False
        target = _target(instruction[1])
        return target is not None and "__cxa_end_catch" in (self.part.symbol_at(target) or "")

    # -- where an address is ------------------------------------------------------

    def function_at(self, address):
        i = bisect.bisect_right(self.function_starts, address) - 1
        if i >= 0 and address < self.functions[i].end:
            return self.functions[i]
        return None

    def next_start(self, address):
        """The first place after `address` in its mapped function where a
        line begins, or None."""
        function = self.function_at(address)
        later = [a for a in self.stops.get(function.start, ()) if a > address] if function else []
        return min(later, default=None)

    def line_of(self, address):
        i = bisect.bisect_right(self.row_addresses, address) - 1
        return self.rows[i][1] if i >= 0 else None

    def scopes_at(self, address):
        """The scopes of the code at an address, innermost first."""
        if address not in self._scopes:
            self._scopes[address] = self.part.scopes(address)
        return self._scopes[address]

    def loops_at(self, address):
        """The loops of the function at an address that hold it, outermost
        first."""
        if address not in self._loops_at:
            function = self.function_at(address)
            self._loops_at[address] = (
                []
                if function is None
                else [loop for loop in self.loops.get(function.start, []) if loop.contains(address)]
            )
        return self._loops_at[address]

    # -- where a declaration's code is ----------------------------------------------

    def declaration(self, scope, index):
        """Where the code of a scope's variable's declaration begins, and the
        address from which it has run: (start, made).

        Its code is the rows of the scope's own code of the lines of its
        statement, from the first of them on until a row of another line,
        wherever that row is: clang may end a block's range before it. The
        code of a function inlined into it is part of it; code of the same
        line elsewhere, such as a lambda's body, is not. A declaration with
        no code of its own (int x;) begins, and has run, where the code of
        the statement before it in the scope ends."""
        key = (id(scope), index)
        if key in self._declarations:
            return self._declarations[key]
        variable = scope.variables[index]
        rows = self.rows_in(scope)
        if self.caught(variable):
            # Made by the catch that takes an exception, and no sooner.
            self._declarations[key] = (None, None)
            return None, None
        if variable.line <= 0 or not rows:
            found = (min(s for s, _ in scope.ranges),) * 2
            self._declarations[key] = found
            return found
        first, last = variable.line, statement_end(self.source, variable.line, variable.name)
        around = self._function_rows(rows[0][0])
        start = next((a for a, line in rows if first <= line <= last), None)
        if start is not None and range_for(self.source, variable.line, variable.name):
            # A range-for's variable is made anew for each element, by the
            # code of its line that each pass begins with.
            again = sorted(
                t for t in self.every_loop_start if scope.contains(t) and first <= self.line_of(t) <= last
            )
            start = again[0] if again else start
        if rows[0][1] > last:
            # The scope's code begins after the declaration's, as clang has a
            # range-for's variable: it is made as the scope begins.
            start = made = rows[0][0]
        elif start is not None:
            made = self._run_end(around, start, lambda line: first <= line <= last, scope)
        else:
            before = [line for _, line in rows if line < first]
            if before:
                previous = max(before)
                begun = next(a for a, line in rows if line == previous)
                start = made = self._run_end(around, begun, lambda line: line == previous, scope)
            else:
                start = made = next((a for a, line in rows if line > last), rows[0][0])
        # A loop written on one line with the declaration that begins it, as
        # in `for (int i = 0; i < 4; ++i) total += i;`, begins after the
        # declaration: where its code begins the scope, and the loop is the
        # rest of the scope's code.
        if start == rows[0][0]:
            inside = [
                loop
                for loops in self.loops.values()
                for loop in loops
                if start < loop.start < made
                and scope.contains(loop.start)
                and not any(a > loop.end for a, _ in rows)
            ]
            if inside:
                made = min(loop.start for loop in inside)
        self._declarations[key] = (start, made)
        return start, made

    def apart(self, scope, index, address):
        """Whether the code at `address`, past where a declaration has run, is
        of a line up to the declaration's last, outside any loop: code
        placed apart from the rest of its statement, as g++ writes the
        statements that follow a catch, up to the first part of one, into
        the catch's code and jumps back to the rest. The variable is not
        made there yet."""
        variable = scope.variables[index]
        _, made = self.declaration(scope, index)
        last = statement_end(self.source, variable.line, variable.name)
        return (
            made is not None
            and address >= made
            and (self.line_of(address) or 0) <= last
            and not self.loops_at(address)
        )

    def _run_end(self, rows, start, ours, scope):
        """Where a run of rows from `start` ends: at the first row after it of
        a line that is not `ours`, but for the code of a function inlined
        into `scope`; the end of the rows if there is none."""
        for address, line in rows:
            if address > start and not ours(line) and not self._inlined_within(address, scope):
                return address
        return rows[-1][0] + 1 if rows else start

    def _function_rows(self, address):
        function = self.function_at(address)
        if function is None:
            return []
        i = bisect.bisect_left(self.row_addresses, function.start)
        j = bisect.bisect_left(self.row_addresses, function.end)
        return self.rows[i:j]

    def caught(self, variable):
        """Whether a variable is a catch's, which takes the exception caught:
        declared in a catch's parentheses."""
        return source_text.catches(self.source, variable.line)

    def rows_in(self, scope):
        found = []
        for low, high in scope.ranges:
            i = bisect.bisect_left(self.row_addresses, low)
            while i < len(self.rows) and self.rows[i][0] < high:
                found.append(self.rows[i])
                i += 1
        return sorted(found)

    def _inlined_within(self, address, scope):
        """Whether the code at an address is of a function inlined into
        `scope` (or into a block inside it)."""
        for inner in self.scopes_at(address):
            if inner is scope:
                return False
            if inner.kind == "inlined":
                return True
        return False


# Prefixes that disassemblers write as an instruction's mnemonic.
_PREFIXES = {"bnd", "notrack", "rep", "repz", "repe", "repnz", "repne", "lock", "data16", "cs", "ds"}


def _goes_to(mnemonic, operands, following):
    """Where an instruction may go next: the one that follows it, the
    target of a jump, both, or neither, for a return. None for a jump to
    somewhere the instruction does not say, through a register or memory."""
    while mnemonic in _PREFIXES and operands:
        mnemonic, _, operands = operands.partition(" ")
        operands = operands.strip()
    after = [following] if following is not None else []
    if mnemonic.startswith("ret") or mnemonic in ("hlt", "ud2", "brk"):
        return []
    if mnemonic.startswith("call") or mnemonic.startswith("bl"):
        return after  # the call returns, to go on after it
    if mnemonic in ("br", "braa", "brab", "braaz", "brabz"):
        return None
    x86_jump = mnemonic.startswith("j")
    arm_jump = mnemonic == "b" or mnemonic.startswith(("b.", "cbz", "cbnz", "tbz", "tbnz"))
    if not (x86_jump or arm_jump):
        return after
    if x86_jump and re.search(r"[*%(\[]", operands):
        return None
    target = _target(operands)
    if target is None:
        return None
    if mnemonic in ("jmp", "jmpq", "b"):
        return [target]
    return [target] + after


def _target(operands):
    """The address a jump or a call goes to, from its operands."""
    found = re.search(r"0x[0-9a-fA-F]+", operands)
    return int(found.group(0), 16) if found else None


def _code_after(source, line, name):
    """The characters of the code from just after `name` on `line` on, as
    (line, character), with comments and literals blanked out; from the
    line's start if the name is not on it."""
    masked = source_text.masked_lines(source)
    number = line
    while 0 < number <= len(masked):
        text = masked[number - 1]
        i = 0
        if number == line and name:
            found = re.search(rf"(?<![\w:]){re.escape(name)}\b", text)
            i = found.end() if found else 0
        while i < len(text):
            if text.startswith("::", i):
                yield number, "::"
                i += 2
                continue
            yield number, text[i]
            i += 1
        number += 1


def _statement(source, line, name):
    """Where the statement that declares `name` on `line` ends, and whether
    it is a range-for's: after the name, a semicolon ends it, or a
    parenthesis closes around it (a condition's, or a range-for's), and a
    lone colon on the line before either makes it a range-for's."""
    depth = 0
    ranged = False
    masked = source_text.masked_lines(source)
    header = 0 < line <= len(masked) and re.match(r"\s*for\s*\(", masked[line - 1])
    for number, c in _code_after(source, line, name):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return number, ranged
        elif c in ";=" and depth == 0:
            if c == ";":
                return number, ranged
            header = False  # an initialiser: no range-for's
        elif c == ":" and depth == 0 and header and number == line:
            ranged = True
    return line, ranged


def statement_end(source, line, name=None):
    """The last line of the statement that declares `name` on `line`. The
    line itself if no end is found."""
    return _statement(source, line, name)[0]


def range_for(source, line, name):
    """Whether `name` on `line` is declared by a range-for, `for (auto& x :
    range)`."""
    return _statement(source, line, name)[1]
