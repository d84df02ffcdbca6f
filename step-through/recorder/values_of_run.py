"""What each variable of a run holds, read from memory at each step, and
the events that tell a change of it, std::cin's state with them."""

import values


class ValuesOfRun:
    """Part of RunState (run_state.py): its methods share its fields."""

    def value_of(self, instance):
        t = instance.declaration.type
        if instance.data is not None:
            data = instance.data

            def read(address, size):
                # The constant's bytes are at 0; what they point to, in memory.
                if 0 <= address and address + size <= len(data):
                    return data[address : address + size]
                return self.read(address, size)

            return values.decode(t, 0, read)
        if instance.address is None:
            return {"kind": "unreadable"}
        if t["kind"] == "reference":
            return {
                "kind": "reference",
                "target": instance.address,
                "value": values.decode(t.get("target") or {}, instance.address, self.read),
            }
        value = values.decode(t, instance.address, self.read)
        if value.get("iterator"):
            self._place_iterator(t, value)
        if instance.declaration.artificial and value.get("kind") == "pointer" and value["target"]:
            # A member function's `this`: the object it is called on, with
            # its fields, which the function's code names alone.
            value["value"] = values.decode(t.get("target") or {}, value["target"], self.read)
        return value

    def _place_iterator(self, t, value):
        """Puts in an iterator's value the container it is in, of those the
        running calls and the globals hold, and where in it: the index of
        its element, and that element's value; or that it is at the end."""
        element = values.iterator_of(t)[1]
        holders = [(c.number, i) for c in self._shown_calls() for state in c.scopes for i in state.instances]
        holders += [(None, i) for i in self.globals]
        for number, instance in holders:
            kind = instance.declaration.type.get("kind")
            if not instance.made or instance.address is None or kind != "class":
                continue
            found = values.positions(instance.declaration.type, instance.address, self.read)
            if found is None:
                continue
            addresses, end = found
            target = value["target"]
            value["in"] = {"call": number, "variable": instance.id}
            if target == end:
                value["end"] = True
                return
            if target in addresses:
                value["index"] = addresses.index(target)
                value["value"] = values.decode(element, target, self.read)
                return
            del value["in"]

    def _read_values(self):
        """Tells each value shown that differs from what was told of it. A
        reference of the running frame is read afresh: what it refers to is
        where it says now, not where it said once."""
        frame = self.calls[-1].frame if self.calls else None
        for call in self._shown_calls():
            for state in call.scopes:
                if call.frame == frame and any(
                    i.made and i.declaration.type["kind"] == "reference" for i in state.instances
                ):
                    addresses = self._addresses(state.scope)
                    for instance in state.instances:
                        if instance.made and instance.declaration.type["kind"] == "reference":
                            instance.address = addresses[instance.index]
                for instance in state.instances:
                    self._tell_value(call, instance)
        for instance in self.globals:
            self._tell_value(None, instance)

    def _read_cin(self):
        """Tells std::cin's state where it differs from what was told of it:
        good until told otherwise."""
        if self.cin is None:
            # libstdc++'s name, then libc++'s.
            found = self._symbols("_ZSt3cin") or self._symbols("_ZNSt3__13cinE")
            self.cin = [min(found), None, "good"] if found else []
        if not self.cin:
            return
        address, base, told = self.cin
        found = values.stream_state_at(address, self.read, base)
        if found is None:
            return
        self.cin[1] = found[1]
        if found[0] != told:
            self.cin[2] = found[0]
            self.emit("stream", stream="std::cin", state=found[0])

    def _tell_value(self, call, instance):
        if not instance.made:
            return
        value = self.value_of(instance)
        if value != instance.value:
            instance.value = value
            instance.since = len(self.steps)
            self.emit("value", **self._where(call, instance), value=value)

    def _pointer(self, address):
        data = self.read(address, 8) if address else None
        return int.from_bytes(data, "little") if data else None

    def _text(self, address):
        found = (
            values.decode(
                {"kind": "pointer", "size": 8, "target": {"kind": "char", "size": 1}}, address, self.read
            ).get("text")
            or {}
        )
        return found["text"] + "\u2026" if found.get("cut") else found.get("text")
