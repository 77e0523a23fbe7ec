"""hough-ellipse's --svg and --csv against its --json: the SVG parses as XML
and its ellipses are the summary's, placed in image coordinates; the CSV
reads back through Python's csv module into the summary's fields. Both
modes, a rectangle that does not start at the corner, and a file name that
needs quoting in CSV.

    python3 check_svg_csv.py HOUGH_ELLIPSE IMAGE
"""

import base64
import csv
import io
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
XLINK = "{http://www.w3.org/1999/xlink}"


def flatten(fields, name=""):
    for key, value in fields.items():
        full = name + "." + key if name else key
        if isinstance(value, dict):
            yield from flatten(value, full)
        else:
            yield full, value


def check_svg(path, summary):
    root = ET.parse(path).getroot()
    assert root.tag == SVG + "svg", root.tag
    assert (root.get("width"), root.get("height")) == (str(summary["width"]), str(summary["height"]))
    image = root.find(SVG + "image")
    href = image.get(XLINK + "href")
    assert href.startswith("data:image/png;base64,"), href[:40]
    assert base64.b64decode(href.split(",", 1)[1]).startswith(b"\x89PNG\r\n\x1a\n")
    ellipses = root.findall(".//" + SVG + "ellipse")
    assert len(ellipses) == len(summary["ellipses"]) > 0, (len(ellipses), len(summary["ellipses"]))
    x1, y1 = summary["rectangle"]["x1"], summary["rectangle"]["y1"]
    for drawn, e in zip(ellipses, summary["ellipses"]):
        p = e["refined"] if "refined" in e else e["bin"]
        cx, cy = x1 + p["centre_column"] + 0.5, y1 + p["centre_row"] + 0.5
        assert math.isclose(float(drawn.get("cx")), cx, abs_tol=1e-9), (drawn.get("cx"), cx)
        assert math.isclose(float(drawn.get("cy")), cy, abs_tol=1e-9)
        assert float(drawn.get("rx")) == p["semi_major"] and float(drawn.get("ry")) == p["semi_minor"]
        turn = p["angle"] if "refined" in e else p["angle"] * 3.14 / math.pi
        m = re.fullmatch(r"rotate\((\S+) (\S+) (\S+)\)", drawn.get("transform"))
        assert m, drawn.get("transform")
        assert math.isclose(float(m.group(1)), -turn, abs_tol=1e-9), (m.group(1), turn)
        assert (float(m.group(2)), float(m.group(3))) == (float(drawn.get("cx")), float(drawn.get("cy")))
        title = drawn.find(SVG + "title").text
        assert "%s votes" % e["votes"] in title, title


def check_csv(path, summary):
    with open(path, "rb") as f:
        raw = f.read()
    assert raw.endswith(b"\r\n") and raw.count(b"\r\n") == len(summary["ellipses"]) + 1
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    header, body = rows[0], rows[1:]
    assert len(body) == len(summary["ellipses"])
    for n, (row, e) in enumerate(zip(body, summary["ellipses"]), 1):
        got = dict(zip(header, row))
        assert len(row) == len(header)
        assert got["input"] == summary["input"] and got["ellipse"] == str(n)
        fields = dict(flatten(e))
        assert set(header[2:]) == set(fields), set(header[2:]) ^ set(fields)
        for key, value in fields.items():
            assert json.loads(got[key]) == value, (key, got[key], value)


def main():
    tool, image = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp()
    try:
        # a name with a comma, a quote and a line break, as CSV must quote
        named = os.path.join(work, 'a, "b"\nc.pgm')
        shutil.copyfile(image, named)
        for mode in ([], ["--verify"]):
            out = {k: os.path.join(work, "out" + k) for k in (".json", ".svg", ".csv")}
            subprocess.run([tool] + mode + ["--rect", "2,1,200,160", "--json", out[".json"], "--svg", out[".svg"],
                            "--csv", out[".csv"], named], check=True, stderr=subprocess.DEVNULL)
            with open(out[".json"]) as f:
                summary = json.load(f)
            check_svg(out[".svg"], summary)
            check_csv(out[".csv"], summary)
            print("ok", mode or "standard", len(summary["ellipses"]), "ellipses")
        # many images: DIR/<name>.svg and DIR/<name>.csv, as the run on the image alone
        subprocess.run([tool, "--verify", "--rect", "2,1,200,160", "--svg", "--csv", "--out-dir",
                        os.path.join(work, "dir"), named], check=True, stderr=subprocess.DEVNULL)
        for k in (".svg", ".csv"):
            with open(os.path.join(work, "dir", 'a, "b"\nc' + k), "rb") as a, open(out[k], "rb") as b:
                assert a.read() == b.read(), k
        print("ok --out-dir")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
