"""sanitizer_report.py's reading of what AddressSanitizer and
UndefinedBehaviorSanitizer wrote, on the logs that real runs of g++'s and
clang++'s builds left in sanitizer_reports/ (ub.cpp.txt there says how
they were made), and the options it gives a traced run.

    python3 sanitizer_report_test.py [unittest arguments]
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "step-through"))
import layers  # noqa: E402, F401

import sanitizer_report  # noqa: E402

REPORTS = os.path.join(HERE, "sanitizer_reports")

# Each log's reports in order: (kind, said, address, size, access), None
# where the report names none.
TABLE = {
    "gcc-index": [
        ("out of bounds", "index 3 out of bounds for type 'int [3]'", None, None, None),
        (
            "out of bounds",
            "load of address 0x7f4d7630008c with insufficient space for an object of type 'int'",
            0x7F4D7630008C,
            None,
            "read",
        ),
        ("out of bounds", "stack-buffer-overflow on address 0x7f4d7630008c", 0x7F4D7630008C, 4, "read"),
    ],
    "clang-index": [
        ("out of bounds", "index 3 out of bounds for type 'int[3]'", None, None, None),
        ("out of bounds", "stack-buffer-overflow on address 0x7f96cf10002c", 0x7F96CF10002C, 4, "read"),
    ],
    "gcc-heap_overflow": [
        ("out of bounds", "heap-buffer-overflow on address 0x602000000020", 0x602000000020, 4, "write"),
    ],
    "clang-heap_overflow": [
        ("out of bounds", "heap-buffer-overflow on address 0x602000000020", 0x602000000020, 4, "write"),
    ],
    "gcc-global_overflow": [
        ("out of bounds", "index 4 out of bounds for type 'int [3]'", None, None, None),
        (
            "out of bounds",
            "load of address 0x56384ac78f70 with insufficient space for an object of type 'int'",
            0x56384AC78F70,
            None,
            "read",
        ),
        ("out of bounds", "global-buffer-overflow on address 0x56384ac78f70", 0x56384AC78F70, 4, "read"),
    ],
    "clang-global_overflow": [
        ("out of bounds", "index 4 out of bounds for type 'int[3]'", None, None, None),
        ("out of bounds", "global-buffer-overflow on address 0x5577a5d89050", 0x5577A5D89050, 4, "read"),
    ],
    "gcc-after_delete": [
        ("use after delete", "heap-use-after-free on address 0x602000000010", 0x602000000010, 4, "read"),
    ],
    "clang-after_delete": [
        ("use after delete", "heap-use-after-free on address 0x602000000010", 0x602000000010, 4, "read"),
    ],
    "gcc-after_return": [
        ("use after return", "stack-use-after-return on address 0x7f8a87300020", 0x7F8A87300020, 4, "read"),
    ],
    "clang-after_return": [
        ("use after return", "stack-use-after-return on address 0x7f34cb900020", 0x7F34CB900020, 4, "read"),
    ],
    "gcc-after_scope": [
        ("use after scope", "stack-use-after-scope on address 0x7fb3ad700050", 0x7FB3AD700050, 4, "read"),
    ],
    "clang-after_scope": [
        ("use after scope", "stack-use-after-scope on address 0x7fecf4700050", 0x7FECF4700050, 4, "read"),
    ],
    "gcc-double_delete": [
        ("double delete", "attempting double-free on 0x602000000010", 0x602000000010, None, None),
    ],
    "clang-double_delete": [
        ("double delete", "attempting double-free on 0x602000000010", 0x602000000010, None, None),
    ],
    "gcc-new_array_delete": [
        (
            "mismatched delete",
            "alloc-dealloc-mismatch (operator new [] vs operator delete) on 0x602000000010",
            0x602000000010,
            None,
            None,
        ),
    ],
    "clang-new_array_delete": [
        (
            "mismatched delete",
            "alloc-dealloc-mismatch (operator new [] vs operator delete) on 0x602000000010",
            0x602000000010,
            None,
            None,
        ),
    ],
    "gcc-malloc_delete": [
        (
            "mismatched delete",
            "alloc-dealloc-mismatch (malloc vs operator delete) on 0x602000000010",
            0x602000000010,
            None,
            None,
        ),
    ],
    "clang-malloc_delete": [
        (
            "mismatched delete",
            "alloc-dealloc-mismatch (malloc vs operator delete) on 0x602000000010",
            0x602000000010,
            None,
            None,
        ),
    ],
    "gcc-null_read": [
        ("null", "load of null pointer of type 'int'", 0, None, "read"),
        ("null", "SEGV on unknown address 0x000000000000", 0, None, "read"),
    ],
    "clang-null_read": [
        ("null", "load of null pointer of type 'int'", 0, None, "read"),
        ("null", "SEGV on unknown address 0x000000000000", 0, None, "read"),
    ],
    "gcc-null_member": [
        ("null", "member access within null pointer of type 'struct S'", 0, None, None),
        ("null", "SEGV on unknown address 0x000000000000", 0, None, "read"),
    ],
    "clang-null_member": [
        ("null", "member access within null pointer of type 'S'", 0, None, None),
        ("null", "load of null pointer of type 'int'", 0, None, "read"),
        ("null", "SEGV on unknown address 0x000000000000", 0, None, "read"),
    ],
    "gcc-segv_near_null": [("null", "SEGV on unknown address 0x000000000010", 0x10, None, "read")],
    "clang-segv_near_null": [("null", "SEGV on unknown address 0x000000000010", 0x10, None, "read")],
    "gcc-overflow": [
        (
            "overflow",
            "signed integer overflow: 2147483646 + 4 cannot be represented in type 'int'",
            None,
            None,
            None,
        ),
    ],
    "clang-overflow": [
        (
            "overflow",
            "signed integer overflow: 2147483646 + 4 cannot be represented in type 'int'",
            None,
            None,
            None,
        ),
    ],
    "gcc-negation": [
        (
            "overflow",
            "negation of -2147483648 cannot be represented in type 'int'; cast to an unsigned type to "
            "negate this value to itself",
            None,
            None,
            None,
        ),
    ],
    "clang-negation": [
        (
            "overflow",
            "negation of -2147483648 cannot be represented in type 'int'; cast to an unsigned type to "
            "negate this value to itself",
            None,
            None,
            None,
        ),
    ],
    "gcc-division_by_zero": [
        ("division by zero", "division by zero", None, None, None),
        ("other", "FPE on unknown address 0x55d55448e3dc", 0x55D55448E3DC, None, None),
    ],
    "clang-division_by_zero": [
        ("division by zero", "division by zero", None, None, None),
        ("other", "FPE on unknown address 0x55841041751c", 0x55841041751C, None, None),
    ],
    "gcc-shift_too_far": [
        ("shift", "shift exponent 34 is too large for 32-bit type 'int'", None, None, None)
    ],
    "clang-shift_too_far": [
        ("shift", "shift exponent 34 is too large for 32-bit type 'int'", None, None, None)
    ],
    "gcc-shift_negative": [("shift", "shift exponent -2 is negative", None, None, None)],
    "clang-shift_negative": [("shift", "shift exponent -2 is negative", None, None, None)],
    "gcc-no_return": [
        (
            "no return",
            "execution reached the end of a value-returning function without returning a value",
            None,
            None,
            None,
        ),
    ],
    "clang-no_return": [
        (
            "no return",
            "execution reached the end of a value-returning function without returning a value",
            None,
            None,
            None,
        ),
    ],
    "gcc-misaligned": [
        (
            "misaligned",
            "load of misaligned address 0x7f09ce700061 for type 'int', which requires 4 byte alignment",
            0x7F09CE700061,
            None,
            "read",
        ),
    ],
    "clang-misaligned": [
        (
            "misaligned",
            "load of misaligned address 0x7f57d1100061 for type 'int', which requires 4 byte alignment",
            0x7F57D1100061,
            None,
            "read",
        ),
    ],
    "gcc-bool_load": [
        (
            "invalid enum or bool load",
            "load of value 6, which is not a valid value for type 'bool'",
            None,
            None,
            "read",
        ),
    ],
    "clang-bool_load": [
        (
            "invalid enum or bool load",
            "load of value 6, which is not a valid value for type 'bool'",
            None,
            None,
            "read",
        ),
    ],
}


def log(name):
    with open(os.path.join(REPORTS, name + ".txt"), encoding="utf-8") as f:
        return f.read()


class Reports(unittest.TestCase):
    def test_every_log_is_in_the_table(self):
        found = {n[: -len(".txt")] for n in os.listdir(REPORTS) if n.endswith(".txt") and n != "ub.cpp.txt"}
        self.assertEqual(found, set(TABLE))

    def test_each_log_is_read_into_its_reports_in_order(self):
        for name, expected in TABLE.items():
            with self.subTest(log=name):
                text = log(name)
                found = sanitizer_report.reports(text)
                # Nothing of the log is lost between them.
                self.assertEqual("".join(found), text[len(text) - len("".join(found)) :])
                self.assertEqual(text[: len(text) - len("".join(found))].strip(), "")
                told = [sanitizer_report.read(r) for r in found]
                self.assertEqual(
                    [(t["kind"], t["said"], t.get("address"), t.get("size"), t.get("access")) for t in told],
                    expected,
                )

    def test_a_report_is_its_whole_text_without_the_process_id(self):
        for name in TABLE:
            with self.subTest(log=name):
                for report in sanitizer_report.reports(log(name)):
                    text = sanitizer_report.read(report)["report"]
                    self.assertNotRegex(text, r"==\d+==")
                    # It begins at its headline, past the rule before it.
                    self.assertRegex(text.split("\n")[0], r"(runtime error|ERROR: \w+Sanitizer): ")
                    self.assertIn("#0 0x", text)
                    self.assertEqual(text, text.strip())
        told = sanitizer_report.read(sanitizer_report.reports(log("clang-index"))[1])["report"]
        self.assertTrue(told.startswith("ERROR: AddressSanitizer: stack-buffer-overflow on address"))
        self.assertIn(
            "    [32, 44) 'a' (line 10) <== Memory access at offset 44 overflows this variable", told
        )
        self.assertIn("SUMMARY: AddressSanitizer: stack-buffer-overflow ub.cpp:12:57 in main", told)
        self.assertTrue(told.endswith("  Right alloca redzone:    cb"), told[-200:])

    def test_a_text_of_no_report_is_none_and_read_as_other(self):
        self.assertEqual(sanitizer_report.reports(""), [])
        self.assertEqual(
            sanitizer_report.read("something else\n"),
            {"kind": "other", "said": "something else", "report": "something else"},
        )


class Options(unittest.TestCase):
    def test_the_learners_options_hold_where_the_runs_do_not_say_otherwise(self):
        given = {
            "ASAN_OPTIONS": "halt_on_error=1:detect_stack_use_after_return=0:verbosity=1",
            "UBSAN_OPTIONS": "suppressions=mine.txt",
        }
        told = sanitizer_report.options(given, "/out/sanitizers")

        def last(options, name):
            return [o.split("=", 1)[1] for o in options.split(":") if o.startswith(name + "=")][-1]

        asan, ubsan = told["ASAN_OPTIONS"], told["UBSAN_OPTIONS"]
        for options in (asan, ubsan):
            # A later option of a name overrides an earlier.
            self.assertEqual(last(options, "halt_on_error"), "0")
            self.assertEqual(last(options, "log_path"), "/out/sanitizers")
            self.assertEqual(last(options, "handle_segv"), "0")
        self.assertEqual(last(asan, "detect_leaks"), "0")
        self.assertEqual(last(asan, "verbosity"), "1")
        self.assertEqual(last(asan, "detect_stack_use_after_return"), "0")
        self.assertEqual(last(ubsan, "suppressions"), "mine.txt")
        self.assertEqual(last(ubsan, "print_stacktrace"), "1")
        bare = sanitizer_report.options({}, "/out/sanitizers")
        self.assertEqual(last(bare["ASAN_OPTIONS"], "detect_stack_use_after_return"), "1")
        self.assertFalse(bare["ASAN_OPTIONS"].startswith(":") or "::" in bare["ASAN_OPTIONS"])


if __name__ == "__main__":
    unittest.main()
