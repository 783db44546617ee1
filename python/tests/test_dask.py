"""The distributed paths on a local cluster of two worker processes."""

import json
import os
import shutil
import subprocess
import sys

import pytest

import ridgewise
from ridgewise import dask as rdask
from conftest import SAMPLES

TIMINGS = {
    "extraction_ms",
    "extraction_cpu_ms",
    "comparison_us",
    "comparison_cpu_us",
    "comparisons_per_second",
    "threads",
    "wall_seconds",
    "peak_memory_mib",
}


def without_timings(report: dict) -> dict:
    return {key: value for key, value in report.items() if key not in TIMINGS}


def scores_of(table: str) -> list:
    return table.splitlines()


@pytest.fixture
def sample_set(tmp_path):
    """The bundled samples with one print that fails to enrol."""
    folder = tmp_path / "set"
    folder.mkdir()
    for name in ("101_1.bmp", "101_2.bmp", "102_1.bmp"):
        shutil.copy(SAMPLES / name, folder / name)
    (folder / "102_2.bmp").write_bytes(b"BM not really")
    return folder


@pytest.mark.parametrize("impostors", ["first", "all"])
def test_evaluation_reports_what_the_command_line_reports(impostors, sample_set, dask_client, cli, tmp_path):
    result = rdask.evaluate(sample_set, dask_client, impostors)
    code, out, err = cli("eval", sample_set, "--impostors", impostors, "--scores", tmp_path / "cli.tsv")
    assert code == 0, err
    expected = json.loads(out)
    assert without_timings(result.report) == without_timings(expected)
    assert result.report["failed_to_enrol"] == 1 and result.report["failed_comparisons"] > 0
    assert result.report["threads"] == 2
    assert result.scores == (tmp_path / "cli.tsv").read_text()
    assert result.summary.startswith(f"Evaluation of {sample_set}")


def test_a_shared_set_gives_bit_identical_scores(shared_set, dask_client, cli, tmp_path):
    result = rdask.evaluate(shared_set, dask_client)
    code, out, err = cli("eval", shared_set, "--scores", tmp_path / "cli.tsv")
    assert code == 0, err
    assert result.scores == (tmp_path / "cli.tsv").read_text()
    assert without_timings(result.report) == without_timings(json.loads(out))


def test_an_unusable_directory_is_the_command_lines_error(dask_client, cli, tmp_path):
    code, _, err = cli("eval", tmp_path / "missing")
    assert code == 2
    with pytest.raises(ridgewise.Error) as raised:
        rdask.evaluate(tmp_path / "missing", dask_client)
    assert str(raised.value) == err.rstrip("\n")


@pytest.fixture(scope="module")
def shards(tmp_path_factory):
    """Two shards and one gallery holding both, with equal scores across shards."""
    folder = tmp_path_factory.mktemp("shards")
    templates = {n: ridgewise.extract(SAMPLES / f"{n}.bmp").template for n in ("101_1", "101_2", "102_1")}
    whole = ridgewise.Gallery(folder / "whole.db")
    parts = [ridgewise.Gallery(folder / "a.db"), ridgewise.Gallery(folder / "b.db")]
    # Copies under other names tie with their originals, in other shards.
    entries = [(f"{copy}{name}", t) for copy in ("p", "q", "r") for name, t in templates.items()]
    for k, (id, t) in enumerate(entries):
        whole.enroll(id, t)
        parts[k % 2].enroll(id, t)
    return whole, parts


@pytest.mark.parametrize("top", [0, 1, 2, 4, 100])
def test_sharded_identification_answers_as_one_gallery(top, shards, dask_client):
    whole, parts = shards
    probe = SAMPLES / "101_2.bmp"
    result = rdask.identify([p.path for p in parts], probe, dask_client, top)
    assert result.candidates == whole.identify(probe, top)
    assert result.enrolled == len(whole)


def test_the_command_runs_on_a_local_cluster(shards, sample_set, cli, tmp_path):
    whole, parts = shards
    env = dict(os.environ)
    run = [sys.executable, "-m", "ridgewise.dask"]
    done = subprocess.run(
        run + ["identify", "--workers", "2", "--top", "3", "--shards", *[p.path for p in parts], SAMPLES / "101_2.bmp"],
        capture_output=True, text=True, env=env, timeout=300,
    )
    code, out, err = cli("identify", "--db", whole.path, "--top", 3, SAMPLES / "101_2.bmp")
    assert done.returncode == code == 0, done.stderr
    assert json.loads(done.stdout)["candidates"] == json.loads(out)["candidates"]
    assert done.stderr.splitlines()[-1] == err.splitlines()[-1]

    done = subprocess.run(
        run + ["eval", sample_set, "--scheduler", "local", "--workers", "2", "--scores", tmp_path / "d.tsv"],
        capture_output=True, text=True, env=env, timeout=300,
    )
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout)["failed_to_enrol"] == 1
    assert (tmp_path / "d.tsv").read_text().startswith("enrolled\ttested\tkind\tscore\tstatus\n")

    done = subprocess.run(run + ["eval", tmp_path / "missing", "--workers", "1"], capture_output=True, text=True,
                          env=env, timeout=300)
    assert done.returncode == 2 and "missing" in done.stderr
