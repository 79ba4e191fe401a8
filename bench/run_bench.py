#!/usr/bin/env python3
"""Benchmark of the command-line host against a literal reference and cp.

usage: run_bench.py BUILD_DIR [--runs N] [--quick]

Makes its own pictures (photo-like, 24-bit and 8-bit palette, about 12 and
48 megapixels, a tall one 200 pixels wide, and a tiny one of 16 x 16),
checks that the host's text equals the reference's byte for byte, then
times alternating runs and prints medians of the paired ratios, megapixels
per second and peak memory; last, a batch of 10,000 tiny pictures in one
run of the host against one run of cp.
Then the drawing library through a small tool of its own: a 48-megapixel
24-bit picture drawn exactly and at 200 columns, and a 12-megapixel picture
in every kind against the same picture in 24 bits, per pixel (text to
/dev/null, so that the drawing is timed, not the disk).
Then bmp2txt's decoders on a 12-megapixel photo-like JPEG and PNG, each run
paired with the decode alone (djpeg -scale 1/8 and the whole picture;
bench/spng_decode.c for libspng) and with jp2a, at 200 columns and one
character per pixel (--decoders: that part alone). Then bmp2txt in colour
against its plain text, jp2a --colors and chafa (--colour: that part alone).
Never part of the test suite's pass or fail."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from toolkit import bmp, oracle  # noqa: E402


def photo_like(width, height, variant):
    """Smooth shapes with fine noise, as photographs have."""
    rng = np.random.default_rng(variant)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    x /= width
    y /= height
    channels = []
    for phase in range(3):
        field = (np.sin(6.0 * x + phase + 3 * np.sin(4 * y)) + np.cos(5.0 * y - 2 * phase + 2 * x * x)) * 60 + 128
        field += rng.normal(0, 12, size=field.shape).astype(np.float32)
        channels.append(np.clip(field, 0, 255).astype(np.uint8))
    return np.stack(channels, axis=-1)  # rows top first, red green blue


def write_bmp(path, rgb, palette_bits):
    if palette_bits:
        # A 6x7x6 colour cube: the picture mapped to 252 colours.
        quantised = rgb.astype(np.uint16) * np.array([6, 7, 6]) // 256
        indexes = quantised[..., 0] * 42 + quantised[..., 1] * 6 + quantised[..., 2]
        cube = [(i // 42 * 255 // 5, i // 6 % 7 * 255 // 6, i % 6 * 255 // 5) for i in range(252)]
        data = bmp.picture(indexes, bits=8, palette=cube + [bmp.BLACK] * 4)
    else:
        data = bmp.picture(rgb)
    with open(path, "wb") as out:
        out.write(data)


def write_kind(path, rgb, kind):
    """The picture as `kind`: palette kinds from its grey levels, RLE as
    absolute runs of 254 pixels (the slowest path per pixel)."""
    height, width, _ = rgb.shape
    if kind in ("1-bit", "4-bit", "RLE4", "RLE8"):
        bits = {"1-bit": 1, "4-bit": 4, "RLE4": 4, "RLE8": 8}[kind]
        indexes = oracle.brightness(rgb) * (1 << bits) // 256
        palette = bmp.grey_palette(1 << bits)
        if kind.startswith("RLE"):
            encoder = bmp.rle8 if bits == 8 else bmp.rle4
            data = bmp.encode(bmp.Layout(width=width, height=height, bits=bits, compression=1 if bits == 8 else 2,
                                         palette=palette, pixels=encoder(indexes, absolute=True)))
        else:
            data = bmp.picture(indexes, bits=bits, palette=palette)
    elif kind == "16-bit 565":
        channels = rgb.astype(np.uint32)
        value = channels[..., 0] >> 3 << 11 | channels[..., 1] >> 2 << 5 | channels[..., 2] >> 3
        data = bmp.picture(value, bits=16, compression=3, masks=bmp.RGB565)
    else:  # "32-bit", "32-bit alpha"
        alpha = (np.arange(width, dtype=np.uint32) * 255 // max(1, width - 1))[None, :] if kind == "32-bit alpha" else 0
        channels = rgb.astype(np.uint32)
        value = alpha << 24 | channels[..., 0] << 16 | channels[..., 1] << 8 | channels[..., 2]
        fields = {"compression": 3, "header": 124, "masks": bmp.ARGB} if kind == "32-bit alpha" else {}
        data = bmp.picture(value, bits=32, **fields)
    with open(path, "wb") as out:
        out.write(data)


def spawn(command):
    """Seconds of wall time for one run of a command, started with
    posix_spawn: subprocess's own work would be a good part of the time of a
    small picture."""
    with open(os.devnull, "wb") as null:
        start = time.perf_counter()
        pid = os.posix_spawnp(command[0], command, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = time.perf_counter() - start
    if status != 0:
        raise RuntimeError(f"{command} failed: {status}")
    return elapsed


def run(command, output, fresh):
    """Seconds of wall time for one run of a command that writes `output` (a
    file, or a folder of files): into a new one when `fresh`, else over the
    previous run's."""
    if fresh and os.path.isdir(output):
        for name in os.listdir(output):
            os.remove(os.path.join(output, name))
    elif fresh and os.path.exists(output):
        os.remove(output)
    return spawn(command)


def peak_memory_kib(command):
    result = subprocess.run(["/usr/bin/time", "-v", *command], check=True, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split()[-1])
    return -1


# A batch: this many tiny pictures, converted by one run of the host into a
# folder, against one run of cp copying them into another.
BATCH = 10000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="the 12-megapixel and the tiny pictures only")
    parser.add_argument("--decoders", action="store_true", help="bmp2txt's PNG and JPEG against their decoders alone")
    parser.add_argument("--colour", action="store_true", help="bmp2txt in colour against plain text, jp2a and chafa")
    options = parser.parse_args()
    host = os.path.join(options.build_dir, "bin", "bmp2txt")
    reference = os.path.join(options.build_dir, "bin", "reference_bmp2txt")
    work = tempfile.mkdtemp(prefix="holvane-bench-")
    try:
        if options.decoders:
            return decoders(work, options.build_dir, options.runs)
        if options.colour:
            return colours(work, options.build_dir, options.runs)
        sizes = [("12MP", 4000, 3000), ("48MP", 8000, 6000), ("tall", 200, 60000), ("16x16", 16, 16)]
        if options.quick:
            sizes = [sizes[0], sizes[-1]]
        pictures = []
        for name, width, height in sizes:
            rgb = photo_like(width, height, variant=width)
            for bits in (24, 8):
                path = os.path.join(work, f"{name}_{bits}.bmp")
                write_bmp(path, rgb, palette_bits=bits == 8)
                pictures.append((f"{name} {bits}-bit", path, width * height))
        print(f"machine: {os.cpu_count()} cores; {options.runs} alternating runs each (101 for tiny pictures), medians")
        print(f"{'picture':<14}{'output':<10}{'MB':>8}{'ref/host':>10}{'host/cp':>9}{'host MP/s':>11}{'ref MP/s':>10}"
              f"{'host peak MiB':>15}{'file MiB':>10}")
        for label, path, pixels in pictures:
            host_out, reference_out, copy = (os.path.join(work, name) for name in ("host.txt", "ref.txt", "copy.bmp"))
            subprocess.run([host, path, "-o", host_out], check=True)
            subprocess.run([reference, path, reference_out], check=True)
            if open(host_out, "rb").read() != open(reference_out, "rb").read():
                print(f"{label}: the host's text differs from the reference's; not timed")
                return 1
            runs = options.runs if pixels > 1000 else max(options.runs, 101)
            for fresh in (True, False):
                report(label, path, pixels, fresh, runs, host, reference, host_out, reference_out, copy)
        for bits in (24, 8):
            batch(work, os.path.join(work, f"16x16_{bits}.bmp"), bits, options.runs, host)
        draw_library(work, os.path.join(options.build_dir, "bin", "holvane_bench_draw"), options.runs, options.quick)
        decoders(work, options.build_dir, options.runs)
        colours(work, options.build_dir, options.runs)
    finally:
        shutil.rmtree(work)
    return 0


def report(label, path, pixels, fresh, runs, host, reference, host_out, reference_out, copy):
    host_times, reference_times, copy_times = [], [], []
    for _ in range(runs):
        host_times.append(run([host, path, "-o", host_out], host_out, fresh))
        reference_times.append(run([reference, path, reference_out], reference_out, fresh))
        copy_times.append(run(["cp", path, copy], copy, fresh))
    reference_ratio = statistics.median(r / h for r, h in zip(reference_times, host_times))
    copy_ratio = statistics.median(h / c for h, c in zip(host_times, copy_times))
    size = os.path.getsize(path)
    peak = peak_memory_kib([host, path, "-o", host_out]) / 1024
    print(f"{label:<14}{'new' if fresh else 'overwrite':<10}{size / 1e6:>8.1f}{reference_ratio:>10.2f}{copy_ratio:>9.2f}"
          f"{rate(pixels / 1e6 / statistics.median(host_times)):>11}"
          f"{rate(pixels / 1e6 / statistics.median(reference_times)):>10}"
          f"{peak:>15.1f}{size / 2**20:>10.1f}")


def draw_library(work, tool, runs, quick):
    """Scaled against exact, and each kind against 24 bits, per pixel."""
    print()
    print(f"drawing library ({os.path.basename(tool)}, text to /dev/null), medians of paired ratios")
    big = os.path.join(work, "48MP_24.bmp")
    if os.path.exists(big):
        exact, scaled = [], []
        for _ in range(runs):
            exact.append(spawn([tool, big, "/dev/null"]))
            scaled.append(spawn([tool, "--width=200", big, "/dev/null"]))
        ratio = statistics.median(s / e for s, e in zip(scaled, exact))
        print(f"48 MP 24-bit exact: {statistics.median(exact) * 1000:.0f} ms; at 200 columns: "
              f"{statistics.median(scaled) * 1000:.0f} ms; scaled/exact {ratio:.2f}")
    width, height = (2000, 1500) if quick else (4000, 3000)
    rgb = photo_like(width, height, variant=width)
    base = os.path.join(work, "kind_24.bmp")
    write_bmp(base, rgb, palette_bits=False)
    print(f"{'kind':<14}{'ns/pixel':>10}{'kind/24-bit':>13}   ({width * height / 1e6:.0f} MP)")
    for kind in ("24-bit", "8-bit", "RLE8", "1-bit", "4-bit", "RLE4", "16-bit 565", "32-bit", "32-bit alpha"):
        path = base
        if kind == "8-bit":
            path = os.path.join(work, "kind_8.bmp")
            write_bmp(path, rgb, palette_bits=True)
        elif kind != "24-bit":
            path = os.path.join(work, "kind_" + kind.replace(" ", "_") + ".bmp")
            write_kind(path, rgb, kind)
        times, references = [], []
        for _ in range(runs):
            times.append(spawn([tool, "--all", path, "/dev/null"]))
            references.append(spawn([tool, "--all", base, "/dev/null"]))
        ratio = statistics.median(t / r for t, r in zip(times, references))
        print(f"{kind:<14}{statistics.median(times) * 1e9 / (width * height):>10.2f}{ratio:>13.2f}")
        if path != base:
            os.remove(path)


def decoders(work, build_dir, runs):
    """bmp2txt on a 12 MP JPEG and PNG (text to /dev/null) against the same
    file's decode alone and against jp2a, run in turn, medians of the
    paired ratios (above 1: bmp2txt is slower) and of bmp2txt's time."""
    from PIL import Image
    host = os.path.join(build_dir, "bin", "bmp2txt")
    spng = os.path.join(build_dir, "bin", "spng_decode")
    missing = [tool for tool in ("djpeg", "jp2a") if shutil.which(tool) is None]
    if missing or not os.path.exists(spng):
        print(f"\ndecoders: skipped, needs {' '.join(missing) or 'libspng-dev'} "
              "(apt-get install -y libjpeg-turbo-progs jp2a libspng-dev)")
        return 0
    picture = Image.fromarray(photo_like(4000, 3000, variant=12))
    jpeg, png = os.path.join(work, "photo.jpg"), os.path.join(work, "photo.png")
    picture.save(jpeg, quality=90)
    picture.save(png, compress_level=6)
    print()
    print(f"decoders, 12 MP photo-like (JPEG {os.path.getsize(jpeg) / 2**20:.1f} MiB, PNG "
          f"{os.path.getsize(png) / 2**20:.1f} MiB), text to /dev/null; {runs} runs in turn, medians")
    print(f"{'bmp2txt':<34}{'ms':>6}   {'against':<44}{'ms':>6}{'ratio':>8}")
    pairs = [
        (["--width=200", jpeg], ["djpeg", "-scale", "1/8", "-outfile", os.devnull, jpeg]),
        (["--width=200", jpeg], ["jp2a", "--width=200", jpeg]),
        ([jpeg], ["djpeg", "-outfile", os.devnull, jpeg]),
        (["--width=200", png], [spng, png]),
        (["--width=200", png], ["jp2a", "--width=200", png]),
        ([png], [spng, png]),
    ]
    for arguments, other in pairs:
        ours, theirs = [], []
        for _ in range(runs):
            ours.append(spawn([host, *arguments]))
            theirs.append(spawn(other))
        ratio = statistics.median(o / t for o, t in zip(ours, theirs))
        def short(words):
            return " ".join(os.path.basename(w) if os.path.exists(w) and w != os.devnull else w for w in words)
        shown = short(other)
        print(f"{short(arguments):<34}{statistics.median(ours) * 1000:>6.0f}   "
              f"{shown:<44}{statistics.median(theirs) * 1000:>6.0f}{ratio:>8.2f}")
    print(f"bmp2txt peak memory: JPEG at 200 columns {peak_memory_kib([host, '--width=200', jpeg]) / 1024:.1f} MiB, "
          f"PNG {peak_memory_kib([host, '--width=200', png]) / 1024:.1f} MiB")
    return 0


def colours(work, build_dir, runs):
    """bmp2txt in 24-bit colour on a 12 MP picture (text to /dev/null): at 200
    columns against its plain text; at one character a pixel, the rate of
    its ANSI text; and against jp2a --colors (on the same picture as JPEG
    and PNG) and chafa at the same size, in truecolor; run in turn, medians
    of the paired ratios (below 1: bmp2txt is faster)."""
    from PIL import Image
    host = os.path.join(build_dir, "bin", "bmp2txt")
    rgb = photo_like(4000, 3000, variant=22)
    bitmap, jpeg, png = (os.path.join(work, f"colour.{kind}") for kind in ("bmp", "jpg", "png"))
    write_bmp(bitmap, rgb, palette_bits=False)
    Image.fromarray(rgb).save(jpeg, quality=90)
    Image.fromarray(rgb).save(png, compress_level=6)
    colour = ["--color=always", "--color-depth=24"]
    print()
    print(f"colour, 12 MP photo-like, text to /dev/null; {runs} runs in turn, medians")
    print(f"{'bmp2txt':<52}{'ms':>6}   {'against':<52}{'ms':>6}{'ratio':>8}")
    pairs = [([*colour, "--width=200", bitmap], [host, "--width=200", bitmap]),
             ([*colour, bitmap], [host, bitmap])]
    missing = [tool for tool in ("jp2a", "chafa") if shutil.which(tool) is None]
    if missing:
        print(f"(jp2a and chafa skipped: apt-get install -y {' '.join(missing)})")
    else:
        # The peers read no BMP: the same picture as JPEG and PNG for them,
        # against bmp2txt on the BMP and then on those very files.
        jp2a = ["jp2a", "--colors", "--color-depth=24", "--width=200"]
        chafa = ["chafa", "--size=200x75", "--colors=full", "--animate=off"]
        for ours in (bitmap, jpeg, png):
            pairs += [([*colour, "--width=200", ours], [*jp2a, jpeg if ours == jpeg else png if ours == png else jpeg])]
            if ours == bitmap:
                pairs += [([*colour, "--width=200", bitmap], [*jp2a, png])]
            if ours != jpeg:
                pairs += [([*colour, "--width=200", ours], [*chafa, png])]
    for arguments, other in pairs:
        ours, theirs = [], []
        for _ in range(runs):
            ours.append(spawn([host, *arguments]))
            theirs.append(spawn(other))
        ratio = statistics.median(o / t for o, t in zip(ours, theirs))
        def short(words):
            return " ".join(os.path.basename(w) for w in words)
        print(f"{short(arguments):<52}{statistics.median(ours) * 1000:>6.0f}   "
              f"{short(other):<52}{statistics.median(theirs) * 1000:>6.0f}{ratio:>8.2f}")
    text = subprocess.run([host, *colour, bitmap], check=True, capture_output=True).stdout
    exact = [spawn([host, *colour, bitmap]) for _ in range(runs)]
    print(f"one character a pixel in 24-bit ANSI: {len(text) / 2**20:.0f} MiB of text in "
          f"{statistics.median(exact) * 1000:.0f} ms, {len(text) / statistics.median(exact) / 1e9:.2f} GB/s")
    return 0


def rate(megapixels_per_second):
    return f"{megapixels_per_second:.0f}" if megapixels_per_second >= 10 else f"{megapixels_per_second:.2f}"


def batch(work, picture, bits, runs, host):
    """BATCH copies of a tiny picture: one `bmp2txt -O` run against one `cp`
    run, on one thread, into an empty folder and over the last run's files."""
    inputs = os.path.join(work, f"batch{bits}")
    texts, copies = os.path.join(work, f"texts{bits}"), os.path.join(work, f"copies{bits}")
    for folder in (inputs, texts, copies):
        os.mkdir(folder)
    names = [os.path.join(inputs, f"icon{k:05}.bmp") for k in range(BATCH)]
    for name in names:
        shutil.copyfile(picture, name)
    for fresh in (True, False):
        host_times, copy_times = [], []
        for _ in range(runs):
            host_times.append(run([host, "-j", "1", "-O", texts, *names], texts, fresh))
            copy_times.append(run(["cp", *names, copies], copies, fresh))
        ratio = statistics.median(h / c for h, c in zip(host_times, copy_times))
        per_second = BATCH / statistics.median(host_times)
        print(f"{'batch ' + str(bits) + '-bit':<14}{'new' if fresh else 'overwrite':<10}{'':>8}{'':>10}{ratio:>9.2f}"
              f"{rate(per_second * 256 / 1e6):>11}{'':>10}{'':>15}{'':>10}   {BATCH} files, {per_second:.0f} files/s")


if __name__ == "__main__":
    sys.exit(main())
