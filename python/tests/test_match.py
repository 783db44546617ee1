import pickle
import zlib

import pytest

import ridgewise
from conftest import SAMPLES


@pytest.fixture(scope="module")
def templates():
    return {name: ridgewise.extract(SAMPLES / f"{name}.bmp").template for name in ("101_1", "101_2", "102_1")}


@pytest.mark.parametrize("enrolled, tested", [("101_1", "101_2"), ("101_1", "102_1"), ("102_1", "101_2")])
def test_scores_are_those_of_verify(enrolled, tested, templates, cli_json):
    expected = cli_json("verify", SAMPLES / f"{enrolled}.bmp", SAMPLES / f"{tested}.bmp")
    score = ridgewise.match(templates[enrolled], templates[tested])
    assert score == expected["score"]
    assert ridgewise.is_verified(score) == expected["verified"]
    # Paths and the default matcher give the same.
    assert ridgewise.match(SAMPLES / f"{enrolled}.bmp", str(SAMPLES / f"{tested}.bmp"), matcher="neighbour") == score


def test_a_genuine_pair_verifies_and_an_impostor_does_not(templates):
    assert ridgewise.is_verified(ridgewise.match(templates["101_1"], templates["101_2"]))
    assert not ridgewise.is_verified(ridgewise.match(templates["101_1"], templates["102_1"]))


def test_unknown_matchers_are_refused(templates):
    with pytest.raises(ValueError, match="unknown matcher"):
        ridgewise.match(templates["101_1"], templates["101_2"], matcher="bozorth")


def test_templates_round_trip_through_bytes_files_and_pickles(templates, tmp_path):
    t = templates["101_1"]
    assert ridgewise.Template.from_bytes(t.to_bytes()) == t
    assert pickle.loads(pickle.dumps(t)) == t
    t.save(tmp_path / "a.rwt")
    assert ridgewise.load_template(tmp_path / "a.rwt") == t
    assert len(t) == len(t.entries) > 10 and t.width % 4 == 0
    assert t.entries["neighbours"].shape == (len(t), 8)
    assert t != templates["101_2"]


def test_damaged_template_bytes_are_refused_naming_their_source(templates):
    data = bytearray(templates["101_1"].to_bytes())
    data[30] ^= 0xFF
    for damaged in (bytes(data), data[:-1], b"", b"\x89RWT\r\n\x1a\n"):
        with pytest.raises(ridgewise.TemplateError, match="probe.rwt"):
            ridgewise.Template.from_bytes(bytes(damaged), "probe.rwt")


def test_an_unwritable_template_path_is_an_error(templates, tmp_path):
    with pytest.raises(ridgewise.TemplateError, match="missing"):
        templates["101_1"].save(tmp_path / "missing" / "a.rwt")


def test_the_elastic_matcher_scores_both_ways_alike(templates):
    genuine = ridgewise.match(templates["101_1"], templates["101_2"], matcher="elastic")
    impostor = ridgewise.match(templates["101_1"], templates["102_1"], matcher="elastic")
    assert isinstance(genuine, float) and genuine > impostor >= 0
    assert ridgewise.match(templates["101_2"], templates["101_1"], matcher="elastic") == genuine


@pytest.mark.parametrize("format", ["iso", "ansi"])
def test_minutiae_records_carry_the_elastic_minutiae(format, templates, tmp_path):
    t = templates["101_1"]
    record = ridgewise.Template.from_bytes(t.to_bytes(format))
    assert record.matchers == ["elastic"] and t.matchers == ["neighbour", "elastic"]
    ours, theirs = t.elastic_minutiae, record.elastic_minutiae
    assert len(theirs) == len(ours) > 10
    assert (abs(theirs["x"] - ours["x"]) <= 0.5).all() and (theirs["kind"] == ours["kind"]).all()
    assert pickle.loads(pickle.dumps(record)) == record
    t.save(tmp_path / "a.rec", format=format)
    assert ridgewise.load_template(tmp_path / "a.rec") == record
    assert ridgewise.match(record, templates["101_2"], matcher="elastic") > 0
    with pytest.raises(ridgewise.TemplateError, match="no neighbour template"):
        ridgewise.match(record, templates["101_2"])
    with pytest.raises(ridgewise.TemplateError):
        record.to_bytes()


@pytest.fixture
def version_1_template(templates):
    """A template file of the first version: the neighbour template alone."""
    t = templates["101_1"]
    body = bytearray(t.to_bytes()[: 24 + 30 * len(t)])
    body[8:10] = (1).to_bytes(2, "little")
    return ridgewise.Template.from_bytes(bytes(body) + zlib.crc32(body).to_bytes(4, "little"))


def test_templates_without_elastic_minutiae_say_so(templates, version_1_template):
    t = version_1_template
    assert t.matchers == ["neighbour"] and (t.entries == templates["101_1"].entries).all()
    with pytest.raises(ridgewise.TemplateError, match="no elastic minutiae"):
        ridgewise.match(t, templates["101_2"], matcher="elastic")
    with pytest.raises(ridgewise.TemplateError, match="no elastic minutiae"):
        t.to_bytes("iso")
    with pytest.raises(ValueError, match="unknown template format"):
        templates["101_1"].to_bytes("xyt")


def test_records_another_extractor_wrote_are_read(shared_records, templates):
    record = ridgewise.load_template(shared_records / "fvc2002_db1_b" / "101_1.iso")
    assert (record.width, record.height, len(record.elastic_minutiae)) == (388, 374, 25)
    assert ridgewise.match(record, ridgewise.load_template(shared_records / "fvc2002_db1_b" / "101_2.iso"),
                           matcher="elastic") > ridgewise.match(
        record, ridgewise.load_template(shared_records / "fvc2002_db1_b" / "102_1.iso"), matcher="elastic")
