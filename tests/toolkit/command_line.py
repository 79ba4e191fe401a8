"""The command-line table that bmp2txt (tests/cli/cli_test.py) and
bmp2txt.exe under Wine (tests/windows/host_exe_test.py) both run: each case
with its expectations, and in `posix` or `windows` what a platform expects
otherwise. Each driver adds its platform's own cases. Texts are written
with "\\n"; on Windows every line of a text the host writes ends in CR LF.

Also what both drivers need to lay out a case's folder and compare it
afterwards, and the pictures the table draws."""
import os
import re
import stat
from dataclasses import dataclass, field, replace
from pathlib import Path

from toolkit import bmp, oracle

REPO = Path(__file__).resolve().parents[2]
VERSION = re.search(r"project\(HolvaneBMP2TXT VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text()).group(1)


# --- what a case's folder holds ---

FOLDER = "folder"
FIFO = "fifo"


@dataclass(frozen=True)
class Mode:
    content: bytes
    mode: int


@dataclass(frozen=True)
class Link:
    target: str  # a symbolic link


@dataclass(frozen=True)
class Hardlink:
    target: str


def make_files(folder, files):
    """Lays out `files` (name: bytes | Mode | Link | Hardlink | FOLDER | FIFO) in `folder`."""
    for name, content in files.items():
        path = os.path.join(os.fsencode(folder), os.fsencode(name))
        if content == FOLDER:
            os.makedirs(path, exist_ok=True)
        elif content == FIFO:
            os.mkfifo(path)
        elif isinstance(content, Link):
            os.symlink(content.target, path)
        elif isinstance(content, Hardlink):
            os.link(os.path.join(os.fsencode(folder), os.fsencode(content.target)), path)
        else:
            with open(path, "wb") as file:
                file.write(content.content if isinstance(content, Mode) else content)
            if isinstance(content, Mode):
                os.chmod(path, content.mode)


def snapshot(folder, modes=True):
    """Every entry under `folder`: a link's target, a file's bytes and
    permissions (None when `modes` is false), or another entry's kind."""
    state = {}
    for root, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                state[relative] = ("link", os.readlink(path))
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as file:
                    state[relative] = ("file", file.read(), stat.S_IMODE(info.st_mode) if modes else None)
            else:
                state[relative] = ("other", stat.S_IFMT(info.st_mode))
    return state


def expected_state(before, after, modes=True):
    """The snapshot `before`, with the entries a case names in `after`
    (their permissions left out when `modes` is false)."""
    state = dict(before)
    for name, content in after.items():
        if content == FOLDER:
            state[name] = ("other", stat.S_IFDIR)
        elif isinstance(content, Mode):
            state[name] = ("file", content.content, content.mode if modes else None)
        elif isinstance(content, re.Pattern):
            state[name] = ("pattern", content)
        else:
            mode = before[name][2] if name in before and before[name][0] == "file" else None
            state[name] = ("file", content, mode)
    return state


def differences(got, wanted):
    """What differs between two snapshots, one line each; a file's mode only where one is wanted."""
    problems = []
    for name in sorted(set(got) | set(wanted), key=str):
        if name not in got:
            problems.append(f"{name!r} is missing")
        elif name not in wanted:
            problems.append(f"{name!r} was left behind")
        else:
            g, w = got[name], wanted[name]
            if w[0] == "pattern":
                if g[0] != "file" or not w[1].fullmatch(g[1]):
                    problems.append(f"{name!r} is {describe(g)}, wanted /{w[1].pattern[:60]!r}.../")
                continue
            if w[0] == "file" and w[2] is None:
                g, w = g[:2], w[:2]
            if g != w:
                problems.append(f"{name!r} is {describe(g)}, wanted {describe(w)}")
    return problems


def describe(entry):
    """A snapshot's entry in a failure message."""
    if entry[0] == "file":
        content = entry[1]
        shown = content if len(content) <= 40 else content[:40] + b"..."
        mode = f", mode {entry[2]:o}" if len(entry) > 2 and entry[2] is not None else ""
        return f"a file of {len(content)} bytes {shown!r}{mode}"
    return repr(entry)


# --- the pictures ---

def varied(width, height, offset=1):
    """A 24-bit picture whose colours differ from pixel to pixel (`offset`
    tells two apart), and its text."""
    pixels = [[((x * 37 + y * 11 + offset) % 256, (x * 7 + y * 29 + 3 * offset) % 256, (x * 101 + y * 3) % 256)
               for x in range(width)] for y in range(height)]
    return bmp.picture(pixels), oracle.art(pixels).encode()


def indexed(width, height):
    """An 8-bit picture of 256 colours, and its text."""
    palette = [((i * 5) % 256, 255 - i, i) for i in range(256)]
    indexes = [[(x * 16 + y * 64) % 256 for x in range(width)] for y in range(height)]
    return bmp.picture(indexes, bits=8, palette=palette), oracle.art([[palette[i] for i in row] for row in indexes]).encode()


def inverted(text):
    """`text` with each character its mirror in the ramp, as --invert draws it."""
    ramp = oracle.RAMP.encode()
    return text.translate(bytes.maketrans(ramp, ramp[::-1]))


A, A_TEXT = varied(5, 3)       # width 5: rows padded
B, B_TEXT = indexed(6, 4)
C, C_TEXT = varied(17, 9, offset=5)
# Texts written out by hand: black '#', white ' ', red 'X', green ';', blue 'M', grey 128 '/'.
HAND = bmp.picture([[bmp.BLACK, bmp.WHITE, bmp.RED], [bmp.GREEN, bmp.BLUE, bmp.GREY]])
HAND_TEXT, HAND_INVERTED = b"# X\n;M/\n", b" #=\n%.+\n"
GREYS = bmp.picture([[0, 1, 2, 3]], bits=8, palette=[(v, v, v) for v in (0, 64, 128, 192)])
GREYS_TEXT = b"#X/-\n"
NOT_BMP = b"hello, this is text\n"
TRUNCATED = A[:-10]
ZERO_HEIGHT = bmp.picture([], width=4)
BITFIELDS = bmp.encode(bmp.Layout(width=2, height=2, bits=16, compression=3, masks=bmp.RGB565, pixels=bytes(8)))
OLD = b"the old text, longer than any new one, so that a partial write shows\n" * 20
PNG = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"


# --- the table ---

@dataclass(frozen=True)
class Case:
    name: str
    args: list
    files: dict = field(default_factory=dict)   # name: bytes | Mode | Link | Hardlink | FOLDER | FIFO
    stdin: object = None        # None: nothing; bytes: a pipe; ("file", NAME, OFFSET): the file, read from OFFSET;
                                # the drivers know more of their own
    stdout: object = None       # None: captured; ("file", NAME, "rw"): NAME opened to read and write (1<>NAME);
                                # the drivers know more of their own
    status: int = 0
    stderr: str = ""            # the first line, a regular expression; "" for none at all
    stderr_lines: int = 1       # how many lines a failure prints (a usage error's are not counted)
    output: object = b""        # what standard output receives, when captured: bytes or a pattern
    after: dict = field(default_factory=dict)   # name: bytes | Mode | FOLDER | a pattern; every other file stays as it was
    # What a platform expects otherwise: Case fields, for "posix" or "windows".
    posix: dict = field(default_factory=dict)
    windows: dict = field(default_factory=dict)
    # bmp2txt only.
    env: dict = field(default_factory=dict)
    faults: dict = field(default_factory=dict)  # for the preloaded fault library
    limits: dict = field(default_factory=dict)  # resource: soft and hard limit
    umask: int = 0o022
    native_only: bool = False   # allocation faults cannot run under ASan
    new_session: bool = False   # no controlling terminal
    unprivileged: bool = False  # run as nobody when the tests run as root, so that permissions hold
    # bmp2txt.exe only: instead of args, a command line for cmd /c, {exe} standing for bmp2txt.exe.
    shell: str = ""


def usage_case(name, args, error, files=None):
    """A command line refused as a usage error (64) before any file is touched."""
    return Case(name, args, files=files or {"a.bmp": A}, status=64, stderr=re.escape(f"bmp2txt: {error}"))


NOT_A_BMP = re.escape('not a BMP file: it does not start with "BM"')
NO_SUCH_FILE = re.escape("No such file or directory")
REFUSED = "the output '{}' is this very file; refused"
OVER_ITSELF = re.escape("standard output is this very file; refused, and no other text written over it")
STRICT_KINDS = "only Bitmap2Txt's kinds are (8-bit uncompressed or RLE8, and 24-bit uncompressed)"

SHARED = [
    # Arguments, and texts written out by hand.
    Case("one input to standard output", ["a.bmp"], {"a.bmp": A}, output=A_TEXT),
    Case("a picture whose text is written by hand", ["h.bmp"], {"h.bmp": HAND}, output=HAND_TEXT),
    Case("an 8-bit picture whose text is written by hand", ["g.bmp"], {"g.bmp": GREYS}, output=GREYS_TEXT),
    Case("--invert before the input", ["--invert", "h.bmp"], {"h.bmp": HAND}, output=HAND_INVERTED),
    Case("two inputs in order on two threads", ["-j", "2", "a.bmp", "b.bmp", "a.bmp"], {"a.bmp": A, "b.bmp": B},
         output=A_TEXT + B_TEXT + A_TEXT),
    Case("a batch with failures: the first one's status, the others still drawn",
         ["a.bmp", "missing.bmp", "bad.bmp", "b.bmp"], {"a.bmp": A, "bad.bmp": NOT_BMP, "b.bmp": B}, status=1,
         stderr=r"bmp2txt: 'missing\.bmp': cannot open: " + NO_SUCH_FILE, stderr_lines=2, output=A_TEXT + B_TEXT,
         windows={"stderr": r"bmp2txt: 'missing\.bmp': cannot open: .+"}),
    Case("a picture with no rows", ["zero.bmp"], {"zero.bmp": ZERO_HEIGHT}),
    Case("--version", ["--version"], output=f"bmp2txt (HolvaneBMP2TXT) {VERSION}\n".encode()),
    usage_case("an unknown short option touches nothing", ["-w80", "a.bmp"], "unknown option '-w'"),
    usage_case("-o with two inputs", ["a.bmp", "b.bmp", "-o", "out.txt"],
               "option -o takes one input, not 2 (use -O DIR to write several)", {"a.bmp": A, "b.bmp": B}),

    # -o: the output is replaced whole or not at all.
    Case("-o makes a new file", ["a.bmp", "-o", "out.txt"], {"a.bmp": A}, after={"out.txt": A_TEXT},
         posix={"name": "-o makes a new file with 0666 less the umask", "umask": 0o027,
                "after": {"out.txt": Mode(A_TEXT, 0o640)}}),
    Case("-o replaces a longer file whole, its permissions kept", ["a.bmp", "-o", "out.txt"],
         {"a.bmp": A, "out.txt": Mode(OLD, 0o604)}, after={"out.txt": Mode(A_TEXT, 0o604)}),
    Case("-o --invert before -o and the input", ["--invert", "-o", "out.txt", "b.bmp"], {"b.bmp": B},
         after={"out.txt": inverted(B_TEXT)}),
    Case("-o, not a BMP: the old output stays", ["bad.bmp", "-o", "out.txt"], {"bad.bmp": NOT_BMP, "out.txt": OLD},
         status=4, stderr="bmp2txt: 'bad.bmp': " + NOT_A_BMP),
    Case("-o, a truncated bitmap: no output made", ["bad.bmp", "-o", "out.txt"], {"bad.bmp": TRUNCATED},
         status=2, stderr=re.escape("bmp2txt: 'bad.bmp': malformed or truncated bitmap")),
    Case("-o, a truncated bitmap: the old output stays", ["cut.bmp", "-o", "out.txt"],
         {"cut.bmp": TRUNCATED, "out.txt": OLD}, status=2, stderr=re.escape("bmp2txt: 'cut.bmp': malformed or truncated bitmap")),
    Case("-o, a missing input: the old output stays", ["missing.bmp", "-o", "out.txt"], {"out.txt": OLD}, status=1,
         stderr=r"bmp2txt: 'missing\.bmp': cannot open: " + NO_SUCH_FILE,
         windows={"stderr": r"bmp2txt: 'missing\.bmp': cannot open: .+"}),
    Case("-o, a missing input: nothing made", ["missing.bmp", "-o", "out.txt"], status=1,
         stderr=r"bmp2txt: 'missing\.bmp': cannot open: " + NO_SUCH_FILE,
         windows={"stderr": r"bmp2txt: 'missing\.bmp': cannot open: .+"}),
    Case("-o naming the input", ["a.bmp", "-o", "a.bmp"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': " + REFUSED.format("a.bmp"))),
    Case("-o naming the input through a hard link", ["h.bmp", "-o", "a.bmp"], {"a.bmp": A, "h.bmp": Hardlink("a.bmp")},
         status=3, stderr=re.escape("bmp2txt: 'h.bmp': " + REFUSED.format("a.bmp"))),
    Case("-o naming the input through a symbolic link", ["a.bmp", "-o", "l.txt"], {"a.bmp": A, "l.txt": Link("a.bmp")},
         status=3, stderr=re.escape("bmp2txt: 'a.bmp': " + REFUSED.format("l.txt"))),
    Case("-o through a symbolic link: the target replaced, the link kept", ["a.bmp", "-o", "link.txt"],
         {"a.bmp": A, "sub": FOLDER, "sub/t.txt": Mode(OLD, 0o600), "link.txt": Link("sub/t.txt")},
         after={"sub/t.txt": Mode(A_TEXT, 0o600)}),
    Case("-o a folder", ["a.bmp", "-o", "sub"], {"a.bmp": A, "sub": FOLDER}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'sub': it is a directory")),
    Case("-o in a folder that is missing", ["a.bmp", "-o", "nowhere/out.txt"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'a.bmp': cannot write the text to 'nowhere/out.txt': ") + NO_SUCH_FILE,
         windows={"args": ["a.bmp", "-o", "nowhere\\out.txt"],
                  "stderr": r"bmp2txt: 'a\.bmp': cannot write the text to 'nowhere\\out\.txt': .+"}),
    Case("-o the null device: written, nothing made", ["a.bmp", "-o", "/dev/null"], {"a.bmp": A},
         windows={"args": ["a.bmp", "-o", "NUL"]}),

    # -O: DIR/NAME.txt for each input.
    Case("-O writes DIR/NAME.txt", ["-O", "out", "a.bmp", "sub/b.v2.bmp", "c"],
         {"a.bmp": A, "sub": FOLDER, "sub/b.v2.bmp": B, "c": C, "out": FOLDER, "out/a.txt": OLD},
         after={"out/a.txt": A_TEXT, "out/b.v2.txt": B_TEXT, "out/c.txt": C_TEXT},
         windows={"args": ["-O", "out", "a.bmp", "sub\\b.v2.bmp", "c"]}),
    Case("-O -j 2 with a failure: the others written", ["-j2", "-O", "out", "a.bmp", "cut.bmp", "b.bmp"],
         {"a.bmp": A, "cut.bmp": TRUNCATED, "b.bmp": B, "out": FOLDER, "out/cut.txt": OLD}, status=2,
         stderr=re.escape("bmp2txt: 'cut.bmp': malformed or truncated bitmap"),
         after={"out/a.txt": A_TEXT, "out/b.txt": B_TEXT}),
    Case("-O into a folder that is missing: made", ["-O", "art", "a.bmp"], {"a.bmp": A},
         after={"art": FOLDER, "art/a.txt": A_TEXT},
         posix={"name": "-O into a folder that is missing: made, as mkdir makes it", "umask": 0o027,
                "after": {"art": FOLDER, "art/a.txt": Mode(A_TEXT, 0o640)}}),
    Case("-O into a folder whose parent is missing", ["-O", "nowhere/art", "a.bmp"], {"a.bmp": A}, status=3,
         stderr=re.escape("bmp2txt: 'nowhere/art': cannot make it: no such directory 'nowhere'"),
         windows={"args": ["-O", "nowhere\\art", "a.bmp"],
                  "stderr": re.escape("bmp2txt: 'nowhere\\art': cannot make it: no such directory 'nowhere'")}),

    # The old form `bmp2txt IN OUT`: OUT is an input now.
    Case("the old form, a missing OUT: nothing converted or made", ["a.bmp", "out.txt"], {"a.bmp": A}, status=1,
         stderr=re.escape("bmp2txt: 'out.txt': no such file; to write the text of 'a.bmp' into it, use: "
                          "bmp2txt 'a.bmp' -o 'out.txt'"),
         windows={"stderr": re.escape("bmp2txt: 'out.txt': no such file; to write the text of 'a.bmp' into it, use: "
                                      'bmp2txt "a.bmp" -o "out.txt"')}),
    Case("the old form, an existing text OUT stays", ["a.bmp", "old.txt"], {"a.bmp": A, "old.txt": OLD}, status=4,
         stderr=r"bmp2txt: 'old\.txt': " + NOT_A_BMP + r"; .* use: bmp2txt 'a\.bmp' -o 'old\.txt'",
         windows={"stderr": r"bmp2txt: 'old\.txt': " + NOT_A_BMP + r"; .* use: bmp2txt \"a\.bmp\" -o \"old\.txt\""}),

    # Inputs.
    Case("not a BMP", ["bad.bmp"], {"bad.bmp": NOT_BMP}, status=4, stderr="bmp2txt: 'bad.bmp': " + NOT_A_BMP),
    Case("a folder as input", ["sub"], {"sub": FOLDER}, status=1, stderr=re.escape("bmp2txt: 'sub': is a directory")),
    Case("no operand reads a pipe on standard input", [], stdin=A, output=A_TEXT),
    Case("'-' reads standard input, among files", ["b.bmp", "-", "b.bmp"], {"b.bmp": B}, stdin=A,
         output=B_TEXT + A_TEXT + B_TEXT),
    Case("standard input a file", ["-"], {"a.bmp": A}, stdin=("file", "a.bmp", 0), output=A_TEXT),
    Case("standard input a file that -o names: refused", ["-", "-o", "a.bmp"], {"a.bmp": A}, stdin=("file", "a.bmp", 0),
         status=3, stderr=re.escape("bmp2txt: standard input: " + REFUSED.format("a.bmp"))),
    Case("1<>bitmap is refused", ["v.bmp"], {"v.bmp": A}, stdout=("file", "v.bmp", "rw"), status=3,
         stderr=re.escape("bmp2txt: 'v.bmp': standard output is this very file; refused")),
] + [
    Case(f"1<>bitmap among several inputs ({' '.join(args)}): nothing written over it", args, {"a.bmp": A, "v.bmp": B},
         stdout=("file", "v.bmp", "rw"), status=3, stderr=re.escape(f"bmp2txt: '{name}': ") + OVER_ITSELF)
    for name, args in (("v.bmp", ["a.bmp", "v.bmp"]), ("v.bmp", ["-j2", "v.bmp", "a.bmp"]),
                       ("./v.bmp", ["a.bmp", "./v.bmp"]))
] + [
    # What is not drawn, or not a BMP, with the command that draws it.
    Case("--strict -o, a kind not drawn (234): the old output stays", ["--strict", "16.bmp", "-o", "out.txt"],
         {"16.bmp": BITFIELDS, "out.txt": OLD}, status=234,
         stderr=re.escape(f"bmp2txt: '16.bmp': a 16-bit bit-field bitmap, not drawn: {STRICT_KINDS}; to draw it: "
                          "convert bmp:- -type TrueColor BMP3:- < '16.bmp' | bmp2txt --strict -"),
         windows={"stderr": re.escape(f"bmp2txt: '16.bmp': a 16-bit bit-field bitmap, not drawn: {STRICT_KINDS}; to draw "
                                      'it: magick "16.bmp" -type TrueColor BMP3:- | bmp2txt --strict -')}),
    Case("not a BMP: a PNG image, with the command that draws it", ["photo.png"], {"photo.png": PNG}, status=4,
         stderr=re.escape("bmp2txt: 'photo.png': a PNG image, not a BMP file; to draw it: convert png:- -type TrueColor "
                          "BMP3:- < 'photo.png' | bmp2txt -"),
         windows={"stderr": re.escape("bmp2txt: 'photo.png': a PNG image, not a BMP file; to draw it: magick "
                                      '"photo.png" -type TrueColor BMP3:- | bmp2txt -')}),
]


# --- colour, pages, half blocks, ramps and the text's limit ---

RAMP_SENTENCE = "ramp must be 2 to 256 characters of UTF-8, none of them a control character"
NO_PLAIN_BLOCKS = "fill and blocks need a colour format (ANSI or HTML), not plain text"
TOO_LARGE = "the text would be {} characters, more than the limit of {}; use --max-text={}, or 0 for no limit"
# HAND in colour, written out by hand. At 4 bits: black 30, white 97, red 91, green 92, blue 34
# (0, 0, 238 is the nearest), grey 128 90 (127, 127, 127).
HAND_ANSI_4 = b"\x1b[30m#\x1b[97m \x1b[91mX\x1b[0m\n\x1b[92m;\x1b[34mM\x1b[90m/\x1b[0m\n"
HAND_ANSI_24 = (b"\x1b[38;2;0;0;0m#\x1b[38;2;255;255;255m \x1b[38;2;255;0;0mX\x1b[0m\n"
                b"\x1b[38;2;0;255;0m;\x1b[38;2;0;0;255mM\x1b[38;2;128;128;128m/\x1b[0m\n")
HAND_PRE = (b'<pre><span style="color:#000000">#</span><span style="color:#ffffff"> </span><span style="color:#ff0000">X'
            b'</span>\n<span style="color:#00ff00">;</span><span style="color:#0000ff">M</span><span style="color:#808080">/'
            b'</span>\n</pre>\n')


def page(title, pre, windows=False):
    """The page `bmp2txt --html` writes (a pattern): its head titled `title` (as escaped), the
    library's `pre` (or the escaped plain text's), its tail; lines in CR LF on Windows."""
    end = re.escape(b"\r\n" if windows else b"\n")
    pre = pre.replace(b"\n", b"\r\n") if windows else pre
    return re.compile(b"<!DOCTYPE html>" + end + b".*<meta charset=\"utf-8\">" + end + b"<title>" + re.escape(title) +
                      b"</title>" + end + b".*<body>" + end + re.escape(pre) + b"</body>" + end + b"</html>" + end, re.S)


ESCAPED_PRE = b"<pre>&lt;&amp;&lt;\n&amp;&lt;&amp;\n</pre>\n"  # HAND drawn with the ramp "<&", escaped

SHARED += [
    # Plain text unless colour is asked for; the library's sentences for what it refuses.
    Case("--color=auto where the text is no terminal's: plain", ["--color=auto", "h.bmp"], {"h.bmp": HAND},
         output=HAND_TEXT),
    Case("--fill in plain text: dropped, not refused", ["--fill", "h.bmp"], {"h.bmp": HAND}, output=HAND_TEXT),
    Case("--color --color-depth=4", ["--color", "--color-depth=4", "h.bmp"], {"h.bmp": HAND}, output=HAND_ANSI_4),
    Case("--color=always --color-depth=24", ["--color=always", "--color-depth=24", "h.bmp"], {"h.bmp": HAND},
         output=HAND_ANSI_24),
    Case("--color -o: colour into the file", ["--color", "--color-depth=4", "h.bmp", "-o", "out.txt"], {"h.bmp": HAND},
         after={"out.txt": HAND_ANSI_4}),
    usage_case("--color=never --blocks: half blocks have no plain form", ["--color=never", "--blocks", "a.bmp"],
               NO_PLAIN_BLOCKS),
    usage_case("-O --blocks --color=never: refused before the folder is made",
               ["-O", "art", "--blocks", "--color=never", "a.bmp"], NO_PLAIN_BLOCKS),
    usage_case("--color=sometimes", ["--color=sometimes", "a.bmp"], "option --color takes auto, always or never, not 'sometimes'"),
    usage_case("--color-depth=5: the library's sentence", ["--color-depth=5", "--color", "a.bmp"],
               "color_depth must be 4, 8 or 24 (0: 24)"),
    usage_case("--color-depth=16, even for plain text", ["--color-depth=16", "a.bmp"], "color_depth must be 4, 8 or 24 (0: 24)"),
    usage_case("--color-depth=many", ["--color-depth=many", "a.bmp"],
               "option --color-depth takes a number of bits of colour, not 'many'"),
    usage_case("--color-depth with no value", ["a.bmp", "--color-depth"], "option --color-depth needs a value"),
] + [
    # Ramps of the user's ("# X" over ";M/" in the default one).
    Case(f"--chars={ramp} {' '.join(more)}", [f"--chars={ramp}"] + more + ["h.bmp"], {"h.bmp": HAND}, output=text.encode())
    for ramp, more, text in (
        ("ab", [], "aba\nbab\n"),
        ("ab", ["--invert"], "bab\naba\n"),
        ("\u2588\u2593\u2592\u2591", [], "\u2588\u2591\u2593\n\u2592\u2588\u2592\n"),
        ("\u2588\u2593\u2592\u2591", ["--invert"], "\u2591\u2588\u2592\n\u2593\u2591\u2593\n"),
        ("@.", ["--width=6"], "@@..@@\n..@@..\n"))
] + [
    usage_case(f"--chars={ramp!r}: the library's sentence", [f"--chars={ramp}", "a.bmp"], RAMP_SENTENCE)
    for ramp in ("", "x", "a\tb", "x" * 257)
] + [
    # HTML: the library's <pre> inside a page (parsed as a whole by bmp2txt's own test).
    Case("--html: a page around the library's <pre>", ["--html", "h.bmp"], {"h.bmp": HAND},
         output=page(b"h.bmp", HAND_PRE), windows={"output": page(b"h.bmp", HAND_PRE, windows=True)}),
    Case("--html -O writes DIR/NAME.html", ["--html", "-O", "out", "h.bmp"], {"h.bmp": HAND},
         after={"out": FOLDER, "out/h.html": page(b"h.bmp", HAND_PRE)},
         windows={"after": {"out": FOLDER, "out/h.html": page(b"h.bmp", HAND_PRE, windows=True)}}),
    Case("--html --color=never: the plain text, escaped", ["--html", "--color=never", "--chars=<&", "h.bmp"],
         {"h.bmp": HAND}, output=page(b"h.bmp", ESCAPED_PRE), windows={"output": page(b"h.bmp", ESCAPED_PRE, windows=True)}),
    Case("--html --invert: a black page", ["--html", "--invert", "h.bmp"], {"h.bmp": HAND},
         output=re.compile(rb".*<style>[^<]*background: #000;[^<]*</style>.*<pre><span style=\"color:#000000\"> </span>.*",
                           re.S)),
    Case("--html --fill --blocks: each cell's two colours", ["--html", "--fill", "--blocks", "h.bmp"], {"h.bmp": HAND},
         output=re.compile(rb'.*<pre><span style="color:#000000;background-color:#00ff00">\xe2\x96\x80</span>.*', re.S)),
    Case("--html, not a BMP: nothing written", ["--html", "bad.bmp"], {"bad.bmp": NOT_BMP}, status=4,
         stderr="bmp2txt: 'bad.bmp': " + NOT_A_BMP),
    usage_case("--html -O with standard input", ["--html", "-O", "out", "-"],
               "option -O writes DIR/NAME.html, and standard input has no name (use -o)"),

    # The text's limit: refused before anything is written, with the library's words and how to insist.
    Case("a text past --max-text, -o: 11, the old output stays", ["--max-text=14", "a.bmp", "-o", "out.txt"],
         {"a.bmp": A, "out.txt": OLD}, status=11, stderr=re.escape("bmp2txt: 'a.bmp': " + TOO_LARGE.format("5 x 3 = 15", 14, 15))),
    Case("a text of exactly --max-text", ["--max-text=15", "a.bmp"], {"a.bmp": A}, output=A_TEXT),
    Case("--html, a text past --max-text: no page written", ["--html", "--max-text=1", "a.bmp"], {"a.bmp": A}, status=11,
         stderr=re.escape("bmp2txt: 'a.bmp': " + TOO_LARGE.format("5 x 3 = 15", 1, 15))),
    usage_case("--max-text=lots", ["--max-text=lots", "a.bmp"],
               "option --max-text takes a number of characters (0: no limit), not 'lots'"),
]


def crlf(value):
    """A text the host writes, as bmp2txt.exe writes it: each line ending in CR LF."""
    if isinstance(value, bytes):
        return value.replace(b"\n", b"\r\n")
    if isinstance(value, Mode):
        return Mode(crlf(value.content), value.mode)
    return value


def cases_for(platform, own=()):
    """The shared table, then a driver's `own` cases, as `platform` ("posix"
    or "windows") expects them."""
    cases = []
    for case in SHARED + list(own):
        case = replace(case, **getattr(case, platform), posix={}, windows={})
        if platform == "windows":
            case = replace(case, output=crlf(case.output), after={name: crlf(v) for name, v in case.after.items()})
        cases.append(case)
    return cases
