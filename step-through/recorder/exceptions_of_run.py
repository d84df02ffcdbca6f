"""The exceptions of a run: what is thrown, where it is caught, and the
events that tell them."""

import values


class ExceptionsOfRun:
    """Part of RunState (run_state.py): its methods share its fields."""

    def thrown(self, obj, type_info):
        """The program throws the object at `obj`, of the type `type_info`
        describes; or, with neither, throws again the one it caught."""
        if self.in_flight and obj is not None and obj == self.thrown_object:
            # The same throw, passed on: a sanitizer's runtime takes it
            # first, then the C++ runtime's own.
            return
        self.thrown_object = obj
        top = self.calls[-1] if self.calls else None
        event = {"call": top.number if top else None, "line": top.line if top else None}
        if obj is None:
            event["again"] = True
        else:
            event["object"] = obj
            name, what = self._exception(obj, type_info)
            if name:
                event["type"] = name
            if what is not None:
                event["what"] = what
        self.in_flight = True
        self.emit("throw", **event)

    def _exception(self, obj, type_info):
        """The type of a thrown object, from its type_info, and its message,
        where it has one that can be read: a standard exception's, whose
        message follows its table of virtual functions, or a C string."""
        mangled = self._text(type_info + 8) if type_info else None
        if not mangled:
            return None, None
        mangled = mangled.lstrip("*")
        said = self.part.demangle("_ZTI" + mangled) or ""
        name = said[len("typeinfo for ") :] if said.startswith("typeinfo for ") else None
        if name is None:
            return None, None
        if name in ("char const*", "char*"):
            return values.type_name(name), self._text(obj)
        single_base = {a + 16 for a in self._symbols("_ZTVN10__cxxabiv120__si_class_type_infoE")}
        info, base = type_info, mangled
        for _ in range(20):
            if base in ("St13runtime_error", "St11logic_error"):
                return values.type_name(name), self._text(obj + 8)
            # A class with one base has its type_info point to its base's.
            if self._pointer(info) not in single_base:
                break
            info = self._pointer(info + 16)
            base = (self._text(info + 8) or "").lstrip("*") if info else ""
        return values.type_name(name), None

    def _symbols(self, name):
        if name not in self.symbols:
            self.symbols[name] = self.part.symbol_addresses(name)
        return self.symbols[name]

    def caught(self):
        """The program begins a catch: the call it is in takes the exception."""
        frame = self.part.frame_id(1)
        while self.calls and self.calls[-1].frame < frame:
            self._pop("unwound")
        catcher = self.calls[-1] if self.calls else None
        where = self.part.pc(1)
        line = self.code.line_of(where) if self.code.function_at(where) else None
        self.in_flight = False
        self.emit("catch", call=catcher.number if catcher else None, line=line)
        told = self.events[-1]
        self.catch = {"call": told["call"], "line": line, "made": [], "told": told}

    def _find_catch(self, call, line):
        """The line of the catch the running call is in, at its first step:
        clang gives the code that begins a catch the line of another catch.
        The catch is the nearest line at or above the first line of its
        code that holds one."""
        catch = self.catch
        if catch is None or catch["call"] != call.number or catch["made"] or catch.get("found"):
            return
        catch["found"] = True
        number = line
        while number > 0 and not self._is_catch_line(number):
            number -= 1
        if number > 0:
            catch["line"] = catch["told"]["line"] = number

    def _is_catch_line(self, number):
        source = self.code.source
        return number is not None and 0 < number <= len(source) and "catch" in source[number - 1]

    def ended_catch(self):
        """A catch has ended: its variable goes with it."""
        if self.catch is not None:
            for call, instance in self.catch["made"]:
                if call in self.calls:
                    self._destroy(call, instance)
            self.catch = None
