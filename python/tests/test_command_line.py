"""python -m holvane_bmp2txt and the installed bmp2txt command are the
bmp2txt that CI builds: each command line of the table is run through all
three, each in a folder of its own laid out alike, and must give the same
exit status, standard output, standard error and files afterwards. Then
what a table cannot show: streams, signals and memory."""
import os
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import INSTALLED_COMMAND, SMALL, tool
from toolkit.bmp import BLACK, WHITE, Layout, encode, picture

OTHER = picture([[BLACK, WHITE]])
LONG = "n" * 251  # with ".txt", an output name of 255 bytes, the longest a name can be


def lay_out(folder: Path) -> None:
    """The files every case starts from."""
    folder.mkdir()
    for name, data in (("good.bmp", SMALL), ("s.bmp", SMALL), ("other.bmp", OTHER), ("bad.bmp", SMALL[:-4]),
                       ("deep.bmp", picture([[0]], bits=16)), ("-dash.bmp", SMALL), ("notbmp.txt", b"hello\n"),
                       ("text.txt", b"old text\n"), (f"{LONG}.bmp", SMALL), ("caf\udce9.bmp", SMALL)):
        (folder / name).write_bytes(data)
    (folder / "text.txt").chmod(0o640)
    (folder / "setuid.txt").write_bytes(b"old\n")
    (folder / "setuid.txt").chmod(0o4755)
    (folder / "sub").mkdir()
    (folder / "sub" / "good.bmp").write_bytes(OTHER)
    (folder / "folder").mkdir()
    (folder / "link-to-good").symlink_to("good.bmp")
    (folder / "l.txt").symlink_to("s.bmp")
    (folder / "link-to-text").symlink_to("text.txt")
    os.mkfifo(folder / "fifo")


def snapshot(folder: Path) -> dict:
    """Every entry under the folder: bytes and mode, a link's target, or its kind."""
    state = {}
    for root, dirs, files in os.walk(os.fsencode(folder)):
        for name in dirs + files:
            path = os.path.join(root, name)
            info = os.lstat(path)
            key = os.path.relpath(path, os.fsencode(folder))
            if stat.S_ISLNK(info.st_mode):
                state[key] = ("link", os.readlink(path))
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as file:
                    state[key] = (file.read(), stat.S_IMODE(info.st_mode))
            else:
                state[key] = stat.S_IFMT(info.st_mode)
    return state


def programs():
    """The three ways in, each a command line to put the arguments after."""
    return {"bmp2txt": [str(tool("HOLVANE_BMP2TXT"))], "python -m": [sys.executable, "-m", "holvane_bmp2txt"],
            "installed": [str(INSTALLED_COMMAND)]}


def run(command, folder: Path, args, stdin=None, stdout=None, **kwargs):
    """`command` in `folder` with umask 022 and an empty TMPDIR of its own.
    stdin: None, or a file in the folder; stdout: None (a pipe), or
    (mode, file) for a file in the folder opened "ab" or "r+b"."""
    tmp = folder.parent / (folder.name + "-tmp")
    tmp.mkdir()
    opened = []
    try:
        if stdin is not None:
            opened.append(open(folder / stdin, "rb"))
            kwargs["stdin"] = opened[-1]
        else:
            kwargs.setdefault("stdin", subprocess.DEVNULL)
        if stdout is not None:
            opened.append(open(folder / stdout[1], stdout[0]))
            kwargs["stdout"] = opened[-1]
        else:
            kwargs.setdefault("stdout", subprocess.PIPE)
        done = subprocess.run(command + list(args), cwd=folder, stderr=subprocess.PIPE,
                              env={**os.environ, "TMPDIR": str(tmp)}, preexec_fn=lambda: os.umask(0o022), timeout=120,
                              **kwargs)
    finally:
        for file in opened:
            file.close()
    assert os.listdir(tmp) == [], f"left in TMPDIR: {os.listdir(tmp)}"
    return done


# (id, arguments, standard input, standard output)
CASES = [
    ("one input to standard output", ["good.bmp"], None, None),
    ("-o a new file", ["-o", "out.txt", "good.bmp"], None, None),
    ("-o replaces a file, keeping its mode", ["--output=text.txt", "good.bmp"], None, None),
    ("-o replaces a setuid file", ["-o", "setuid.txt", "good.bmp"], None, None),
    ("-oFILE and --output FILE", ["-oout.txt", "--output", "out2.txt", "good.bmp"], None, None),
    ("a failure keeps the old file", ["-o", "text.txt", "bad.bmp"], None, None),
    ("old form, existing second operand", ["good.bmp", "text.txt"], None, None),
    ("old form, new second operand", ["good.bmp", "new.txt"], None, None),
    ("a folder as an operand", ["good.bmp", "folder"], None, None),
    ("a device as an operand", ["good.bmp", "/dev/null"], None, None),
    ("two inputs", ["good.bmp", "other.bmp"], None, None),
    ("-o with two inputs", ["-o", "out.txt", "good.bmp", "other.bmp"], None, None),
    ("-o and -O", ["-o", "out.txt", "-O", "folder", "good.bmp"], None, None),
    ("an unknown option", ["--frobnicate", "good.bmp"], None, None),
    ("a long option cut short", ["--inv", "good.bmp"], None, None),
    ("-o without a name", ["good.bmp", "-o"], None, None),
    ("--invert with an argument", ["--invert=yes", "good.bmp"], None, None),
    ("-j 0 and -j 257", ["-j", "0", "good.bmp", "-j", "257"], None, None),
    ("-j4 and --jobs 2", ["-j4", "good.bmp", "--jobs", "2", "other.bmp"], None, None),
    ("-o - is standard output", ["-o", "-", "good.bmp"], None, None),
    ("--invert", ["good.bmp", "--invert"], None, None),
    ("-- ends the options", ["--", "-dash.bmp"], None, None),
    ("a dash name without --", ["-dash.bmp"], None, None),
    ("-o names the input", ["-o", "good.bmp", "good.bmp"], None, None),
    ("-o is a link to the input", ["-o", "link-to-good", "good.bmp"], None, None),
    ("-o through a link", ["-o", "link-to-text", "good.bmp"], None, None),
    ("-o /dev/null", ["-o", "/dev/null", "good.bmp"], None, None),
    ("-o a folder", ["-o", "folder", "good.bmp"], None, None),
    ("-o in a missing folder", ["-o", "missing/out.txt", "good.bmp"], None, None),
    ("-o a FIFO with no reader", ["-o", "fifo", "good.bmp"], None, None),
    ("-O writes NAME.txt for each", ["-O", "folder", "good.bmp", "other.bmp"], None, None),
    ("-O with a failure", ["--output-dir=folder", "bad.bmp", "other.bmp"], None, None),
    ("-O with two inputs of one name", ["-O", "folder", "good.bmp", "sub/good.bmp"], None, None),
    ("-O with standard input", ["-O", "folder", "-"], None, None),
    ("two standard inputs", ["-", "-"], None, None),
    ("the first failure is the status", ["good.bmp", "notbmp.txt", "bad.bmp", "other.bmp"], None, None),
    ("several inputs in order on 3 jobs", ["-j", "3"] + ["good.bmp", "other.bmp"] * 5, None, None),
    ("a depth not drawn", ["deep.bmp"], None, None),
    ("a name with control characters", ["bad\nname\x1b.bmp"], None, None),
    ("a name that is not UTF-8", [b"caf\xe9.bmp"], None, None),
    ("-o a name that is not UTF-8", ["-o", b"caf\xe9.txt", b"caf\xe9.bmp"], None, None),
    ("-O an input that is not UTF-8", ["-O", "folder", b"caf\xe9.bmp"], None, None),
    ("-o an output name of 255 bytes", ["-o", f"{LONG}.txt", "good.bmp"], None, None),
    ("-o an output name of 238 bytes", ["-o", "n" * 234 + ".txt", "good.bmp"], None, None),
    ("-O an output name of 255 bytes", ["-O", "folder", f"{LONG}.bmp"], None, None),
    ("--help", ["--help"], None, None),
    ("--version", ["--version"], None, None),
    # The bitmap must never be replaced by its own text.
    ("-o the bitmap that is standard input", ["-o", "s.bmp"], "s.bmp", None),
    ("- -o the bitmap", ["-", "-o", "s.bmp"], "s.bmp", None),
    ("-o ./the bitmap -", ["-o", "./s.bmp", "-"], "s.bmp", None),
    ("-o a link to standard input's file", ["-o", "l.txt"], "s.bmp", None),
    ("standard output is the bitmap", ["s.bmp"], None, ("r+b", "s.bmp")),
    ("standard output is standard input's file", [], "s.bmp", ("r+b", "s.bmp")),
    ("standard output appends to the bitmap", ["-"], "s.bmp", ("ab", "s.bmp")),
    ("standard output is one of several inputs", ["other.bmp", "s.bmp"], None, ("r+b", "s.bmp")),
    ("standard input a bitmap", ["-o", "out.txt", "-"], "good.bmp", None),
    ("standard input not a bitmap", [], "notbmp.txt", None),
    ("-o /dev/stdout appends", ["good.bmp", "-o", "/dev/stdout"], None, ("ab", "text.txt")),
]


@pytest.mark.parametrize("args, stdin, stdout", [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_the_same_command_line_gives_the_same_run(tmp_path, args, stdin, stdout):
    outcomes = {}
    for name, command in programs().items():
        folder = tmp_path / name.replace(" ", "-")
        lay_out(folder)
        done = run(command, folder, args, stdin=stdin, stdout=stdout)
        outcomes[name] = (done.returncode, done.stdout, done.stderr, snapshot(folder))
    reference = outcomes.pop("bmp2txt")
    for name, outcome in outcomes.items():
        for what, got, wanted in zip(("exit status", "standard output", "standard error", "files"), outcome,
                                     reference):
            assert got == wanted, f"{name}: {what} differs from bmp2txt's: {got!r} against {wanted!r}"


# ---- Streams, signals, memory

@pytest.fixture(params=["python -m", "installed"])
def command(request):
    return programs()[request.param]


def test_a_non_blocking_pipe_as_standard_output_gets_the_whole_text(tmp_path, command):
    (tmp_path / "wide.bmp").write_bytes(picture([[(x % 256, 0, 0) for x in range(1000)]] * 300))
    reader, writer = os.pipe()
    os.set_blocking(writer, False)
    process = subprocess.Popen(command + ["wide.bmp"], cwd=tmp_path, stdout=writer, stderr=subprocess.PIPE)
    os.close(writer)
    time.sleep(0.3)  # the pipe fills and the writer meets EAGAIN
    text = b""
    while chunk := os.read(reader, 1 << 16):
        text += chunk
    os.close(reader)
    assert (process.wait(timeout=60), process.stderr.read()) == (0, b"")
    process.stderr.close()
    assert len(text) == 300 * 1001


def test_a_reader_that_goes_ends_the_run_by_sigpipe(tmp_path, command):
    (tmp_path / "big.bmp").write_bytes(picture([[WHITE] * 1000] * 1000))
    process = subprocess.Popen(command + ["big.bmp"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert len(process.stdout.read(10)) == 10
    process.stdout.close()
    assert (process.wait(timeout=60), process.stderr.read()) == (-signal.SIGPIPE, b"")
    process.stderr.close()


@pytest.mark.xfail(strict=True, reason="the interpreter ignores SIGPIPE before any code of the package runs, so a "
                                       "SIGPIPE its caller ignored cannot be told from one left at the default")
def test_a_reader_that_goes_while_sigpipe_is_ignored_gives_3(tmp_path, command):
    (tmp_path / "big.bmp").write_bytes(picture([[WHITE] * 1000] * 1000))
    process = subprocess.Popen(command + ["big.bmp"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
    process.stdout.read(10)
    process.stdout.close()
    status = process.wait(timeout=60)
    process.stderr.close()
    assert status == 3


def test_sigkill_during_o_leaves_the_folder_as_it_was(tmp_path, command):
    """Killed while standard input is still arriving, again and again:
    the old text stays and nothing else appears."""
    drawn = picture([[(x % 256, 7, 9) for x in range(300)]] * 200)
    (tmp_path / "text.txt").write_bytes(b"old text\n")
    before = snapshot(tmp_path)
    for round_ in range(20):
        process = subprocess.Popen(command + ["-o", "text.txt", "-"], cwd=tmp_path, stdin=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(drawn[:len(drawn) // 2])
        process.stdin.flush()
        time.sleep(0.01 * (round_ % 5))
        process.kill()
        assert process.wait(timeout=30) == -signal.SIGKILL
        process.stdin.close()
        assert snapshot(tmp_path) == before, f"round {round_}: the folder changed"


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM], ids=lambda s: s.name)
def test_death_by_a_signal_is_passed_on(tmp_path, command, signum):
    # At its default, whatever the test inherited (a shell's background job ignores SIGINT).
    process = subprocess.Popen(command + ["-o", "out.txt", "-"], cwd=tmp_path, stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=lambda: signal.signal(signum, signal.SIG_DFL))
    deadline = time.monotonic() + 30
    while os.path.basename(os.readlink(f"/proc/{process.pid}/exe")) != "bmp2txt":
        assert time.monotonic() < deadline
        time.sleep(0.01)
    process.send_signal(signum)
    assert process.wait(timeout=30) == -signum
    process.stdin.close()
    process.stderr.close()
    assert os.listdir(tmp_path) == []


def test_a_768_mib_sparse_picture_to_standard_output_takes_little_memory(tmp_path):
    """The text streams: the run's peak is far below the 256 MiB of text
    (the largest the drawing library draws without being asked)."""
    columns, rows = 16384, 16384  # 768 MiB of pixel rows, nearly all holes
    path = tmp_path / "huge.bmp"
    with open(path, "wb") as file:
        file.write(encode(Layout(width=columns, height=rows)))
        file.truncate(54 + columns * 3 * rows)
    # Measured by time(1), a small program: a child of this one would count
    # the test's own memory, which it shares until it execs.
    peak_file = tmp_path / "peak"
    process = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(peak_file)] + programs()["python -m"] + [str(path)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    assert (process.returncode, process.stderr) == (0, b"")
    peak_kib = int(peak_file.read_text().split()[-1])
    assert peak_kib < 100 * 1024, f"peak {peak_kib // 1024} MiB"
