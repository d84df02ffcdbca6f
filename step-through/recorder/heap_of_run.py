"""The blocks of a run's heap: what new, new[] and the C library's malloc,
calloc and realloc make, and delete and free give back, typed by the
pointers that hold their addresses, and the events that tell them."""

import values


class Block:
    """Memory the program's own code made with new or new[], or with the C
    library's malloc, calloc or realloc, until it is deleted or freed:
    where it is, how many bytes it asked for, and what it holds as the
    pointers into it say, once one does."""

    def __init__(self, number, hook, size, address):
        self.number = number
        self.hook = hook
        # Whether it holds an array: new[]'s does; the C library's, once
        # its type says that it holds more than one element.
        self.array = hook == "new[]"
        self.size = size
        self.address = address
        self.type = None  # its elements' type, once a pointer into it tells it
        self.start = address  # where its elements begin
        self.value = None  # as last told
        self.whole = None  # the type of the array it holds, for new[]
        self.made_at = 0  # the step it was made before
        self.since = 0  # the step since which it has held its value

    def holds(self, address):
        return self.address <= address < self.address + max(self.size, 1)


# The C library's functions that make memory on the heap.
C_HEAP = ("malloc", "calloc", "realloc")
# The blocks of the heap followed at once: the program's news past these are
# not shown.
BLOCKS = 1000


class HeapOfRun:
    """Part of RunState (run_state.py): its methods share its fields."""

    def allocated(self, hook, size, address, line):
        """The program's code at `line` made `size` bytes at `address` with
        new, or new[], or the C library's malloc or calloc."""
        self._allocated(hook, size, address, line)

    def _allocated(self, hook, size, address, line, **fields):
        if len(self.blocks) >= BLOCKS:
            return None
        self.block_count += 1
        block = Block(self.block_count, hook, size, address)
        block.made_at = len(self.steps)
        self.blocks.append(block)
        if hook in C_HEAP:
            fields["by"] = hook
        self._emit_heap("new", block, line, address=address, size=size, array=block.array, **fields)
        return block

    def freed(self, hook, address, line):
        """The program's code at `line` deletes the memory at `address`, or
        frees it."""
        for block in self.blocks:
            if block.address == address:
                self.blocks.remove(block)
                fields = {"by": "free"} if hook == "free" else {"array": hook == "delete[]"}
                self._emit_heap("delete", block, line, **fields)
                return

    def reallocated(self, old, size, address, line):
        """The program's code at `line` asked realloc for `size` bytes in
        place of the memory at `old`, and was given `address`: where that
        is 0, the old memory is kept, unless `size` was 0, which frees it.
        The new block holds what the old one held, as far as both reach
        ("kept" bytes), and where it stays where the old one was, the
        pointers that held its address point into it."""
        was = next((b for b in self.blocks if b.address == old), None) if old else None
        if not address:
            if size == 0 and was is not None:
                self.blocks.remove(was)
                self._emit_heap("delete", was, line, by="realloc")
            return
        # Memory not of a block, which the library made, is kept whole.
        fields = {"kept": size if old else 0}
        if was is not None:
            self.blocks.remove(was)
            self._emit_heap("delete", was, line, by="realloc")
            fields = {"kept": min(was.size, size), "from": was.number}
            if address == old:
                fields["since"] = was.made_at
        block = self._allocated("realloc", size, address, line, **fields)
        if block is not None and was is not None:
            block.made_at = fields.get("since", block.made_at)
            if was.type is not None:
                block.type = was.type
                block.array = size >= 2 * max(was.type.get("size", 1), 1)

    def _emit_heap(self, kind, block, line, **fields):
        call = self.calls[-1].number if self.calls else None
        self.emit(kind, block=block.number, line=line, call=call, **fields)

    def _pointers(self, t, value, depth=0):
        """The pointers a value holds, as (the type pointed to, where), in
        its fields and elements too."""
        if depth > values.DEPTH or not t or not value:
            return
        kind = value.get("kind")
        if kind == "pointer" and t.get("kind") == "pointer":
            if value["target"]:
                yield t.get("target") or {}, value["target"]
            if "value" in value:
                yield from self._pointers(t.get("target"), value["value"], depth + 1)
        elif kind == "reference":
            yield from self._pointers(t.get("target"), value.get("value"), depth + 1)
        elif kind == "array":
            element = t.get("element")
            for item in value["items"][:100]:
                yield from self._pointers(element, item, depth + 1)
        elif kind == "object":
            members = {m["name"]: m["type"] for m in t.get("fields", [])}
            for field in value["fields"]:
                if "name" in field:
                    yield from self._pointers(members.get(field["name"]), field["value"], depth + 1)

    def _typed_blocks(self, held):
        """Gives each block not yet typed the type of the first pointer into
        it, of the values `held` as (type, value, the step since which it
        held it): a pointer that has held its address since before the
        block was made points to memory deleted before, not into it."""
        untyped = [b for b in self.blocks if b.type is None]
        for t, value, since in held:
            if not untyped:
                return
            for pointee, target in self._pointers(t, value):
                size = pointee.get("size", 0)
                if size <= 0 or pointee.get("kind") in (None, "other"):
                    continue
                for block in untyped:
                    if block.holds(target) and since >= block.made_at:
                        block.type = pointee
                        if block.hook in C_HEAP:
                            # The C library's memory holds as many elements
                            # as fit in what was asked for.
                            block.array = block.size >= 2 * size
                        # An array of a class with a destructor begins with
                        # its count, which new[] asked room for.
                        elif block.array and block.size >= 8 and target >= block.address + 8:
                            count = int.from_bytes(self.read(block.address, 8) or b"", "little")
                            if count * size + 8 == block.size:
                                block.start = block.address + 8
                        untyped.remove(block)
                        break

    def _read_heap(self):
        """Tells what each block of the heap holds, where it differs from
        what was told of it."""
        if not self.blocks:
            return
        held = [
            (i.declaration.type, i.value, i.since)
            for call in self._shown_calls()
            for state in call.scopes
            for i in state.instances
            if i.made
        ]
        held += [(i.declaration.type, i.value, i.since) for i in self.globals if i.made]
        self._typed_blocks(held)
        self._typed_blocks([(b.type, b.value, b.since) for b in self.blocks if b.type is not None])
        for block in self.blocks:
            t = block.type
            if t is None:
                continue
            size = t.get("size", 1)
            if block.array:
                count = (block.address + block.size - block.start) // size
                if block.whole is None:
                    block.whole = {
                        "kind": "array",
                        "name": "",
                        "element": t,
                        "count": count,
                        "size": count * size,
                    }
                value = values.decode(block.whole, block.start, self.read)
            else:
                value = values.decode(t, block.start, self.read)
            if value != block.value:
                block.value = value
                block.since = len(self.steps)
                event = {"block": block.number, "type": values.type_name(t.get("name", "")), "value": value}
                if block.array:
                    event["count"] = count
                if block.start != block.address:
                    event["offset"] = block.start - block.address
                self.emit("block", **event)
