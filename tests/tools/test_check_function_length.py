"""tools/check-function-length, on small source trees made for each case: it
must find a function body over 60 lines wherever C++ lets one stand, count
no brace that is not code, pass a function named in the allow-list and fail
an allow-list entry that is no longer needed."""

import os
import tempfile
import unittest

from checked_tree import make_tree, run_check

SOURCE_DIR = os.environ.get("PAGELARK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE_DIR, "tools", "check-function-length")


def body(lines):
    return "".join(f"  step({i});\n" for i in range(lines))


CASES = [
    # name, the file src/a/x.cc, the offences reported (empty: the tree passes)
    ("a free function of 61 lines", "int f(int a) {\n" + body(61) + "}\n",
     ["src/a/x.cc:1: f is 61 lines, over 60"]),
    ("a free function of exactly 60 lines", "int f(int a) {\n" + body(60) + "}\n", []),
    ("a member defined outside its class", "namespace n {\nvoid Box::fill() const {\n" + body(70) + "}\n}\n",
     ["src/a/x.cc:2: Box::fill is 70 lines, over 60"]),
    ("a member defined inside its class", "class Box {\n public:\n  int size() noexcept {\n" + body(62) + "  }\n};\n",
     ["src/a/x.cc:3: size is 62 lines, over 60"]),
    ("a constructor with braced and parenthesised initialisers",
     "Box::Box(int a)\n    : a_(a), b_{a, 2} {\n" + body(61) + "}\n", ["src/a/x.cc:2: Box::Box is 61 lines, over 60"]),
    ("a trailing return type", "auto f() -> std::vector<int> {\n" + body(61) + "}\n",
     ["src/a/x.cc:1: f is 61 lines, over 60"]),
    ("lambdas count with the function they stand in",
     "void f() {\n" + body(30) + "  run([&](int x) {\n" + body(30) + "  });\n}\n",
     ["src/a/x.cc:1: f is 62 lines, over 60"]),
    ("two short functions side by side", "void f() {\n" + body(40) + "}\nvoid g() {\n" + body(40) + "}\n", []),
    ("braces in strings, comments and characters are not code",
     'void f() {\n  const char* s = "{{{";\n  // }\n  char c = \'}\';\n  auto r = R"x(}})x";\n'
     + body(58) + "}\n", ["src/a/x.cc:1: f is 62 lines, over 60"]),
    ("a long table is no function", "const std::vector<Row> kRows = {\n" + "  {1, 2},\n" * 80 + "};\n"
     "std::map<int, int> kMore{\n" + "  {1, 2},\n" * 80 + "};\n", []),
    ("a long class is no function", "struct Rows {\n" + "  int a;\n" * 80 + "};\n", []),
    ("a long enum is no function", "enum class Kind : int {\n" + "  A,\n" * 80 + "};\n", []),
]


class CheckFunctionLength(unittest.TestCase):
    def run_check(self, root):
        return run_check(CHECK, root)

    def test_each_long_function_is_reported_with_its_place_and_fails_the_check(self):
        for name, text, offences in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, {"src/a/x.cc": text})
                result = self.run_check(root)
                self.assertEqual(result.returncode, 1 if offences else 0, result.stdout + result.stderr)
                reported = [line for line in result.stdout.splitlines() if not line.startswith("check-")]
                self.assertEqual(reported, offences)

    def test_an_allowed_function_passes_and_an_entry_no_longer_needed_fails(self):
        long_function = "void Queue::run() {\n" + body(70) + "}\n"
        cases = [
            ("the long function is on the list", long_function, "src/a/x.cc Queue::run\n", 0),
            ("the function was split but stays on the list", "void Queue::run() {\n}\n",
             "# waits for the new pool\nsrc/a/x.cc Queue::run\n", 1),
            ("another function of the same name elsewhere", long_function, "src/b/y.cc Queue::run\n", 1),
        ]
        for name, text, allowed, returncode in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, {"src/a/x.cc": text, "tools/function-length-allowed": allowed})
                result = self.run_check(root)
                self.assertEqual(result.returncode, returncode, result.stdout + result.stderr)

    def test_the_projects_own_tree_keeps_its_functions_short(self):
        result = self.run_check(SOURCE_DIR)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
