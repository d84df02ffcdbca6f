"""C++ source with its comments, preprocessor lines and literals blanked
out, offsets and line breaks kept, so that what is left can be searched for
brackets, semicolons and keywords as the compiler sees them.

A comment's or a preprocessor line's characters become spaces; a string's
or a character literal's become LITERAL, which is neither a space nor
anything C++ gives a meaning to, so that a literal's own spaces can be told
from the spaces between words.
"""

import functools
import re

LITERAL = "\x01"
# What may come before R in a raw string: u8R"(...)", LR"(...)".
RAW_PREFIX = re.compile(r"(?:u8|u|U|L)?R$")
# A line that begins a preprocessor directive, and one a backslash ends.
DIRECTIVE = re.compile(r"[ \t]*#")
CONTINUED = re.compile(r"\\[ \t]*$")
NEXT = re.compile(r"[\"'/]|^[ \t]*#", re.M)


def mask(text):
    """`text` with its comments, preprocessor lines and literals blanked."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        blank = " "
        if (i == 0 or text[i - 1] == "\n") and DIRECTIVE.match(text, i):
            # A preprocessor line, and the lines a backslash continues it onto.
            end = i
            while True:
                end = text.find("\n", end)
                if end < 0 or not CONTINUED.search(text, i, end):
                    break
                end += 1
            end = n if end < 0 else end
        elif text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c == '"' and _raw(text, i):
            opening = text.find("(", i)
            closing = text.find(")" + text[i + 1 : opening] + '"', opening)
            end = n if closing < 0 else closing + opening - i + 1
            blank = LITERAL
        elif c == '"' or (c == "'" and not _in_number(text, i)):
            end = i + 1
            while end < n and text[end] != c and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            end = min(end + 1, n)
            blank = LITERAL
        else:
            # On to the next place where any of the above may begin.
            found = NEXT.search(text, i + 1)
            i = found.start() if found else n
            continue
        for j in range(i, end):
            if out[j] != "\n":
                out[j] = blank
        i = end
    return "".join(out)


@functools.lru_cache(maxsize=8)
def _masked_lines(lines):
    return mask("\n".join(lines)).split("\n")


_LAST = []  # the lines last masked, and their masked lines


def masked_lines(lines):
    """Each line of `lines`, masked as one text. The same list asked again
    is not copied again: a long program's lines are asked for at each step."""
    if _LAST and _LAST[0] is lines and len(lines) == _LAST[1]:
        return _LAST[2]
    found = _masked_lines(tuple(lines))
    _LAST[:] = [lines, len(lines), found]
    return found


def catches(lines, number):
    """Whether line `number` of `lines` holds a catch's parentheses, where
    the variable a catch takes is declared."""
    return (
        0 < number <= len(lines) and re.search(r"\bcatch\s*\(", masked_lines(lines)[number - 1]) is not None
    )


def without_value(lines, number, name):
    """Whether line `number` declares `name` with no value given, as in
    `int b;`, `int a, b;` or `int marks[3];`, and not static, which starts
    at zero."""
    if not 0 < number <= len(lines):
        return False
    code = masked_lines(lines)[number - 1]
    for found in re.finditer(rf"(?<![\w.>:]){re.escape(name)}\b", code):
        before, after = code[: found.start()].rstrip(), code[found.end() :].lstrip()
        # An array's bounds, as in `int marks[3];`.
        after = re.sub(r"^(\[[^\]]*\]\s*)+", "", after)
        words = re.findall(r"\w+", before)
        if (
            after[:1] in (";", ",")
            and (before[-1:].isalnum() or before[-1:] in ("_", "*", "&", ">", ","))
            and "static" not in words
            and not (words and words[-1] in ("return", "delete", "throw", "case", "goto"))
        ):
            return True
    return False


def plain_class(lines, name):
    """Whether the source defines the class `name` as a plain aggregate,
    whose objects a declaration with no value leaves holding whatever their
    memory held: no constructor, no member given a value where it is
    declared, and nothing virtual."""
    if not re.fullmatch(r"[A-Za-z_]\w*", name):
        return False
    code = "\n".join(masked_lines(lines))
    found = re.search(rf"\b(struct|class)\s+{name}\b[^;{{()]*\{{", code)
    if found is None:
        return False
    depth, at = 1, found.end()
    while depth and at < len(code):
        depth += {"{": 1, "}": -1}.get(code[at], 0)
        at += 1
    body = code[found.end() : at - 1]
    return not (
        re.search(rf"\b{name}\s*\(|\bvirtual\b|(?<![=!<>])=(?!=)|\w\s*\{{", body)
        or re.search(r"\b(struct|class|union)\b", body)
    )


def assigns(code, name):
    """Whether a masked line gives `name` a value: assigns it (=, +=, ...),
    steps it (++, --), reads into it (>>, getline), or takes its address,
    through which anything may give it one."""
    name = re.escape(name)
    return (
        re.search(
            rf"(?<![\w.>:]){name}\s*(\[[^\]]*\]\s*|\.\s*\w+\s*)*(?:[-+*/%&|^]|<<|>>)?=(?!=)"
            rf"|(?<![\w.>:]){name}\s*(\+\+|--)|(\+\+|--)\s*{name}\b"
            rf"|>>\s*{name}\b|(?<![\w)\]&])&\s*{name}\b|\bgetline\s*\([^;]*\b{name}\s*[,)]",
            code,
        )
        is not None
    )


def reads_own(code, name):
    """Whether a masked line works `name`'s new value out from its own:
    total += i, ++n."""
    name = re.escape(name)
    return (
        re.search(
            rf"(?<![\w.>:]){name}\s*(?:[-+*/%&|^]|<<|>>)=(?!=)"
            rf"|(?<![\w.>:]){name}\s*(\+\+|--)|(\+\+|--)\s*{name}\b",
            code,
        )
        is not None
    )


def closing_brace_after(lines, number):
    """The line of the closing brace that follows line `number` with nothing
    but space and comments between, where that line is a whole statement
    that goes on to it: no jump (break, continue, return, goto, throw)
    and no brace of its own. None where there is none."""
    masked = masked_lines(lines)
    if not 0 < number <= len(masked):
        return None
    code = masked[number - 1].strip()
    if not code.endswith(";") or re.search(r"[{}]|\b(break|continue|return|goto|throw|co_return)\b", code):
        return None
    for after in range(number, len(masked)):
        text = masked[after].strip()
        if text:
            return after + 1 if text.startswith("}") else None
    return None


def _raw(text, i):
    """Whether the quote at text[i] opens a raw string."""
    start = max(0, i - 3)
    prefix = RAW_PREFIX.search(text[start:i])
    if not prefix:
        return False
    before = start + prefix.start() - 1
    if before >= 0 and (text[before].isalnum() or text[before] == "_"):
        return False
    opening = text.find("(", i)
    delimiter = text[i + 1 : opening] if opening >= 0 else None
    return delimiter is not None and len(delimiter) <= 16 and not re.search(r"[\s\\)]", delimiter)


def _in_number(text, i):
    """Whether the quote at text[i] is a digit separator, as in 1'000."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "_.'"):
        j -= 1
    return j < i and text[j].isdigit()


def typed_lines(text):
    """The lines of what is typed, as the terminal takes them: broken at a
    line feed alone, which Enter types, the carriage return of a CRLF line
    left out, and no other character taken for the end of a line."""
    lines = text.split("\n")
    last = lines.pop()
    found = [line[:-1] if line.endswith("\r") else line for line in lines]
    return found + ([last] if last else [])


def lines_of(text):
    """The lines of a text as C++ and the terminal here see them: broken at
    a line feed, a carriage return, or the two together, and never at a form
    feed or a Unicode line separator, as Python's own splitlines() would."""
    lines = re.split(r"\r\n|\n|\r", text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines
