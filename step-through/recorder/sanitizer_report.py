"""What AddressSanitizer and UndefinedBehaviorSanitizer wrote of an error
they found in the run: the reports in the text of their log, each read into
the fields of trace-format.md's "undefined" event.

    reports(text) -> [report text, ...]
    read(report) -> {"kind": ..., "said": ..., "address": ..., "size": ...,
                     "access": ..., "report": ...}

and the sanitizers' options for a traced run, options(environ, log).
"""

import re

# The line that begins each of AddressSanitizer's reports, and the process's
# id that it puts before some of its lines.
_RULE = re.compile(r"^=+$")
_PID = re.compile(r"^==\d+==", re.M)
_ASAN = re.compile(r"^(?:==\d+==)?ERROR: (?:AddressSanitizer|UndefinedBehaviorSanitizer): (.*)$", re.M)
_UBSAN = re.compile(r"^(?:.*?:\d+(?::\d+)?: )?runtime error: (.*)$", re.M)
# Where each report begins: AddressSanitizer's rule of equals signs before
# its headline, or UndefinedBehaviorSanitizer's headline.
_BEGINS = re.compile(
    r"^(?:=+\n(?:==\d+==)?ERROR: (?:Address|UndefinedBehavior)Sanitizer: "
    r"|(?:==\d+==)?ERROR: (?:Address|UndefinedBehavior)Sanitizer: "
    r"|(?:.*?:\d+(?::\d+)?: )?runtime error: )",
    re.M,
)

# AddressSanitizer's names of its errors, and the kind of each.
_ASAN_KINDS = {
    "stack-buffer-overflow": "out of bounds",
    "stack-buffer-underflow": "out of bounds",
    "heap-buffer-overflow": "out of bounds",
    "global-buffer-overflow": "out of bounds",
    "dynamic-stack-buffer-overflow": "out of bounds",
    "container-overflow": "out of bounds",
    "heap-use-after-free": "use after delete",
    "stack-use-after-return": "use after return",
    "stack-use-after-scope": "use after scope",
    "attempting double-free": "double delete",
    "alloc-dealloc-mismatch": "mismatched delete",
    "new-delete-type-mismatch": "mismatched delete",
}

# UndefinedBehaviorSanitizer's headlines, by what they begin with or hold,
# and the kind of each, in the order they are tried.
_UBSAN_KINDS = [
    (re.compile(r"^index -?\d+ out of bounds"), "out of bounds"),
    (re.compile(r"with insufficient space for an object"), "out of bounds"),
    (re.compile(r"null pointer"), "null"),
    (re.compile(r"^execution reached the end of a value-returning function"), "no return"),
    (re.compile(r"^execution reached an unreachable program point"), "other"),
    (re.compile(r"^division by zero"), "division by zero"),
    (re.compile(r"^(?:shift exponent|left shift of)"), "shift"),
    (re.compile(r"misaligned address"), "misaligned"),
    (re.compile(r"which is not a valid value for type"), "invalid enum or bool load"),
    (
        re.compile(r"^(?:signed integer overflow:|negation of|division of) .* cannot be represented"),
        "overflow",
    ),
]

# A pointer to an address in the first page is taken for a null pointer, as
# one to a member of an object at a null pointer is.
NULL_PAGE = 4096


# The signals the sanitizers would take for their own, to report and end the
# program: they end it as they would without them, as the system does.
SIGNALS = "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"


def options(environ, log):
    """ASAN_OPTIONS and UBSAN_OPTIONS for a run traced, from the learner's own
    in `environ`, which hold where these do not say otherwise: each report
    is recovered from, and goes to the file `log` with ".<pid>" after it,
    not to the program's terminal. LeakSanitizer, which cannot work in a
    program under a debugger, is off. A use of a function's variable after
    it returned is found where the learner does not say otherwise."""
    # New memory is not filled with a pattern, so that what a program reads
    # of memory it never gave a value is what it would read without them.
    ours = "detect_stack_use_after_return=1:max_malloc_fill_size=0"
    asan = [ours, environ.get("ASAN_OPTIONS"), "halt_on_error=0:detect_leaks=0"]
    ubsan = [environ.get("UBSAN_OPTIONS"), "halt_on_error=0:print_stacktrace=1"]
    return {
        "ASAN_OPTIONS": ":".join(filter(None, [*asan, SIGNALS, "log_path=" + log])),
        "UBSAN_OPTIONS": ":".join(filter(None, [*ubsan, SIGNALS, "log_path=" + log])),
    }


def reports(text):
    """The reports in the text of a sanitizer's log, in order, each as the
    sanitizer wrote it."""
    starts = [m.start() for m in _BEGINS.finditer(text)]
    return [text[a:b] for a, b in zip(starts, [*starts[1:], len(text)])]


def read(report):
    """The fields of the "undefined" event for one report's text."""
    text = _PID.sub("", report)
    lines = text.split("\n")
    while lines and (not lines[0].strip() or _RULE.match(lines[0])):
        lines.pop(0)
    while lines and (not lines[-1].strip() or _RULE.match(lines[-1])):
        lines.pop()
    text = "\n".join(line.rstrip() for line in lines)
    told = {"kind": "other", "said": lines[0].strip() if lines else ""}
    asan = _ASAN.search(text)
    ubsan = _UBSAN.search(text) if asan is None else None
    if asan is not None:
        headline = asan.group(1)
        # What follows the address, where the program counter and its stack
        # were, is of no use to the learner.
        said = re.sub(r" (?:at pc 0x[0-9a-f]+ .*|\(pc 0x[0-9a-f]+ .*\)|in thread T\d+:?)$", "", headline)
        told["said"] = said.strip()
        for name, kind in _ASAN_KINDS.items():
            if headline.startswith(name):
                told["kind"] = kind
                break
        where = re.search(r"\bon (?:unknown )?(?:address )?(0x[0-9a-f]+)", headline)
        if where:
            told["address"] = int(where.group(1), 16)
        access = re.search(r"^(READ|WRITE) of size (\d+) at ", text, re.M)
        if access:
            told["access"] = access.group(1).lower()
            told["size"] = int(access.group(2))
        if headline.startswith("SEGV on unknown address"):
            caused = re.search(r"The signal is caused by a (READ|WRITE) memory access", text)
            if caused:
                told["access"] = caused.group(1).lower()
            if told.get("address", NULL_PAGE) < NULL_PAGE:
                told["kind"] = "null"
    elif ubsan is not None:
        said = ubsan.group(1).strip()
        told["said"] = said
        for pattern, kind in _UBSAN_KINDS:
            if pattern.search(said):
                told["kind"] = kind
                break
        if told["kind"] == "null":
            told["address"] = 0
        else:
            where = re.search(r"\baddress (0x[0-9a-f]+)", said)
            if where:
                told["address"] = int(where.group(1), 16)
        if said.startswith("load of"):
            told["access"] = "read"
        elif said.startswith("store to"):
            told["access"] = "write"
    told["report"] = text
    return told
