"""Evaluation and identification spread over a Dask cluster.

The work is cut into tasks that run the same C++ code as ``ridgewise-cli``:
each image's template is extracted on a worker, blocks of the comparison
matrix are scored on the workers, and the client joins the outcomes into the
command's own report; identification searches each gallery shard on a worker
and merges the best candidates exactly.

Workers need the ``ridgewise`` package and must see the image folders and
gallery files under the same paths as the client (a shared file system).
"""

from __future__ import annotations

import json
import os
import time
from typing import Iterable, List, NamedTuple, Optional, Sequence, Tuple

import numpy as np

from .. import Candidate, _core, as_template, is_verified

__all__ = ["EvaluationReport", "Identification", "connect", "evaluate", "identify"]


def connect(scheduler: str = "local", workers: Optional[int] = None):
    """A ``distributed.Client`` for ``scheduler``: a scheduler address such as
    ``tcp://10.0.0.5:8786``, or ``"local"`` for a cluster of ``workers``
    single-threaded worker processes on this machine (default: one per core).
    Closing the client also closes a local cluster it started."""
    from distributed import Client, LocalCluster

    if scheduler != "local":
        return Client(scheduler)
    cluster = LocalCluster(
        n_workers=workers or os.cpu_count() or 1,
        threads_per_worker=1,
        processes=True,
        dashboard_address=None,
    )
    client = Client(cluster)
    client._ridgewise_cluster = cluster  # closed together with the client
    return client


def close(client) -> None:
    """Closes ``client`` and the local cluster :func:`connect` made for it."""
    cluster = getattr(client, "_ridgewise_cluster", None)
    client.close()
    if cluster is not None:
        cluster.close()


def _chunks(count: int, pieces: int) -> List[Tuple[int, int]]:
    pieces = max(1, min(count, pieces))
    bounds = [count * k // pieces for k in range(pieces + 1)]
    return [(bounds[k], bounds[k + 1]) for k in range(pieces) if bounds[k] < bounds[k + 1]]


def _extract_images(paths: Sequence[str]) -> list:
    return [_core.extract_for_evaluation(path) for path in paths]


def _compare_block(templates: list, enrolled: np.ndarray, tested: np.ndarray) -> tuple:
    return _core.compare_for_evaluation(templates, enrolled, tested)


class EvaluationReport(NamedTuple):
    report: dict  # the JSON report of ridgewise-cli eval
    text: str  # its JSON text, as the command prints it
    summary: str  # the summary the command writes on stderr
    scores: str  # the table of ridgewise-cli eval --scores


def _worker_threads(client) -> int:
    return sum(client.nthreads().values())


def evaluate(directory: str, client, impostors: str = "first", tasks_per_thread: int = 4) -> EvaluationReport:
    """``ridgewise-cli eval DIRECTORY [--impostors all]`` on the cluster of
    ``client``: the same report, scores and rates; the timings are the
    workers' and the stages' wall times as the client saw them."""
    image_set = _core.ImageSet(os.fspath(directory))
    # Workers elsewhere need whole paths; the client's own are kept as they
    # are, since the report's failure texts name them.
    paths = [p if os.path.isabs(p) else os.path.join(os.getcwd(), p) for p in image_set.paths]
    enrolled, tested, genuine = image_set.pairs(impostors)
    threads = _worker_threads(client)
    pieces = threads * tasks_per_thread

    start = time.perf_counter()
    futures = client.map(
        _extract_images, [paths[a:b] for a, b in _chunks(len(paths), pieces)], pure=False, key="ridgewise-extract"
    )
    images = [outcome for block in client.gather(futures) for outcome in block]
    extract_seconds = time.perf_counter() - start

    start = time.perf_counter()
    # One object on every worker, not a future per template.
    [templates] = client.scatter([[template for _, template, _, _, _ in images]], broadcast=True)
    blocks = _chunks(len(enrolled), pieces)
    futures = [
        client.submit(_compare_block, templates, enrolled[a:b], tested[a:b], pure=False, key=f"ridgewise-compare-{a}")
        for a, b in blocks
    ]
    results = client.gather(futures)
    compare_seconds = time.perf_counter() - start

    columns = {
        "enrolled": enrolled,
        "tested": tested,
        "genuine": genuine,
        "score": np.concatenate([r[0] for r in results]) if results else np.zeros(0, np.int32),
        "failed": np.concatenate([r[1] for r in results]) if results else np.zeros(0, bool),
        "wall_us": np.concatenate([r[2] for r in results]) if results else np.zeros(0),
        "cpu_us": np.concatenate([r[3] for r in results]) if results else np.zeros(0),
    }
    outcomes = [(error, count, wall_ms, cpu_ms) for error, _, count, wall_ms, cpu_ms in images]
    text, summary, scores = _core.evaluation_report(
        image_set, os.fspath(directory), impostors, outcomes, columns, threads, extract_seconds, compare_seconds
    )
    return EvaluationReport(json.loads(text), text, summary, scores)


def _identify_shard(path: str, probe, top: int) -> tuple:
    return _core.gallery_identify(path, probe, top)


class Identification(NamedTuple):
    enrolled: int  # templates in every shard together
    candidates: List[Candidate]  # best first


def identify(shards: Iterable[str], probe, client, top: int = 10) -> Identification:
    """``ridgewise-cli identify`` over gallery shards, each searched on a
    worker: the same candidates as one gallery holding every shard's
    templates (ids must be unique across the shards). ``top`` 0 lists all."""
    if top < 0:
        raise ValueError("top must be 0 (all) or more")
    probe = as_template(probe)
    shards = [os.path.abspath(os.fspath(s)) for s in shards]
    if not shards:
        raise ValueError("no gallery shards to search")
    futures = [client.submit(_identify_shard, shard, probe, top, pure=False) for shard in shards]
    results = client.gather(futures)
    # Every shard lists its best in the one gallery's order (score, then the
    # id's bytes), so the overall best are among the shards' best.
    merged = sorted(
        (candidate for _, best in results for candidate in best),
        key=lambda c: (-c[1], c[0].encode("utf-8", "surrogateescape")),
    )
    if top:
        merged = merged[:top]
    return Identification(
        sum(count for count, _ in results), [Candidate(id, score, is_verified(score)) for id, score in merged]
    )
