#!/usr/bin/env python3
"""RLE decompression bombs under a small address space: small files that
claim pictures of hundreds of millions of pixels are drawn whole, through
the drawing library, with memory of the window and 16 bytes a row.

usage: rle_memory_test.py HOLVANE_DRAW_FILE WORK_DIR
"""
import os
import subprocess
import sys
import time

from toolkit.bmp import Layout, encode, grey_palette

ADDRESS_SPACE_MIB = 64


def bomb(path, width, height, bits, data):
    """An RLE8 (bits 8) or RLE4 (bits 4) file: a grey palette, then `data`."""
    layout = Layout(width=width, height=height, bits=bits, compression=1 if bits == 8 else 2,
                    palette=grey_palette(1 << bits), pixels=data)
    with open(path, "wb") as out:
        out.write(encode(layout))


def check(tool, path, width, height, last_line, options=()):
    """Draws `path` to a pipe under the cap; every line blank but the last."""
    process = subprocess.Popen([tool, f"--address-space={ADDRESS_SPACE_MIB}", "--all", *options, path, "-"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    line = width + 1
    total = 0
    tail = b""
    problems = []
    while True:
        chunk = process.stdout.read(1 << 22)
        if not chunk:
            break
        # Line ends exactly every `line` bytes; spaces elsewhere, up to the last line.
        first_end = (line - 1 - total) % line
        if chunk[first_end::line].count(b"\n") != len(chunk[first_end::line]):
            problems.append(f"a line end missing near byte {total}")
        if total + len(chunk) <= line * (height - 1) and chunk.count(b"\n") + chunk.count(b" ") != len(chunk):
            problems.append(f"a character other than a space near byte {total}")
        total += len(chunk)
        tail = (tail + chunk)[-line:]
    error = process.stderr.read().decode().strip()
    process.wait()
    if process.returncode != 0 or total != line * height or tail != last_line + b"\n":
        problems.append(f"result {error!r}, {total} bytes of {line * height}, last line {tail[:40]!r}...")
    return problems[:3]


def main():
    tool, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    failures = []
    # 1 MiB of ends of line (16384 rows of 16384 pixels, 268 M characters),
    # the bottom row black runs first: before, the whole grid was held.
    runs = bytes((255, 0)) * 64 + bytes((0, 0))
    path = os.path.join(work, "rle8-bomb.bmp")
    bomb(path, 16384, 16384, 8, runs + bytes(1 << 20) + bytes((0, 1)))
    failures += [f"RLE8 bomb: {p}" for p in check(tool, path, 16384, 16384, b"#" * 16320 + b" " * 64)]
    # A tall one, beyond 256 pixels a byte of data: refused as malformed before.
    path = os.path.join(work, "rle8-tall.bmp")
    bomb(path, 4096, 4096, 8, bytes(8192) + bytes((0, 1)))
    failures += [f"RLE8 4096 x 4096: {p}" for p in check(tool, path, 4096, 4096, b" " * 4096)]
    # RLE4, and scaled: 2 million rows of RLE4 drawn at 80 columns.
    path = os.path.join(work, "rle4-bomb.bmp")
    bomb(path, 1 << 20, 1 << 21, 4, bytes((255, 0)) + bytes((0, 1)))
    failures += [f"RLE4 scaled: {p}" for p in check(tool, path, 80, 1, b" " * 80, ("--width=80", "--height=1"))]
    drawn_whole = 3 - len({f.split(':')[0] for f in failures})
    # Pictures of 16,777,215 x 16,777,215 in about 1 KiB, whose data is only
    # an end of bitmap, no-op deltas or ends of line: at 80 columns in a
    # blink and a few MiB (they cost 16 bytes a row, 256 MiB, and seconds),
    # and at one character a pixel (281 TB) refused before anything.
    side = 16777215
    bombs = {"end of bitmap": bytes((0, 1)), "no-op deltas": bytes((0, 2, 0, 0)) * 256 + bytes((0, 1)),
             "ends of line": bytes((0, 0)) * 512 + bytes((0, 1))}
    for name, data in bombs.items():
        path = os.path.join(work, "huge.bmp")
        bomb(path, side, side, 8, data)
        failures += [f"{name}: {p}" for p in check_small(tool, path)]
    for failure in failures:
        print("FAILED", failure)
    print(f"{drawn_whole} of 3 bombs drawn whole under a {ADDRESS_SPACE_MIB} MiB address space; "
          f"{len(bombs) - len({f.split(':')[0] for f in failures if f.split(':')[0] in bombs})} of {len(bombs)} "
          f"pictures of {side} x {side} drawn small and refused whole")
    return 1 if failures else 0


def check_small(tool, path):
    """80 columns of a huge picture quickly and in little memory; one
    character a pixel refused with 11 and no text."""
    problems = []
    started = time.monotonic()
    small = subprocess.run([tool, "--all", "--width=80", "--peak", path, "-"], capture_output=True, timeout=60)
    seconds = time.monotonic() - started
    peak = int(small.stderr.split()[-2]) if small.stderr.startswith(b"peak") else None
    if small.returncode != 0 or small.stdout != (b" " * 80 + b"\n") * 40:
        problems.append(f"at 80 columns: result {small.stderr.decode().strip()!r}, {len(small.stdout)} bytes")
    if seconds > 2 or peak is None or peak > 8 * 1024:
        problems.append(f"at 80 columns: {seconds:.2f} s and a peak of {peak} KiB")
    whole = subprocess.run([tool, "--all", path, "-"], capture_output=True, timeout=60)
    if whole.stdout or whole.stderr.strip() != b"11":
        problems.append(f"whole: {whole.stderr.decode().strip()!r}, {len(whole.stdout)} bytes of text")
    return problems


if __name__ == "__main__":
    sys.exit(main())
