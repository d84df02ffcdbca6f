"""How the page writes values and texts: a string in quotes, a pointer by
the variable it points to, an array in braces, and the words that number
things. The same for every debugger.
"""

import re

import unset_parts

# How much of a text a sentence or a question quotes, as the page writes
# it: a line's worth.
QUOTED = 80


# How C++ writes the control characters it has names for.
NAMED = {"\a": "\\a", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\v": "\\v", "\f": "\\f", "\r": "\\r"}


def visible(text):
    """Text with each control character, line separator or character that
    is no character written as C++ writes it in a literal, so that nothing
    in it acts on the page: \\0, \\x1b, \\t, \\u2028. A zero before a digit
    that would read as part of it is written in three digits, \\000."""

    def written(c, after):
        code = ord(c)
        if c in NAMED:
            return NAMED[c]
        if code == 0:
            return "\\000" if after in "01234567" else "\\0"
        if code < 0x20 or code == 0x7F:
            return f"\\x{code:02x}"
        if 0x80 <= code < 0xA0 or code in (0x2028, 0x2029, 0xFFFE, 0xFFFF) or 0xD800 <= code < 0xE000:
            return f"\\u{code:04x}"
        return c

    return "".join(written(c, text[i + 1 : i + 2] or "-") for i, c in enumerate(text))


HEX_DIGITS = "0123456789abcdefABCDEF"
OCTAL = tuple("01234567")


def literal(text, quote='"', undecoded=()):
    """Text as C++ writes it between a literal's quotes: a backslash as
    \\\\, the quote as \\" (or \\'), each control character, line separator
    or character that is no character as visible() writes it, and each
    character that stands for a byte that is not UTF-8, as `undecoded`
    gives them by [index, byte], as the byte: \\x80. A hexadecimal escape
    takes every hex digit after it, as \\x801 would: a hex digit after one
    is written after the literal is closed and opened again, as C++ joins
    "\\x80" "1" into one."""
    raw = dict(undecoded)
    pieces = []
    for i, c in enumerate(text):
        if i in raw:
            pieces.append(f"\\x{raw[i]:02x}")
        elif c == "\\" or c == quote:
            pieces.append("\\" + c)
        else:
            # A zero before a digit that would read as part of it is
            # written in three digits, as visible() writes it.
            pieces.append(visible(c) if c != "\0" or text[i + 1 : i + 2] not in OCTAL else "\\000")
    written = []
    for piece in pieces:
        if piece[:1] in HEX_DIGITS and written and re.fullmatch(r"\\x[0-9a-f]+", written[-1]):
            written.append(quote + " " + quote)
        written.append(piece)
    return "".join(written)


def string_text(value):
    """A string value between the page's quotation marks, as C++ writes its
    text, and an ellipsis where it is cut."""
    text = literal(value["text"], '"', value.get("undecoded", ()))
    return "\u201c" + text + ("\u2026" if value.get("cut") else "") + "\u201d"


def quoted(text):
    return f"\u201c{visible(text)}\u201d"


def clipped(text, limit=QUOTED):
    """The longest start of `text` that visible() writes in at most `limit`
    characters, never half of a character it writes as an escape."""
    count = 0
    for at, c in enumerate(text):
        # How the character is written depends on the one after it.
        count += len(visible(text[at : at + 2])) - len(visible(text[at + 1 : at + 2]))
        if count > limit:
            return text[:at]
    return text


def excerpt(text, length=None):
    """A text quoted as a sentence quotes it: whole if it fits in a line,
    else its first line's worth and an ellipsis, and how many characters
    long it is: `length` if given, none if that is False."""
    start = clipped(text)
    if start == text:
        return quoted(text)
    length = len(text) if length is None else length
    return quoted(start + "\u2026") + (f" ({length:,} characters)" if length is not False else "")


def fits(text):
    """Whether a sentence or a question quotes all of `text`."""
    return clipped(text) == text


def is_cut(value):
    """Whether a value, or the text or value it holds, was read only in
    part, so that what the page shows of it is not all of it."""
    if not isinstance(value, dict):
        return False
    return bool(value.get("cut")) or is_cut(value.get("text")) or is_cut(value.get("value"))


def not_shown(count):
    """The note where the terminal's record is cut, with what came after."""
    return f"\u2026 {count:,} more byte{'s' if count != 1 else ''} not shown"


def ordinal(n):
    suffix = "th" if 10 <= n % 100 <= 20 else {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return f"{n}{suffix}"


def one_line(text):
    """A text of several lines on one line, with a sign where each ended."""
    return text.rstrip("\n").replace("\n", " \u21b5 ")


# The words of the types C++ builds in, whose values are counted by the
# type's own name: 3 ints, 2 unsigned chars.
BUILT_IN = {"bool", "char", "short", "int", "long", "float", "double", "signed", "unsigned", "wchar_t"}


class HeapBlock:
    """A block of memory the program made with new or new[], or with the C
    library's malloc, calloc or realloc, as the page tells it: by what it
    holds and the line that made it.

    What malloc makes holds whatever its memory held, which is no value:
    each part of it is shown as given none until it holds another value
    than it held when the block was first shown, as a local given no value
    at its declaration is. What calloc makes holds zeros, which are values;
    and what realloc makes, the values of the block it takes the place of
    as far as that reached ("kept" bytes), and none past them."""

    def __init__(self, event, time=None, made_at=None):
        # The step that made it, or where realloc left a block where it
        # was, the step that made that one.
        self.made_at = event.get("since", made_at)
        self.number = event["block"]
        self.line = event["line"]
        self.address = event["address"]
        self.size = event["size"]
        self.by = event.get("by")  # the C library's function that made it, if one did
        self.kept = event.get("kept")  # of realloc's, the bytes it kept of the block before
        self.moved = event.get("from")  # of realloc's, the number of that block
        self._array = event.get("array", False)
        self.time = time  # which of the blocks its line made it is, if it made more
        self.type = None
        self.count = None
        self._raw = None  # its value as read, each part as its memory holds it
        self._unset = None  # the paths of its parts given no value, or FIRST
        self._shown = None
        self.start = self.address
        self.deleted = None  # the line that deleted it, once one did
        # Of new's, what default-initialisation leaves of each object it
        # makes without a value, as clang reads the new: "all", or parts.
        self.left = None

    def copy(self):
        other = HeapBlock.__new__(HeapBlock)
        other.__dict__.update(self.__dict__)
        return other

    @property
    def array(self):
        """Whether it holds an array: new[]'s does, and the C library's
        where its type says it has room for more than one element, as its
        count then tells."""
        return self.count is not None if self.by else self._array

    @property
    def maker(self):
        """What made it, as the program calls it: new, new[], malloc."""
        return self.by or ("new[]" if self._array else "new")

    # Its parts given no value are worked out at its first value's next
    # reading, once its count and its start are known too.
    FIRST = "first"

    @property
    def value(self):
        if self._shown is None and self._raw is not None:
            self._shown = unset_parts.masked(self._raw, self._parts())
        return self._shown if self._raw is not None else None

    @value.setter
    def value(self, value):
        if value is None or (self.by is None and not self.left) or self.by == "calloc":
            self._unset = None
        elif self._raw is None:
            self._unset = self.FIRST
        else:
            parts = self._parts()
            if parts:
                changed = unset_parts.changed(self._raw, value)
                parts = parts - changed if changed is not None else None
            self._unset = parts or None
        self._raw, self._shown = value, None

    @property
    def unset(self):
        """Whether some part of it is given no value yet."""
        return self._raw is not None and bool(self._parts())

    def give(self, part):
        """A line gives a part of it a value ("" for the whole, "[2].x" for
        a part of an element), whatever its bytes say."""
        parts = self._parts()
        if parts:
            parts = {
                p for p in parts if not (p == part or p.startswith(part + ".") or p.startswith(part + "["))
            }
            self._unset, self._shown = parts or None, None

    def _parts(self):
        if self._unset != self.FIRST:
            return self._unset
        parts = set(unset_parts.leaves(self._raw))
        if self.by is None and self.left != "all":
            # Each object's parts that a new like new Student[3] leaves so.
            patterns = [("[]" if self.array else "") + part for part in self.left or []]
            parts = unset_parts.expand(patterns, self._raw)
        if self.by == "realloc":
            kept = self.kept or 0
            size = (self.address + self.size - self.start) // self.count if self.count else self.size
            parts = {p for p in parts if _element_index(p, self.array) * size >= kept} if size else set()
        self._unset = parts or None
        return self._unset

    @property
    def what(self):
        """What it holds, counted: "3 ints", "an int", "12 bytes"."""
        if self.type is None:
            return f"{self.size:,} byte{'s' if self.size != 1 else ''}"
        if not self.array:
            return f"{'an' if self.type[:1].lower() in 'aeiou' else 'a'} {self.type}"
        plural = "s" if self.count != 1 else ""
        if set(self.type.split()) <= BUILT_IN:
            return f"{self.count:,} {self.type}{plural}"
        if re.fullmatch(r"[A-Za-z_][\w:]*", self.type):
            return f"{self.count:,} {self.type} object{plural}"
        return f"{self.count:,} value{plural} of type {self.type}"

    @property
    def holds_value(self):
        """Whether any part of what it holds has a value."""
        value = self.value
        return value is not None and any(
            part != unset_parts.UNSET for part in unset_parts.leaves(value).values()
        )

    @property
    def made_by(self):
        return f"made by line {self.line}" + (f" the {ordinal(self.time)} time" if self.time else "")

    @property
    def label(self):
        """The block as a sentence names it: the 3 ints made by line 5."""
        what = self.type if self.type is not None and not self.array else self.what
        return f"the {what} {self.made_by}"

    @property
    def type_text(self):
        if self.type is None:
            return "memory"
        return f"{self.type}[{self.count}]" if self.array else self.type

    def element(self, address):
        """The block's name as a pointer to `address` in it says it, or None
        where `address` is not at the start of one of its elements."""
        found = self.element_held(address)
        return found[0] if found else None

    def element_held(self, address):
        """The block's name as a pointer to `address` in it says it, and
        the value there, None one past the end of its array; or None where
        `address` is not at the start of one of its elements."""
        if self.type is None or not self.array:
            return (self.label, self.value) if address == self.start else None
        if not self.count:
            return None
        size = (self.address + self.size - self.start) // self.count
        if size and address >= self.start and (address - self.start) % size == 0:
            i = (address - self.start) // size
            items = (self.value or {}).get("items", [])
            if i < self.count:
                return f"[{i}] of {self.label}", items[i] if i < len(items) else None
            if i == self.count:
                return f"one past the end of {self.label}", None
        return None

    def holds(self, address):
        return self.address <= address < self.address + max(self.size, 1)


def _element_index(path, array):
    """The element of an array a part's path is in, as "[3].x" is in the
    4th; of a block that holds one value, its first."""
    found = re.match(r"\[(\d+)\]", path) if array else None
    return int(found.group(1)) if found else 0


def _holds_its_elements(variable):
    """Whether a variable shown as an array holds its elements where it is,
    as a C array and a std::array do; a std::vector's are elsewhere, on the
    heap, and a reference to it is to the vector, not to its first."""
    value = variable.value or {}
    written = (getattr(variable, "type", None) or "").strip()
    return value.get("kind") == "array" and (
        written.endswith("]") or re.match(r"(const )?std::(__1::)?array<", written) is not None
    )


class Place:
    """Which variable shown lives where, at one step, for the pointers and
    references that point there."""

    def __init__(self):
        self.spans = []
        self.heap = []  # the blocks of the heap, made and not deleted
        self.deleted = []  # and those deleted, newest first
        # The step since which the value shown has held what it holds, if
        # that is told: a pointer that held its address before the block
        # there now was made points to what was deleted, not to it.
        self.since = None

    def add(self, variable, where):
        # A reference is another name for what it refers to, not a place.
        if (
            variable.address is not None
            and variable.made
            and (variable.value or {}).get("kind") != "reference"
        ):
            self.spans.append((variable.address, max(variable.size or 0, 1), variable, where))

    def of(self, address):
        """The name of what is at `address`, as a pointer there says it, and
        where it is: x, a[2], one past the end of a, [1] of the 3 ints made
        by line 5; or None."""
        found = self._find(address)
        return found[:2] if found else None

    def value_at(self, address):
        """The value of what is at `address`, as its row shows it, or None
        where nothing shown is there, as one past the end of an array."""
        found = self._find(address)
        return found[2] if found else None

    def _find(self, address):
        for start, size, variable, where in self.spans:
            if start == address:
                value = variable.value or {}
                if _holds_its_elements(variable) and value.get("count") and not value.get("apart"):
                    # Where an array begins is where its first element is, which
                    # a pointer or a reference to an element of it means, as
                    # int* p = a and const Player& p = team[0] do.
                    return f"{variable.name}[0]", where, (value.get("items") or [None])[0]
                # One past the end of an array may be where another variable
                # begins: which of the two a pointer was made from, its bytes
                # cannot say.
                before = self._array_ending_at(address)
                if before is not None:
                    return f"{variable.name}, just past the end of {before}", where, variable.value
                return variable.name, where, variable.value
        for block in self.heap:
            found = block.element_held(address) if self._seen(block) else None
            if found is not None:
                return found[0], "on the heap", found[1]
        for start, size, variable, where in self.spans:
            value = variable.value or {}
            if (
                start < address <= start + size
                and _holds_its_elements(variable)
                and value["count"]
                and not value.get("apart")
            ):
                element = size // value["count"]
                if element and (address - start) % element == 0:
                    i = (address - start) // element
                    if i == value["count"]:
                        return f"one past the end of {variable.name}", where, None
                    items = value.get("items", [])
                    return f"{variable.name}[{i}]", where, items[i] if i < len(items) else None
        return None

    def element(self, address, index):
        """The element `index` elements on from `address`, where that is in
        an array shown of elements that are no arrays: (the array, where it
        is, the element's number, the array's count, the element's value,
        None where it has none shown), or None."""
        for start, size, variable, where in self.spans:
            value = variable.value or {}
            items = value.get("items", [])
            if not (start <= address < start + size and _holds_its_elements(variable) and value.get("count")):
                continue
            if value.get("apart") or any((item or {}).get("kind") == "array" for item in items):
                return None
            element = size // value["count"]
            if not element or (address - start) % element:
                return None
            j = (address - start) // element + index
            return variable, where, j, value["count"], items[j] if 0 <= j < len(items) else None
        return None

    def name_of(self, call, vid):
        """The name of the variable shown of that call and id, if it is."""
        return next(
            (
                v.name
                for _, _, v, _ in self.spans
                if getattr(v, "id", None) == vid and getattr(v, "call", None) == call
            ),
            None,
        )

    def sharing(self, target):
        """The names of the variables shown that are std::shared_ptr owning
        the object at `target`, in the order they are shown."""
        return [
            variable.name
            for _, _, variable, _ in self.spans
            if (variable.value or {}).get("owner") == "shared_ptr" and variable.value["target"] == target
        ]

    def _array_ending_at(self, address):
        for start, size, variable, where in self.spans:
            value = variable.value or {}
            if start + size == address and value.get("kind") == "array" and not value.get("apart"):
                return variable.name
        return None

    def _seen(self, block):
        """Whether the value shown may point into a block: it was made
        before the value came to hold what it holds."""
        return self.since is None or block.made_at is None or block.made_at <= self.since

    def dangling(self, address):
        """The block deleted that a pointer to `address` was left pointing
        into, if no block or variable is there now."""
        if any(block.holds(address) and self._seen(block) for block in self.heap):
            return None
        return next((b for b in self.deleted if b.holds(address) and self._seen(b)), None)


# How many elements of a container, or fields of an object, the page shows
# before it folds the rest, which a learner unfolds.
FOLD = 10


def _folded(items, text, fold, keep):
    """The texts of elements, each written by text(item, keep), with the
    changes `keep` holds within it: all of them, or with fold, the first
    `fold` and those `keep` holds, with an ellipsis for each run left out
    between."""
    if fold is None or len(items) <= fold and not keep:
        return [text(item, keep.get(i, {})) for i, item in enumerate(items)]
    shown_at = sorted(set(range(min(fold, len(items)))) | {i for i in keep if i < len(items)})
    found, last = [], -1
    for i in shown_at:
        if i != last + 1:
            found.append("\u2026")
        found.append(text(items[i], keep.get(i, {})))
        last = i
    if last != len(items) - 1:
        found.append("\u2026")
    return found


def shown(value, place=None, fold=FOLD, keep=None):
    """A value as the page shows it, and the part of it that is an answer
    to "what will it hold?", or None where it has none. A container shows
    `fold` of its elements, and those that changed, as changed_items tells
    them in `keep`, and an object `fold` of its fields, the elements within
    them folded too; all of them with `fold` None."""
    kind = value.get("kind")
    keep = keep or {}

    def inner(v, within=None):
        return shown(v, place, fold, within)[0]

    if "stream" in value:
        return _stream_text(value), None
    if kind == "string":
        # The answer is the text as the page shows it, written as C++ writes
        # it in a literal, which the learner can see and type.
        return string_text(value), literal(value["text"], '"', value.get("undecoded", ()))
    if kind == "scalar":
        return value["text"], value["text"]
    if kind == "pointer" and value.get("iterator"):
        return _iterator_text(value, place, inner)
    if kind == "pointer":
        if not value["target"]:
            # A smart pointer that owns nothing, as one moved from, or reset.
            return ("empty", None) if value.get("owner") else ("nullptr", "nullptr")
        target = place.of(value["target"]) if place else None
        if target and "value" in value and value["value"].get("kind") == "object":
            return f"\u2192 {target[0]} {inner(value['value'])}", target[0]
        if target:
            return f"\u2192 {target[0]}", target[0]
        freed = place.dangling(value["target"]) if place else None
        if freed is not None:
            # Memory given back: what it holds now is no object's.
            gone = "freed" if freed.by else "deleted"
            return f"dangling \u2192 {freed.label}, {gone} by line {freed.deleted}", None
        if "text" in value:
            return shown(value["text"])
        if "value" in value:
            return f"\u2192 {inner(value['value'])}", None
        return "\u2192 memory not shown here", None
    if kind == "reference":
        target = place.of(value["target"]) if place else None
        if target:
            name, where = target
            return f"refers to {name} ({where})", name
        text, answer = shown(value.get("value", {}), place, fold)
        return f"refers to {text}", answer
    if kind == "array" and "text" in value and fold is not None:
        # An array of chars up to its terminating zero, as its text; what
        # follows, unfolded.
        return string_text(value["text"]), None
    if kind in ("array", "map"):
        if kind == "map":
            items = _folded(
                value["items"], lambda v, within: f"{inner(v['key'])} \u2192 {inner(v['value'])}", fold, keep
            )
        else:
            items = _folded(value["items"], inner, fold, keep)
        if value["count"] > len(value["items"]) and items[-1:] != ["\u2026"]:
            items.append("\u2026")
        return "{" + ", ".join(items) + "}", None
    if kind == "object":
        items = _folded(
            value["fields"],
            lambda f, within: f"{f['base']} {inner(f['value'], within)}"
            if "base" in f
            else f"{f['name']} = {inner(f['value'], within)}",
            fold,
            keep,
        )
        if value.get("more") and items[-1:] != ["\u2026"]:
            items.append("\u2026")
        return "{" + ", ".join(items) + "}", None
    if kind == "tuple":
        return "{" + ", ".join(inner(v) for v in value["items"]) + "}", None
    if kind == "optional":
        if "value" not in value:
            return "std::nullopt", "std::nullopt"
        return shown(value["value"], place, fold)
    if kind == "exception":
        if "copied" in value:
            text = f"a {value['type']} copied from the {value['copied']} thrown at line {value['line']}"
        else:
            text = (
                "a copy of " if value.get("copy") else ""
            ) + f"the {value['type']} thrown at line {value['line']}"
        if "what" in value:
            text += f", whose what() is {excerpt(value['what'])}"
        return text, None
    if kind == "unreadable":
        return "(cannot be read)", None
    if kind == "unset":
        # A part of an array or a struct the program has given no value yet.
        return "(no value yet)", None
    return "(not shown)", None


def needs_place(value):
    """Whether a value holds a pointer or a reference, which the page
    writes by what is where at each step."""
    kind = value.get("kind")
    if kind in ("pointer", "reference"):
        return True
    if kind == "map":
        return any(needs_place(v["key"]) or needs_place(v["value"]) for v in value["items"])
    if kind in ("array", "tuple"):
        return any(needs_place(v) for v in value["items"])
    if kind == "object":
        return any(needs_place(f["value"]) for f in value["fields"])
    if kind == "optional":
        return needs_place(value.get("value", {}))
    return False


def changed_items(old, new):
    """The elements of a container, or fields of an object, that differ
    between two of its values, by index, each with those within it that
    differ: {1: {2: {}}} where only grid[1][2] changed."""
    if not old or not new or old.get("kind") != new.get("kind") or new.get("kind") not in ("array", "object"):
        return {}
    key = "fields" if new.get("kind") == "object" else "items"
    if key not in new or key not in old:
        return {}
    was, found = old[key], {}
    for i, item in enumerate(new[key]):
        if i >= len(was):
            found[i] = {}
        elif was[i] != item:
            found[i] = changed_items(
                *((was[i]["value"], item["value"]) if key == "fields" else (was[i], item))
            )
    return found


def _stream_text(value):
    """A stream as its state, and of a string's stream, its text and how
    much of it has been read: “7 x” (2 of 3 characters read; good)."""
    told = value["stream"]
    if "read" not in told:
        return told["state"]
    unit = "character" if told["length"] == 1 else "characters"
    return f"{string_text(value)} ({told['read']:,} of {told['length']:,} {unit} read; {told['state']})"


def _iterator_text(value, place, inner):
    """An iterator as its container's element it is at, and that element's
    value: marks's 2nd element, 14; or as at its container's end."""
    held = value.get("in")
    name = place.name_of(held["call"], held["variable"]) if place is not None and held else None
    if name is None:
        return "(not shown)", None
    if value.get("end"):
        return f"at the end of {name}", None
    return f"{name}'s {ordinal(value['index'] + 1)} element, {inner(value['value'])}", None


def _owners_note(value, place):
    """How many std::shared_ptr own what one owns, and those of them shown:
    (2 owners: one and two)."""
    count = value["owners"]
    names = place.sharing(value["target"]) if place is not None else []
    said = f"({count:,} owner{'s' if count != 1 else ''}"
    if not names:
        return said + ")"
    listed = names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]
    return said + (": " if len(names) == count else ", among them ") + listed + ")"


def length_note(value, place=None, since=None):
    """A note beside a value's row: a long text's length, a container's
    count, and what a pointer points to holds, as `place` says at the step,
    the pointer having held its address since the step `since`."""
    if value.get("kind") == "pointer" and "owners" in value and value["target"]:
        return _owners_note(value, place)
    if value.get("kind") == "pointer" and place is not None and value["target"] and "value" not in value:
        place.since = since
        held = place.value_at(value["target"])
        place.since = None
        if held is not None and held.get("kind") not in ("other", "unreadable"):
            return f"(which holds {shown(held, place)[0]})"
        return None
    if value.get("kind") == "string" and value.get("cut") and "length" in value:
        return f"({value['length']:,} {value['unit']})"
    if value.get("kind") in ("array", "map"):
        return f"({value['count']:,} element{'s' if value['count'] != 1 else ''})"
    if value.get("kind") == "object" and value.get("more"):
        return f"({value['more']:,} more field{'s' if value['more'] != 1 else ''} not read)"
    return None


# What colours a terminal's text, or moves about in it, rather than text.
ESCAPES = re.compile(r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(\x07|\x1b\\)?")


def without_escapes(text, offsets):
    """The terminal's text as it reads, without escape sequences, and where
    each of the offsets into it comes in that."""
    spans = [(m.start(), m.end()) for m in ESCAPES.finditer(text)]
    if not spans:
        return text, {o: o for o in offsets}
    plain = "".join(
        text[a:b] for a, b in zip([0] + [e for _, e in spans], [s for s, _ in spans] + [len(text)])
    )
    moved = {}
    for offset in offsets:
        removed = 0
        for start, end in spans:
            if start >= offset:
                break
            removed += min(end, offset) - start
        moved[offset] = offset - removed
    return plain, moved


def utf16_offsets(text, offsets):
    """Offsets into `text`, counted as JavaScript counts a string's length."""
    result, at, count = {}, 0, 0
    for offset in sorted(set(offsets)):
        count += len(text[at:offset].encode("utf-16-le")) // 2
        at = offset
        result[offset] = count
    return result
