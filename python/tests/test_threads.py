"""Drawings on many threads at once: each picture gets its own art, by
every way of drawing, and eight threads draw no slower than one."""
import concurrent.futures
import os
import time

import numpy
import pytest

import holvane_bmp2txt as h
from toolkit.bmp import picture


def pictures():
    """24 pictures that differ in size, depth and colour."""
    made = []
    for n in range(24):
        width, height = 3 + n % 7, 2 + n % 5
        if n % 3 == 0:
            rows = [[(x + y + n) % 4 for x in range(width)] for y in range(height)]
            made.append(picture(rows, bits=8, palette=[(0, 0, 0), (255, 255, 255), (200, 30, 90), (40, 250, 10)]))
        else:
            made.append(picture([[((x * 53 + n) % 256, (y * 97) % 256, (x * y * 11) % 256) for x in range(width)]
                                 for y in range(height)], top_down=n % 2 == 0))
    return made


def test_a_thread_pool_gives_each_picture_its_own_art(tmp_path):
    made = pictures()
    paths = []
    for n, data in enumerate(made):
        paths.append(tmp_path / f"p{n}.bmp")
        paths[-1].write_bytes(data)
    alone = [h.to_text(path) for path in paths]
    assert len(set(alone)) == len(alone), "the pictures should all differ"

    def every_way(job):
        n, round_ = job
        text = tmp_path / f"p{n}-{round_}.txt"
        h.convert(paths[n], text)
        return n, h.to_text(paths[n]), h.bytes_to_text(made[n]), text.read_text()

    jobs = [(n, round_) for round_ in range(4) for n in range(len(paths))]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for n, *drawn in pool.map(every_way, jobs):
            assert drawn == [alone[n]] * 3, f"picture {n} drawn otherwise on a thread"


def idle_processors(seconds: float = 0.3) -> float:
    """How many processors' worth of time went idle over `seconds`."""
    def idle_and_total():
        fields = [int(value) for value in open("/proc/stat").readline().split()[1:]]
        return fields[3] + fields[4], sum(fields)  # idle and iowait, of all
    idle, total = idle_and_total()
    time.sleep(seconds)
    idle_after, total_after = idle_and_total()
    return (idle_after - idle) / max(1, total_after - total) * os.cpu_count()


def test_eight_threads_draw_a_hundred_pictures_no_slower_than_one(tmp_path):
    """to_text(path, width=80) on 100 pictures of 320 x 240, each taking a
    tenth of a millisecond to draw: every call holds the GIL for some
    microseconds and hands it over once (the drawing), so eight threads
    still gain. Best of seven rounds each, one and eight in turn."""
    if len(os.sched_getaffinity(0)) < 8 or idle_processors() < 8:
        pytest.skip("fewer than 8 idle processors: eight threads cannot run at once")
    generator = numpy.random.default_rng(5)
    paths = []
    for n in range(100):
        paths.append(tmp_path / f"p{n}.bmp")
        paths[-1].write_bytes(picture(generator.integers(0, 256, size=(240, 320, 3), dtype=numpy.uint8)))

    def draw_all(threads):
        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            texts = list(pool.map(lambda path: h.to_text(path, width=80), paths))
        return time.perf_counter() - start, texts

    alone = draw_all(1)[1]
    assert len(set(alone)) == len(alone)
    rounds = {1: [], 8: []}
    for _ in range(7):
        for threads in rounds:
            took, texts = draw_all(threads)
            assert texts == alone, f"{threads} threads drew other texts"
            rounds[threads].append(took)
    one, eight = min(rounds[1]), min(rounds[8])
    assert eight <= one, f"8 threads took {eight * 1e3:.1f} ms, 1 thread {one * 1e3:.1f} ms"
