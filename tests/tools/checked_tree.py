"""A small source tree written into a folder, and one of the tree checks in
tools/ run over it: what the checks' own tests share."""

import os
import subprocess
import sys


def make_tree(root, files):
    """Writes `files` (relative path: text) below `root`."""
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(check, root):
    """Runs the check script `check` over the tree at `root`."""
    return subprocess.run([sys.executable, check, root], capture_output=True, text=True, timeout=60)
