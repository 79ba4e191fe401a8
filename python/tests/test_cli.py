"""python -m holvane_bmp2txt: a table of command lines, each with its exit
status, output, first line of stderr and the state of every file after;
then standard input and output, limits and signals."""
import os
import pty
import resource
import shlex
import signal
import subprocess
import sys
import textwrap
import time
from pathlib import Path

import pytest

import holvane_bmp2txt as h
from bmp import BLACK, SMALL, SMALL_ART, SMALL_INVERTED, WHITE, bitmap, bmp24

CLI = [sys.executable, "-m", "holvane_bmp2txt"]
OTHER = bmp24([[BLACK, WHITE]])
OTHER_ART = "# \n"
OLD_TEXT = b"old text\n"


def lay_out(folder: Path) -> None:
    """The files every case starts from."""
    (folder / "good.bmp").write_bytes(SMALL)
    (folder / "other.bmp").write_bytes(OTHER)
    (folder / "bad.bmp").write_bytes(SMALL[:-4])
    (folder / "deep.bmp").write_bytes(bitmap(1, 1, 16, b"\0\0\0\0"))
    (folder / "-dash.bmp").write_bytes(SMALL)
    (folder / "notbmp.txt").write_bytes(b"hello\n")
    (folder / "text.txt").write_bytes(OLD_TEXT)
    (folder / "text.txt").chmod(0o640)
    (folder / "sub").mkdir()
    (folder / "sub" / "good.bmp").write_bytes(OTHER)
    (folder / "folder").mkdir()
    (folder / "link-to-good").symlink_to("good.bmp")
    (folder / "link-to-text").symlink_to("text.txt")
    os.mkfifo(folder / "fifo")


def hidden(folder: Path) -> list:
    """New files not yet renamed into place: .NAME.bmp2txt-XXXXXXXX."""
    return [name for name in os.listdir(folder) if ".bmp2txt-" in name]


def snapshot(folder: Path) -> dict:
    """Every entry under the folder: bytes and mode, a link's target, or its kind."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = Path(root) / name
            key = str(path.relative_to(folder))
            if path.is_symlink():
                state[key] = ("link", os.readlink(path))
            elif path.is_dir():
                state[key] = "folder"
            elif path.is_fifo():
                state[key] = "fifo"
            else:
                state[key] = (path.read_bytes(), path.stat().st_mode & 0o777)
    return state


def run(folder: Path, args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, limit=None, **kwargs):
    """The command in `folder`, umask 022, TMPDIR an empty folder of its own."""
    tmp = folder.parent / "tmp"
    tmp.mkdir(exist_ok=True)

    def child():
        os.umask(0o022)
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    env = {**os.environ, "TMPDIR": str(tmp)}
    done = subprocess.run(CLI + list(args), cwd=folder, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          env=env, preexec_fn=child, timeout=60, **kwargs)
    assert os.listdir(tmp) == [], f"left in TMPDIR: {os.listdir(tmp)}"
    return done


@pytest.fixture
def folder(tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    lay_out(work)
    return work


ART = SMALL_ART.encode()
NEW = 0o644  # 0666 under umask 022

# (id, arguments, status, standard output, start of stderr's first line, files that change)
CASES = [
    ("one input to standard output", ["good.bmp"], 0, ART, "", {}),
    ("-o a new file", ["-o", "out.txt", "good.bmp"], 0, b"", "", {"out.txt": (ART, NEW)}),
    ("-o replaces a file, keeping its mode", ["--output=text.txt", "good.bmp"], 0, b"", "",
     {"text.txt": (ART, 0o640)}),
    ("-o after the input", ["good.bmp", "-o", "out.txt"], 0, b"", "", {"out.txt": (ART, NEW)}),
    ("-oFILE and --output FILE", ["-oout.txt", "--output", "out2.txt", "good.bmp"], 0, b"", "",
     {"out2.txt": (ART, NEW)}),
    ("a failure keeps the old file", ["-o", "text.txt", "bad.bmp"], 2, b"",
     "holvane_bmp2txt: 'bad.bmp': The bitmap's headers", {}),
    ("old form, existing second operand", ["good.bmp", "text.txt"], 4, b"",
     "holvane_bmp2txt: 'text.txt': The file is not a bitmap", {}),
    ("old form, new second operand", ["good.bmp", "new.txt"], 1, b"",
     "holvane_bmp2txt: 'new.txt': The bitmap could not be opened", {}),
    # Neither missing nor a regular file: both are inputs, as bmp2txt takes them.
    ("old form, a folder as second operand", ["good.bmp", "folder"], 1, ART, "holvane_bmp2txt: 'folder': ", {}),
    ("old form, a device as second operand", ["good.bmp", "/dev/null"], 1, ART,
     "holvane_bmp2txt: '/dev/null': The bitmap could not be opened", {}),
    ("old form, a path through a file", ["good.bmp", "good.bmp/x"], 1, ART, "holvane_bmp2txt: 'good.bmp/x': ", {}),
    ("two inputs that are both bitmaps", ["good.bmp", "other.bmp"], 0, ART + OTHER_ART.encode(), "", {}),
    ("-o with two inputs", ["-o", "out.txt", "good.bmp", "other.bmp"], 64, b"",
     "holvane_bmp2txt: -o takes one input", {}),
    ("-o and -O", ["-o", "out.txt", "-O", "folder", "good.bmp"], 64, b"", "holvane_bmp2txt: -o and -O", {}),
    ("an unknown option", ["--width=80", "good.bmp"], 64, b"", "holvane_bmp2txt: unknown option '--width'", {}),
    ("an unknown short option", ["-w80", "good.bmp"], 64, b"", "holvane_bmp2txt: unknown option '-w'", {}),
    ("a long option cut short", ["--inv", "good.bmp"], 64, b"", "holvane_bmp2txt: unknown option '--inv'", {}),
    ("-o without a name", ["good.bmp", "-o"], 64, b"", "holvane_bmp2txt: -o takes an argument", {}),
    ("--invert with an argument", ["--invert=yes", "good.bmp"], 64, b"", "holvane_bmp2txt: --invert takes no", {}),
    ("-j 0", ["-j", "0", "good.bmp"], 64, b"", "holvane_bmp2txt: -j takes", {}),
    ("-j 257", ["-j", "257", "good.bmp"], 64, b"", "holvane_bmp2txt: -j takes", {}),
    ("-j not a number", ["--jobs=many", "good.bmp"], 64, b"", "holvane_bmp2txt: -j takes", {}),
    ("-j4 and --jobs 2", ["-j4", "good.bmp", "--jobs", "2", "other.bmp"], 0, ART + OTHER_ART.encode(), "", {}),
    ("-o - is standard output", ["-o", "-", "good.bmp"], 0, ART, "", {}),
    ("--invert after the input", ["good.bmp", "--invert"], 0, SMALL_INVERTED.encode(), "", {}),
    ("--invert into a file", ["--invert", "-o", "out.txt", "good.bmp"], 0, b"", "",
     {"out.txt": (SMALL_INVERTED.encode(), NEW)}),
    ("-- ends the options", ["--", "-dash.bmp"], 0, ART, "", {}),
    ("a dash name without --", ["-dash.bmp"], 64, b"", "holvane_bmp2txt: unknown option '-d'", {}),
    ("-o names the input", ["-o", "good.bmp", "good.bmp"], 3, b"",
     "holvane_bmp2txt: 'good.bmp': The text file could not be opened", {}),
    ("-o is a link to the input", ["-o", "link-to-good", "good.bmp"], 3, b"", "holvane_bmp2txt: 'good.bmp'", {}),
    ("-o through a link", ["-o", "link-to-text", "good.bmp"], 0, b"", "", {"text.txt": (ART, 0o640)}),
    ("-o /dev/null", ["-o", "/dev/null", "good.bmp"], 0, b"", "", {}),
    ("-o a folder", ["-o", "folder", "good.bmp"], 3, b"", "holvane_bmp2txt: 'good.bmp'", {}),
    ("-o in a missing folder", ["-o", "missing/out.txt", "good.bmp"], 3, b"", "holvane_bmp2txt: 'good.bmp'", {}),
    ("-o a FIFO with no reader", ["-o", "fifo", "good.bmp"], 3, b"", "holvane_bmp2txt: 'good.bmp'", {}),
    ("-O writes NAME.txt for each", ["-O", "folder", "good.bmp", "other.bmp"], 0, b"", "",
     {"folder/good.txt": (ART, NEW), "folder/other.txt": (OTHER_ART.encode(), NEW)}),
    ("-O with a failure", ["--output-dir=folder", "bad.bmp", "other.bmp"], 2, b"", "holvane_bmp2txt: 'bad.bmp'",
     {"folder/other.txt": (OTHER_ART.encode(), NEW)}),
    ("-O with two inputs of one name", ["-O", "folder", "good.bmp", "sub/good.bmp"], 64, b"",
     "holvane_bmp2txt: two inputs would both write 'good.txt'", {}),
    ("-O with an input that ends in a slash", ["-O", "folder", "sub/"], 1, b"", "holvane_bmp2txt: 'sub/': ", {}),
    ("-O with standard input", ["-O", "folder", "-"], 64, b"", "holvane_bmp2txt: standard input has no name", {}),
    ("two standard inputs", ["-", "-"], 64, b"", "holvane_bmp2txt: standard input ('-') can be read only once", {}),
    ("the first failure is the status", ["good.bmp", "notbmp.txt", "bad.bmp", "other.bmp"], 4,
     ART + OTHER_ART.encode(), "holvane_bmp2txt: 'notbmp.txt'", {}),
    ("several inputs in order on 3 jobs", ["-j", "3"] + ["good.bmp", "other.bmp"] * 5, 0,
     (ART + OTHER_ART.encode()) * 5, "", {}),
    ("a depth not drawn", ["deep.bmp"], 234, b"",
     "holvane_bmp2txt: 'deep.bmp': The bitmap is of a kind that is not drawn", {}),
    ("a name with control characters", ["bad\nname\x1b.bmp"], 1, b"",
     "holvane_bmp2txt: 'bad\\nname\\033.bmp': ", {}),
    ("--help", ["--help", "good.bmp"], 0, None, "", {}),
]


@pytest.mark.parametrize("args, status, stdout, stderr, changes", [case[1:] for case in CASES],
                         ids=[case[0] for case in CASES])
def test_command_line(folder, args, status, stdout, stderr, changes):
    before = snapshot(folder)
    done = run(folder, args)
    first_line = done.stderr.decode(errors="replace").partition("\n")[0]
    assert done.returncode == status, f"got exit {done.returncode} ({first_line!r}), wanted {status}"
    if stdout is not None:
        assert done.stdout == stdout, f"got output {done.stdout!r}, wanted {stdout!r}"
    if stderr:
        assert first_line.startswith(stderr), f"got stderr {first_line!r}, wanted it to start {stderr!r}"
    else:
        assert done.stderr == b"", f"got stderr {done.stderr!r}, wanted none"
    if status == 64:
        assert "usage: python -m holvane_bmp2txt" in done.stderr.decode()
    wanted = {**before, **changes}
    after = snapshot(folder)
    assert after == wanted, f"files differ: {sorted(set(after.items()) ^ set(wanted.items()))}"


@pytest.mark.parametrize("args, written", [
    ([], None),
    (["-o", "out.txt"], "out.txt"),
    (["-O", "folder"], os.fsdecode(b"folder/\xff.txt")),
], ids=["standard output", "-o", "-O"])
def test_an_input_named_in_bytes_that_are_not_utf8_is_converted(folder, args, written):
    """bmp2txt opens such a file by its bytes; so does the package's host,
    though the library itself takes only names that are UTF-16."""
    name = os.fsdecode(b"\xff.bmp")
    (folder / name).write_bytes(SMALL)
    done = run(folder, args + [name])
    assert (done.returncode, done.stderr) == (0, b"")
    assert (done.stdout if written is None else (folder / written).read_bytes()) == ART


def test_the_old_form_suggests_o(folder):
    done = run(folder, ["good.bmp", "text.txt"])
    assert "use: -o text.txt good.bmp" in done.stderr.decode()
    assert done.stderr.count(b"\n") == 1


def test_help_and_version(folder):
    done = run(folder, ["--help"])
    assert done.stdout.decode().startswith("usage: python -m holvane_bmp2txt") and b"--invert" in done.stdout
    done = run(folder, ["--version"])
    assert done.stdout.decode() == f"holvane_bmp2txt (HolvaneBMP2TXT) {h.__version__}\n"


def test_the_suggested_command_makes_a_bitmap_that_is_drawn(folder):
    """For 234 the message names what was found and an ImageMagick command
    that makes a file the library draws."""
    if subprocess.run(["sh", "-c", "command -v convert"], capture_output=True).returncode != 0:
        pytest.skip("ImageMagick's convert is not installed")
    (folder / "deep.bmp").write_bytes(bitmap(2, 1, 32, bytes([0, 0, 0, 255, 255, 255, 255, 255]),
                                             compression=0))
    done = run(folder, ["deep.bmp"])
    message = done.stderr.decode()
    assert done.returncode == 234 and "found 32 bits per pixel, compression none" in message, message
    command = message.split("to convert it: ", 1)[1].rstrip(")\n")
    subprocess.run(shlex.split(command), cwd=folder, check=True)
    done = run(folder, ["deep-24bit.bmp"])
    assert (done.returncode, done.stdout) == (0, b"# \n"), done.stderr


# ---- Standard input and output

def test_standard_input_with_dash_or_no_operand(folder):
    for args in (["-"], [], ["--invert", "-"]):
        with open(folder / "good.bmp", "rb") as stdin:
            done = run(folder, args, stdin=stdin)
        wanted = SMALL_INVERTED.encode() if "--invert" in args else ART
        assert (done.returncode, done.stdout, done.stderr) == (0, wanted, b""), args
    done = run(folder, ["-o", "out.txt", "-"], input=SMALL, stdin=None)
    assert done.returncode == 0 and (folder / "out.txt").read_bytes() == ART
    done = run(folder, ["-"], input=b"BM not really", stdin=None)
    assert done.returncode == 2 and done.stderr.startswith(b"holvane_bmp2txt: standard input: ")


def test_no_operand_on_a_terminal_is_a_usage_error(folder):
    controller, terminal = pty.openpty()
    try:
        done = run(folder, [], stdin=terminal)
    finally:
        os.close(controller)
        os.close(terminal)
    assert done.returncode == 64 and b"standard input is a terminal" in done.stderr


def test_standard_output_that_is_the_bitmap_is_refused(folder):
    with open(folder / "good.bmp", "ab") as stdout:
        done = run(folder, ["good.bmp"], stdout=stdout)
    assert done.returncode == 3 and b"standard output is the bitmap" in done.stderr
    assert (folder / "good.bmp").read_bytes() == SMALL


@pytest.mark.parametrize("args", [["other.bmp", "good.bmp"], ["good.bmp", "other.bmp"], ["-j", "2", "other.bmp", "good.bmp"]])
def test_standard_output_that_is_one_of_several_inputs_is_refused_before_any_art(folder, args):
    with open(folder / "good.bmp", "r+b") as stdout:  # 1<>good.bmp
        done = run(folder, args, stdout=stdout)
    assert done.returncode == 3 and b"no other art written over it" in done.stderr
    assert (folder / "good.bmp").read_bytes() == SMALL


@pytest.mark.parametrize("name", ["/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"])
def test_o_naming_standard_output_writes_through_it(folder, name):
    """As the shell's >&1: appended after >>, the file never replaced."""
    (folder / "log.txt").write_bytes(b"head\n")
    with open(folder / "log.txt", "ab") as stdout:
        done = run(folder, ["good.bmp", "-o", name], stdout=stdout)
    assert done.returncode == 0, done.stderr
    assert (folder / "log.txt").read_bytes() == b"head\n" + ART
    piped = run(folder, ["good.bmp", "-o", name])
    assert piped.returncode == 0 and piped.stdout == ART, piped.stderr


def test_o_naming_a_descriptor_of_the_run_itself_is_refused(folder):
    """Standard input from a pipe is spooled into a descriptor of the run's
    own: the shell's >&N would not find it, and the art must not vanish."""
    spools = [run(folder, ["-o", f"/dev/fd/{n}"], stdin=None, input=SMALL) for n in range(3, 8)]
    assert all(done.returncode in (3,) for done in spools), [done.stderr for done in spools]


def test_a_file_the_user_may_not_write_is_not_replaced(tmp_path):
    """As the shell's > refuses it; tried as nobody, in a folder nobody can
    reach, when the tests run as root."""
    import tempfile
    work = Path(tempfile.mkdtemp(prefix="holvane-locked-")) if os.geteuid() == 0 else tmp_path
    try:
        os.chmod(work, 0o777)
        (work / "good.bmp").write_bytes(SMALL)
        (work / "locked.txt").write_bytes(OLD_TEXT)
        (work / "locked.txt").chmod(0o444)
        as_nobody = {}
        if os.geteuid() == 0:
            reach = subprocess.run([sys.executable, "-c", "import holvane_bmp2txt"], cwd=work, user=65534,
                                   capture_output=True)
            if reach.returncode != 0:
                pytest.skip("nobody cannot reach the installed package")
            as_nobody = {"user": 65534}
        done = subprocess.run(CLI + ["good.bmp", "-o", "locked.txt"], cwd=work, capture_output=True, timeout=60,
                              **as_nobody)
        assert done.returncode == 3 and b"Permission denied" in done.stderr, done.stderr
        assert (work / "locked.txt").read_bytes() == OLD_TEXT
        assert hidden(work) == []
    finally:
        if work != tmp_path:
            for name in os.listdir(work):
                os.remove(work / name)
            os.rmdir(work)


def test_standard_output_opened_to_append_is_appended_to(folder):
    (folder / "log.txt").write_bytes(b"head\n")
    with open(folder / "log.txt", "ab") as stdout:
        done = run(folder, ["good.bmp", "other.bmp"], stdout=stdout)
    assert done.returncode == 0
    assert (folder / "log.txt").read_bytes() == b"head\n" + ART + OTHER_ART.encode()


def test_an_operand_that_is_a_fifo_is_read_whole(folder):
    """As with <(curl -s URL): the library reads regular files only, so a
    FIFO operand is spooled first."""
    process = subprocess.Popen(CLI + ["-O", "folder", "fifo"], cwd=folder, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    with open(folder / "fifo", "wb") as fifo:
        fifo.write(SMALL)
    assert process.wait(timeout=60) == 0, process.stderr.read()
    assert (folder / "folder" / "fifo.txt").read_bytes() == ART
    process.stdout.close()
    process.stderr.close()


def test_a_failed_write_to_standard_output_says_so_once_and_stops(folder):
    with open("/dev/full", "wb") as full:
        done = run(folder, ["good.bmp", "other.bmp", "bad.bmp"], stdout=full)
    assert done.returncode == 3
    assert done.stderr.decode() == "holvane_bmp2txt: 'good.bmp': The text file could not be opened or written, or it " \
                                   "is the bitmap itself (standard output: No space left on device)\n"


def close(descriptor):
    return lambda: os.close(descriptor)


def full(descriptor):
    return lambda: os.dup2(os.open("/dev/full", os.O_WRONLY), descriptor)


# (id, arguments, what is done to the child's descriptors, status, start of stderr)
BROKEN_STREAMS = [
    ("standard input closed, -o", ["-o", "out.txt", "-"], close(0), 1,
     "holvane_bmp2txt: standard input: The bitmap could not be opened"),
    ("standard input closed", ["-"], close(0), 1, "holvane_bmp2txt: standard input: The bitmap could not"),
    ("standard output closed", ["good.bmp", "other.bmp"], close(1), 3, "holvane_bmp2txt: 'good.bmp': The text"),
    ("standard output closed, --version", ["--version"], close(1), 3,
     "holvane_bmp2txt: cannot write to standard output: Bad file descriptor"),
    ("standard output full, --help", ["--help"], full(1), 3,
     "holvane_bmp2txt: cannot write to standard output: No space left on device"),
    ("standard error closed", ["bad.bmp", "good.bmp"], close(2), 2, None),
    ("standard error closed, a usage error", ["--width"], close(2), 64, None),
    ("standard error full", ["-O", "folder", "bad.bmp", "deep.bmp"], full(2), 2, None),
]


@pytest.mark.parametrize("args, breaking, status, stderr", [case[1:] for case in BROKEN_STREAMS],
                         ids=[case[0] for case in BROKEN_STREAMS])
def test_a_standard_stream_closed_or_failing_keeps_the_status(folder, args, breaking, status, stderr):
    """As with bmp2txt: a message or text that cannot be written changes
    no status, and a descriptor the run was started without is not taken
    by a file the run opens (a spool then read as standard input)."""
    before = snapshot(folder)
    done = subprocess.run(CLI + args, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, preexec_fn=breaking, timeout=60)
    message = done.stderr.decode(errors="replace")
    assert done.returncode == status, message[-800:]
    if stderr is not None:
        assert message.partition("\n")[0].startswith(stderr), message[-800:]
    assert {name: state for name, state in snapshot(folder).items() if not name.startswith("folder/")} == before


def test_a_write_failure_reported_at_close_fails_the_run(folder):
    """NFS and FUSE may report a failed write only at close: a closed
    duplicate of standard output hears of it, and the run ends with 3."""
    code = textwrap.dedent("""
        import errno, os, sys
        real_close = os.close
        def close(descriptor):
            output = os.path.samestat(os.fstat(descriptor), os.fstat(1))
            real_close(descriptor)
            if output:
                raise OSError(errno.EIO, os.strerror(errno.EIO))
        os.close = close
        from holvane_bmp2txt import cli
        sys.exit(cli.main(["good.bmp"]))
        """)
    with open(folder / "art.txt", "wb") as art:
        done = subprocess.run([sys.executable, "-c", code], cwd=folder, stdout=art, stderr=subprocess.PIPE, text=True,
                              timeout=60)
    assert done.returncode == 3, done.stderr
    assert done.stderr == "holvane_bmp2txt: cannot write to standard output: Input/output error\n"


def test_a_refused_module_stops_the_run_with_8(folder):
    code = textwrap.dedent("""
        import ctypes, importlib.util, pathlib, sys
        package = pathlib.Path(importlib.util.find_spec("holvane_bmp2txt").origin).parent
        framework = ctypes.CDLL(str(next(package.glob("libholvaneframework.so.*"))))
        if not hasattr(framework, "HolvaneRefuseNextInit"):
            sys.exit(99)
        framework.HolvaneRefuseNextInit()
        from holvane_bmp2txt import cli
        sys.exit(cli.main(["-O", "folder", "good.bmp", "other.bmp"]))
        """)
    done = subprocess.run([sys.executable, "-c", code], cwd=folder, capture_output=True, text=True, timeout=60)
    if done.returncode == 99:
        pytest.skip("the framework stand-in has no control to refuse the module")
    assert done.returncode == 8, done.stderr
    assert done.stderr.startswith("holvane_bmp2txt: 'good.bmp': The host's framework refused the module")
    assert done.stderr.count("\n") == 1, "the run should stop at the first refusal"
    assert os.listdir(folder / "folder") == []


# ---- Limits and signals

def test_a_file_size_limit_fails_with_3_and_keeps_the_old_file(folder):
    """ulimit -f: the write fails (SIGXFSZ is ignored), the new file goes."""
    (folder / "big.bmp").write_bytes(bmp24([[WHITE] * 200] * 100))  # 20,100 bytes of art
    done = run(folder, ["-o", "text.txt", "big.bmp"], limit=8192)
    assert done.returncode == 3, done.stderr
    assert (folder / "text.txt").read_bytes() == OLD_TEXT
    assert hidden(folder) == []


def test_a_reader_that_goes_ends_the_run_quietly(folder):
    (folder / "big.bmp").write_bytes(bmp24([[WHITE] * 1000] * 1000))
    process = subprocess.Popen(CLI + ["big.bmp"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert len(process.stdout.read(10)) == 10
    process.stdout.close()
    stderr = process.stderr.read()
    assert process.wait(timeout=60) == -signal.SIGPIPE and stderr == b"", (process.returncode, stderr)


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
def test_a_signal_mid_run_removes_the_new_file(folder, signum):
    """The new file beside the output exists while standard input is read;
    a signal then leaves the old output and nothing else."""
    process = subprocess.Popen(CLI + ["-o", "text.txt", "-"], cwd=folder, stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + 30
    while not hidden(folder):
        assert time.monotonic() < deadline and process.poll() is None, "no new file appeared"
        time.sleep(0.01)
    process.send_signal(signum)
    assert process.wait(timeout=30) == -signum, process.stderr.read()
    process.stdin.close()
    process.stderr.close()
    assert (folder / "text.txt").read_bytes() == OLD_TEXT
    assert hidden(folder) == []
