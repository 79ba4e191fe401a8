"""The caller's buffers: let go when a drawing returns, whatever it raised,
and read in place, read-only ones too, so that a large buffer costs no
copy of its own."""
import mmap
import textwrap

import numpy
import pytest

import holvane_bmp2txt as h
from conftest import SMALL, SMALL_ART, run_python

CALLS = [
    # (name, the buffer's bytes, a drawing of the buffer, what it raises or None)
    ("bytes_to_text drawn", SMALL, h.bytes_to_text, None),
    ("bytes_to_text of a malformed bitmap", SMALL[:-3], h.bytes_to_text, h.MalformedBitmapError),
    ("bytes_to_text of no bitmap", b"MB" + SMALL[2:], h.bytes_to_text, h.NotABitmapError),
    ("bytes_to_text with a keyword refused", SMALL, lambda data: h.bytes_to_text(data, blocks=True),
     h.InvalidArgumentError),
    ("pixels_to_text drawn", SMALL, lambda data: h.pixels_to_text(data, "L", (len(data), 1)), None),
    ("pixels_to_text of the wrong size", SMALL, lambda data: h.pixels_to_text(data, "RGB", (1, 1)), ValueError),
    ("pixels_to_text refused by the library", SMALL,
     lambda data: h.pixels_to_text(data, "L", (len(data), 1), color=3), h.InvalidArgumentError),
]


def call(draw, data, raised):
    """Runs the drawing; the exception, traceback and all, is returned so
    that the caller keeps it as a user's `except ... as error` would."""
    if raised is None:
        draw(data)
        return None
    with pytest.raises(raised) as caught:
        draw(data)
    return caught


@pytest.mark.parametrize("contents, draw, raised", [case[1:] for case in CALLS], ids=[case[0] for case in CALLS])
def test_a_bytearray_grows_after_a_drawing_while_its_error_is_kept(contents, draw, raised):
    data = bytearray(contents)
    kept = call(draw, data, raised)
    data += b"!"  # BufferError while any view of it is exported
    assert len(data) == len(contents) + 1
    assert (kept is None) == (raised is None)


@pytest.mark.parametrize("contents, draw, raised", [case[1:] for case in CALLS], ids=[case[0] for case in CALLS])
def test_an_mmap_closes_after_a_drawing_inside_its_with(contents, draw, raised):
    with mmap.mmap(-1, len(contents)) as mapped:
        mapped[:] = contents
        kept = call(draw, mapped, raised)
    assert mapped.closed  # BufferError at the end of the with while any view of it is exported
    assert (kept is None) == (raised is None)


def test_a_failure_inside_an_mmaps_with_is_the_failure_itself():
    with pytest.raises(h.NotABitmapError):
        with mmap.mmap(-1, 100) as mapped:
            h.bytes_to_text(mapped)


def test_buffers_whose_bytes_are_not_in_one_piece_are_drawn_from_a_copy():
    every_other = numpy.zeros(2 * len(SMALL), dtype=numpy.uint8)
    every_other[::2] = numpy.frombuffer(SMALL, dtype=numpy.uint8)
    assert h.bytes_to_text(every_other[::2]) == SMALL_ART
    assert h.bytes_to_text(memoryview(every_other)[::2]) == SMALL_ART


# Each drawn in a fresh interpreter, which prints how far it grew (MiB) and
# how long the drawing took against one copy of the buffer. The picture is
# SMALL (argv[1]) at the start of the buffer: the rest is never read.
IN_PLACE = [
    ("a read-only mmap of a 1 GiB file", 1024, """
        path = sys.argv[3]
        with open(path, "wb") as file:
            file.write(SMALL)
            file.truncate(SIZE)
        file = open(path, "rb")
        data = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
        """),
    ("a memoryview of 256 MiB of bytes", 256, """
        data = memoryview(SMALL + bytes(SIZE - len(SMALL)))
        """),
    ("a read-only numpy array of 256 MiB", 256, """
        import numpy
        whole = numpy.zeros(SIZE, dtype=numpy.uint8)
        whole[:len(SMALL)] = numpy.frombuffer(SMALL, dtype=numpy.uint8)
        whole.flags.writeable = False
        data = whole
        """),
]


@pytest.mark.parametrize("mib, making", [case[1:] for case in IN_PLACE], ids=[case[0] for case in IN_PLACE])
def test_a_read_only_buffer_is_drawn_in_place(tmp_path, mib, making):
    code = textwrap.dedent("""
        import mmap, resource, sys, time
        import holvane_bmp2txt as h
        SMALL, SMALL_ART = open(sys.argv[1], "rb").read(), sys.argv[2]
        SIZE = %d << 20
        """ % mib) + textwrap.dedent(making) + textwrap.dedent("""
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        start = time.perf_counter()
        assert h.bytes_to_text(data) == SMALL_ART
        drawing = time.perf_counter() - start
        grown = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) >> 10
        start = time.perf_counter()
        bytes(data)
        copying = time.perf_counter() - start
        print(grown, drawing, copying)
        """)
    (tmp_path / "small.bmp").write_bytes(SMALL)
    done = run_python(code, str(tmp_path / "small.bmp"), SMALL_ART, str(tmp_path / "big.bmp"))
    assert done.returncode == 0, done.stderr[-800:]
    grown, drawing, copying = done.stdout.split()
    assert int(grown) < 16, f"drawing grew the process by {grown} MiB; a copy of the buffer is {mib} MiB"
    assert float(drawing) < float(copying) / 10, f"drawing took {drawing} s, one copy of the buffer {copying} s"
