#!/usr/bin/python3
"""bmp2txt's progress line for a long batch into -O DIR.

The batch is held up by a FIFO operand that the test feeds only after a
while: with standard error a terminal (a pty) the line shows the files done,
of how many, and the failures, and is gone from the screen at the end, with
the error lines whole; with standard error a file or a pipe, or a batch
shorter than a second, nothing but the error lines is written.

usage: progress_test.py BMP2TXT WORK_DIR
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import threading
import time

PROGRESS = re.compile(rb"\rbmp2txt: (\d+) of (\d+) files done(?:, (\d+) failed)?")


def bitmap():
    """A 2 x 1 24-bit bitmap, black then white."""
    rows = bytes([0, 0, 0, 255, 255, 255, 0, 0])
    info = (40).to_bytes(4, "little") + (2).to_bytes(4, "little") + (1).to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24)
    return b"BM" + (54 + len(rows)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little") + info + rows


def screen(stream):
    """The lines a terminal shows after `stream` (CR returns to the line's
    start, characters overwrite), trailing blanks dropped."""
    lines, line, column = [], [], 0
    for character in stream.decode("utf-8", "replace"):
        if character == "\n":
            lines.append("".join(line).rstrip())
            line, column = [], 0
        elif character == "\r":
            column = 0
        else:
            line[column:column + 1] = [character]
            column += 1
    lines.append("".join(line).rstrip())
    return [shown for shown in lines if shown]


def read_all(descriptor, into):
    while True:
        try:
            chunk = os.read(descriptor, 4096)
        except OSError:  # the pty's other side has closed
            return
        if not chunk:
            return
        into.append(chunk)


class Batch:
    """bmp2txt -j JOBS -O out FIFO a.bmp broken.bmp b.bmp c.bmp in a fresh folder."""

    def __init__(self, bmp2txt, work, jobs, stderr_kind, hold_seconds):
        self.folder = os.path.join(work, f"j{jobs}-{stderr_kind}-{hold_seconds}")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        for name in ("a.bmp", "b.bmp", "c.bmp"):
            with open(os.path.join(self.folder, name), "wb") as file:
                file.write(bitmap())
        with open(os.path.join(self.folder, "broken.bmp"), "wb") as file:
            file.write(b"hello\n")
        fifo = os.path.join(self.folder, "slow.bmp")
        os.mkfifo(fifo)
        feeder = os.open(fifo, os.O_RDWR)  # a writer from the start: the read waits instead of ending
        chunks = []
        if stderr_kind == "terminal":
            reader, writer = pty.openpty()
        elif stderr_kind == "pipe":
            reader, writer = os.pipe()
        else:
            reader, writer = None, os.open(os.path.join(self.folder, "stderr"), os.O_WRONLY | os.O_CREAT, 0o600)
        process = subprocess.Popen([bmp2txt, "-j", str(jobs), "-O", "out", "slow.bmp", "a.bmp", "broken.bmp",
                                    "b.bmp", "c.bmp"], cwd=self.folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=writer)
        os.close(writer)
        drain = None
        if reader is not None:
            drain = threading.Thread(target=read_all, args=(reader, chunks))
            drain.start()
        time.sleep(hold_seconds)
        self.while_held = b"".join(chunks)
        # Held open until the end: bmp2txt reads the bitmap's own length, and
        # the FIFO keeps what was written until bmp2txt has opened it.
        os.write(feeder, bitmap())
        self.status = process.wait(timeout=60)
        os.close(feeder)
        if drain is not None:
            drain.join(timeout=10)
            os.close(reader)
            self.stderr = b"".join(chunks)
        else:
            with open(os.path.join(self.folder, "stderr"), "rb") as file:
                self.stderr = file.read()


def failure_line(bmp2txt, work):
    """What bmp2txt says of broken.bmp on its own, without a terminal."""
    folder = os.path.join(work, "alone")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "broken.bmp"), "wb") as file:
        file.write(b"hello\n")
    done = subprocess.run([bmp2txt, "-O", "out", "broken.bmp"], cwd=folder, capture_output=True, timeout=60)
    return done.stderr.decode().rstrip("\n")


def check(failures, condition, what):
    if not condition:
        failures.append(what)


def main():
    bmp2txt, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []
    broken_line = failure_line(bmp2txt, work)
    check(failures, broken_line.startswith("bmp2txt: 'broken.bmp': "),
          f"bmp2txt said {broken_line!r} of broken.bmp alone, wanted a line naming it")
    for jobs in (1, 3):
        case = f"-j {jobs}, standard error a terminal"
        batch = Batch(bmp2txt, work, jobs, "terminal", 2.0)
        check(failures, batch.status == 4, f"{case}: exit status {batch.status}, wanted 4")
        lines = PROGRESS.findall(batch.stderr)
        check(failures, lines, f"{case}: no progress line in {batch.stderr!r}")
        totals = {total for _, total, _ in lines}
        check(failures, totals == {b"5"}, f"{case}: progress lines of {totals} files, wanted 5: {batch.stderr!r}")
        if jobs > 1:
            # Held up by the first operand, the workers have drawn the four
            # after it, one of which failed.
            check(failures, PROGRESS.search(batch.while_held) is not None and
                  PROGRESS.findall(batch.while_held)[-1] == (b"4", b"5", b"1"),
                  f"{case}: while the FIFO waited, {batch.while_held!r}; wanted 4 of 5 done, 1 failed")
            # At most a few times a second: 2 s held is at most 2 / 0.25 lines, and some slack.
            check(failures, len(PROGRESS.findall(batch.while_held)) <= 10,
                  f"{case}: {len(PROGRESS.findall(batch.while_held))} lines in 2 s: {batch.while_held!r}")
        shown = screen(batch.stderr)
        check(failures, shown == [broken_line],
              f"{case}: the terminal shows {shown}, wanted only [{broken_line!r}] (the progress line cleared)")
        for name in ("slow", "a", "b", "c"):
            check(failures, os.path.isfile(os.path.join(batch.folder, "out", name + ".txt")),
                  f"{case}: no out/{name}.txt")
    cases = [(3, "file", 2.0), (3, "pipe", 2.0), (1, "pipe", 2.0), (3, "terminal", 0)]
    for jobs, kind, hold in cases:
        case = f"-j {jobs}, standard error a {kind}, held {hold} s"
        batch = Batch(bmp2txt, work, jobs, kind, hold)
        check(failures, batch.status == 4, f"{case}: exit status {batch.status}, wanted 4")
        wanted = (broken_line + ("\r\n" if kind == "terminal" else "\n")).encode()
        check(failures, batch.stderr == wanted, f"{case}: standard error {batch.stderr!r}, wanted {wanted!r}")
    for failure in failures:
        print("FAILED:", failure)
    print(f"progress: {2 + len(cases)} batches, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
