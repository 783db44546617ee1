import json
import pathlib

import numpy as np
import pytest

import ridgewise
from conftest import SAMPLES


def bitmap_picture(path: pathlib.Path) -> np.ndarray:
    """The grey picture of an 8-bit bottom-up bitmap with a grey colour table, row 0 at the top."""
    data = path.read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little")
    height = int.from_bytes(data[22:26], "little")
    table = np.frombuffer(data, np.uint8, 1024, 54).reshape(256, 4)
    assert (table[:, 0] == np.arange(256)).all(), "the sample's colour table is grey"
    stride = (width + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * height, offset).reshape(height, stride)[:, :width]
    return rows[::-1].copy()


def test_version_is_the_project_version():
    assert ridgewise.__version__.count(".") >= 1


@pytest.mark.parametrize("name", ["101_1.bmp", "102_1.bmp"])
def test_minutiae_and_template_are_those_of_the_command_line(name, cli, tmp_path):
    minutiae, template = ridgewise.extract(SAMPLES / name)
    code, out, err = cli("extract", SAMPLES / name)
    assert code == 0, err
    expected = json.loads(out)["minutiae"]
    assert len(minutiae) == len(expected) > 10
    for field in ("x", "y", "edge_x", "edge_y", "direction", "type", "reliability"):
        assert minutiae[field].tolist() == [m[field] for m in expected], field

    code, _, err = cli("template", SAMPLES / name, "-o", tmp_path / "t.rwt")
    assert code == 0, err
    written = ridgewise.load_template(tmp_path / "t.rwt")
    assert (written.entries == template.entries).all()
    assert (written.width, written.height) == (template.width, template.height)


def test_an_array_gives_what_its_file_gives():
    path = SAMPLES / "101_1.bmp"
    from_file = ridgewise.extract(path)
    from_array = ridgewise.extract(bitmap_picture(path))
    assert from_array.template == from_file.template
    assert (from_array.minutiae == from_file.minutiae).all()
    # Strided and Fortran-ordered views are the same picture.
    assert ridgewise.extract(np.asfortranarray(bitmap_picture(path))).template == from_file.template


@pytest.mark.parametrize(
    "image, error",
    [
        (np.zeros((10, 10, 3), np.uint8), TypeError),
        (np.zeros((100, 100), np.float32), TypeError),
        (np.zeros((0, 100), np.uint8), ValueError),
        (np.zeros((40000, 1), np.uint8), ridgewise.ExtractionError),
        (np.zeros((10, 10), np.uint8), ridgewise.ExtractionError),
    ],
)
def test_unusable_arrays_are_refused(image, error):
    with pytest.raises(error):
        ridgewise.extract(image)


def test_prints_of_no_known_kind_are_refused():
    with pytest.raises(TypeError):
        ridgewise.match(42, SAMPLES / "101_1.bmp")


def test_other_resolutions_are_refused():
    with pytest.raises(ValueError, match="500 dpi"):
        ridgewise.extract(SAMPLES / "101_1.bmp", dpi=1000)


@pytest.mark.parametrize(
    "content", [None, b"", b"BM" + bytes(100), b"not an image at all", b"P5\n10 10\n255\n" + bytes(100)]
)
def test_file_errors_carry_the_command_lines_messages(content, cli, tmp_path):
    path = tmp_path / "print.bmp"
    if content is not None:
        path.write_bytes(content)
    code, _, err = cli("template", path)
    assert code == 2
    with pytest.raises(ridgewise.ExtractionError) as raised:
        ridgewise.extract(path)
    assert str(raised.value) == err.rstrip("\n")
    assert isinstance(raised.value, ridgewise.Error)
