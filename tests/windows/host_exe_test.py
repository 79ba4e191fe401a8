#!/usr/bin/python3
"""bmp2txt.exe tried under Wine as a Windows user would try it.

A table of command lines, each with the exit status, the first line of
standard error, the text on standard output and the state of every file
afterwards: a file the case does not name in `after` must be exactly as it
was, and nothing else may appear in the case's folder, nor any bmp2txt file
in the Wine prefix's temporary folder. Then what a table cannot hold: a reader
that goes away, Ctrl-C in the middle of writing -o, messages on a console.

usage: host_exe_test.py BMP2TXT_EXE WORK_DIR   (WINEPREFIX and WINEDEBUG set)
"""
import glob
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
from dataclasses import dataclass, field

TIMEOUT = 120


# --- bitmaps, built here, with their texts written out by hand ---

def bmp(width, height, bits, rows, compression=0, colours=b""):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(rows), 2835, 2835,
                       len(colours) // 4, 0)
    offset = 14 + len(info) + len(colours)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + colours + rows


def rows24(pixels):
    """Bottom row first, as BMP stores them; pixels given top row first as (red, green, blue)."""
    stride = (len(pixels[0]) * 3 + 3) & ~3
    return b"".join(bytes(c for r, g, b in row for c in (b, g, r)).ljust(stride, b"\0") for row in reversed(pixels))


BLACK, WHITE, RED, GREEN, BLUE, GREY = (0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (128, 128, 128)
A = bmp(3, 2, 24, rows24([[BLACK, WHITE, RED], [GREEN, BLUE, GREY]]))  # 3 wide: rows padded
A_TEXT = b"# X\r\n;M/\r\n"
A_INVERTED = b" #=\r\n%.+\r\n"
GREYS = b"".join(struct.pack("<BBBB", v, v, v, 0) for v in (0, 64, 128, 192))
B = bmp(4, 1, 8, bytes([0, 1, 2, 3]), colours=GREYS)
B_TEXT = b"#X/-\r\n"
NOT_BMP = b"hello, this is text\r\n"
TRUNCATED = A[:-4]
BITFIELDS = bmp(2, 2, 16, bytes(8), compression=3)
ZERO_HEIGHT = bmp(4, 0, 24, b"")
OLD = b"the old text, longer than any new one, so that a partial write shows\r\n" * 20


def rle8(width, height):
    """A small file with a large picture: runs of 255 pixels, one end of line per row."""
    colours = b"".join(struct.pack("<BBBB", i, 255 - i, (i * 5) % 256, 0) for i in range(256))
    data = bytearray()
    for y in range(height):
        for x in range(0, width, 255):
            data += bytes([min(255, width - x), (x + y) % 256])
        data += b"\0\0"
    return bmp(width, height, 8, bytes(data + b"\0\1"), compression=1, colours=colours)


LARGE = rle8(4000, 4000)  # 137 KB, 16 MB of text: more than any pipe holds, and half a second to draw
LARGE_TEXT_LENGTH = 4002 * 4000

# Names beyond ASCII: Latin, CJK, and one outside the BMP (a surrogate pair in UTF-16).
PIC = "p\u00efc \u753b\U0001F600.bmp"
OUT = "\u00f6ut \U0001F4C4.txt"
DIR = "d\u00edr \U0001F4C1"


# --- the table ---

FOLDER = "folder"


@dataclass
class Case:
    name: str
    args: list
    files: dict = field(default_factory=dict)  # name: bytes | FOLDER | "hardlink:NAME" | "symlink:NAME" | "readonly:" + bytes
    stdin: object = None   # None: nothing; bytes: a pipe; ("file", NAME): a file opened by the test
    stdout: str = ""       # a file the test opens for reading and writing (as `1<>NAME`) instead of a capture
    shell: str = ""        # instead of args: a command line for cmd /c, {exe} standing for bmp2txt.exe
    status: int = 0
    stderr: str = ""       # the first line, a regular expression; "" for none at all
    output: bytes = b""
    after: dict = field(default_factory=dict)  # name: bytes; every other file stays as it was


def here(folder, name):
    """A name in the case's folder as Wine shows it: Z: and backslashes."""
    return "Z:" + os.path.join(folder, name).replace("/", "\\")


NOT_A_BMP = re.escape('not a BMP file: it does not start with "BM"')
REFUSED = "the output {} is this very file; refused"

CASES = [
    Case("one input to standard output, lines in CR LF", ["a.bmp"], {"a.bmp": A}, output=A_TEXT),
    Case("--invert", ["--invert", "a.bmp"], {"a.bmp": A}, output=A_INVERTED),
    Case("two inputs in order on two threads", ["-j", "2", "a.bmp", "b.bmp", "a.bmp"], {"a.bmp": A, "b.bmp": B},
         output=A_TEXT + B_TEXT + A_TEXT),
    Case("a batch with failures: the first one's status, the rest still drawn", ["a.bmp", "missing.bmp", "bad.bmp", "b.bmp"],
         {"a.bmp": A, "bad.bmp": NOT_BMP, "b.bmp": B}, status=1,
         stderr=r"bmp2txt: 'missing\.bmp': cannot open: .+", output=A_TEXT + B_TEXT),
    Case("a picture with no rows", ["zero.bmp"], {"zero.bmp": ZERO_HEIGHT}),
    Case("--version", ["--version"], output=b"bmp2txt (HolvaneBMP2TXT) 1.0.0.1\r\n"),
    Case("an unknown option touches nothing", ["-w80", "a.bmp"], {"a.bmp": A}, status=64,
         stderr=re.escape("bmp2txt: unknown option '-w'")),
    Case("-o with two inputs", ["a.bmp", "b.bmp", "-o", "out.txt"], {"a.bmp": A, "b.bmp": B}, status=64,
         stderr=re.escape("bmp2txt: option -o takes one input, not 2 (use -O DIR to write several)")),
    Case("-O: two inputs whose names differ in case only", ["-O", "out", "a.bmp", "sub/A.bmp"],
         {"a.bmp": A, "sub": FOLDER, "sub/A.bmp": B, "out": FOLDER}, status=64,
         stderr=re.escape("bmp2txt: two inputs would both write 'out\\A.txt'")),

    # -o: replaced whole or not at all.
    Case("-o makes a new file", ["a.bmp", "-o", "out.txt"], {"a.bmp": A}, after={"out.txt": A_TEXT}),
    Case("-o replaces a longer file whole", ["a.bmp", "-o", "out.txt"], {"a.bmp": A, "out.txt": OLD},
         after={"out.txt": A_TEXT}),
    Case("-o --invert", ["--invert", "-o", "out.txt", "a.bmp"], {"a.bmp": A}, after={"out.txt": A_INVERTED}),
    Case("-o, not a BMP: the old output stays", ["bad.bmp", "-o", "out.txt"], {"bad.bmp": NOT_BMP, "out.txt": OLD},
         status=4, stderr="bmp2txt: 'bad.bmp': " + NOT_A_BMP),
    Case("-o, a truncated bitmap: the old output stays", ["cut.bmp", "-o", "out.txt"], {"cut.bmp": TRUNCATED, "out.txt": OLD},
         status=2, stderr=re.escape("bmp2txt: 'cut.bmp': malformed or truncated bitmap")),
    Case("-o, a missing input: nothing made", ["missing.bmp", "-o", "out.txt"], status=1,
         stderr=r"bmp2txt: 'missing\.bmp': cannot open: .+"),
    Case("--strict -o, a kind not drawn (234): the old output stays", ["--strict", "16.bmp", "-o", "out.txt"],
         {"16.bmp": BITFIELDS, "out.txt": OLD},
         status=234, stderr=re.escape("bmp2txt: '16.bmp': a 16-bit bit-field bitmap, not drawn: only Bitmap2Txt's kinds "
                                      "are (8-bit uncompressed or RLE8, and 24-bit uncompressed); to draw it: magick "
                                      "\"16.bmp\" -type TrueColor BMP3:- | bmp2txt --strict -")),
    Case("a PNG named, with the command that draws it", ["photo.png"], {"photo.png": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"},
         status=4, stderr=re.escape("bmp2txt: 'photo.png': a PNG image, not a BMP file; to draw it: magick \"photo.png\" "
                                    "-type TrueColor BMP3:- | bmp2txt -")),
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
    Case("-o naming the input", ["a.bmp", "-o", "a.bmp"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': " + REFUSED.format("'a.bmp'"))),
    Case("-o naming the input through a hard link", ["h.bmp", "-o", "a.bmp"], {"a.bmp": A, "h.bmp": "hardlink:a.bmp"},
         status=3, stderr=re.escape("bmp2txt: 'h.bmp': " + REFUSED.format("'a.bmp'"))),
    Case("-o naming the input in another case", ["a.bmp", "-o", "A.BMP"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': " + REFUSED.format("'A.BMP'"))),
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
    Case("-o naming the input through a symbolic link", ["a.bmp", "-o", "l.bmp"], {"a.bmp": A, "l.bmp": "symlink:a.bmp"},
         status=3, stderr=re.escape("bmp2txt: 'a.bmp': " + REFUSED.format("'l.bmp'"))),
    Case("-o a symbolic link: written through to its target, the link kept", ["a.bmp", "-o", "l.txt"],
         {"a.bmp": A, "sub": FOLDER, "sub/t.txt": OLD, "l.txt": "symlink:sub/t.txt"}, after={"sub/t.txt": A_TEXT}),
    Case("-o a read-only file: refused before converting", ["a.bmp", "-o", "ro.txt"], {"a.bmp": A, "ro.txt": "readonly:"},
         status=3, stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'ro.txt': it is read-only")),
    Case("-o a folder", ["a.bmp", "-o", "sub"], {"a.bmp": A, "sub": FOLDER}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'sub': it is a directory")),
    Case("-o in a folder that is missing", ["a.bmp", "-o", "nowhere\\out.txt"], {"a.bmp": A}, status=3,
         stderr=r"bmp2txt: 'a\.bmp': cannot write the text to 'nowhere\\out\.txt': .+"),
    Case("-o a stream of a file: refused, the file kept", ["a.bmp", "-o", "t.txt:art"], {"a.bmp": A, "t.txt": OLD}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 't.txt:art': a stream of a file cannot be replaced whole")),
    Case("-o NUL: written, nothing made", ["a.bmp", "-o", "NUL"], {"a.bmp": A}),
    Case("-O writes DIR\\NAME.txt for two inputs", ["-O", "out", "a.bmp", "sub\\b.v2.bmp"],
         {"a.bmp": A, "sub": FOLDER, "sub/b.v2.bmp": B, "out": FOLDER, "out/a.txt": OLD},
         after={"out/a.txt": A_TEXT, "out/b.v2.txt": B_TEXT}),
    Case("-O -j 2 with a failure: the others written", ["-j2", "-O", "out", "a.bmp", "cut.bmp", "b.bmp"],
         {"a.bmp": A, "cut.bmp": TRUNCATED, "b.bmp": B, "out": FOLDER, "out/cut.txt": OLD}, status=2,
         stderr=re.escape("bmp2txt: 'cut.bmp': malformed or truncated bitmap"), after={"out/a.txt": A_TEXT, "out/b.txt": B_TEXT}),
    Case("-O into a folder that is missing: made", ["-O", "art", "a.bmp"], {"a.bmp": A}, after={"art": "folder", "art/a.txt": A_TEXT}),
    Case("-O into a folder whose parent is missing", ["-O", "nowhere\\art", "a.bmp"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'nowhere\\art': cannot make it: no such directory 'nowhere'")),

    # The old form `bmp2txt IN OUT`.
    Case("the old form, a missing OUT: nothing converted or made", ["a.bmp", "out.txt"], {"a.bmp": A}, status=1,
         stderr=re.escape("bmp2txt: 'out.txt': no such file; to write the text of 'a.bmp' into it, use: "
                          'bmp2txt "a.bmp" -o "out.txt"')),
    Case("the old form, an existing text OUT stays", ["a.bmp", "old.txt"], {"a.bmp": A, "old.txt": OLD}, status=4,
         stderr="bmp2txt: 'old\\.txt': " + NOT_A_BMP + r"; .* use: bmp2txt \"a\.bmp\" -o \"old\.txt\""),

    # Inputs.
    Case("not a BMP", ["bad.bmp"], {"bad.bmp": NOT_BMP}, status=4, stderr="bmp2txt: 'bad.bmp': " + NOT_A_BMP),
    Case("a folder as input", ["sub"], {"sub": FOLDER}, status=1, stderr=re.escape("bmp2txt: 'sub': is a directory")),
    Case("a control character in a name is escaped", ["e\x1b[31m.bmp"], status=1,
         stderr=r"bmp2txt: 'e\\033\[31m\.bmp': cannot open: .+"),
    Case("standard input through a pipe", [], stdin=A, output=A_TEXT),
    Case("'-' among files", ["b.bmp", "-", "b.bmp"], {"b.bmp": B}, stdin=A, output=B_TEXT + A_TEXT + B_TEXT),
    Case("standard input a file from the Unix side (no Windows name: spooled)", ["-"], {"a.bmp": A}, stdin=("file", "a.bmp"),
         output=A_TEXT),
    Case("standard input a file redirected by cmd (read through its own name)", [], {"a.bmp": A}, shell="{exe} - < a.bmp",
         output=A_TEXT),
    Case("standard output a Unix-side descriptor of the input (1<>v.bmp): refused", ["v.bmp"], {"v.bmp": A}, stdout="v.bmp",
         status=3, stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused")),
    Case("standard output one of several inputs (a.bmp v.bmp 1<>v.bmp): nothing written over it", ["a.bmp", "v.bmp"],
         {"a.bmp": A, "v.bmp": B}, stdout="v.bmp", status=3,
         stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused, and no other text written over it")),
    Case("standard output one of several inputs, from cmd (>>)", [], {"a.bmp": A, "v.bmp": B},
         shell="{exe} a.bmp v.bmp >> v.bmp", status=3,
         stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused, and no other text written over it")),
    Case("standard input a Unix-side file that -o names: refused", ["-", "-o", "a.bmp"], {"a.bmp": A}, stdin=("file", "a.bmp"),
         status=3, stderr=re.escape("bmp2txt: standard input: " + REFUSED.format("'a.bmp'"))),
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
    Case("a non-ASCII -o naming the input through a hard link", [PIC, "-o", OUT], {PIC: A, OUT: "hardlink:" + PIC},
         status=3, stderr=re.escape(f"bmp2txt: '{PIC}': " + REFUSED.format(f"'{OUT}'"))),
]

# The commands messages suggest, for cmd and PowerShell alike: the name in double quotes, ".\\"
# before what ImageMagick would take for an option, a list or a home folder; none where a shell
# or ImageMagick would read more into the name ($, `, %NAME%, typographic quotes, a trailing [...]).
PNG = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"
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
CASES += HINT_CASES


# --- running a case ---

def make_files(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        if content == FOLDER:
            os.makedirs(path, exist_ok=True)
        elif isinstance(content, str) and content.startswith("hardlink:"):
            os.link(os.path.join(folder, content[len("hardlink:"):]), path)
        elif isinstance(content, str) and content.startswith("symlink:"):
            os.symlink(content[len("symlink:"):], path)  # Wine shows a Unix symbolic link as the file it names
        elif isinstance(content, str) and content.startswith("readonly:"):
            with open(path, "wb") as file:
                file.write(OLD)
            os.chmod(path, 0o444)  # Wine shows a file without write permission as read-only
        else:
            with open(path, "wb") as file:
                file.write(content)


def snapshot(folder):
    state = {}
    for root, folders, names in os.walk(folder):
        for name in folders:
            state[os.path.relpath(os.path.join(root, name), folder)] = "folder"
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path):
                state[os.path.relpath(path, folder)] = "symlink:" + os.readlink(path)  # the link itself stays
                continue
            with open(path, "rb") as file:
                state[os.path.relpath(path, folder)] = file.read()
    return state


def differences(got, wanted):
    problems = []
    for name in sorted(set(got) | set(wanted)):
        if name not in got:
            problems.append(f"{name!r} is missing")
        elif name not in wanted:
            problems.append(f"{name!r} was left behind")
        elif got[name] != wanted[name]:
            problems.append(f"{name!r} is {shown(got[name])}, wanted {shown(wanted[name])}")
    return problems


def shown(content):
    if content == "folder":
        return "a folder"
    if isinstance(content, str):
        return content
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
        for attempt in range(3):
            if stdin not in (None, subprocess.DEVNULL):
                stdin.seek(0)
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
        before = snapshot(folder)
        stdin, feed = subprocess.DEVNULL, None
        if isinstance(case.stdin, bytes):
            stdin, feed = None, case.stdin
        elif isinstance(case.stdin, tuple):
            stdin = open(os.path.join(folder, case.stdin[1]), "rb")
        stdout_file = open(os.path.join(folder, case.stdout), "r+b") if case.stdout else None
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
        if case.stderr and not stderr.endswith(b"\r\n"):
            problems.append(f"standard error {stderr[-20:]!r} does not end in CR LF")
        if isinstance(case.output, re.Pattern):
            if not case.output.fullmatch(stdout):
                problems.append(f"standard output {shown(stdout)}, wanted /{case.output.pattern!r}/")
        elif stdout != case.output:
            problems.append(f"standard output {shown(stdout)}, wanted {shown(case.output)}")
        wanted = dict(before)
        wanted.update(case.after)
        problems += differences(snapshot(folder), wanted)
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
        problems += differences(snapshot(folder), before)
        self.check(name, problems)

    def on_console(self, folder, bitmap):
        """Runs bmp2txt.exe BITMAP with standard error a terminal, which Wine makes a console."""
        leader, follower = os.openpty()
        process = subprocess.Popen(["wine", self.exe, bitmap], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=follower, env=self.env)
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
            status, said = self.on_console(folder, bitmap)
            if status != 1:  # Wine's start.exe now and then fails to start it
                break
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", said).decode(errors="replace")  # the console's own sequences
        wanted = f"bmp2txt: '{bitmap}': not a BMP file"
        problems = [] if status == 4 and wanted in text else \
            [f"status {status} and the console showed {text!r}, wanted 4 and {wanted!r}"]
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
    left = runner.ours_in_temp()
    runner.check("nothing of ours in the temporary folder at the end", [f"left: {left}"] if left else [])
    print(f"{runner.passed} passed, {runner.failures} failed ({time.monotonic() - start:.1f} s)")
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
