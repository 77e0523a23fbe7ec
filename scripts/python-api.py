#!/usr/bin/env python3
"""Writes the reference of docs/python.md from the module's docstrings.

    PYTHONPATH=build/python /usr/bin/python3 scripts/python-api.py [--check]

The reference stands in docs/python.md between the two marker lines below;
the rest of the page is written by hand. With --check nothing is written: the
status is 1 when the page's reference is not what the docstrings give.
"""

import inspect
import pathlib
import sys

import vemo_hough
import vemo_hough.dask

PAGE = pathlib.Path(__file__).resolve().parents[1] / "docs" / "python.md"
BEGIN = "<!-- reference: written by scripts/python-api.py from the docstrings -->"
END = "<!-- end of the reference -->"

# What the reference shows, in its order: (owner, name, title).
ENTRIES = [
    (vemo_hough, "detect", None),
    (vemo_hough, "Result", "class vemo_hough.Result"),
    (vemo_hough.Result, "summary", "vemo_hough.Result.summary()"),
    (vemo_hough, "read_image", None),
    (vemo_hough, "read_image_with_notes", None),
    (vemo_hough.dask, "detect_files", None),
    (vemo_hough.dask, "detect_file", None),
]


def section(owner, name, title):
    thing = getattr(owner, name)
    if title is None:
        title = f"{owner.__name__}.{name}{inspect.signature(thing)}"
    return f"### `{title}`\n\n```text\n{inspect.getdoc(thing)}\n```\n"


def reference():
    parts = [section(*entry) for entry in ENTRIES]
    parts.append("### `vemo_hough.ImageFileError`\n\n"
                 "A `ValueError`: an image file that cannot be read. Its message is the command line's error text.\n")
    parts.append("### `vemo_hough.dask.FIELDS`\n\n"
                 "The columns of `detect_files`'s table, in order: "
                 + ", ".join(f"`{f}`" for f in vemo_hough.dask.FIELDS) + ".\n")
    return "\n".join(parts)


def main(argv):
    page = PAGE.read_text()
    head, rest = page.split(BEGIN + "\n", 1)
    _old, tail = rest.split(END + "\n", 1)
    written = f"{head}{BEGIN}\n\n{reference()}\n{END}\n{tail}"
    if argv[1:] == ["--check"]:
        if written != page:
            print(f"{PAGE}: the reference differs from the docstrings; "
                  "run PYTHONPATH=build/python /usr/bin/python3 scripts/python-api.py", file=sys.stderr)
            return 1
        return 0
    PAGE.write_text(written)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
