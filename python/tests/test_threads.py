"""Drawings on many threads at once: each picture gets its own art, by
every way of drawing."""
import concurrent.futures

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
