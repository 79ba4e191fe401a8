#!/usr/bin/python3
"""bmp2txt.exe tried under Wine as a Windows user would try it.

A table of command lines, each with the exit status, the first line of
standard error, the text on standard output and the state of every file
afterwards: a file the case does not name in `after` must be exactly as it
was, and nothing else may appear in the case's folder, nor any bmp2txt file
in the Wine prefix's temporary folder. Then what a table cannot hold: a reader
that goes away, standard output that takes nothing, Ctrl-C and a hard kill in
the middle of writing -o, racing runs of one -o, messages on a console.

usage: host_exe_test.py BMP2TXT_EXE WORK_DIR   (WINEPREFIX and WINEDEBUG set)
"""
import glob
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from toolkit import bmp  # noqa: E402
from toolkit.command_line import (A, A_TEXT, B, B_TEXT, FOLDER, HAND, HAND_PRE, NOT_A_BMP, NOT_BMP, OLD, PNG,  # noqa: E402
                                  REFUSED, Case, Hardlink, Mode, cases_for, crlf, describe, differences,
                                  expected_state, make_files, page, snapshot)

TIMEOUT = 120


# --- bitmaps of this table's own ---

def rle8(width, height):
    """A small file with a large picture: runs of 255 pixels, one end of line per row."""
    y, x = np.mgrid[0:height, 0:width]
    palette = [((i * 5) % 256, 255 - i, i) for i in range(256)]
    return bmp.picture((x // 255 * 255 + y) % 256, bits=8, palette=palette, compression=1)


LARGE = rle8(4000, 4000)  # 137 KB, 16 MB of text: more than any pipe holds, and half a second to draw
LARGE_TEXT_LENGTH = 4002 * 4000

# Names beyond ASCII: Latin, CJK, and one outside the BMP (a surrogate pair in UTF-16).
PIC = "p\u00efc \u753b\U0001F600.bmp"
OUT = "\u00f6ut \U0001F4C4.txt"
DIR = "d\u00edr \U0001F4C1"


def here(folder, name):
    """A name in the case's folder as Wine shows it: Z: and backslashes."""
    return "Z:" + os.path.join(folder, name).replace("/", "\\")


# --- the table: the one both hosts run, then bmp2txt.exe's own cases ---

# The commands messages suggest, for cmd and PowerShell alike: the name in double quotes, ".\\"
# before what ImageMagick would take for an option, a list or a home folder; none where a shell
# or ImageMagick would read more into the name ($, `, %NAME%, typographic quotes, a trailing [...]).
HINT_CASES = [
    Case(f"the hint for {name!r}", ["--", name], {name: PNG}, status=4,
         stderr=re.escape(f"bmp2txt: '{name}': a PNG image, not a BMP file" +
                          (f"; to draw it: magick {word} -type TrueColor BMP3:- | bmp2txt -" if word else "")))
    for name, word in (("-x.png", '".\\-x.png"'), ("+x.png", '".\\+x.png"'), ("@list.png", '".\\@list.png"'),
                       ("~x.png", '".\\~x.png"'), ("a b&c.png", '"a b&c.png"'), ("50%.png", '"50%.png"'),
                       ("x.png[0]", None), ("%OS%.png", None), ("$x.png", None), ("a`b.png", None),
                       ("\u201cq\u201d.png", None))
] + [
    Case("the hint for a PNG on standard input", [], stdin=PNG, status=4,
         stderr=re.escape("bmp2txt: standard input: a PNG image, not a BMP file; to draw it: magick png:- -type TrueColor "
                          "BMP3:- | bmp2txt -")),
    Case("the old form's -o hint for a name with a leading '-'", ["--", "-a.bmp", "out.txt"], {"-a.bmp": A}, status=1,
         stderr=re.escape("bmp2txt: 'out.txt': no such file; to write the text of '-a.bmp' into it, use: "
                          'bmp2txt ".\\-a.bmp" -o "out.txt"')),
    Case("the old form without an -o hint where no word names the file", ["a.bmp", "$out.txt"], {"a.bmp": A}, status=1,
         stderr=re.escape("bmp2txt: '$out.txt': no such file")),
]


CASES = cases_for("windows", [
    Case("-O: two inputs whose names differ in case only", ["-O", "out", "a.bmp", "sub/A.bmp"],
         {"a.bmp": A, "sub": FOLDER, "sub/A.bmp": B, "out": FOLDER}, status=64,
         stderr=re.escape("bmp2txt: two inputs would both write 'out\\A.txt'")),
    Case("-O: inputs named as DOS devices (nul, com1, aux) write files, not the devices",
         ["-O", "art", "\\\\?\\{folder}\\nul.bmp", "\\\\?\\{folder}\\com1.bmp", "\\\\?\\{folder}\\aux.bmp"],
         {"nul.bmp": A, "com1.bmp": B, "aux.bmp": A},
         after={"art": FOLDER, "art/nul.txt": A_TEXT, "art/com1.txt": B_TEXT, "art/aux.txt": A_TEXT}),
    Case("-O: inputs named as a DOS device with a space or a dot write files of their own",
         ["-O", "art", "\\\\?\\{folder}\\nul .bmp", "\\\\?\\{folder}\\nul..bmp", "\\\\?\\{folder}\\nul.bmp"],
         {"nul .bmp": A, "nul..bmp": B, "nul.bmp": A},
         after={"art": FOLDER, "art/nul .txt": A_TEXT, "art/nul..txt": B_TEXT, "art/nul.txt": A_TEXT}),
    Case("/? gives the help", ["/?"], output=re.compile(rb"usage: bmp2txt .*See bmp2txt\(1\)\.\r\n", re.S)),
    Case("-o a disk or a volume: refused before it is opened", ["a.bmp", "-o", "\\\\.\\Z:"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to '\\\\.\\Z:': it is a disk or a volume")),
    Case("-o a physical drive: refused", ["a.bmp", "-o", "\\\\.\\PhysicalDrive0"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': cannot write the text to .*: it is a disk or a volume"),
    Case("a named pipe as the bitmap: refused before it is opened", ["\\\\.\\pipe\\bmp2txt-test"], status=1,
         stderr=re.escape("bmp2txt: '\\\\.\\pipe\\bmp2txt-test': a device or a named pipe, not a file; not opened")),
    *[Case(f"a named pipe spelt {spelling!r} as the bitmap: refused before it is opened", [spelling + "bmp2txt-test"],
           status=1, stderr=re.escape(f"bmp2txt: '{spelling}bmp2txt-test': a device or a named pipe, not a file; not opened"))
      for spelling in ["\\\\?\\pipe\\", "//?/pipe/", "\\\\.\\Global\\pipe\\", "\\\\?\\GLOBAL\\pipe\\",
                       "\\\\.\\GLOBALROOT\\Device\\NamedPipe\\", "\\\\localhost\\pipe\\"]],
    *[Case(f"-o a drive spelt {spelling!r}: refused as a disk", ["a.bmp", "-o", spelling], {"a.bmp": A}, status=3,
           stderr=re.escape(f"bmp2txt: 'a.bmp': cannot write the text to '{spelling}': it is a disk or a volume"))
      for spelling in ["\\\\?\\Z:", "//?/Z:", "\\\\.\\Global\\Z:", "\\\\?\\GLOBALROOT\\Device\\Harddisk0\\Partition1"]],
    Case("an output name of 206 units with a surrogate pair where the hidden name is cut",
         ["a.bmp", "-o", "a" * 199 + "\U0001F600" + "b.txt"], {"a.bmp": A}, after={"a" * 199 + "\U0001F600" + "b.txt": A_TEXT}),
    Case("-o naming the input in another case", ["a.bmp", "-o", "A.BMP"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': " + REFUSED.format("A.BMP"))),
    Case("-o naming the input with forward slashes", ["a.bmp", "-o", "{unix_folder}/a.bmp"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': the output 'Z:/[^\\]*/a\.bmp' is this very file; refused"),
    Case("-o naming the input in the \\\\?\\ form", ["a.bmp", "-o", "\\\\?\\{folder}\\a.bmp"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': the output '\\\\\?\\Z:\\.*\\a\.bmp' is this very file; refused"),
    Case("-o naming the input by its short name", ["longpicturename.bmp", "-o", "{short:longpicturename.bmp}"],
         {"longpicturename.bmp": A}, status=3,
         stderr=r"bmp2txt: 'longpicturename\.bmp': the output '[^.]{1,8}\.BMP' is this very file; refused"),
    Case("-o naming the input in the \\\\.\\ form", ["a.bmp", "-o", "\\\\.\\{folder}\\a.bmp"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': the output '\\\\\.\\Z:\\.*\\a\.bmp' is this very file; refused"),
    Case("-o an existing file in the \\\\.\\ form: replaced whole", ["a.bmp", "-o", "\\\\.\\{folder}\\out.txt"],
         {"a.bmp": A, "out.txt": OLD}, after={"out.txt": A_TEXT}),
    Case("-o a new file in the \\\\.\\ form", ["a.bmp", "-o", "\\\\.\\{folder}\\out.txt"], {"a.bmp": A},
         after={"out.txt": A_TEXT}),
    Case("-o a read-only file: refused before converting", ["a.bmp", "-o", "ro.txt"], {"a.bmp": A, "ro.txt": Mode(OLD, 0o444)},
         status=3, stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'ro.txt': it is read-only")),
    Case("-o a stream of a file: refused, the file kept", ["a.bmp", "-o", "t.txt:art"], {"a.bmp": A, "t.txt": OLD}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 't.txt:art': a stream of a file cannot be replaced whole")),


    # Inputs and standard output.
    Case("a control character in a name is escaped", ["e\x1b[31m.bmp"], status=1,
         stderr=r"bmp2txt: 'e\\033\[31m\.bmp': cannot open: .+"),
    Case("standard input a file redirected by cmd (read through its own name)", [], {"a.bmp": A}, shell="{exe} - < a.bmp",
         output=A_TEXT),
    Case("standard output one of several inputs, from cmd (>>)", [], {"a.bmp": A, "v.bmp": B},
         shell="{exe} a.bmp v.bmp >> v.bmp", status=3,
         stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused, and no other text written over it")),
    Case("standard output that is the input (cmd's >>): refused", [], {"v.bmp": A}, shell="{exe} v.bmp >> v.bmp", status=3,
         stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused")),

    # Names beyond ASCII, surrogate pairs among them, for inputs, -o outputs and -O folders.
    Case("a non-ASCII input to standard output", [PIC], {PIC: A}, output=A_TEXT),
    Case("a non-ASCII input to a non-ASCII -o", [PIC, "-o", OUT], {PIC: A}, after={OUT: A_TEXT}),
    Case("a non-ASCII -o replaced", [PIC, "-o", OUT], {PIC: B, OUT: OLD}, after={OUT: B_TEXT}),
    Case("a non-ASCII -O folder", ["-O", DIR, PIC, "a.bmp"], {PIC: B, "a.bmp": A, DIR: FOLDER},
         after={DIR + "/" + PIC[:-4] + ".txt": B_TEXT, DIR + "/a.txt": A_TEXT}),
    Case("a non-ASCII name in a message, as UTF-8", ["n\u00f6 \U0001F600.bmp"], {"n\u00f6 \U0001F600.bmp": NOT_BMP}, status=4,
         stderr="bmp2txt: 'n\u00f6 \U0001F600.bmp': " + NOT_A_BMP),
    Case("a non-ASCII -o naming the input through a hard link", [PIC, "-o", OUT], {PIC: A, OUT: Hardlink(PIC)},
         status=3, stderr=re.escape(f"bmp2txt: '{PIC}': " + REFUSED.format(OUT))),
] + HINT_CASES + [
    # Colour and pages as bmp2txt.exe writes them (the shared table has the rest).
    Case("--help fits in 80 columns", ["--help"], output=re.compile(rb"(?:[^\r\n]{0,79}\r\n)+")),
    Case("--html -O writes DIR\\NAME.html, the name escaped in its title", ["--html", "-O", "out", "it's & co.bmp"],
         {"it's & co.bmp": HAND}, after={"out": FOLDER, "out/it's & co.html": page(b"it&#39;s &amp; co.bmp", HAND_PRE,
                                                                                 windows=True)}),
])


# --- running a case ---

def shown(content):
    return f"{len(content)} bytes {content[:40]!r}{'...' if len(content) > 40 else ''}"


class Runner:
    def __init__(self, exe, work):
        self.exe, self.work = exe, work
        self.failures = 0
        self.passed = 0
        prefix = os.environ["WINEPREFIX"]
        self.temp_folders = glob.glob(os.path.join(prefix, "drive_c/users/*/Temp")) + \
            glob.glob(os.path.join(prefix, "drive_c/users/*/AppData/Local/Temp"))
        # Arguments and file names cross between Unix and Windows in UTF-8.
        self.env = dict(os.environ, LC_ALL="C.UTF-8")

    def ours_in_temp(self):
        return [name for folder in self.temp_folders for name in os.listdir(folder) if name.lower().startswith("bmp2txt")]

    def check(self, name, problems):
        for problem in problems:
            print(f"FAILED {name}: {problem}")
        self.failures += len(problems) > 0
        self.passed += not problems

    def fresh_folder(self, index, name):
        folder = os.path.join(self.work, f"{index:02d}-" + re.sub(r"[^a-z0-9]+", "-", name.lower())[:40])
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def short_name(self, folder, name):
        """The 8.3 name Windows (here Wine) gives a long one, as cmd's dir /x lists it."""
        listing = subprocess.run(["wine", "cmd", "/c", "dir", "/x", name], cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env, timeout=TIMEOUT)
        found = re.search(r"\s(\S+) +" + re.escape(name) + r"\r?$", listing.stdout.decode(errors="replace"), re.M)
        return found.group(1) if found else "<no short name>"

    def argument(self, text, folder):
        if text.startswith("{short:"):
            return self.short_name(folder, text[len("{short:"):-1])
        return text.format(folder=here(folder, "")[:-1], unix_folder="Z:" + folder)

    def command(self, case, folder):
        if case.shell:
            exe = "Z:" + self.exe.replace("/", "\\")
            return ["wine", "cmd", "/c", case.shell.format(exe=exe)]
        return ["wine", self.exe] + [self.argument(a, folder) for a in case.args]

    def run(self, command, folder, stdin=subprocess.DEVNULL, feed=None, stdout=None):
        """Status, standard output and standard error. Wine's start.exe now and then fails to start
        a program at all just after the prefix was booted: that is tried again."""
        kept = stdout.read() if stdout else b""
        start = stdin.tell() if stdin not in (None, subprocess.DEVNULL) else 0
        for attempt in range(3):
            if stdin not in (None, subprocess.DEVNULL):
                stdin.seek(start)
            if stdout:  # as it was: start.exe's complaint goes there too
                stdout.seek(0)
                stdout.write(kept)
                stdout.truncate()
                stdout.seek(0)
            status, text, stderr = self.run_once(command, folder, stdin, feed, stdout)
            if stdout:
                stdout.seek(0)
                text = stdout.read(64)
            if not (status == 1 and text.startswith(b"Application could not be started")):
                break
        return status, b"" if stdout else text, stderr

    def run_once(self, command, folder, stdin, feed, stdout=None):
        """They are caught in files, not pipes: a wineserver that the run starts keeps its
        descriptors for seconds after the run has ended."""
        with open(folder + ".out", "w+b") as out, open(folder + ".err", "w+b") as err:
            process = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE if feed is not None else stdin,
                                       stdout=stdout or out, stderr=err, env=self.env)
            if feed is not None:
                try:
                    process.stdin.write(feed)
                except BrokenPipeError:
                    pass  # it has read all it wanted
                process.stdin.close()
            try:
                process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                raise
            out.seek(0)
            err.seek(0)
            return process.returncode, out.read(), err.read()

    def run_case(self, index, case):
        folder = self.fresh_folder(index, case.name)
        make_files(folder, case.files)
        before = snapshot(folder, modes=False)  # Windows has no Unix permissions to keep
        stdin, feed = subprocess.DEVNULL, None
        if isinstance(case.stdin, bytes):
            stdin, feed = None, case.stdin
        elif isinstance(case.stdin, tuple):  # ("file", NAME, OFFSET)
            stdin = open(os.path.join(folder, case.stdin[1]), "rb")
            stdin.seek(case.stdin[2])
        # ("file", NAME, "rw"): 1<>NAME
        stdout_file = open(os.path.join(folder, case.stdout[1]), "r+b") if case.stdout else None
        try:
            status, stdout, stderr = self.run(self.command(case, folder), folder, stdin, feed, stdout_file)
        except subprocess.TimeoutExpired:
            self.check(case.name, [f"still running after {TIMEOUT} s"])
            return
        finally:
            if stdin not in (None, subprocess.DEVNULL):
                stdin.close()
            if stdout_file:
                stdout_file.close()
        problems = []
        if status != case.status:
            problems.append(f"exit status {status}, wanted {case.status}")
        lines = stderr.decode(errors="replace").splitlines()
        if case.stderr == "" and lines:
            problems.append(f"standard error {lines[:3]}, wanted nothing")
        elif case.stderr and (not lines or not re.fullmatch(case.stderr, lines[0])):
            problems.append(f"standard error's first line {lines[0] if lines else None!r}, wanted /{case.stderr}/")
        if case.stderr and case.status != 64 and len(lines) != case.stderr_lines:
            problems.append(f"{len(lines)} lines on standard error, wanted {case.stderr_lines}: {lines}")
        if case.stderr and not stderr.endswith(b"\r\n"):
            problems.append(f"standard error {stderr[-20:]!r} does not end in CR LF")
        if isinstance(case.output, re.Pattern):
            if not case.output.fullmatch(stdout):
                problems.append(f"standard output {shown(stdout)}, wanted /{case.output.pattern!r}/")
        elif stdout != case.output:
            problems.append(f"standard output {shown(stdout)}, wanted {shown(case.output)}")
        problems += differences(snapshot(folder, modes=False), expected_state(before, case.after, modes=False))
        left = self.ours_in_temp()
        if left:
            problems.append(f"left in the temporary folder: {left}")
        self.check(case.name, problems)

    # --- what a table cannot hold ---

    def finished(self, name, process):
        """Waits for the process; one still running after TIMEOUT is killed and reported."""
        try:
            process.wait(timeout=TIMEOUT)
            return True
        except subprocess.TimeoutExpired:
            process.kill()
            self.check(name, [f"still running after {TIMEOUT} s"])
            return False

    def short_name_outputs(self, index):
        """-O with two inputs whose outputs are one file, the second named by the first's 8.3 name."""
        name = "-O: an output that is another's 8.3 name: 64, nothing written"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"longname-picture.bmp": A, "out": FOLDER, "out/longname-picture.txt": OLD})
        stem = self.short_name(os.path.join(folder, "out"), "longname-picture.txt").rsplit(".", 1)[0]
        make_files(folder, {stem + ".bmp": B})
        before = snapshot(folder)
        status, stdout, stderr = self.run(["wine", self.exe, "-O", "out", "longname-picture.bmp", stem + ".bmp"], folder)
        wanted = f"bmp2txt: two inputs would both write 'out\\{stem}.txt'"
        lines = stderr.decode(errors="replace").splitlines()
        problems = [] if status == 64 and lines[:1] == [wanted] else [f"status {status} and {lines}, wanted 64 and {wanted!r}"]
        self.check(name, problems + differences(snapshot(folder), before))

    def closed_pipe(self, index):
        name = "a reader that goes: status 3 and one line, at once"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"large.bmp": LARGE})
        for attempt in range(3):
            reader, writer = os.pipe()
            with open(folder + ".err", "w+b") as err:
                process = subprocess.Popen(["wine", self.exe, "large.bmp"], cwd=folder, stdin=subprocess.DEVNULL,
                                           stdout=writer, stderr=err, env=self.env)
                os.close(writer)
                with os.fdopen(reader, "rb") as text:
                    first = text.readline()  # as `| head -1` does
                if not self.finished(name, process):
                    return
                err.seek(0)
                lines = err.read().decode(errors="replace").splitlines()
            if not first.startswith(b"Application could not be started"):  # Wine's start.exe, now and then
                break
        problems = [] if len(first) == 4002 and first.endswith(b"\r\n") else [f"first line {first[:40]!r}"]
        if process.returncode != 3 or len(lines) != 1 or \
                not re.fullmatch(r"bmp2txt: 'large\.bmp': cannot write to standard output: .+", lines[0]):
            problems.append(f"status {process.returncode} and standard error {lines}, wanted 3 and one line")
        self.check(name, problems)

    def failing_standard_output(self, index):
        """Standard output that takes nothing: one line for the first input, nothing more converted, 3,
        with -j 1 as with -j 2."""
        ways = [("a full disk", lambda: os.open("/dev/full", os.O_WRONLY)), ("a pipe whose reader has gone", self.reader_gone)]
        for way, (name, open_stdout) in enumerate(ways):
            for jobs in ("1", "2"):
                case = f"standard output {name}, -j {jobs}: one line, nothing more converted"
                folder = self.fresh_folder(index * 10 + way * 2 + int(jobs), case)
                make_files(folder, {"a.bmp": LARGE, "b.bmp": A, "c.bmp": B})
                stdout = open_stdout()
                try:
                    status, _, stderr = self.run_once(["wine", self.exe, "-j", jobs, "a.bmp", "b.bmp", "c.bmp"], folder,
                                                      subprocess.DEVNULL, None, stdout)
                finally:
                    os.close(stdout)
                lines = stderr.decode(errors="replace").splitlines()
                wanted = r"bmp2txt: 'a\.bmp': cannot write to standard output: .+"
                problems = [] if status == 3 and len(lines) == 1 and re.fullmatch(wanted, lines[0]) else \
                    [f"status {status} and standard error {lines}, wanted 3 and one line /{wanted}/"]
                self.check(case, problems)

    @staticmethod
    def reader_gone():
        reader, writer = os.pipe()
        os.close(reader)
        return writer

    def windows_process(self, folder):
        """The Unix process that runs bmp2txt.exe (wine starts it from start.exe), found by its folder."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                command = open(f"/proc/{pid}/cmdline", "rb").read()
                cwd = os.readlink(f"/proc/{pid}/cwd")
            except OSError:
                continue
            if cwd == folder and b"bmp2txt.exe" in command and b"start.exe" not in command:
                return int(pid)
        return None

    def ctrl_c(self, index):
        """Ctrl-C (Wine turns SIGINT into CTRL_C_EVENT) while -o is written: the old output stays, no file is left.
        The bitmap comes through a pipe that stops half way, so that the
        conversion is surely under way, its hidden file made, when Ctrl-C comes."""
        name = "Ctrl-C while -o is written"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"out.txt": OLD})
        before = snapshot(folder)
        reader, writer = os.pipe()
        with open(folder + ".err", "w+b") as err:
            process = subprocess.Popen(["wine", self.exe, "-", "-o", "out.txt"], cwd=folder, stdin=reader,
                                       stdout=subprocess.DEVNULL, stderr=err, env=self.env)
            os.close(reader)
            with os.fdopen(writer, "wb") as feed:
                feed.write(LARGE[:len(LARGE) // 2])
                feed.flush()
                deadline = time.monotonic() + 60
                target, hidden = None, []
                while process.poll() is None and not (target and hidden) and time.monotonic() < deadline:
                    hidden = [n for n in os.listdir(folder) if n.startswith(".out.txt.bmp2txt-")]
                    target = self.windows_process(folder)
                    time.sleep(0.01)
                if target and hidden:
                    os.kill(target, signal.SIGINT)
                if not self.finished(name, process):
                    return
            err.seek(0)
            errors = err.read()
        if not hidden:
            self.check(name, ["the conversion was never caught with its hidden file"])
            return
        status_control_c_exit = 0xC000013A & 0xFF  # what Wine's exit status keeps of STATUS_CONTROL_C_EXIT
        problems = [] if (process.returncode, errors) == (status_control_c_exit, b"") else \
            [f"status {process.returncode} and standard error {errors!r}, wanted {status_control_c_exit} and none"]
        self.settled(folder, before)
        problems += differences(snapshot(folder), before)
        self.check(name, problems)

    def racing_outputs(self, index):
        """Twelve runs at once writing one -o, new or old, from two bitmaps: every run ends well and
        says nothing, the output is one whole text, and nothing else is left."""
        for start in ("an existing", "a new"):
            name = f"12 runs at once replacing {start} -o: one whole text, nothing else"
            folder = self.fresh_folder(index, name)
            index += 1
            make_files(folder, {"a.bmp": A, "b.bmp": B, **({"out.txt": OLD} if start == "an existing" else {})})
            runs = []
            for run in range(12):
                err = open(os.path.join(folder + f".err{run}"), "w+b")
                runs.append((subprocess.Popen(["wine", self.exe, "ab"[run % 2] + ".bmp", "-o", "out.txt"], cwd=folder,
                                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err,
                                              env=self.env), err))
            problems = []
            for run, (process, err) in enumerate(runs):
                if not self.finished(name, process):
                    return
                err.seek(0)
                said = err.read().decode(errors="replace").splitlines()
                err.close()
                if process.returncode != 0 or said:
                    problems.append(f"run {run}: status {process.returncode} and {said}, wanted 0 and nothing")
            got = snapshot(folder, modes=False)
            if got.get("out.txt") not in [("file", crlf(text), None) for text in (A_TEXT, B_TEXT)]:
                found = describe(got["out.txt"]) if "out.txt" in got else "missing"
                problems.append(f"out.txt is {found}, wanted one whole text")
            problems += [f"{left!r} was left behind" for left in sorted(set(got) - {"a.bmp", "b.bmp", "out.txt"})]
            self.check(name, problems)

    def hard_kill(self, index):
        """A run of -o killed mid-write (SIGKILL, which is how Wine carries out TerminateProcess and
        taskkill /F): the hidden file is delete-pending while it is written, so the system takes it
        away with the process; the old output stays."""
        name = "killed while -o is written: nothing left"
        folder = self.fresh_folder(index, name)
        make_files(folder, {"out.txt": OLD})
        before = snapshot(folder)
        reader, writer = os.pipe()
        process = subprocess.Popen(["wine", self.exe, "-", "-o", "out.txt"], cwd=folder, stdin=reader,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        os.close(reader)
        with os.fdopen(writer, "wb") as feed:
            feed.write(LARGE[:len(LARGE) // 2])  # and no more, so that the conversion waits half way
            feed.flush()
            deadline = time.monotonic() + 60
            target, hidden = None, []
            while process.poll() is None and not (target and hidden) and time.monotonic() < deadline:
                hidden = [n for n in os.listdir(folder) if n.startswith(".out.txt.bmp2txt-")]
                target = self.windows_process(folder)
                time.sleep(0.01)
            if target and hidden:
                os.kill(target, signal.SIGKILL)
            if not self.finished(name, process):
                return
        if not hidden:
            self.check(name, ["the conversion was never caught with its hidden file"])
            return
        self.settled(folder, before)
        self.check(name, differences(snapshot(folder), before))

    @staticmethod
    def settled(folder, before):
        """Waits a little for the folder to be as it was: a delete-pending file goes when the wineserver
        closes the ended process's handles, a moment after the process is reported gone."""
        deadline = time.monotonic() + 10
        while snapshot(folder) != before and time.monotonic() < deadline:
            time.sleep(0.05)

    def on_console(self, folder, args, stream="stderr", env=None):
        """Runs bmp2txt.exe ARGS with standard error (or standard output) a terminal, which Wine makes a
        console."""
        leader, follower = os.openpty()
        streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: follower}
        process = subprocess.Popen(["wine", self.exe] + args, cwd=folder, stdin=subprocess.DEVNULL,
                                   env=dict(self.env, **(env or {})), **streams)
        os.close(follower)
        said = b""
        deadline = time.monotonic() + TIMEOUT
        # Until the process has ended and the console has nothing more (a wineserver may hold it open).
        while time.monotonic() < deadline:
            if not select.select([leader], [], [], 0.5)[0]:
                if process.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break  # the console has closed
            if not chunk:
                break
            said += chunk
        os.close(leader)
        process.wait(timeout=TIMEOUT)
        return process.returncode, said

    def console(self, index):
        """Standard error a console: the name is written in UTF-16 (WriteConsoleW), so it shows as typed."""
        name = "a message on a console"
        folder = self.fresh_folder(index, name)
        bitmap = "n\u00fc \u753b.bmp"  # Wine's console shows no surrogate pairs: they are tried above, in UTF-8
        make_files(folder, {bitmap: NOT_BMP})
        for attempt in range(3):
            status, said = self.on_console(folder, [bitmap])
            if status != 1:  # Wine's start.exe now and then fails to start it
                break
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", said).decode(errors="replace")  # the console's own sequences
        wanted = f"bmp2txt: '{bitmap}': not a BMP file"
        problems = [] if status == 4 and wanted in text else \
            [f"status {status} and the console showed {text!r}, wanted 4 and {wanted!r}"]
        self.check(name, problems)


    def console_colours(self, index):
        """Standard output a console: virtual terminal processing turned on, so that --color=auto gives
        24-bit colour, the library's escapes passed through to the terminal (none under NO_COLOR); the
        text in UTF-8, so that a ramp beyond ASCII shows as it is."""
        folder = self.fresh_folder(index, "colours on a console")
        make_files(folder, {"h.bmp": HAND})
        for args, env, wanted, unwanted in (
                (["h.bmp"], {}, [b"\x1b[38;2;0;0;0m#", b"\x1b[38;2;128;128;128m/"], []),
                (["h.bmp"], {"NO_COLOR": "1"}, [b"# X", b";M/"], [b"\x1b[38;"]),
                (["--color=never", "--chars=\u2588\u2593\u2592\u2591", "h.bmp"], {},
                 ["\u2588\u2591\u2593".encode(), "\u2592\u2588\u2592".encode()], [b"\x1b[38;"])):
            name = f"on a console, {' '.join(args)} {env or ''}"
            for attempt in range(3):
                status, said = self.on_console(folder, args, "stdout", env)
                if status != 1:  # Wine's start.exe now and then fails to start it
                    break
            problems = [] if status == 0 and all(w in said for w in wanted) and not any(u in said for u in unwanted) \
                else [f"status {status} and the console showed {said[:200]!r}, wanted 0 with {wanted} and none of {unwanted}"]
            self.check(name, problems)


def main():
    exe, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runner = Runner(exe, work)
    start = time.monotonic()
    for index, case in enumerate(CASES):
        runner.run_case(index, case)
    runner.closed_pipe(len(CASES))
    runner.ctrl_c(len(CASES) + 1)
    runner.console(len(CASES) + 2)
    runner.short_name_outputs(len(CASES) + 3)
    runner.failing_standard_output(len(CASES) + 4)
    runner.hard_kill(len(CASES) + 5)
    runner.racing_outputs(len(CASES) + 6)
    runner.console_colours(len(CASES) + 7)
    left = runner.ours_in_temp()
    runner.check("nothing of ours in the temporary folder at the end", [f"left: {left}"] if left else [])
    print(f"{runner.passed} passed, {runner.failures} failed ({time.monotonic() - start:.1f} s)")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
