import pytest

import ridgewise
from conftest import SAMPLES

NAMES = ("101_1", "101_2", "102_1")


@pytest.fixture(scope="module")
def templates():
    return {name: ridgewise.extract(SAMPLES / f"{name}.bmp").template for name in NAMES}


@pytest.fixture
def gallery(tmp_path, templates):
    gallery = ridgewise.Gallery(tmp_path / "people.db")
    for name in NAMES:
        assert gallery.enroll(name, templates[name]) is False
    return gallery


def test_enrolled_templates_are_listed_found_and_removed(gallery, templates):
    assert [(e.id, e.count) for e in gallery.list()] == [(n, len(templates[n])) for n in NAMES]
    assert gallery.get("101_2") == templates["101_2"]
    gallery.remove("101_2")
    assert [e.id for e in gallery.list()] == ["101_1", "102_1"]
    assert gallery.enroll("101_1", SAMPLES / "101_2.bmp", replace=True) is True
    assert gallery.get("101_1") == templates["101_2"]


def test_identification_lists_what_the_command_line_lists(gallery, cli_json):
    for top in (0, 1, 2):
        expected = cli_json("identify", "--db", gallery.path, "--top", top, SAMPLES / "101_2.bmp")
        found = gallery.identify(SAMPLES / "101_2.bmp", top=top)
        assert [c._asdict() for c in found] == expected["candidates"]
    assert gallery.identify(SAMPLES / "101_2.bmp")[0].id in ("101_1", "101_2")


def test_gallery_errors_carry_the_command_lines_messages(gallery, cli, tmp_path):
    cases = [
        (("enroll", "--db", gallery.path, "--id", "101_1", SAMPLES / "101_1.bmp"),
         lambda: gallery.enroll("101_1", SAMPLES / "101_1.bmp")),
        (("remove", "--db", gallery.path, "--id", "nobody"), lambda: gallery.remove("nobody")),
        (("verify", "--db", gallery.path, "--id", "nobody", SAMPLES / "101_1.bmp"), lambda: gallery.get("nobody")),
        (("list", "--db", tmp_path / "missing.db"), lambda: ridgewise.Gallery(tmp_path / "missing.db").list()),
        (("identify", "--db", SAMPLES / "101_1.bmp", SAMPLES / "101_1.bmp"),
         lambda: ridgewise.Gallery(SAMPLES / "101_1.bmp").identify(SAMPLES / "101_1.bmp")),
    ]
    for args, call in cases:
        code, _, err = cli(*args)
        assert code == 2
        with pytest.raises(ridgewise.GalleryError) as raised:
            call()
        assert str(raised.value) == err.rstrip("\n"), args
    assert not (tmp_path / "missing.db").exists()
    assert [e.id for e in gallery.list()] == list(NAMES)


def test_an_empty_id_is_refused_and_changes_nothing(gallery, templates):
    with pytest.raises(ValueError, match="not empty"):
        gallery.enroll("", templates["101_1"])
    assert len(gallery) == len(NAMES)


def test_a_print_that_cannot_be_read_leaves_no_gallery_behind(tmp_path):
    gallery = ridgewise.Gallery(tmp_path / "new.db")
    with pytest.raises(ridgewise.ExtractionError):
        gallery.enroll("x", tmp_path / "missing.bmp")
    assert not (tmp_path / "new.db").exists()
