"""Conversions on many threads at once: right results, and calls that run
inside the library at the same time (the GIL is released)."""
import concurrent.futures
import subprocess
import textwrap

import holvane_bmp2txt as h
from bmp import bmp8, bmp24
from conftest import run_python


def pictures():
    """24 pictures that differ in size, depth and colour."""
    made = []
    for n in range(24):
        width, height = 3 + n % 7, 2 + n % 5
        if n % 3 == 0:
            rows = [[(x + y + n) % 4 for x in range(width)] for y in range(height)]
            made.append(bmp8(rows, [(0, 0, 0), (255, 255, 255), (200, 30, 90), (40, 250, 10)]))
        else:
            made.append(bmp24([[((x * 53 + n) % 256, (y * 97) % 256, (x * y * 11) % 256) for x in range(width)]
                               for y in range(height)], top_down=n % 2 == 0))
    return made


def test_a_thread_pool_gives_each_picture_its_own_art(tmp_path):
    paths = []
    for n, picture in enumerate(pictures()):
        paths.append(tmp_path / f"p{n}.bmp")
        paths[-1].write_bytes(picture)
    alone = [h.to_text(path) for path in paths]
    assert len(set(alone)) == len(alone), "the pictures should all differ"

    def both_ways(job):
        n, round_ = job
        text = tmp_path / f"p{n}-{round_}.txt"
        h.convert(paths[n], text)
        return n, h.to_text(paths[n]), text.read_text()

    jobs = [(n, round_) for round_ in range(4) for n in range(len(paths))]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for n, in_memory, in_file in pool.map(both_ways, jobs):
            assert in_memory == alone[n] and in_file == alone[n], f"picture {n} drawn otherwise on a thread"


def test_calls_run_in_the_library_at_the_same_time(tmp_path):
    """Two conversions write to FIFOs nobody reads yet, so each blocks in
    the library once its pipe is full. Both pipes holding art while neither
    call has returned shows two calls inside the library at once; were the
    GIL held during a call, the second could not start and the run would
    hang (the subprocess's timeout)."""
    (tmp_path / "wide.bmp").write_bytes(bmp24([[(x % 256, 0, 0) for x in range(1000)]] * 300))
    code = textwrap.dedent("""
        import concurrent.futures, os, select, sys
        import holvane_bmp2txt as h
        bitmap, folder = sys.argv[1], sys.argv[2]
        fifos = [os.path.join(folder, f"art{i}") for i in range(2)]
        readers = []
        for fifo in fifos:
            os.mkfifo(fifo)
            readers.append(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
        pool = concurrent.futures.ThreadPoolExecutor(2)
        calls = [pool.submit(h.convert, bitmap, fifo) for fifo in fifos]
        waiting = set(readers)
        while waiting:
            ready, _, _ = select.select(sorted(waiting), [], [], 30)
            if not ready:
                sys.exit("no art arrived")
            waiting -= set(ready)
        print("inside at once:", not any(call.done() for call in calls))
        for reader in readers:
            os.set_blocking(reader, True)
            art = b""
            while chunk := os.read(reader, 1 << 16):
                art += chunk
            print(len(art))
        for call in calls:
            call.result()
        """)
    try:
        done = run_python(code, str(tmp_path / "wide.bmp"), str(tmp_path), timeout=30)
    except subprocess.TimeoutExpired:
        raise AssertionError("the calls never overlapped: is the GIL held during a conversion?") from None
    assert done.stdout.splitlines() == ["inside at once: True", "300300", "300300"], (
        f"got {done.stdout!r} {done.stderr[-400:]!r}")
