"""The GIL is released while the C++ core works: another Python thread runs
meanwhile. With a switch interval of minutes the interpreter never takes the
GIL from a thread by itself, so the other thread advances only where the core
lets the GIL go."""

import sys
import threading
import time

import pytest

import ridgewise
from conftest import SAMPLES


@pytest.fixture
def no_forced_switches():
    interval = sys.getswitchinterval()
    sys.setswitchinterval(300)
    yield
    sys.setswitchinterval(interval)


def steps_of_another_thread_during(work) -> int:
    counter = 0
    running, done = threading.Event(), threading.Event()
    result = {}

    def worker():
        running.wait()
        before = counter
        work()
        result["steps"] = counter - before
        done.set()

    thread = threading.Thread(target=worker)
    thread.start()
    running.set()
    while not done.is_set():
        counter += 1
        time.sleep(0)  # lets the GIL go for the worker
    thread.join()
    return result["steps"]


@pytest.fixture(scope="module")
def templates():
    return [ridgewise.extract(SAMPLES / f"{n}.bmp").template for n in ("101_1", "101_2")]


def test_extraction_lets_other_threads_run(no_forced_switches):
    assert steps_of_another_thread_during(lambda: ridgewise.extract(SAMPLES / "101_1.bmp")) > 0


def test_matching_lets_other_threads_run(no_forced_switches, templates):
    def work():
        for _ in range(200):
            ridgewise.match(*templates)

    assert steps_of_another_thread_during(work) > 0


def test_identification_lets_other_threads_run(no_forced_switches, templates, tmp_path):
    gallery = ridgewise.Gallery(tmp_path / "g.db")
    gallery.enroll("a", templates[0])

    # Many searches, as for matching: one is too short to be sure of a turn on a busy machine.
    def work():
        for _ in range(50):
            gallery.identify(templates[1])

    assert steps_of_another_thread_during(work) > 0


def test_threads_extract_what_one_thread_extracts():
    from concurrent.futures import ThreadPoolExecutor

    paths = [SAMPLES / f"{n}.bmp" for n in ("101_1", "101_2", "102_1")] * 2
    alone = [ridgewise.extract(p).template for p in paths]
    with ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda p: ridgewise.extract(p).template, paths)) == alone
