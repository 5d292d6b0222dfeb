"""tools/check-layers, on small source trees made for each case: it must
catch an upward include and a process started outside the one runner, and
leave a tree that keeps its layers alone."""

import os
import tempfile
import unittest

from checked_tree import make_tree, run_check

SOURCE_DIR = os.environ.get("PAGELARK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
CHECK = os.path.join(SOURCE_DIR, "tools", "check-layers")

# A tree that keeps its layers: each case adds one file to it.
CLEAN = {
    "src/base/process.cc": '#include "base/process.h"\nint start() { return posix_spawn(0, 0, 0, 0, 0, 0); }\n',
    "src/base/process.h": "#pragma once\n",
    "src/model/document.h": '#pragma once\n#include "base/process.h"\n',
    "src/app/native_app.cc": '#include "model/document.h"\n#include "search/search_index.h"\n#include <gtk/gtk.h>\n',
    "src/search/search_index.h": '#pragma once\n#include "ocr/ocr_sidecar.h"\n',
    "src/shell/gtk/main.cc": '#include "app/native_app.h"\n#include "os/gio_services.h"\n',
}

CASES = [
    # name, extra file, its text, the offence reported (None: the tree passes)
    ("a lower layer includes a higher one", "src/model/title.cc", '#include "app/wiring.h"\n',
     "src/model/title.cc:1: model may not include app/wiring.h"),
    ("the core includes a shell", "src/app/wiring.cc", '#include "model/document.h"\n#include "shell/gtk/gtk_desktop.h"\n',
     "src/app/wiring.cc:2: app may not include shell/gtk/gtk_desktop.h"),
    ("one shell includes the other", "src/shell/headless/main.cc", '#include "shell/gtk/event_script.h"\n',
     "src/shell/headless/main.cc:1: shell/headless may not include shell/gtk/event_script.h"),
    ("the browser host uses another layer", "src/browser_host/host.cc", '#include "base/json.h"\n',
     "src/browser_host/host.cc:1: browser_host may not include base/json.h"),
    ("a process started outside the runner", "src/speech/transcribe.cc", "int run() { return fork(); }\n",
     "src/speech/transcribe.cc:1: only src/base/process.cc may start processes"),
    ("a GLib spawn outside the runner", "src/os/open.cc", "void f() { g_spawn_async(0, 0, 0, 0, 0, 0, 0, 0); }\n",
     "src/os/open.cc:1: only src/base/process.cc may start processes"),
    ("a file outside every layer", "src/misc/helper.cc", "int x;\n",
     "src/misc/helper.cc:1: not inside a known layer"),
    ("the browser host reads UTF-8 as the core does", "src/browser_host/text.cc",
     '#include "text/utf8_sequence.h"\n', None),
    ("a process start named in a comment only", "src/capture/watch.cc", "// never fork() here\nint y;\n", None),
    ("system headers and downward includes", "src/export/pdf.cc", '#include <cairo.h>\n#include "store/app_store.h"\n', None),
]


class CheckLayers(unittest.TestCase):
    def run_check(self, root):
        return run_check(CHECK, root)

    def test_each_offence_is_reported_with_its_place_and_fails_the_check(self):
        for name, relative, text, offence in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, {**CLEAN, relative: text})
                result = self.run_check(root)
                if offence is None:
                    self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    self.assertEqual(result.stdout.splitlines(), [offence])

    def test_the_projects_own_tree_keeps_its_layers(self):
        result = self.run_check(SOURCE_DIR)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
