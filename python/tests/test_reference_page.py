"""docs/python.md's reference is the module's docstrings as they stand."""

import os
import subprocess
import sys

from conftest import ROOT


def test_the_reference_page_is_the_docstrings():
    run = subprocess.run([sys.executable, str(ROOT / "scripts" / "python-api.py"), "--check"],
                         env=os.environ, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
