"""The table of arguments that every host runs (tests/arguments.json):
bytes_to_text, to_text and pixels_to_text give its answer for each case
whose arguments the package's keywords spell, and convert refuses what it
refuses before bmp2txt runs."""
import json
import os

import numpy
import pytest

import holvane_bmp2txt as h
from conftest import REPO
from toolkit.bmp import picture

TABLE = json.loads((REPO / "tests" / "arguments.json").read_text(encoding="utf-8"))
KEYWORDS = {"width", "height"}  # the table's fields that are keywords of the package
CASES = [case for case in TABLE["cases"] if set(case["arguments"]) <= KEYWORDS]
COLUMNS, ROWS = TABLE["picture"]["width"], TABLE["picture"]["height"]
COLOURS = [[(x * 20, y * 50, 90) for x in range(COLUMNS)] for y in range(ROWS)]
PICTURE = picture(COLOURS)
PIXELS = numpy.array(COLOURS, dtype=numpy.uint8)
CLASSES = {10: h.InvalidArgumentError, 11: h.TextTooLargeError}


def wanted(case):
    return {key: case[key] for key in ("text", "result", "says", "refused") if key in case}


def answer(draw):
    """What a drawing gave, in the table's terms."""
    try:
        text = draw()
    except TypeError:
        return {"refused": "type"}
    except h.Bmp2TxtError as error:
        assert type(error) is CLASSES.get(error.result, type(error)), f"{type(error).__name__} for {error.result}"
        return {"result": error.result, "says": error.message}
    lines = text.split("\n")[:-1]
    return {"text": [len(lines[0]) if lines else 0, len(lines)]}


def test_the_package_spells_most_of_the_table():
    assert len(CASES) >= 20, f"{len(CASES)} cases of {len(TABLE['cases'])} have only {sorted(KEYWORDS)}"


@pytest.mark.parametrize("way", ["bytes_to_text", "to_text", "pixels_to_text"])
@pytest.mark.parametrize("case", CASES, ids=[case["name"] for case in CASES])
def test_each_case_gives_the_tables_answer(tmp_path, case, way):
    path = tmp_path / "picture.bmp"
    path.write_bytes(PICTURE)
    draw = {"bytes_to_text": lambda: h.bytes_to_text(PICTURE, **case["arguments"]),
            "to_text": lambda: h.to_text(path, **case["arguments"]),
            "pixels_to_text": lambda: h.pixels_to_text(PIXELS, **case["arguments"])}[way]
    got = answer(draw)
    assert got == wanted(case), f"{way}({case['arguments']}): got {got}, wanted {wanted(case)}"


REFUSED = [case for case in CASES if case.get("result") == 10 or "refused" in case]


@pytest.mark.parametrize("case", REFUSED, ids=[case["name"] for case in REFUSED])
def test_convert_refuses_them_before_running_bmp2txt(tmp_path, case):
    (tmp_path / "picture.bmp").write_bytes(PICTURE)
    got = answer(lambda: h.convert(tmp_path / "picture.bmp", tmp_path / "picture.txt", **case["arguments"]))
    assert got == wanted(case), f"convert({case['arguments']}): got {got}, wanted {wanted(case)}"
    assert os.listdir(tmp_path) == ["picture.bmp"]


def test_a_missing_file_with_a_bad_width_is_refused_for_the_width(tmp_path):
    with pytest.raises(h.InvalidArgumentError) as caught:
        h.to_text(tmp_path / "missing.bmp", width=-1)
    assert caught.value.message == "width must be from 0 (not given) to 16777215"
