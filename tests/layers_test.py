"""The step-through code's folders are its layers: each module imports only
from its own layer and those below it, the debugger parts import nothing but
their contract, and nothing imports in a circle. Read from every import the
modules make, wherever in a module it is written."""

import ast
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STEP_THROUGH = os.path.join(os.path.dirname(HERE), "step-through")
sys.path.insert(0, STEP_THROUGH)
import layers  # noqa: E402

# What the build and the learner run sits above every layer.
TOP = "(top)"


def modules():
    """Each module of the step-through code: its layer and its path."""
    found = {}
    for folder, subfolders, names in os.walk(STEP_THROUGH):
        subfolders[:] = [s for s in subfolders if s != "__pycache__"]
        layer = os.path.relpath(folder, STEP_THROUGH)
        for name in names:
            if name.endswith(".py"):
                found[name[:-3]] = (TOP if layer == "." else layer, os.path.join(folder, name))
    return found


def imported_by(path):
    """The first part of every module name a file imports."""
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    names = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            names |= {alias.name.split(".")[0] for alias in node.names}
        elif isinstance(node, ast.ImportFrom) and node.module and not node.level:
            names.add(node.module.split(".")[0])
    return names


class Layers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.modules = modules()
        cls.imports = {
            name: (imported_by(path) & set(cls.modules)) - {"layers"}
            for name, (_, path) in cls.modules.items()
        }

    def test_every_module_is_in_a_layer_and_every_layer_is_a_folder(self):
        folders = {layer for layer, _ in self.modules.values()} - {TOP}
        self.assertEqual(folders, set(layers.LAYERS))

    def test_a_module_imports_only_from_its_own_layer_and_those_below_it(self):
        rank = {layer: i for i, layer in enumerate(layers.LAYERS)}
        rank[TOP] = len(layers.LAYERS)
        upward = sorted(
            (name, other)
            for name, others in self.imports.items()
            for other in others
            if rank[self.modules[other][0]] > rank[self.modules[name][0]]
        )
        self.assertEqual(upward, [])

    def test_the_debugger_parts_import_nothing_but_their_contract(self):
        for part in ("gdb_part", "lldb_part", "launcher"):
            with self.subTest(part):
                self.assertLessEqual(self.imports[part], {"debugger"})
        self.assertEqual(self.imports["debugger"], set())

    def test_the_modules_import_one_another_without_a_cycle(self):
        def cycle(name, path):
            if name in path:
                return path[path.index(name) :] + [name]
            for other in sorted(self.imports[name]):
                found = cycle(other, path + [name])
                if found:
                    return found
            return None

        self.assertEqual([c for c in (cycle(n, []) for n in sorted(self.modules)) if c], [])

    def test_the_lessons_own_words_and_the_model_do_not_import_each_other(self):
        self.assertNotIn("analysis", self.imports["lesson_words"])
        self.assertNotIn("lesson_words", self.imports["analysis"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
