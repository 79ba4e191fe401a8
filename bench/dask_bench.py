#!/usr/bin/env python3
"""Files per second: holvane_bmp2txt.convert_tree on a Dask LocalCluster of
1, 2, 4 and 8 worker processes against one `bmp2txt -j N -O DIR` run of the
same files, on this machine.

usage: dask_bench.py WORK_DIR [--runs N] [--quick]   (with the package and
python3-distributed importable)

Two sets of pictures: many small ones (64 x 64), where the cost of a task
and of starting bmp2txt for each file shows, and fewer large ones
(1024 x 768), where the drawing does. For each worker count the cluster is
started once (its start is timed on its own), then the two are run in turn,
A B A B ..., into fresh folders, and the medians of the files per second
and of the paired ratios are printed. The texts are checked against one
another once. Never part of the test suite's pass or fail."""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

import holvane_bmp2txt
from holvane_bmp2txt import _program
from distributed import Client, LocalCluster


def picture(width, height):
    """A 24-bit bitmap of a diagonal gradient."""
    stride = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            level = (x + y) * 255 // (width + height)
            row += bytes((level, (level * 3) % 256, 255 - level))
        rows += row.ljust(stride, b"\0")
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) + info + bytes(rows)


def make_tree(folder, count, data, per_folder=100):
    """`count` copies of `data` in folders of `per_folder`; their paths."""
    paths = []
    for number in range(count):
        path = os.path.join(folder, f"f{number // per_folder:03}", f"p{number:05}.bmp")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(data)
        paths.append(path)
    return paths


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    return folder


def run_host(jobs, paths, out):
    """bmp2txt -j N -O OUT for every file (names unique across the tree)."""
    started = time.perf_counter()
    subprocess.run([_program.BMP2TXT, "-j", str(jobs), "-O", fresh(out), "--", *paths], check=True)
    return time.perf_counter() - started


def run_tree(client, tree, out):
    started = time.perf_counter()
    results = holvane_bmp2txt.convert_tree(tree, fresh(out), client)
    elapsed = time.perf_counter() - started
    failed = [name for name, error in results.items() if error is not None]
    if failed:
        sys.exit(f"convert_tree failed for {len(failed)} files, {failed[0]}: {results[failed[0]]}")
    return elapsed


def same_texts(host_out, tree_out, paths, tree):
    for path in paths[:: max(1, len(paths) // 20)]:
        name = os.path.splitext(os.path.basename(path))[0] + ".txt"
        relative = os.path.splitext(os.path.relpath(path, tree))[0] + ".txt"
        with open(os.path.join(host_out, name), "rb") as a, open(os.path.join(tree_out, relative), "rb") as b:
            if a.read() != b.read():
                sys.exit(f"{relative}: convert_tree's text differs from bmp2txt -O's")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="fewer files, 1 and 4 workers")
    options = parser.parse_args()
    work = os.path.abspath(options.work)
    os.makedirs(work, exist_ok=True)
    small, large = (400, 24) if options.quick else (2000, 120)
    sets = [("64x64", make_tree(fresh(os.path.join(work, "small")), small, picture(64, 64))),
            ("1024x768", make_tree(fresh(os.path.join(work, "large")), large, picture(1024, 768)))]
    counts = (1, 4) if options.quick else (1, 2, 4, 8)
    print(f"machine: {os.cpu_count()} cores; {options.runs} alternating runs each, medians; "
          f"files/s of the whole batch, the cluster already started")
    print(f"{'pictures':<10}{'files':>6}{'N':>4}{'bmp2txt -j N':>14}{'dask N':>9}{'time dask/-j':>14}"
          f"{'cluster start s':>17}")
    for workers in counts:
        started = time.perf_counter()
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None, local_directory=os.path.join(work, "dask")) as cluster, \
                Client(cluster) as client:
            start_seconds = time.perf_counter() - started
            for label, paths in sets:
                tree = os.path.dirname(os.path.dirname(paths[0]))
                host_out, tree_out = os.path.join(work, "host-out"), os.path.join(work, "tree-out")
                run_host(workers, paths, host_out)  # warm-up, both
                run_tree(client, tree, tree_out)
                same_texts(host_out, tree_out, paths, tree)
                host_times, tree_times = [], []
                for _ in range(options.runs):
                    host_times.append(run_host(workers, paths, host_out))
                    tree_times.append(run_tree(client, tree, tree_out))
                ratio = statistics.median(t / h for t, h in zip(tree_times, host_times))
                print(f"{label:<10}{len(paths):>6}{workers:>4}{len(paths) / statistics.median(host_times):>14.0f}"
                      f"{len(paths) / statistics.median(tree_times):>9.0f}{ratio:>14.2f}{start_seconds:>17.2f}")
    for folder in ("small", "large", "host-out", "tree-out", "dask"):
        shutil.rmtree(os.path.join(work, folder), ignore_errors=True)


if __name__ == "__main__":
    main()
