"""End-to-end cases of the page, keldrim.html, opened from disk in a browser
engine and driven through its real file input. Each file's result must
hold the exit status and the exact bytes that the native keldrim gives for
the same file under the same name, and show those bytes as the page
promises: valid UTF-8 as its characters, but for control characters other
than LF, and every other byte as \\xHH.

usage: page_test.py ENGINE CASE PAGE KELDRIM OUT
ENGINE is chromium, firefox or webkit; KELDRIM is the native build; OUT is
a folder for screenshots and the browsers' own files. The same cases run in
every engine; one that an engine can't run ends with status 77 after a line
"SKIP: why". Needs /usr/bin/python3 with selenium, and, by environment:
  chromium  KELDRIM_CHROMIUM, KELDRIM_CHROMEDRIVER (else found on PATH)
  firefox   KELDRIM_FIREFOX, KELDRIM_NODE, NODE_PATH holding puppeteer-core
  webkit    KELDRIM_WEBKITDRIVER, KELDRIM_MINIBROWSER, KELDRIM_XVFB
  axe       KELDRIM_AXE: axe.min.js, for the case axe

What a case has at hand, in class Page: Page(rows) makes the files of rows
and opens the page; page.choose(paths) chooses files as a user does and
page.wait_for(headings) waits for their results; page.check(i, path) checks
result i against the native keldrim's status and bytes for path, and what
its Save link saves; page.save(i) gives the bytes that result i saves;
page.run(body, *args) runs JavaScript in the page. An archive, a row of
ARCHIVES, gives a result for each file in it: page.native holds them by
heading, and headings(page.native, paths) lists them in order.
"""

import atexit
import bz2
import concurrent.futures
import io
import json
import lzma
import os
import pathlib
import random
import resource
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unicodedata
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(os.path.dirname(HERE), "sample", "sample.nes")
with open(SAMPLE, "rb") as f:
    SAMPLE_BYTES = f.read()


def skip(why):
    """Ends a case that can't run in this engine."""
    print(f"SKIP: {why}")
    sys.exit(77)


def octal(data):
    """data as the printf escapes of the tile codes that decode to it: the
    blank, "!" and "." have codes of their own, every other byte lies 0x37
    above its code. "b", "[" and 0xE6 have none."""
    own = {0x20: 0x24, 0x21: 0x2B, 0x2E: 0xAF}
    assert not set(data) & {0x62, 0x5B, 0xE6}, data
    return "".join(f"\\{own.get(b, (b - 0x37) & 0xFF):03o}" for b in data)


def messages(*texts):
    """The shell that puts the bytes texts at the five messages' offsets of
    a copy of the sample, by image.sh's table; each must be as long as its
    message."""
    shell = ['cp "$sample" "$name"']
    for i, data in enumerate(texts):
        shell.append(f'[ {len(data)} = "${{message_lengths[{i}]}}" ] && '
                     f'printf "{octal(data)}" | put "$name" "${{message_offsets[{i}]}}"')
    return " && ".join(shell)


# Bytes that the tile codes below become, in message 3: é, a lone 0x80, DEL,
# U+0080 (a control), 😀, an overlong 0x00, a UTF-16 surrogate, tab, ESC,
# "<i>", a sequence cut short by "A", and 0xFF.
HIGH_BYTES = ("\\214\\162 \\111 \\110 \\213\\111 \\271\\150\\141\\111 \\211\\111 "
              "\\266\\151\\111 \\322 \\344 \\005\\062\\007 \\253\\113\\012 \\310")

# The edges of UTF-8, one message each: the first and last two-byte and
# three-byte forms and the overlong ones below them; U+FEFF, Ａ, a private
# use character, the last before the surrogates and the first surrogate;
# the first and last four-byte forms, overlong, past U+10FFFF and a lead
# byte that is never valid, a soft hyphen, a sequence cut short; the planes
# between, a stray continuation byte, U+009F and DEL, both controls; a
# right-to-left override and a sequence cut short by the end of the line.
BOUNDARIES = messages(
    bytes.fromhex("c2a9 dfbf c1bf c080 e0a080 e09fbf 4142"),
    bytes.fromhex("efbca1 efbbbf ee8080 ed9fbf eda080 ec8080 43"),
    bytes.fromhex("f0908080 f08fbfbf f48fbfbf f4908080 f5808080 c2ad e18080 c241"),
    bytes.fromhex("f1808080 f3bfbfbf bf c29f 7f 44"),
    bytes.fromhex("ed8080 09 e280ae f48080 45464748494a4b"))

# Each row: a file's name, and the shell that makes it, with the helpers of
# image.sh and the sample image at hand.
ROWS = [
    ("sample.nes", 'cp "$sample" "$name"'),
    ("large.nes", 'cp "$sample" "$name" && truncate -s 70000 "$name"'),
    ("4 GiB sparse.nes", 'cp "$sample" "$name" && truncate -s 4294970899 "$name"'),
    ("--help", 'cp "$sample" ./--help'),
    ("empty.nes", ': > "$name"'),
    ("short 3446.nes", 'head -c 3446 "$sample" > "$name"'),
    ("short 3447.nes", 'head -c 3447 "$sample" > "$name"'),
    ("100%s short.nes", 'head -c 3586 "$sample" > "$name"'),
    ("short 3602.nes", 'head -c 3602 "$sample" > "$name"'),
    ("control codes.nes", 'cp "$sample" "$name" && printf "\\311" | put "$name" 3435 && '
     'printf "\\323" | put "$name" 3519 && printf "\\326" | put "$name" 3544'),
    ("high bytes.nes", f'cp "$sample" "$name" && printf "{HIGH_BYTES.replace(" ", "")}" | put "$name" 3538'),
    ("boundaries.nes", BOUNDARIES),
    ("キノコ.nes", 'cp "$sample" "$name"'),
    ("<img src=x onerror=window.pwned=1>.nes", 'cp "$sample" "$name"'),
    # The names of the runtime's own folders.
    ("tmp", 'cp "$sample" "$name"'),
    ("dev", 'head -c 3500 "$sample" > "$name"'),
    ("proc", 'cp "$sample" "$name"'),
    ("home", ': > "$name"'),
]

# Folders, and the same name as a file in one folder and as a folder in
# another.
FOLDERS = [
    ("ないファイル.nes", 'mkdir "$name"'),
    ("one/same.nes", 'mkdir one && cp "$sample" "$name"'),
    ("two/same.nes", 'mkdir -p "$name"'),
]


def python_zip(files, method=zipfile.ZIP_DEFLATED, comment=b"", force_zip64=False,
               seekable=True, zip64_from=None):
    """A maker of an archive written by Python's zipfile, of files, each a
    name and its bytes. A stream that can't seek, here a pipe, gives data
    descriptors. With zip64_from, zipfile's own ZIP64 limit is lowered to it,
    so that sizes, offsets and the end record from there on are ZIP64's."""
    def make(path):
        limit = zipfile.ZIP64_LIMIT
        zipfile.ZIP64_LIMIT = zip64_from or limit
        with open(path, "wb") as out:
            pipe = None if seekable else subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=out)
            with zipfile.ZipFile(pipe.stdin if pipe else out, "w") as archive:
                archive.comment = comment
                for name, data in files:
                    info = zipfile.ZipInfo(name)
                    info.compress_type = method
                    with archive.open(info, "w", force_zip64=force_zip64 or bool(zip64_from)) as entry:
                        entry.write(data)
            if pipe:
                pipe.stdin.close()
                pipe.wait()
        zipfile.ZIP64_LIMIT = limit
    return make


def patched(make, *changes):
    """make, and then changes to the archive that it wrote: each the name of
    a file (None for the end record), the offset and size of a field of its
    directory entry (offset "data" for its data's first bytes, "local" for
    its local header's signature), and what
    gives the field's new value from its value."""
    def made(path):
        make(path)
        data = bytearray(pathlib.Path(path).read_bytes())
        number = lambda at, size: int.from_bytes(data[at:at + size], "little")
        for name, offset, size, change in changes:
            if name is None:
                at = data.rindex(b"PK\x05\x06")
            else:
                at = data.index(b"PK\x01\x02")
                while data[at + 46:at + 46 + number(at + 28, 2)] != name.encode():
                    at += 46 + number(at + 28, 2) + number(at + 30, 2) + number(at + 32, 2)
            if offset == "local":
                at, offset, size = number(at + 42, 4), 0, 4
            if offset == "data":
                local = number(at + 42, 4)
                at, offset = local + 30 + number(local + 26, 2) + number(local + 28, 2), 0
            data[at + offset:at + offset + size] = change(number(at + offset, size)).to_bytes(size, "little")
        pathlib.Path(path).write_bytes(data)
    return made


def gzip_member(data, name=None, hcrc=False):
    """One gzip member of data, deflated, with name stored when given
    (bytes) and the header's CRC-16 with hcrc."""
    head = b"\x1f\x8b\x08" + bytes([(8 if name is not None else 0) | (2 if hcrc else 0)]) + bytes(5) + b"\xff"
    head += name + b"\0" if name is not None else b""
    if hcrc:
        head += struct.pack("<H", zlib.crc32(head) & 0xffff)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    return head + deflate.compress(data) + deflate.flush() + struct.pack("<II", zlib.crc32(data), len(data))


def tar_of(files, format=tarfile.PAX_FORMAT):
    """A tar of files, each a name and its bytes, or a name and a TarInfo
    type (one byte) for a folder, link or device."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=format) as tar:
        for name, data in files:
            info = tarfile.TarInfo(name)
            if len(data) > 1:
                info.size = len(data)
            else:
                info.type, info.linkname = data, "sample.nes"
            tar.addfile(info, io.BytesIO(data) if len(data) > 1 else None)
    return out.getvalue()


def zip_of(files, host=3, flags=0, method=zipfile.ZIP_DEFLATED):
    """A ZIP of files, each a name and its bytes, or a name, its bytes and
    its extra field, made on host, with flags cleared in every header."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        for name, data, *extra in files:
            info = zipfile.ZipInfo(name)
            info.create_system, info.compress_type, info.extra = host, method, extra[0] if extra else b""
            archive.writestr(info, data)
    data = bytearray(out.getvalue())
    for signature, at in [(b"PK\x03\x04", 6), (b"PK\x01\x02", 8)]:
        i = data.find(signature)
        while i >= 0:
            data[i + at] &= ~flags & 0xff
            data[i + at + 1] &= ~flags >> 8 & 0xff
            i = data.find(signature, i + 4)
    return bytes(data)


def pax_size(data):
    """A tar of data, a.nes, whose size is its pax header's, and 0 in its
    ustar header."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as tar:
        info = tarfile.TarInfo("a.nes")
        info.size, info.pax_headers = len(data), {"size": str(len(data))}
        tar.addfile(info, io.BytesIO(data))
    tar = bytearray(out.getvalue())
    header = tar[1024:1536]
    header[124:136], header[148:156] = b"00000000000\0", b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    tar[1024:1536] = header
    return bytes(tar)


def zeros_zip(size):
    """A ZIP of big.nes: the sample, then zeros to size bytes, deflated."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        with archive.open("big.nes", "w") as entry:
            entry.write(S)
            for _ in range((size - len(S)) >> 20):
                entry.write(bytes(1 << 20))
    return out.getvalue()


def container(make, *results):
    """A maker of a container row: make gives the file's bytes, and each of
    results is a heading, a path and what keldrim finds there, for
    expected()."""
    def made(path):
        pathlib.Path(path).write_bytes(make())
        return list(results)
    return made


def packed(fmt, name):
    return f"file {name} is packed with {fmt}: unpack it first."


def unicode_path(stored, name, right=True):
    """An Info-ZIP Unicode Path field that gives name for the stored name,
    with its CRC-32, or a wrong one."""
    field = struct.pack("<BI", 1, zlib.crc32(stored) ^ (0 if right else 1)) + name.encode()
    return struct.pack("<HH", 0x7075, len(field)) + field


def commented(path):
    """An archive whose first entry has a comment of 65,535 bytes."""
    with zipfile.ZipFile(path, "w") as archive:
        info = zipfile.ZipInfo("a.nes")
        info.comment = b"c" * 0xffff
        archive.writestr(info, SAMPLE_BYTES)
        archive.writestr("b.nes", SAMPLE_BYTES)


def on_zip64(signature, offset):
    """A maker of a ZIP64 archive whose ZIP64 record or locator, by its
    signature, says at offset that the directory is on disk 1."""
    def make(path):
        python_zip([("a.nes", SAMPLE_BYTES)], zip64_from=100)(path)
        data = bytearray(pathlib.Path(path).read_bytes())
        at = data.rindex(signature) + offset
        data[at:at + 4] = struct.pack("<I", 1)
        pathlib.Path(path).write_bytes(data)
    return make


def zip64_second(path):
    """A ZIP64 archive whose entries' ZIP64 fields follow another field."""
    limit = zipfile.ZIP64_LIMIT
    zipfile.ZIP64_LIMIT = 100
    with zipfile.ZipFile(path, "w") as archive:
        for name in ["a.nes", "b.nes"]:
            info = zipfile.ZipInfo(name)
            info.extra = struct.pack("<HHI", 0xcafe, 4, 0)
            archive.writestr(info, SAMPLE_BYTES)
    zipfile.ZIP64_LIMIT = limit
    data = bytearray(pathlib.Path(path).read_bytes())
    at = data.find(b"PK\x01\x02")
    while at >= 0:
        start = at + 46 + struct.unpack("<H", data[at + 28:at + 30])[0]
        extra = bytes(data[start:start + struct.unpack("<H", data[at + 30:at + 32])[0]])
        assert extra[:2] == b"\1\0" and extra[-8:-6] == b"\xfe\xca", extra
        data[start:start + len(extra)] = extra[-8:] + extra[:-8]
        at = data.find(b"PK\x01\x02", at + 4)
    pathlib.Path(path).write_bytes(data)


def with_comment(comment, last_entry_comment=b""):
    """The bytes of an archive of the sample, a.nes, with the comment, and
    the comment of its one entry."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        info = zipfile.ZipInfo("a.nes")
        info.comment = last_entry_comment
        archive.writestr(info, SAMPLE_BYTES)
    data = out.getvalue()
    return data[:-2] + struct.pack("<H", len(comment)) + comment if comment else data


# Each row: an archive's name, what makes it (a shell line, as for ROWS, or a
# function of its path), and the files in it that the page must refuse, as
# the command would a file that it can't read; the archive's own name when
# the page must refuse the archive itself.
NAMES = ["../x.nes", "/abs.nes", "dir/../../up.nes", "/dev/random", "/dev/tty", "/tmp/t.nes",
         "../dev/null", "/home", "/dev/null/under.nes"]
ARCHIVES = [
    ("info-zip deflated.zip", 'mkdir -p d/sub && cp "$sample" top.nes && cp "$sample" d/a.nes && '
     'cp "$sample" d/sub/b.nes && zip -qrX "$name" top.nes d', ()),
    ("info-zip stored.zip", 'mkdir -p s/sub && cp "$sample" s/a.nes && cp "$sample" s/sub/b.nes && '
     'zip -qrX0 "$name" s', ()),
    ("three images.zip", 'cp "$sample" sample.nes && head -c 3500 "$sample" > short.nes && '
     f'cp "$sample" high.nes && printf "{HIGH_BYTES.replace(" ", "")}" | put high.nes 3538 && '
     'zip -qX "$name" sample.nes short.nes high.nes', ()),
    ("python stored.zip", python_zip([("a.nes", SAMPLE_BYTES), ("b.nes", SAMPLE_BYTES[:3600])],
                                     method=zipfile.ZIP_STORED), ()),
    ("python deflated.zip", python_zip([("dir/", b""), ("dir/a.nes", SAMPLE_BYTES)]), ()),
    ("comment.zip", python_zip([("a.nes", SAMPLE_BYTES)], comment=b"PK" * 30000), ()),
    ("force_zip64.zip", python_zip([("a.nes", SAMPLE_BYTES), ("b.nes", SAMPLE_BYTES)],
                                   force_zip64=True), ()),
    # ZIP64 sizes and offsets, and an end record that leaves every number
    # to the ZIP64 one, as a writer may.
    ("zip64 records.zip", patched(
        python_zip([("a.nes", SAMPLE_BYTES), ("b.nes", SAMPLE_BYTES[:3500])], zip64_from=100),
        *((None, offset, size, lambda _, size=size: (1 << 8 * size) - 1)
          for offset, size in [(8, 2), (10, 2), (12, 4), (16, 4)])), ()),
    ("descriptors.zip", python_zip([("a.nes", SAMPLE_BYTES), ("s/b.nes", SAMPLE_BYTES)],
                                   seekable=False), ()),
    ("names.zip", python_zip([("キノコ/ファイル.nes", SAMPLE_BYTES)]), ()),
    # Info-ZIP stores a name's bytes as they are, and, outside a UTF-8
    # locale, without the UTF-8 flag: here CP437's é, ¢, ß, no-break space,
    # µ, φ and Ç, which are no UTF-8.
    ("cp437.zip", 'cp "$sample" "$(printf "caf\\202 \\233\\341\\377\\346\\355\\200.nes")" && '
     'LC_ALL=C zip -qX "$name" caf*.nes', ()),
    ("encrypted.zip", 'cp "$sample" a.nes && cp "$sample" b.nes && '
     'zip -qX -P secret "$name" a.nes && zip -qX "$name" b.nes', ("a.nes",)),
    ("7-zip.zip", 'cp "$sample" a.nes && cp "$sample" b.nes && cp "$sample" c.nes && '
     '7z a -tzip -mm=Deflate64 "$name" a.nes > /dev/null && '
     '7z a -tzip -mm=BZip2 "$name" b.nes > /dev/null && 7z a -tzip "$name" c.nes > /dev/null',
     ("a.nes", "b.nes")),
    ("damaged.zip", patched(
        python_zip([(n, SAMPLE_BYTES) for n in ["crc.nes", "size.nes", "cut.nes", "bad.nes", "ok.nes"]]),
        ("crc.nes", 16, 4, lambda crc: crc ^ 1),
        ("size.nes", 24, 4, lambda size: size + 1),
        ("cut.nes", 20, 4, lambda packed: packed // 2),
        # A final block of the type that doesn't exist.
        ("bad.nes", "data", 1, lambda _: 7)), ("crc.nes", "size.nes", "cut.nes", "bad.nes")),
    # Stored files that their entries call encrypted, LZMA's or imploded;
    # one whose local header's signature is wrong.
    ("marked.zip", patched(
        python_zip([(n, SAMPLE_BYTES) for n in ["locked.nes", "lzma.nes", "implode.nes", "local.nes", "ok.nes"]],
                   method=zipfile.ZIP_STORED),
        ("locked.nes", 8, 2, lambda flags: flags | 1),
        ("lzma.nes", 10, 2, lambda _: zipfile.ZIP_LZMA),
        ("implode.nes", 10, 2, lambda _: 6),
        ("local.nes", "local", 4, lambda _: 0x04044b50)), ("locked.nes", "lzma.nes", "implode.nes", "local.nes")),
    ("paths.zip", python_zip([(n, SAMPLE_BYTES) for n in NAMES + ["ok.nes", "v1..2.nes", "a\\b.nes"]]), NAMES),
    ("cut in half.zip", 'cp "$sample" a.nes && zip -qX whole.zip a.nes && '
     'head -c $(($(stat -c %s whole.zip) / 2)) whole.zip > "$name"', ("cut in half.zip",)),
    ("disks.zip", patched(python_zip([("a.nes", SAMPLE_BYTES)]), (None, 4, 2, lambda _: 1)), ("disks.zip",)),
    ("empty.zip", python_zip([]), ()),
    ("cd disk.zip", patched(python_zip([("a.nes", SAMPLE_BYTES)]), (None, 6, 2, lambda _: 1)), ("cd disk.zip",)),
    # The count of entries on this disk is not the count of all.
    ("disk count.zip", patched(python_zip([("a.nes", SAMPLE_BYTES), ("b.nes", SAMPLE_BYTES)]),
                               (None, 8, 2, lambda _: 1)), ()),
    ("longest comment.zip", python_zip([("a.nes", SAMPLE_BYTES)], comment=b"c" * 0xffff), ()),
    # A directory of more than 64 KiB, by an entry's comment.
    ("entry comment.zip", commented, ()),
    ("central signature.zip", patched(python_zip([("a.nes", SAMPLE_BYTES)]), ("a.nes", 0, 4, lambda _: 0x02024b50)),
     ("central signature.zip",)),
    ("past the directory.zip", patched(python_zip([("a.nes", SAMPLE_BYTES)]), ("a.nes", 32, 2, lambda _: 1000)),
     ("past the directory.zip",)),
    # ZIP64: the end record 20 bytes into the last 64 KiB, where the locator
    # only just fits; the end record's size and offset saturated, but not its
    # count; the ZIP64 record's and the locator's disks.
    ("zip64 edge.zip", patched(python_zip([("a.nes", SAMPLE_BYTES), ("b.nes", SAMPLE_BYTES)], zip64_from=100,
                                          comment=b"c" * (0xffff - 20)),
                               *((None, offset, size, lambda _, size=size: (1 << 8 * size) - 1)
                                 for offset, size in [(8, 2), (10, 2), (12, 4), (16, 4)])), ()),
    ("zip64 sizes.zip", patched(python_zip([("a.nes", SAMPLE_BYTES), ("b.nes", SAMPLE_BYTES)], zip64_from=100),
                                (None, 12, 4, lambda _: 0xffffffff), (None, 16, 4, lambda _: 0xffffffff)), ()),
    ("zip64 record disk.zip", on_zip64(b"PK\x06\x06", 20), ("zip64 record disk.zip",)),
    ("locator disk.zip", on_zip64(b"PK\x06\x07", 4), ("locator disk.zip",)),
    # An entry of fewer bytes than zipfile's lowered limit, after one of more:
    # its ZIP64 field holds the offset alone.
    ("zip64 offset.zip", python_zip([("a.nes", SAMPLE_BYTES), ("b.nes", SAMPLE_BYTES[:60])], zip64_from=100), ()),
    ("zip64 second.zip", zip64_second, ()),
    # Two entries of one local header.
    ("twice.zip", patched(python_zip([(n, SAMPLE_BYTES) for n in ["a.nes", "b.nes", "c.nes"]], method=zipfile.ZIP_STORED),
                          ("b.nes", 42, 4, lambda _: 0)), ("a.nes", "b.nes")),
    ("4 bytes.zip", container(lambda: b"PK\3\4", ("4 bytes.zip", "4 bytes.zip", None))),
    # No end record, and a local header whose first fields would read as an
    # empty one's.
    ("no end.zip", container(lambda: b"PK\3\4" + bytes(26), ("no end.zip", "no end.zip", None))),
    # An end record after a fake one in the comment, whose own comment runs
    # past the file; one byte after the end record; a ZIP64 locator that
    # points at no ZIP64 record, in the last entry's comment: zipfile and
    # unzip read each.
    ("fake end.zip", container(lambda: with_comment(b"PK\5\6" + bytes(16) + b"\xe8\x03"),
                               ("fake end.zip: a.nes", "a.nes", SAMPLE_BYTES))),
    ("byte after.zip", container(lambda: with_comment(b"") + b"\0", ("byte after.zip: a.nes", "a.nes", SAMPLE_BYTES))),
    ("fake locator.zip", container(lambda: with_comment(b"", b"PK\6\7" + bytes(4) + bytes(8) + b"\1\0\0\0"),
                                   ("fake locator.zip: a.nes", "a.nes", SAMPLE_BYTES))),
    ("empty name.zip", container(lambda: zip_of([("a.nes", SAMPLE_BYTES), ("", SAMPLE_BYTES)]),
                                 ("empty name.zip: a.nes", "a.nes", SAMPLE_BYTES), ("empty name.zip: ", "", SAMPLE_BYTES))),
    ("folders.zip", 'mkdir -p f/g && zip -qrX "$name" f', ()),
]



S = SAMPLE_BYTES
SHORT = S[:3500]
LONG = "a" * 60 + "/" + "b" * 60 + "/long name ファイル.nes"
NESTED = zip_of([("n2.zip", zip_of([("n3.zip", zip_of([("n4.zip", zip_of(
    [("n5.zip", zip_of([("a.nes", S)]))]))]))]))])

# Each row: a container's name and a maker that writes it and gives its
# results.
CONTAINERS = [
    ("game.nes.gz", container(lambda: gzip_member(S, b"Game (J).nes"),
                              ("game.nes.gz: Game (J).nes", "Game (J).nes", S))),
    ("unnamed.nes.gz", container(lambda: gzip_member(SHORT), ("unnamed.nes.gz: unnamed.nes", "unnamed.nes", SHORT))),
    # The last part of a stored path, UTF-8; a Latin-1 name; a header CRC.
    ("path.gz", container(lambda: gzip_member(S, "roms/j/マリオ.nes".encode(), hcrc=True),
                          ("path.gz: マリオ.nes", "マリオ.nes", S))),
    ("latin-1.gz", container(lambda: gzip_member(S, b"caf\xe9.nes"), ("latin-1.gz: café.nes", "café.nes", S))),
    ("members.nes.gz", container(lambda: gzip_member(S[:2000], b"two.nes") + gzip_member(S[2000:]),
                                 ("members.nes.gz: two.nes", "two.nes", S))),
    ("crc.nes.gz", container(lambda: (lambda m: m[:-8] + bytes([m[-8] ^ 1]) + m[-7:])(gzip_member(S)),
                             ("crc.nes.gz: crc.nes", "crc.nes", None))),
    ("size.nes.gz", container(lambda: gzip_member(S)[:-4] + struct.pack("<I", len(S) + 1),
                              ("size.nes.gz: size.nes", "size.nes", None))),
    ("cut.nes.gz", container(lambda: gzip_member(S)[:-100], ("cut.nes.gz: cut.nes", "cut.nes", None))),
    ("bad data.nes.gz", container(lambda: gzip_member(b"", b"bad.nes")[:-10] + S,
                                  ("bad data.nes.gz: bad.nes", "bad.nes", None))),
    ("header crc.nes.gz", container(lambda: (lambda m: m[:13] + bytes([m[13] ^ 1]) + m[14:])(gzip_member(S, b"a", hcrc=True)),
                                    ("header crc.nes.gz: header crc.nes", "header crc.nes", None))),
    # A second member that is damaged.
    ("bad member.nes.gz", container(lambda: gzip_member(S) + gzip_member(S)[:-100],
                                    ("bad member.nes.gz: bad member.nes", "bad member.nes", None))),
    # Images whose first bytes look like gzip's, but not its header's.
    ("1f8b09.nes", container(lambda: b"\x1f\x8b\x09" + S[3:], ("1f8b09.nes", "1f8b09.nes", b"\x1f\x8b\x09" + S[3:]))),
    ("1f8b08e0.nes", container(lambda: b"\x1f\x8b\x08\xe0" + S[4:],
                               ("1f8b08e0.nes", "1f8b08e0.nes", b"\x1f\x8b\x08\xe0" + S[4:]))),
    ("ustar.tar", container(lambda: tar_of([("d", tarfile.DIRTYPE), ("d/a.nes", S), ("b.nes", SHORT)],
                                           tarfile.USTAR_FORMAT),
                            ("ustar.tar: d/a.nes", "d/a.nes", S), ("ustar.tar: b.nes", "b.nes", SHORT))),
    ("pax.tar", container(lambda: tar_of([(LONG, S), ("é.nes", SHORT)]),
                          (f"pax.tar: {LONG}", LONG, S), ("pax.tar: é.nes", "é.nes", SHORT))),
    ("gnu.tar", container(lambda: tar_of([(LONG, S), ("c.nes", SHORT)], tarfile.GNU_FORMAT),
                          (f"gnu.tar: {LONG}", LONG, S), ("gnu.tar: c.nes", "c.nes", SHORT))),
    # A size that only the pax header gives.
    ("pax size.tar", container(lambda: pax_size(S), ("pax size.tar: a.nes", "a.nes", S))),
    ("links.tar", container(lambda: tar_of([("sample.nes", S), ("symbolic.nes", tarfile.SYMTYPE),
                                            ("hard.nes", tarfile.LNKTYPE), ("char.nes", tarfile.CHRTYPE),
                                            ("block.nes", tarfile.BLKTYPE), ("fifo.nes", tarfile.FIFOTYPE)]),
                            ("links.tar: sample.nes", "sample.nes", S),
                            *((f"links.tar: {n}.nes", f"{n}.nes", None)
                              for n in ["symbolic", "hard", "char", "block", "fifo"]))),
    ("dots.tar", container(lambda: tar_of([("../x.nes", S), ("/abs.nes", S), ("a/../../up.nes", S), ("ok.nes", S)]),
                           *((f"dots.tar: {n}", n, None) for n in ["../x.nes", "/abs.nes", "a/../../up.nes"]),
                           ("dots.tar: ok.nes", "ok.nes", S))),
    ("checksum.tar", container(lambda: (lambda t: t[:1024 + 148] + b"0000000\0" + t[1024 + 156:])(
        tar_of([("a.nes", S[:500]), ("b.nes", S)], tarfile.USTAR_FORMAT)),
        ("checksum.tar: a.nes", "a.nes", S[:500]), ("checksum.tar", "checksum.tar", None))),
    ("cut.tar", container(lambda: tar_of([("a.nes", S), ("b.nes", S)])[:5120 + 1000],
                          ("cut.tar: a.nes", "a.nes", S), ("cut.tar: b.nes", "b.nes", None))),
    ("folders.tar", container(lambda: tar_of([("f", tarfile.DIRTYPE), ("f/g", tarfile.DIRTYPE)]),
                              ("folders.tar", None, "archive folders.tar holds no file."))),
    ("game.tar.gz", container(lambda: gzip_member(tar_of([("a.nes", S), ("d/b.nes", SHORT)])),
                              ("game.tar.gz: a.nes", "a.nes", S), ("game.tar.gz: d/b.nes", "d/b.nes", SHORT))),
    ("game.tgz", container(lambda: gzip_member(tar_of([("a.nes", S)]))[:-30],
                           ("game.tgz: game.tar", "game.tar", None))),
    ("zip in zip.zip", container(lambda: zip_of([("inner.zip", zip_of([("a.nes", S), ("b.nes", SHORT)]))]),
                                 ("zip in zip.zip: inner.zip: a.nes", "a.nes", S),
                                 ("zip in zip.zip: inner.zip: b.nes", "b.nes", SHORT))),
    ("stored zip in zip.zip", container(
        lambda: zip_of([("inner.zip", zip_of([("a.nes", S)], method=zipfile.ZIP_STORED)), ("c.nes", S)],
                       method=zipfile.ZIP_STORED),
        ("stored zip in zip.zip: inner.zip: a.nes", "a.nes", S), ("stored zip in zip.zip: c.nes", "c.nes", S))),
    ("mixed.tar.gz", container(lambda: gzip_member(tar_of([("inner.zip", zip_of(
        [("a.nes.gz", gzip_member(S, b"a.nes")), ("x.nes.xz", lzma.compress(S))]))])),
        ("mixed.tar.gz: inner.zip: a.nes.gz: a.nes", "a.nes", S),
        ("mixed.tar.gz: inner.zip: x.nes.xz", None, packed("xz", "x.nes.xz")))),
    # Containers open four deep, no deeper.
    ("deep.zip", container(lambda: NESTED, ("deep.zip: n2.zip: n3.zip: n4.zip: n5.zip", "n5.zip", None))),
    # Containers in a container inflate 1 GiB at most, in all.
    ("bomb.zip", container(lambda: zip_of([("one.zip", zeros_zip(600 << 20)), ("two.zip", zeros_zip(600 << 20)),
                                           ("c.nes", S)]),
                           ("bomb.zip: one.zip: big.nes", "big.nes", S), ("bomb.zip: two.zip: big.nes", "big.nes", None),
                           ("bomb.zip: c.nes", "c.nes", S))),
    # Names stored as their UTF-8 without the flag: as UTF-8 from Unix, as
    # CP437 from MS-DOS; by an Info-ZIP Unicode Path field that matches.
    ("linux.zip", container(lambda: zip_of([(n, S) for n in ["Mário Bros (J).nes", "スーパーマリオ.nes"]], flags=0x800),
                            ("linux.zip: Mário Bros (J).nes", "Mário Bros (J).nes", S),
                            ("linux.zip: スーパーマリオ.nes", "スーパーマリオ.nes", S))),
    ("dos.zip", container(lambda: zip_of([("Mário.nes", S)], host=0, flags=0x800),
                          ("dos.zip: M├írio.nes", "M├írio.nes", S))),
    ("unicode path.zip", container(
        lambda: zip_of([("Mario.nes", S, unicode_path(b"Mario.nes", "Mário.nes")),
                        ("Luigi.nes", S, unicode_path(b"Luigi.nes", "ルイージ.nes", right=False))], host=0),
        ("unicode path.zip: Mário.nes", "Mário.nes", S), ("unicode path.zip: Luigi.nes", "Luigi.nes", S))),
    ("mac.zip", container(lambda: zip_of([("game.nes", S), ("__MACOSX/", b""),
                                          ("__MACOSX/._game.nes", b"\0\5\x16\7\0\2\0\0Mac OS X" + bytes(4000))]),
                          ("mac.zip: game.nes", "game.nes", S))),
    ("game.7z", container(lambda: b"7z\xbc\xaf\x27\x1c\0\4" + S, ("game.7z", None, packed("7z", "game.7z")))),
    ("game.nes.xz", container(lambda: lzma.compress(S), ("game.nes.xz", None, packed("xz", "game.nes.xz")))),
    ("game.nes.bz2", container(lambda: bz2.compress(S), ("game.nes.bz2", None, packed("bzip2", "game.nes.bz2")))),
    ("game.nes.zst", container(lambda: b"\x28\xb5\x2f\xfd\x04\x58" + S,
                               ("game.nes.zst", None, packed("zstd", "game.nes.zst")))),
    ("game.nes.lz", container(lambda: b"LZIP\x01\x0c" + S, ("game.nes.lz", None, packed("lzip", "game.nes.lz")))),
    ("game4.rar", container(lambda: b"Rar!\x1a\x07\x00" + S, ("game4.rar", None, packed("RAR", "game4.rar")))),
    ("game5.rar", container(lambda: b"Rar!\x1a\x07\x01\x00" + S, ("game5.rar", None, packed("RAR", "game5.rar")))),
    # Named by its bytes, whatever its name.
    ("xz.nes", container(lambda: lzma.compress(S), ("xz.nes", None, packed("xz", "xz.nes")))),
]

def render(data):
    """data as the page must show it, by Python's own UTF-8 decoder."""
    shown = []
    for c in data.decode("utf-8", "surrogateescape"):
        if "\udc80" <= c <= "\udcff":  # a byte that isn't valid UTF-8
            shown.append(f"\\x{ord(c) - 0xdc00:02X}")
        elif unicodedata.category(c) == "Cc" and c != "\n":
            shown.extend(f"\\x{b:02X}" for b in c.encode())
        else:
            shown.append(c)
    return "".join(shown)


def wait(what, condition, seconds=20):
    """Waits until condition() holds, or fails saying what it waited for."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


def make(folder, rows):
    """Makes the files of rows, and of archive and container rows, in folder
    and gives, by path (for an archive's results, by heading), what the
    native keldrim prints for each, run in the file's folder under its own
    name, and its exit status. A container's maker gives its results, as
    expected() takes them."""
    native = {}
    for path, maker, *refused in rows:
        if callable(maker):
            results = maker(os.path.join(folder, path))
            if results is not None:  # a container row
                native.update(expected(folder, results))
                continue
        else:
            subprocess.run(["bash", "-ec", f'. "$0"; {maker}', os.path.join(HERE, "image.sh")],
                           cwd=folder, check=True, env={**os.environ, "name": path, "sample": SAMPLE})
        if refused:  # an archive row
            native.update(unpacked(folder, path, refused[0]))
        else:
            native[path] = keldrim(*os.path.split(os.path.join(folder, path)))
    return native


def keldrim(folder, *args):
    """What the native keldrim ARGS prints in folder, and its exit status."""
    run = subprocess.run([KELDRIM, *args], cwd=folder, stdout=subprocess.PIPE, check=False)
    return run.stdout, run.returncode


def shown_name(info):
    """The name that unzip and 7z show for a ZIP entry: its UTF-8 when
    flagged; else that of an Info-ZIP Unicode Path field whose CRC-32 is the
    stored name's; else, from Unix (host 3), UTF-8 where valid; else CP437,
    as zipfile decodes it."""
    if info.flag_bits & 0x800:
        return info.filename
    stored = info.orig_filename.encode("cp437")
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 0x7075 and extra[4] == 1 and struct.unpack("<I", extra[5:9])[0] == zlib.crc32(stored):
            return extra[9:4 + size].decode()
        extra = extra[4 + size:]
    if info.create_system == 3:
        try:
            return stored.decode()
        except UnicodeDecodeError:
            pass
    return info.filename


def unpacked(folder, archive, refused):
    """The results of the archive in folder, by heading: for each file in
    it, under the name that unzip shows, what the native keldrim prints for
    its path in a folder where Python's zipfile unpacked the archive, but
    for the files refused, which can't be read; one for the archive itself
    when it is refused, and one that says so when it holds no file. A Mac's
    metadata, under __MACOSX/, is no file."""
    if archive in refused:
        return expected(folder, [(archive, archive, None)])
    with zipfile.ZipFile(os.path.join(folder, archive)) as z:
        files = [(shown_name(info), info) for info in z.infolist()
                 if not info.is_dir() and not info.filename.startswith("__MACOSX/")]
        unknown = set(refused) - {name for name, _ in files}
        assert not unknown, f"{archive} holds no {unknown}"
        if not files:
            return expected(folder, [(archive, None, f"archive {archive} holds no file.")])
        return expected(folder, [(f"{archive}: {name}", name, None if name in refused else z.read(info))
                                 for name, info in files])


def expected(folder, results):
    """What the native keldrim prints for results, by heading: each a
    heading, the path that keldrim is given and what it finds there: bytes,
    None for a file that can't be read, or a note of the page's own, which
    follows keldrim's banner."""
    banner = keldrim(folder)[0].splitlines(keepends=True)[0]
    native = {}
    for heading, path, data in results:
        if data is None:
            native[heading] = (banner + f"file {path} can't be read.\n".encode(), 1)
        elif isinstance(data, str):
            native[heading] = (banner + data.encode() + b"\n", 1)
        else:
            there = tempfile.mkdtemp(dir=os.path.dirname(folder))
            if path:  # an empty path names nothing
                os.makedirs(os.path.dirname(os.path.join(there, path)), exist_ok=True)
                pathlib.Path(there, path).write_bytes(data)
            native[heading] = keldrim(there, path)
    return native


def headings(native, names):
    """The headings of the results of the files names, in order: a file's
    name, or for an archive, its name with each file's path."""
    return [h for n in names for h in native if h == n or h.startswith(n + ": ")]


def saved_as(heading):
    """The name that a result's Save gives: for a file in an archive, the
    archive's name and the file's path, with no slash."""
    return heading.replace(": ", " ").replace("/", "_") + ".txt"


def tool(variable, name):
    """The program that the environment's variable names, or name on PATH."""
    found = os.environ.get(variable) or shutil.which(name)
    if not found:
        sys.exit(f"{variable} not set and no {name} on PATH")
    return found


def finished(folder):
    """Waits for a download to folder to end. Firefox and WebKit make the
    file first, empty, and write it through NAME.part or NAME.download."""
    def done():
        names = os.listdir(folder)
        return (len(names) == 1 and not names[0].endswith((".part", ".download"))
                and os.path.getsize(os.path.join(folder, names[0])) > 0)
    wait("a download", done)


class Selenium:
    """An engine that selenium drives: Chromium and WebKitGTK."""

    def __init__(self, driver):
        from selenium.webdriver.common.by import By
        self.by = By
        self.driver = driver

    def open(self, url):
        self.driver.get(url)

    def run(self, body, *args):
        return self.driver.execute_script(body, *args)

    def choose(self, paths, index=0):
        picker = self.driver.find_elements(self.by.CSS_SELECTOR, "input[type=file]")[index]
        picker.clear()
        picker.send_keys("\n".join(paths))

    def click(self, selector, index=0):
        self.driver.find_elements(self.by.CSS_SELECTOR, selector)[index].click()

    def key(self, name):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        ActionChains(self.driver).send_keys(getattr(Keys, name.upper())).perform()

    def screenshot(self, path):
        self.driver.save_screenshot(path)

    def quit(self):
        self.driver.quit()


# A task of the main thread, in Chromium's trace.
TASK = "ThreadControllerImpl::RunTask"


class Chromium(Selenium):
    """Headless Chromium through chromedriver, kept off the network, with
    the performance log on, which holds a trace of every task and of the
    page's performance marks."""
    name = "chromium"

    def __init__(self, width, height, scheme, downloads):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = tool("KELDRIM_CHROMIUM", "chromium")
        for flag in ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-sync",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-quic"]:
            options.add_argument(flag)
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium won't start as root without it
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        options.add_experimental_option("perfLoggingPrefs", {"traceCategories": "toplevel,blink.user_timing"})
        # A page that saves one file after another is otherwise stopped, at
        # times, as one that downloads on its own.
        options.add_experimental_option(
            "prefs", {"profile.default_content_setting_values.automatic_downloads": 1})
        super().__init__(webdriver.Chrome(
            service=Service(tool("KELDRIM_CHROMEDRIVER", "chromedriver")), options=options))
        self.log = []
        self.cdp("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        self.cdp("Emulation.setDeviceMetricsOverride", width=width, height=height,
                 deviceScaleFactor=1, mobile=width < 400)
        self.cdp("Emulation.setEmulatedMedia",
                 features=[{"name": "prefers-color-scheme", "value": scheme}])

    def cdp(self, command, **params):
        return self.driver.execute_cdp_cmd(command, params)

    def events(self, method, **params):
        """The parameters of the events of method in the performance log
        that hold params. Of the trace (some 900,000 events for 20,000
        files), only the tasks and the page's marks are kept; chromedriver
        gives at most 100,000 entries at a time."""
        while batch := self.driver.get_log("performance"):
            for entry in batch:
                e = json.loads(entry["message"])["message"]
                traced = e["method"] == "Tracing.dataCollected"
                if not traced or e["params"]["name"] == TASK or e["params"]["cat"] == "blink.user_timing":
                    self.log.append(e)
        return [e["params"] for e in self.log
                if e["method"] == method and params.items() <= e["params"].items()]

    def thread_times(self, mark, at, tasks):
        """How long, in ms, the thread that made the last performance mark
        named mark, at the page's time at, ran in each of tasks, each the
        page's time of a task's start and its length: unlike a task's
        length, the thread's own time leaves out the time that the machine
        gave to other work. Of a task that the trace lost, as it does at
        times, it is the time that the thread ran between the traced tasks
        around it."""
        trace = self.events("Tracing.dataCollected")
        made = [e for e in trace if e["name"] == mark][-1]
        traced = sorted((t for t in trace if t["name"] == TASK and t["ph"] == "X"
                         and (t["pid"], t["tid"]) == (made["pid"], made["tid"])), key=lambda t: t["ts"])
        times = []
        for start, length in tasks:
            middle = made["ts"] + (start + length / 2 - at) * 1000
            before = [t for t in traced if t["ts"] <= middle][-1:]
            after = [t for t in traced if t["ts"] > middle][:1]
            if before and before[0]["ts"] + before[0]["dur"] > middle:
                times.append(before[0]["tdur"] / 1000)
            elif before and after:
                times.append((after[0]["tts"] - before[0]["tts"] - before[0]["tdur"]) / 1000)
            else:
                times.append(length)
        return times

    def saved(self, click, folder):
        """Chromium drops a download that starts before the one before it
        has been reported complete."""
        done = len(self.events("Page.downloadProgress", state="completed"))
        click()
        wait("a download", lambda: len(self.events("Page.downloadProgress", state="completed")) > done)


class WebKit(Selenium):
    """WebKitGTK's MiniBrowser through WebKitWebDriver, on an X server of
    its own. MiniBrowser's window can't be narrower than 447 px, so a
    narrower page is shown in a frame of that width."""
    name = "webkit"

    def __init__(self, width, height, scheme, downloads):
        from selenium import webdriver
        read, write = os.pipe()
        self.x = subprocess.Popen([tool("KELDRIM_XVFB", "Xvfb"), "-displayfd", str(write), "-nolisten", "tcp",
                                   "-screen", "0", "1600x1200x24"], pass_fds=[write],
                                  stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        os.environ["DISPLAY"] = ":" + display
        # MiniBrowser follows GTK's theme, and saves to the downloads folder
        # of the XDG user folders.
        os.environ["GTK_THEME"] = "Adwaita:dark" if scheme == "dark" else "Adwaita"
        home = os.path.join(os.path.dirname(downloads), "home")
        os.makedirs(os.path.join(home, ".config"), exist_ok=True)
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
        os.environ["HOME"] = home
        os.environ["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        # With no GPU, WebKit's painting threads draw through Mesa's
        # software GL, and at times crash in it (seen here); with
        # compositing off, WebKit draws on the CPU alone.
        os.environ["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        options = webdriver.WebKitGTKOptions()
        options.binary_location = tool("KELDRIM_MINIBROWSER", "MiniBrowser")
        options.add_argument("--automation")
        options.add_argument("--enable-tabs-to-links=true")
        super().__init__(webdriver.WebKitGTK(
            executable_path=tool("KELDRIM_WEBKITDRIVER", "WebKitWebDriver"), options=options))
        self.width, self.height = width, height
        self.driver.set_window_rect(0, 0, max(width, 800), height + 200)
        self.frame = None

    def open(self, url):
        if self.width >= 800:
            return self.driver.get(url)
        self.frame = os.path.join(os.path.dirname(PAGE), "frame.html")
        with open(self.frame, "w") as f:
            f.write(f'<!doctype html><title>frame</title><style>body {{ margin: 0 }}</style>'
                    f'<iframe src="{url}" width="{self.width}" height="{self.height}" '
                    f'style="border: 0"></iframe>')
        self.driver.get(pathlib.Path(self.frame).as_uri())
        self.driver.switch_to.frame(0)

    def click(self, selector, index=0):
        """Activates the element from the keyboard. MiniBrowser's downloads
        bar grows under the page with each download, and a click that comes
        while the page is resized for it can miss (seen here: one quick save
        in 40); a key goes to its element wherever it is."""
        from selenium.webdriver.common.keys import Keys
        self.driver.find_elements(self.by.CSS_SELECTOR, selector)[index].send_keys(Keys.ENTER)

    def saved(self, click, folder):
        click()
        finished(folder)

    def quit(self):
        super().quit()
        self.x.terminate()
        self.x.wait()


class Firefox:
    """Headless Firefox ESR through firefox.js, puppeteer-core over
    WebDriver BiDi."""
    name = "firefox"

    def __init__(self, width, height, scheme, downloads):
        self.bridge = subprocess.Popen(
            [tool("KELDRIM_NODE", "node"), os.path.join(HERE, "firefox.js"),
             tool("KELDRIM_FIREFOX", "firefox-esr"), downloads, scheme],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.ask(size=[width, height])

    def ask(self, **request):
        self.bridge.stdin.write(json.dumps(request) + "\n")
        self.bridge.stdin.flush()
        answer = json.loads(self.bridge.stdout.readline() or '{"error": "firefox.js ended"}')
        if "error" in answer:
            raise RuntimeError(f"Firefox: {next(iter(request))}: {answer['error']}")
        return answer["value"]

    def open(self, url):
        self.ask(open=url)

    def run(self, body, *args):
        return self.ask(run=body, args=list(args))

    def choose(self, paths, index=0):
        self.ask(choose=list(paths), index=index)

    def click(self, selector, index=0):
        self.ask(click=selector, index=index)

    def key(self, name):
        self.ask(key=name)

    def screenshot(self, path):
        self.ask(screenshot=path)

    def saved(self, click, folder):
        click()
        finished(folder)

    def quit(self):
        self.ask(quit=True)
        self.bridge.wait()


ENGINES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}

# The engines still running, which a case that fails on an error leaves to
# be stopped at exit.
LIVE = []

# The text of each result's parts, by index, and what it holds besides.
RESULT = """const r = document.querySelectorAll('[data-status]')[arguments[0]];
const pre = r.querySelector('pre');
return {status: r.dataset.status, heading: r.querySelector('h2').textContent,
    line: r.querySelector('.status').textContent, text: pre.textContent,
    download: r.querySelector('a[download]').download,
    others: Array.from(r.querySelectorAll('*'), e => e.tagName).filter(t => t !== 'SPAN').join(' '),
    spans: Array.from(pre.querySelectorAll('*')).every(
        e => e.tagName === 'SPAN' && e.parentNode === pre && !e.children.length)};"""


class Page:
    """The page in one engine, width by height CSS px in the colour scheme
    scheme, with the files of rows in a folder."""

    def __init__(self, rows=ROWS, width=1280, height=800, scheme="light"):
        self.tmp = tempfile.TemporaryDirectory(dir=OUT)
        self.folder = os.path.join(self.tmp.name, "files")
        self.downloads = os.path.join(self.tmp.name, "downloads")
        os.mkdir(self.folder)
        os.mkdir(self.downloads)
        self.native = make(self.folder, rows)
        self.engine = ENGINES[ENGINE](width, height, scheme, self.downloads)
        LIVE.append(self.engine)
        self.url = pathlib.Path(PAGE).as_uri()
        self.engine.open(self.url)
        # How long the page holds its main thread, from each choice's change
        # event on, as the browser's own making of the list of files comes
        # before it: Chromium times each task of 50 ms or more itself (the
        # Long Tasks API), and its trace gives how long the thread ran in
        # each; elsewhere a timer of the test's own, which ticks every 10 ms
        # while the main thread is free, clocks the gaps.
        self.run("window.held = 0; window.since = window.tick = performance.now(); window.tasks = [];"
                 "addEventListener('change', () => { held = 0; tick = performance.now();"
                 " since = performance.mark('choice').startTime; }, true);"
                 "setInterval(() => { const now = performance.now(); held = Math.max(held, now - tick); tick = now; }, 10);"
                 "if (PerformanceObserver.supportedEntryTypes.includes('longtask')) new PerformanceObserver(l =>"
                 " tasks.push(...l.getEntries().map(e => [e.startTime, e.duration]))).observe({type: 'longtask'})")
        self.failed = False

    def check_held(self, what, more=lambda: ""):
        """Fails when the page held its main thread for more than 100 ms
        since the last choice's change event, saying more(), and gives how
        long it held it. In Chromium, that is the longest time that the
        thread ran in a task of 50 ms or more that began since then, else
        0, so that a machine that runs other work meanwhile (seen: a task
        of 193 ms on a virtual machine of two cores) fails no case; such a
        task is only reported. The task that fires the change event is the
        browser's: it puts the chosen files in the input, and ran on for 62
        ms after the event for 20,000 files. Elsewhere it is the longest gap
        between two ticks of the test's timer, which is at least the
        longest task, and more when the engine runs the timer late: a gap
        of up to a second may be the timer late while the page yields as
        it should (seen: 444 ms), and is only reported; a longer one is a
        freeze, whatever its cause."""
        if hasattr(self.engine, "thread_times"):
            since, tasks = self.run("return [since, tasks.filter(t => t[0] >= since)]")
            held = max(self.engine.thread_times("choice", since, tasks), default=0)
            took = max((length for _, length in tasks), default=0)
            if took > 100 >= held:
                print(f"{what}: a task took {took:.0f} ms, but the page's main thread ran at most {held:.0f} ms in one")
        else:
            held = self.run("return held")
            if 100 < held <= 1000:
                print(f"SKIP: {ENGINE}: {what}: the main thread's longest task, which only Chromium's"
                      f" Long Tasks API times; the test's timer ran at most {held:.0f} ms late")
                return held
        if held > 100:
            self.fail(f"{what}: the page held its main thread for {held:.0f} ms{more()}")
        return held

    def run(self, body, *args):
        return self.engine.run(body, *args)

    def choose(self, paths, index=0, wait=True):
        """Chooses the files paths, as a user does, in the file input index,
        in place of any chosen before, and waits for their results."""
        self.engine.choose([os.path.join(self.folder, p) for p in paths], index)
        if wait:
            self.wait_for([os.path.basename(p) for p in paths])

    def headings(self):
        return self.run("return Array.from(document.querySelectorAll('[data-status] h2'),"
                        " h => h.textContent)")

    def wait_for(self, headings, seconds=20):
        wait(f"the results of {headings[:5]}", lambda: self.headings() == list(headings), seconds)

    def wait_summary(self, names):
        """Waits for the summary above the results of the files names."""
        want = summary([self.native[name][1] for name in names])
        wait("the summary", lambda: self.run("return document.getElementById('summary').textContent") == want)

    def fail(self, what):
        print(f"FAIL: {what}")
        self.failed = True

    def check(self, index, path, save=True, heading=None):
        """Checks result index against what the native keldrim gives for
        path: the status, its line, the text shown, that the name and the
        output are text, not markup, the name that Save gives and, with
        save, the bytes that it saves."""
        want, status = self.native[path]
        heading = heading or os.path.basename(path)
        got = self.run(RESULT, index)
        expected = {"status": str(status), "heading": heading, "line": f"exit status {status}",
                    "text": render(want), "download": saved_as(heading),
                    "others": "H2 P PRE BUTTON A", "spans": True}
        for key, value in expected.items():
            if got[key] != value:
                self.fail(f"{path}: {key} is {got[key]!r}, expected {value!r}")
        saved = self.save(index) if save else want
        if saved != want:
            self.fail(f"{path}: saves {saved!r}, native prints {want!r}")

    def save(self, index):
        """Clicks the Save link of result index and gives the bytes that it
        saves."""
        for old in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, old))
        self.engine.saved(lambda: self.engine.click("a[download]", index), self.downloads)
        [saved] = os.listdir(self.downloads)
        with open(os.path.join(self.downloads, saved), "rb") as f:
            return f.read()

    def close(self):
        if self.run("return 'pwned' in window"):
            self.fail("a file's name ran as markup")
        LIVE.remove(self.engine)
        self.engine.quit()
        self.tmp.cleanup()
        return 1 if self.failed else 0


def case_each():
    """Every row, chosen alone, each choice in place of the one before."""
    page = Page()
    for name, _ in ROWS:
        page.choose([name])
        page.check(0, name)
    return page.close()


def case_together():
    """Every row chosen at once: one result for each, in the order chosen,
    and the summary above them.
    Only the first and the last are saved: Chromium drops downloads when
    more than ten come within seconds of each other."""
    page = Page()
    names = [name for name, _ in reversed(ROWS)]
    page.choose(names)
    for i, name in enumerate(names):
        page.check(i, name, save=i in (0, len(names) - 1))
    page.wait_summary(names)
    return page.close()


def case_archives():
    """Every archive chosen alone, each in place of the one before: a result
    for each file in it, in the order of its directory, with the bytes and
    status of the command on that file unpacked, or for the archive."""
    return chosen_alone(ARCHIVES)


def case_containers():
    """Every container chosen alone, as the archives are: gzip, tar, and
    containers in containers, Linux's, MS-DOS's and a Mac's ZIP names, and
    the formats that the page names."""
    return chosen_alone(CONTAINERS)


def chosen_alone(rows):
    """Each of rows chosen alone, in place of the one before, and its
    results checked. MiniBrowser's downloads bar squeezes the page to
    nothing after about 14 downloads, and Chromium stops saving after about
    15 (seen here), so the page is opened anew before it would save more
    than 10."""
    failed = 0
    while rows:
        page, saved = Page(rows), 0
        while rows and (not saved or saved + len(headings(page.native, [rows[0][0]])) <= 10):
            [(name, *_), *rows] = rows
            results = headings(page.native, [name])
            page.choose([name], wait=False)
            page.wait_for(results)
            for i, heading in enumerate(results):
                page.check(i, heading, heading=heading)
            saved += len(results)
        failed |= page.close()
    return failed


def case_archives_and_images():
    """Archives and images chosen together: their results in the order
    chosen, each archive's together."""
    page = Page(ROWS[:2] + ARCHIVES[:3])
    names = [ROWS[0][0], ARCHIVES[2][0], ROWS[1][0], ARCHIVES[0][0]]
    page.choose(names, wait=False)
    results = headings(page.native, names)
    page.wait_for(results)
    for i, heading in enumerate(results):
        page.check(i, heading, heading=heading, save=i in (0, len(results) - 1))
    return page.close()


def case_large():
    """A 64 MiB file in an archive, deflated and stored, gives its result
    within seconds. Prints how long each takes."""
    noise = random.Random(0).randbytes((64 << 20) - len(SAMPLE_BYTES))
    page = Page([("64 MiB deflated.zip", 'cp "$sample" big.nes && truncate -s 64M big.nes && '
                  'zip -qX "$name" big.nes && rm big.nes', ()),
                 ("64 MiB stored.zip", python_zip([("big.nes", SAMPLE_BYTES + noise)],
                                                  method=zipfile.ZIP_STORED), ())])
    for name in ["64 MiB deflated.zip", "64 MiB stored.zip"]:
        [heading] = headings(page.native, [name])
        start = time.monotonic()
        page.choose([name], wait=False)
        page.wait_for([heading], seconds=60)
        took = time.monotonic() - start
        print(f"{ENGINE}: {name}: its result in {took:.2f} s")
        page.check(0, heading, heading=heading)
        if took > 10:
            page.fail(f"{name} took {took:.2f} s")
    return page.close()


def entries_zip(count, data, method, name="{:06}.nes"):
    """A maker of an archive of count entries, the ith named by name and
    holding data(i)."""
    def make(path):
        with zipfile.ZipFile(path, "w", method) as archive:
            for i in range(count):
                archive.writestr(zipfile.ZipInfo(name.format(i)), data(i))
    return make


def overlapping(path):
    """An archive of 2,000 central entries that all point at the one 16 MiB
    entry that it holds."""
    python_zip([("big.nes", S + random.Random(0).randbytes((16 << 20) - len(S)))],
               method=zipfile.ZIP_STORED)(path)
    data = pathlib.Path(path).read_bytes()
    at = data.index(b"PK\x01\x02")
    entry = data[at:data.index(b"PK\x05\x06")]
    directory = b"".join(entry[:46] + f"{i:07}".encode() + entry[46 + 7:] for i in range(2000))
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 2000, 2000, len(directory), at, 0)
    pathlib.Path(path).write_bytes(data[:at] + directory + end)


# The runs that the page's reader gives for the file chosen, while the page
# itself is kept from reading it, as lines of
# each run's path and the CRC-32 of its content, or "-" for one that can't
# be read; in window.tally when done, with the time that they took.
TALLY = """window.tally = null;
(async () => {
  const start = performance.now(), lines = [];
  for await (const run of runs(document.getElementById('files').files[0], Module.__Z12image_extentv(), () => {}))
    lines.push(run.path + '\\t' + (run.content === unreadable ? '-' : crc32(run.content)));
  tally = { lines: lines.join('\\n'), took: performance.now() - start };
})();"""


def case_entries():
    """Archives of 70,000 sample images and of 200,000 one-byte files give
    the run of every entry right within minutes, and so, within a minute, does
    one of 2,000 entries that all overlap, each of which can't be read; none
    holds the page's main thread for more than 100 ms. Prints the time and
    the longest hold of each."""
    rows = [
        ("70000.zip", entries_zip(70000, lambda i: S, zipfile.ZIP_DEFLATED),
         "\n".join(f"{i:06}.nes\t{zlib.crc32(S)}" for i in range(70000)), 300),
        ("200000.zip", entries_zip(200000, lambda i: bytes([i & 0xff]), zipfile.ZIP_STORED),
         "\n".join(f"{i:06}.nes\t{zlib.crc32(bytes([i & 0xff]))}" for i in range(200000)), 300),
        ("overlapping.zip", overlapping, "\n".join(f"{i:07}\t-" for i in range(2000)), 60),
    ]
    page = Page([])
    for name, maker, _, _ in rows:
        maker(os.path.join(page.folder, name))
    for name, _, want, seconds in rows:
        page.run("document.getElementById('files').onchange = null")
        page.choose([name], wait=False)
        page.run(TALLY)
        wait(f"the runs of {name}", lambda: page.run("return tally !== null"), seconds)
        held, took, got = page.check_held(name), page.run("return tally.took"), page.run("return tally.lines")
        print(f"{ENGINE}: {name}: {took / 1000:.1f} s, held at most {held:.0f} ms")
        if got != want:
            wrong = next(i for i, (a, b) in enumerate(zip(got.split("\n") + [""], want.split("\n"))) if a != b)
            page.fail(f"{name}: run {wrong} is {got.split(chr(10))[wrong:wrong + 1]}, expected {want.split(chr(10))[wrong]}")
    return page.close()


def case_heap():
    """A 4 GiB entry of zeros after the sample, deflated, gives its result
    with the page's JavaScript heap never more than 256 MiB above where it
    began, sampled through Chromium's DevTools protocol, and without holding
    the page's main thread for more than 100 ms. Prints the time, the peak
    and the longest hold."""
    if ENGINE != "chromium":
        skip("only Chromium's DevTools protocol gives the heap's size")

    def make(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            with archive.open("big.nes", "w", force_zip64=True) as entry:
                entry.write(S)
                zeros = bytes(1 << 20)
                for _ in range(4096):
                    entry.write(zeros)
        return [("4 GiB.zip: big.nes", "big.nes", S)]
    page = Page([("4 GiB.zip", make)])
    used = lambda: page.engine.cdp("Runtime.getHeapUsage")["usedSize"]
    start, peak, began = used(), 0, time.monotonic()
    page.choose(["4 GiB.zip"], wait=False)
    while page.headings() != ["4 GiB.zip: big.nes"]:
        if time.monotonic() - began > 280:
            raise AssertionError("timed out waiting for the result of 4 GiB.zip")
        peak = max(peak, used() - start)
        time.sleep(0.2)
    held = page.check_held("4 GiB.zip")
    print(f"{ENGINE}: 4 GiB.zip: {time.monotonic() - began:.1f} s, heap at most {peak / 2**20:.1f} MiB above its start,"
          f" held at most {held:.0f} ms")
    page.check(0, "4 GiB.zip: big.nes", heading="4 GiB.zip: big.nes")
    if peak > 256 << 20:
        page.fail(f"the heap grew {peak / 2**20:.0f} MiB")
    return page.close()


def case_drop():
    """Files dropped onto the page, here the real files of a second file
    input that the test adds, in drag events of its own: the page takes
    the drag over and the drop, which the browser would otherwise handle
    itself, and outlines itself while files are dragged over it. A link
    dragged along with them gives no result of its own, and the page
    finishes its work."""
    page = Page(ROWS[:3])
    names = [name for name, _ in ROWS[:3]]
    page.run("document.body.append(Object.assign("
             "document.createElement('input'), {type: 'file', multiple: true}))")
    page.choose(names, index=1, wait=False)
    drag = ("const data = new DataTransfer();"
            "for (const f of document.querySelectorAll('input[type=file]')[1].files) data.items.add(f);"
            # A link dragged along with the files, which the page leaves.
            "data.items.add('https://example.org/', 'text/uri-list');"
            "const event = new DragEvent(arguments[0], {dataTransfer: data, bubbles: true, cancelable: true});"
            "document.querySelector('h1').dispatchEvent(event);"
            "return [event.defaultPrevented, getComputedStyle(document.body).outlineStyle]")
    for event, taken, outline in [("dragover", True, "dashed"), ("dragleave", False, "none"),
                                  ("dragover", True, "dashed"), ("drop", True, "none")]:
        got = page.run(drag, event)
        if got != [taken, outline]:
            page.fail(f"{event}: taken, outline {got}, expected {[taken, outline]}")
    page.wait_for(names)
    for i, name in enumerate(names):
        page.check(i, name)
    page.wait_summary(names)
    return page.close()


def case_drag():
    """A real drag and drop of files and a folder from outside the page: the
    results are right, the page stays where it is, and nothing is saved."""
    if ENGINE != "chromium":
        skip(f"{ENGINE}: only Chromium's DevTools protocol drags files from outside the page")
    rows = ROWS[:2] + FOLDERS[:1]
    page = Page(rows)
    names = [name for name, _ in rows]
    data = {"items": [], "files": [os.path.join(page.folder, n) for n in names],
            "dragOperationsMask": 1}
    for kind in ["dragEnter", "dragOver", "drop"]:
        page.engine.cdp("Input.dispatchDragEvent", type=kind, x=100, y=100, data=data)
    page.wait_for(names)
    for i, name in enumerate(names):
        page.check(i, name, save=False)
    time.sleep(1)
    url = page.run("return location.href")
    if url != page.url or os.listdir(page.downloads) or page.engine.events("Page.downloadWillBegin"):
        page.fail(f"after the drop the page is at {url}, downloads {os.listdir(page.downloads)}")
    return page.close()


def case_offline():
    """Loading the page, choosing files and saving a result request nothing
    but the page itself, and the page's policy refuses a connection."""
    page = Page(ROWS[:2])
    page.choose([ROWS[0][0], ROWS[1][0]])
    page.save(1)
    if ENGINE == "chromium":
        requests = [e["request"]["url"] for e in page.engine.events("Network.requestWillBeSent")]
        if requests != [page.url]:
            page.fail(f"requests {requests}, expected only {page.url}")
    loaded = page.run("return performance.getEntriesByType('resource').map(e => e.name)")
    if loaded:
        page.fail(f"loads {loaded}")
    refused = page.run(
        "return new Promise(done => {"
        "addEventListener('securitypolicyviolation', e => done(e.effectiveDirective));"
        "fetch('http://127.0.0.1:9/').catch(() => setTimeout(() => done('no violation'), 1000))})")
    if refused != "connect-src":
        page.fail(f"a connection gives {refused}, expected a connect-src violation")
    return page.close()


# The sizes and colour schemes that the layout and accessibility cases try:
# a phone's, under mobile emulation in Chromium, and a computer's.
LOOKS = [(360, 740, "light"), (360, 740, "dark"), (1280, 800, "light"), (1280, 800, "dark")]

# A result of each kind, the one with a long name for its long lines.
SHOWN = [ROWS[0], ROWS[7], ROWS[13]]


def case_layout():
    """At each size, nothing scrolls sideways, the output included, nor
    after Copy has told a screen reader a long name: a long line wraps, and its wrapped part is indented, unlike the line after
    it. A status 1 looks different from a status 0, and a dark colour
    scheme is followed. Writes screenshots of each."""
    backs = {}
    for width, height, scheme in LOOKS:
        page = Page(SHOWN, width, height, scheme)
        page.choose([name for name, _ in SHOWN])
        # The page tells the announcer its summary once it is done, which
        # would take the place of what Copy tells it.
        wait("the summary", lambda: page.run("return document.getElementById('summary').textContent"))
        # Copy tells the announcer the long name; with no clipboard to wait
        # for, at once.
        page.run("Object.defineProperty(navigator, 'clipboard', {value: undefined});"
                 "document.querySelectorAll('article button')[2].click()")
        wait("the copy", lambda: "<img" in page.run("return document.getElementById('said').textContent"))
        layout = page.run(
            "const doc = document.documentElement;"
            # A file input's own parts are the browser's, which Firefox
            # lays out wider than the input, unseen.
            # The screen reader's announcer is a clipped box of 1 px, whose
            # text is wider than that.
            "const wide = [...document.querySelectorAll('body *')].filter(e =>"
            "  e.getBoundingClientRect().right > doc.clientWidth + 0.5 ||"
            "  (getComputedStyle(e).display !== 'inline' && e.tagName !== 'INPUT' && e.id !== 'said' &&"
            "   e.scrollWidth > e.clientWidth));"
            "const style = e => getComputedStyle(e).borderLeftColor;"
            "const [ok, bad] = document.querySelectorAll('article');"
            # The left edge of each line box of each line of the output.
            "const edges = [...document.querySelectorAll('pre span')].map(span => {"
            "  const range = document.createRange(); range.selectNodeContents(span);"
            "  const rects = [...range.getClientRects()].filter(r => r.width > 0);"
            "  return rects.filter((r, i) => !i || r.top > rects[i - 1].top + 1).map(r => Math.round(r.left));});"
            "return {page: doc.scrollWidth - doc.clientWidth, wide: wide.map(e => e.tagName),"
            " edges: edges, ok: style(ok), bad: style(bad),"
            " back: getComputedStyle(document.body).backgroundColor}")
        if layout["page"] > 0 or layout["wide"]:
            page.fail(f"{width}x{height}: the page scrolls sideways by {layout['page']} px, "
                      f"these are wider than their box or the page: {layout['wide']}")
        wrapped = [e for e in layout["edges"] if len(e) > 1]
        if width == 360 and not wrapped:
            page.fail(f"{width}x{height}: no line wraps: {layout['edges']}")
        starts = {e[0] for e in layout["edges"]}
        for edges in wrapped:
            if len(starts) != 1 or min(edges[1:]) <= edges[0]:
                page.fail(f"{width}x{height}: a wrapped line's parts start at {edges}, "
                          f"lines at {sorted(starts)}")
        if layout["ok"] == layout["bad"]:
            page.fail(f"{width}x{height}: status 0 and 1 look alike: {layout['ok']}")
        backs[scheme] = layout["back"]
        for i, (name, _) in enumerate(SHOWN):
            page.check(i, name, save=False)
        page.engine.screenshot(os.path.join(OUT, f"page-{ENGINE}-{width}x{height}-{scheme}.png"))
        if page.close():
            return 1
    if backs["light"] == backs["dark"]:
        print(f"FAIL: the dark scheme has the light background {backs['dark']}")
        return 1
    return 0


# What axe-core checks: every rule of WCAG 2.0, 2.1 and 2.2, A and AA, and
# its best practices.
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]


def contrast(one, two):
    """The contrast ratio of two computed colours, rgb(R, G, B)."""
    def luminance(colour):
        rgb = [int(float(v)) / 255 for v in colour[colour.index("(") + 1:-1].split(",")[:3]]
        r, g, b = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in rgb]
        return 0.2126 * r + 0.7152 * g + 0.0722 * b
    light, dark = sorted([luminance(one), luminance(two)], reverse=True)
    return (light + 0.05) / (dark + 0.05)


def case_access():
    """At each size and in each scheme, before any file and with results
    that include a failure: axe-core finds no violation, and each control,
    reached with Tab, shows an outline of at least 2 px that has a contrast
    of at least 3:1 with the page."""
    with open(tool("KELDRIM_AXE", "axe.min.js")) as f:
        axe = f.read()
    failed = 0
    for width, height, scheme in LOOKS:
        page = Page(SHOWN, width, height, scheme)
        for state in ["before any file", "with results"]:
            if state == "with results":
                page.choose([name for name, _ in SHOWN])
            where = f"{width}x{height} {scheme}, {state}"
            found = page.run(axe + ";return axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}})"
                             ".then(r => r.violations.map(v => v.id + ': ' + v.help + ': '"
                             " + v.nodes.map(n => n.target.join(' ')).join(', ')))", AXE_TAGS)
            for violation in found:
                page.fail(f"{where}: {violation}")
            if ENGINE == "firefox" or ENGINE == "webkit" and width < 447:
                print(f"SKIP: {where}: the focus outlines, which headless Firefox never shows,"
                      " its window never having the focus, nor WebKit in the frame that a narrow"
                      " page is tested in")
                continue
            page.run("document.activeElement.blur(); scrollTo(0, 0)")
            reached = []
            for _ in range(12):
                page.engine.key("Tab")
                focus = page.run(
                    "const e = document.activeElement, s = getComputedStyle(e);"
                    "return e === document.body ? null : {name: e.tagName + (e.id ? '#' + e.id : '') +"
                    " (e.getAttribute('aria-label') ? ' ' + e.getAttribute('aria-label') : ''),"
                    " style: s.outlineStyle, width: parseFloat(s.outlineWidth), colour: s.outlineColor,"
                    " back: getComputedStyle(document.body).backgroundColor}")
                if not focus or focus["name"] in reached:
                    break
                reached.append(focus["name"])
                ratio = contrast(focus["colour"], focus["back"])
                if focus["style"] == "none" or focus["width"] < 2 or ratio < 3:
                    page.fail(f"{where}: {focus['name']} shows a {focus['width']} px {focus['style']}"
                              f" outline, contrast {ratio:.2f}:1")
            want = 2 + (2 * len(SHOWN) if state == "with results" else 0)
            if len(reached) != want:
                page.fail(f"{where}: Tab reaches {reached}, expected {want} controls")
        failed |= page.close()
    return failed


def case_folders():
    """A chosen folder gives the not-found line; so does the second of two
    files of one name, one a file and one a folder, chosen together."""
    if ENGINE == "firefox":
        skip("Firefox's WebDriver BiDi refuses to put a folder in a file input")
    page = Page(FOLDERS)
    page.choose([FOLDERS[0][0]])
    page.check(0, FOLDERS[0][0])
    page.choose([FOLDERS[1][0], FOLDERS[2][0]])
    page.check(0, FOLDERS[1][0])
    page.check(1, FOLDERS[2][0])
    return page.close()


# What the page shows while it works, as each tick of a timer saw it, and
# each text that the page told a screen reader, as an observer saw it
# change.
WATCH = """window.seen = []; window.told = [];
setInterval(() => { const p = document.getElementById('progress');
    seen.push({at: Math.round(performance.now()), shown: !p.hidden, value: p.value, max: p.max,
               busy: document.getElementById('results').getAttribute('aria-busy')}); }, 10);
new MutationObserver(() => told.push(document.getElementById('said').textContent))
    .observe(document.getElementById('said'), {childList: true, characterData: true, subtree: true});"""


def summary(statuses):
    """The line that the page shows above results of these statuses."""
    failed = sum(1 for s in statuses if s)
    return (f"{len(statuses):,} result{'s' * (len(statuses) != 1)}: {len(statuses) - failed:,} "
            f"with exit status 0, {failed:,} with exit status 1.")


def case_many():
    """One choice of 20,000 small files, at a fresh machine's limit of 1024
    open files, all of whose results are right: the sample, a short copy,
    which names the file, and an empty file in turn. The page never holds
    its main thread for more than 100 ms; a progress bar counts the files
    done of all while it works; a screen reader is told that the page
    started and then the summary, and the results, a polite live region,
    are busy until they are all there. The results come in blocks of at
    most 100, which the browser lays out only on the screen. Prints how
    long it took."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, soft), hard))
    page = Page([])
    names = [f"{i:05}.nes" for i in range(20000)]
    for i, name in enumerate(names):
        with open(os.path.join(page.folder, name), "wb") as f:
            f.write([SAMPLE_BYTES, SAMPLE_BYTES[:3500], b""][i % 3])
    with concurrent.futures.ThreadPoolExecutor(16) as pool:
        native = list(pool.map(lambda name: keldrim(page.folder, name), names))
    page.run(WATCH)
    start = time.monotonic()
    page.choose(names, wait=False)
    # Only the summary is asked for while the page works: the test's own
    # script holds the main thread too.
    wait("the summary", lambda: page.run("return document.getElementById('summary').textContent"), 300)
    took = time.monotonic() - start

    def gaps():
        seen = page.run("return seen")
        gaps = sorted(zip((b["at"] - a["at"] for a, b in zip(seen, seen[1:])), seen[1:]), key=lambda g: -g[0])
        return f"; the longest gaps end at {gaps[:5]}"
    held = page.check_held(f"{len(names)} files", gaps)
    print(f"{ENGINE}: {len(names)} files in {took:.1f} s, the main thread held for at most {held:.0f} ms")
    seen = page.run("return seen")
    page.wait_for(names, seconds=0)
    shown = page.run("return Array.from(document.querySelectorAll('[data-status]'),"
                     " r => [r.dataset.status, r.querySelector('pre').textContent])")
    wrong = [name for name, (want, status), got in zip(names, native, shown)
             if got != [str(status), render(want)]]
    if wrong:
        page.fail(f"{len(wrong)} results are wrong, the first {wrong[0]}: "
                  f"{shown[names.index(wrong[0])]!r}")
    told = page.run("return told")
    working = [s for s in seen if s["shown"]]
    if not any(0 < s["value"] < s["max"] == len(names) and s["busy"] == "true" for s in working):
        page.fail(f"while working, the progress bar and results were only {working[:3]}")
    if seen[-1]["shown"] or seen[-1]["busy"] != "false":
        page.fail(f"when done, the progress bar and results are {seen[-1]}")
    want = summary([status for _, status in native])
    got = page.run("const r = document.getElementById('results');"
                   "return [document.getElementById('summary').textContent, r.getAttribute('aria-live'),"
                   " r.querySelectorAll('[data-status]').length]")
    if got != [want, "polite", len(names)]:
        page.fail(f"the summary, the results' aria-live and their number are {got}, expected "
                  f"{[want, 'polite', len(names)]}")
    # With blocks that grew without bound, Firefox and WebKit froze for up
    # to 1.5 s at a time on one machine, though not on another.
    blocks = page.run("return Array.from(document.querySelectorAll('#results > div'), b => b.childElementCount)")
    if max(blocks, default=0) > 100:
        page.fail(f"the results come in blocks of {blocks[:5]}, more than 100 in one")
    if told != ["Reading 20,000 files.", want]:
        page.fail(f"a screen reader is told {told[:4]}")
    return page.close()


def case_names():
    """An archive's paths that name no file, or lead out of its folder
    through "." parts: the command's result for each, as in a folder where
    nothing by that name is, or that it can't read; and an archive whose
    only file has an empty name."""
    page = Page([])
    python_zip([(n, SAMPLE_BYTES) for n in [".", "./../x.nes", "./a.nes"]])(os.path.join(page.folder, "dots.zip"))
    python_zip([("", SAMPLE_BYTES)])(os.path.join(page.folder, "unnamed.zip"))
    empty = tempfile.mkdtemp(dir=page.tmp.name)
    banner = keldrim(empty)[0].splitlines(keepends=True)[0]
    with open(os.path.join(empty, "a.nes"), "wb") as f:
        f.write(SAMPLE_BYTES)
    page.native = {"dots.zip: .": keldrim(empty, "."),
                   "dots.zip: ./../x.nes": (banner + b"file ./../x.nes can't be read.\n", 1),
                   "dots.zip: ./a.nes": keldrim(empty, "./a.nes"),
                   "unnamed.zip: ": keldrim(empty, "")}
    for name in ["dots.zip", "unnamed.zip"]:
        results = headings(page.native, [name])
        page.choose([name], wait=False)
        page.wait_for(results)
        for i, heading in enumerate(results):
            page.check(i, heading, heading=heading, save=False)
    return page.close()


def case_sample():
    """The Try the sample button shows the result of sample/sample.nes."""
    page = Page(ROWS[:1])
    page.engine.click("#sample")
    page.wait_for(["sample.nes"])
    page.check(0, "sample.nes")
    return page.close()


def case_race():
    """A choice whose files take long to read doesn't replace a later one."""
    page = Page(ROWS[:2])
    page.run("const stream = Blob.prototype.stream; window.reads = 0;"
             "Blob.prototype.stream = function () { const late = window.slow ? 1500 : 0; reads++;"
             " return stream.call(this).pipeThrough(new TransformStream("
             "  {start: () => new Promise(r => setTimeout(r, late))})); }")
    page.run("window.slow = true")
    page.choose([ROWS[1][0]], wait=False)
    wait("the first read", lambda: page.run("return reads") > 0)
    page.run("window.slow = false")
    page.choose([ROWS[0][0]])
    time.sleep(2)
    page.wait_for([ROWS[0][0]], seconds=0)
    page.check(0, ROWS[0][0], save=False)
    return page.close()


def case_copy():
    """Copy puts the text shown on the clipboard, selects it, says so on
    its button and to a screen reader; where the clipboard refuses, or
    there is none (a page served over plain http), it says that the text
    is selected."""
    page = Page([ROWS[10], ROWS[12], ROWS[0]])
    names = [ROWS[10][0], ROWS[12][0], ROWS[0][0]]
    page.choose(names)
    if ENGINE == "chromium":
        page.engine.cdp("Browser.grantPermissions",
                        permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
    # What the page hands the clipboard; the second time, the clipboard
    # refuses.
    page.run("window.copies = []; const write = navigator.clipboard.writeText.bind(navigator.clipboard);"
             "navigator.clipboard.writeText = t => { copies.push(t);"
             " return copies.length > 1 ? Promise.reject(new Error('refused')) : write(t); }")
    for i, (label, said) in enumerate([("Copied", "Copied the output for "),
                                       ("Selected", "Could not copy: selected the output for "),
                                       ("Selected", "Could not copy: selected the output for ")]):
        if i == 2:
            page.run("Object.defineProperty(navigator, 'clipboard', {value: undefined})")
        page.engine.click("article button", i)
        wait("the copy", lambda: page.run(
            "return document.querySelectorAll('article button')[arguments[0]].textContent", i) != "Copy")
        want = render(page.native[names[i]][0])
        got = page.run("const b = document.querySelectorAll('article button')[arguments[0]];"
                       "return {label: b.textContent, said: document.querySelector('[role=status]').textContent,"
                       " selected: getSelection().toString(), copied: copies[arguments[0]]}", i)
        # Engines differ on whether a selection holds the line end at its end.
        got["selected"] = got["selected"].rstrip("\n") + "\n"
        expected = {"label": label, "said": said + names[i], "selected": want,
                    "copied": want if i < 2 else None}
        for key, value in expected.items():
            if got.get(key) != value:
                page.fail(f"{names[i]}: {key} is {got.get(key)!r}, expected {value!r}")
        if ENGINE == "chromium" and i == 0:
            copied = page.run("return navigator.clipboard.readText().catch(String)")
            if copied != want:
                page.fail(f"the clipboard holds {copied!r}, expected {want!r}")
    return page.close()


def page_valid():
    """The page is one file of at most 64 KiB, and the Nu HTML checker
    finds no error in it."""
    size = os.path.getsize(PAGE)
    failed = 0
    print(f"the page is {size} bytes")
    if size > 64 << 10:
        print(f"FAIL: the page is {size} bytes, more than 64 KiB")
        failed = 1
    vnu = os.path.join(os.environ["NODE_PATH"], "vnu-jar", "build", "dist", "vnu.jar")
    checked = subprocess.run([tool("KELDRIM_JAVA", "java"), "-jar", vnu, "--errors-only", PAGE])
    if checked.returncode:
        print("FAIL: the Nu HTML checker finds errors")
        failed = 1
    return failed


if __name__ == "__main__":
    ENGINE, CASE, PAGE, KELDRIM, OUT = sys.argv[1:]
    # The browsers leave folders in TMPDIR, and Chromium makes a socket
    # there, whose path can't be longer than 107 bytes: they get a folder of
    # their own in /tmp, removed once they have been stopped.
    os.environ["TMPDIR"] = tempfile.mkdtemp(prefix="keldrim-page-", dir="/tmp")
    atexit.register(shutil.rmtree, os.environ["TMPDIR"], True)
    atexit.register(lambda: [engine.quit() for engine in LIVE])
    sys.exit(globals()[f"case_{CASE}" if ENGINE else f"page_{CASE}"]())
