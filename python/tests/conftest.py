"""Shared fixtures: the bundled samples, the shared data sets (skipped when
absent), the command-line tool to compare against, and one two-worker Dask
cluster for the whole session."""

import json
import os
import pathlib
import subprocess

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
SAMPLES = REPO / "samples"


def data_dir() -> pathlib.Path:
    return pathlib.Path(os.environ.get("RIDGEWISE_DATA_DIR", REPO.parent / "shared" / "data"))


@pytest.fixture
def shared_set():
    """A FVC2002 set of the shared data: 80 prints of 300 x 300 pixels."""
    path = data_dir() / "fvc2002_db3_b" / "bmp"
    if not path.is_dir():
        pytest.skip(f"{path} is absent")
    return path


@pytest.fixture(scope="session")
def cli():
    """Runs ridgewise-cli; returns (exit code, stdout, stderr)."""
    path = os.environ.get("RIDGEWISE_CLI")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("RIDGEWISE_CLI does not name the built ridgewise-cli")

    def run(*args):
        done = subprocess.run([path, *map(str, args)], capture_output=True, text=True, timeout=600)
        return done.returncode, done.stdout, done.stderr

    return run


@pytest.fixture(scope="session")
def cli_json(cli):
    def run(*args):
        code, out, err = cli(*args)
        assert code in (0, 1), err
        return json.loads(out)

    return run


@pytest.fixture(scope="session")
def dask_client():
    from ridgewise import dask as rdask

    client = rdask.connect("local", workers=2)
    yield client
    rdask.close(client)


@pytest.fixture
def shared_records():
    """ISO/IEC 19794-2 records of the shared sets written by another extractor."""
    path = data_dir() / "interop" / "fingerjetfx_iso"
    if not path.is_dir():
        pytest.skip(f"{path} is absent")
    return path
