"""The files that the page's tests choose, and what the native keldrim
prints for each, which the page must show.

A table is a list of rows, each a file's name first: ROWS of images,
FOLDERS of folders, ARCHIVES and ZIP_NAMES of ZIP archives, CONTAINERS of
gzip, tar, containers in containers and the formats that the page names. A
case picks rows by name, with named(). make(folder, rows) makes the files
of rows and gives the native keldrim's results, by heading, and
headings(native, names) lists the headings of files in order.
given.KELDRIM is the native keldrim.
"""

import bz2
import functools
import io
import lzma
import os
import pathlib
import random
import struct
import subprocess
import tarfile
import tempfile
import zipfile
import zlib

import given

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE = os.path.join(os.path.dirname(TESTS), "sample", "sample.nes")
with open(SAMPLE, "rb") as f:
    SAMPLE_BYTES = f.read()
S = SAMPLE_BYTES
SHORT = S[:3500]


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
    # DEL in an output that is otherwise printable ASCII; a name that has
    # no place to break.
    ("del.nes", 'cp "$sample" "$name" && printf "\\110" | put "$name" 3538'),
    ("Super_Mario_Bros._(Japan)_(Rev_1)_(Famicom_Mini)_[hM04]_(translated_to_every_language).nes", 'cp "$sample" "$name"'),
    # The names of the runtime's own folders.
    ("tmp", 'cp "$sample" "$name"'),
    ("dev", 'head -c 3500 "$sample" > "$name"'),
    ("proc", 'cp "$sample" "$name"'),
    ("home", ': > "$name"'),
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


def gzip_member(data, name=None, hcrc=False, extra=None, comment=None, deflated=None):
    """One gzip member of data, deflated (or as deflated, when given), with
    its extra field, name and comment stored when given (bytes), and the
    header's CRC-16 with hcrc."""
    flags = [(4, extra), (8, name), (16, comment)]
    head = b"\x1f\x8b\x08" + bytes([sum(f for f, v in flags if v is not None) | (2 if hcrc else 0)]) + bytes(5) + b"\xff"
    head += struct.pack("<H", len(extra)) + extra if extra is not None else b""
    head += b"".join(v + b"\0" for f, v in flags[1:] if v is not None)
    if hcrc:
        head += struct.pack("<H", zlib.crc32(head) & 0xffff)
    if deflated is None:
        deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
        deflated = deflate.compress(data) + deflate.flush()
    return head + deflated + struct.pack("<II", zlib.crc32(data), len(data))


def stored(data):
    """data as deflate's stored blocks, each as long as a block can be."""
    pieces = [data[i:i + 0xffff] for i in range(0, len(data), 0xffff)]
    return b"".join(bytes([i == len(pieces) - 1]) + struct.pack("<HH", len(p), len(p) ^ 0xffff) + p
                    for i, p in enumerate(pieces))


def across():
    """Two gzip members, the second's header beginning 2 bytes before the end
    of the first 1 MiB that a reader looks through for it, from 8 bytes into
    the first member's data."""
    data = S + bytes((1 << 20) - 2 - 16 * 5 - len(S))
    first = gzip_member(data, deflated=stored(data))
    assert len(first) == 10 + 8 + (1 << 20) - 2, len(first)
    return first + gzip_member(S), data + S


def tar_of(files, format=tarfile.PAX_FORMAT, link="sample.nes"):
    """A tar of files, each a name and its bytes, and its type when given,
    or a name and a TarInfo type (one byte) for a folder, a device or a
    link to link."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=format) as tar:
        for name, data, *kind in files:
            info = tarfile.TarInfo(name)
            if len(data) > 1:
                info.size, info.type = len(data), kind[0] if kind else tarfile.REGTYPE
            else:
                info.type, info.linkname = data, link
            tar.addfile(info, io.BytesIO(data) if len(data) > 1 else None)
    return out.getvalue()


class RawName(zipfile.ZipInfo):
    """An entry whose name is stored as the bytes given, without the UTF-8
    flag, as a program on MS-DOS or Windows stores it in its code page."""

    def __init__(self, name):
        super().__init__(name.decode("cp437"))
        self.raw = name

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits


def zip_of(files, host=3, flags=0, method=zipfile.ZIP_DEFLATED):
    """A ZIP of files, each a name (bytes for a name stored as they are,
    without the UTF-8 flag) and its bytes, or a name, its bytes and its
    extra field, made on host, with flags cleared in every header."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        for name, data, *extra in files:
            info = RawName(name) if isinstance(name, bytes) else zipfile.ZipInfo(name)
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


def zip_packed(files):
    """A ZIP of files, each a name, its bytes, the number of the method that
    its headers name, its data as the archive stores it, and the flags that
    its headers set, if any."""
    out = bytearray(zip_of([(name, stored) for name, _, _, stored, *_ in files], method=zipfile.ZIP_STORED))
    for name, data, method, _, *flags in files:
        # Each field lies two bytes further into a central header than into
        # a local one, and its name 16 bytes further.
        for signature, shift in [(b"PK\3\4", 0), (b"PK\1\2", 2)]:
            at = out.find(signature)
            while out[at + 30 + 8 * shift:][:struct.unpack_from("<H", out, at + 26 + shift)[0]] != name.encode():
                at = out.find(signature, at + 4)
            at += shift
            struct.pack_into("<HH", out, at + 6, struct.unpack_from("<H", out, at + 6)[0] | sum(flags), method)
            struct.pack_into("<I", out, at + 14, zlib.crc32(data))
            struct.pack_into("<I", out, at + 22, len(data))
    return bytes(out)


def zip_data(method, data):
    """data as Python's zipfile packs it by method."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        archive.writestr("a", data)
    packed = out.getvalue()
    at = 30 + sum(struct.unpack_from("<HH", packed, 26))
    return packed[at:at + zipfile.ZipFile(out).infolist()[0].compress_size]


# The entries of unpacked_zip(), each a name, its method and how it is
# damaged, if at all.
UNPACKED = [(f"{method}{damage}.nes", method, damage) for method in ["bzip2", "lzma", "zstd", "xz"]
            for damage in ["", " crc", " cut"]]


def unpacked_zip():
    """A ZIP of the entries of UNPACKED, each the sample packed by its
    method, its data cut in half or its CRC-32 that of other bytes where
    its name says so."""
    methods = {"bzip2": (12, bz2.compress(S)), "lzma": (14, zip_data(zipfile.ZIP_LZMA, S)),
               "zstd": (93, zstd(S)), "xz": (95, lzma.compress(S))}
    files = []
    for name, key, damage in UNPACKED:
        method, data = methods[key]
        files.append((name, S[:-1] + b"?" if damage == " crc" else S, method,
                      data[:len(data) // 2] if damage == " cut" else data))
    return zip_packed(files)


def by_7_zip(files):
    """The bytes of a ZIP that 7-Zip makes of files, each a name, its bytes
    and its method, as 7-Zip's switch -mm gives it."""
    with tempfile.TemporaryDirectory() as there:
        for name, data, method in files:
            pathlib.Path(there, name).write_bytes(data)
            subprocess.run(["7z", "a", "-tzip", "-mm=" + method, "z.zip", name], cwd=there, check=True,
                           stdout=subprocess.DEVNULL)
        return pathlib.Path(there, "z.zip").read_bytes()


def pax_size(data, size=None):
    """A tar of data, a.nes, whose size is its pax header's, len(data) or
    size, and 0 in its ustar header."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as tar:
        info = tarfile.TarInfo("a.nes")
        info.size, info.pax_headers = len(data), {"size": str(size or len(data))}
        tar.addfile(info, io.BytesIO(data))
    tar = bytearray(out.getvalue())
    header = tar[1024:1536]
    header[124:136], header[148:156] = b"00000000000\0", b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    tar[1024:1536] = header
    return bytes(tar)


def pax_comment(name, data):
    """A tar of data, named name, whose pax header holds a comment of 600
    bytes before the name."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as tar:
        info = tarfile.TarInfo(name)
        info.size, info.pax_headers = len(data), {"comment": "c" * 600}
        tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def retar(tar, *changes):
    """tar with changes to its headers, each the offset of a header, that of
    a field in it and the field's new bytes, and each header changed with
    its checksum anew."""
    data = bytearray(tar)
    for at, offset, value in changes:
        data[at + offset:at + offset + len(value)] = value
        data[at + 148:at + 156] = b" " * 8
        data[at + 148:at + 156] = b"%06o\0 " % sum(data[at:at + 512])
    return bytes(data)


def zeros_zip(size):
    """A ZIP of big.nes: the sample, then zeros to size bytes, deflated."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
        with archive.open("big.nes", "w", force_zip64=size >= 1 << 31) as entry:
            entry.write(S)
            for at in range(len(S), size, 1 << 20):
                entry.write(bytes(min(1 << 20, size - at)))
    return out.getvalue()


def bounded(over):
    """A maker of a tar.gz whose containers within unpack up to 512 bytes
    less than the page's work for it, 1 GiB and 64 times its size, or, with
    over, up to 512 bytes more: c.nes.gz, whose bytes count, and the sample
    in it twice, as it is checked and then read; and inner.zip, whose bytes
    count, and big.nes in it, the sample and then zeros. What the tar.gz
    unpacks to, a tar, doesn't count. The zeros' count is found by trying:
    a few more of them can make the tar.gz a few bytes shorter."""
    def make(path):
        gz, size = gzip_member(S, b"c.nes"), 1 << 30
        for _ in range(8):
            inner = zeros_zip(size)
            data = gzip_member(tar_of([("c.nes.gz", gz), ("inner.zip", inner)]))
            past = len(gz) + 2 * len(S) + len(inner) + size - (2 ** 30 + 64 * len(data))
            if (0 < past <= 512) if over else (-512 < past <= 0):
                return pathlib.Path(path).write_bytes(data)
            size += (256 if over else -256) - past
        raise AssertionError("no count of zeros gives the bound")
    return make


def noise_zips(path):
    """A ZIP of 1,100 ZIPs, each of one 1 MiB image, the sample and then
    noise from a seeded generator, all stored: 1.1 GiB, whose containers
    within unpack twice that."""
    noise = random.Random(0)
    with zipfile.ZipFile(path, "w") as archive:
        for i in range(1100):
            archive.writestr(f"{i:04}.zip", zip_of([(f"{i:04}.nes", S + noise.randbytes((1 << 20) - len(S)))],
                                                   method=zipfile.ZIP_STORED))


def container(make, *results):
    """A maker of a container row: make gives the file's bytes, and each of
    results is a heading, a path and what keldrim finds there, for
    expected()."""
    def made(path):
        pathlib.Path(path).write_bytes(make())
        return list(results)
    return made


TOO_LARGE = "a dictionary too large for this page"


def packed(fmt, name):
    return f"file {name} is packed with {fmt}: unpack it first."


def piped(command, data):
    """data through command, as it writes them to its standard output."""
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout


def zstd(data):
    return piped(["zstd", "-q", "-c"], data)


def lzip(data):
    return piped(["lzip", "-c"], data)


def flipped(data, at):
    """data with one bit of the byte at at, from the end where negative,
    flipped."""
    at %= len(data)
    return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]


def dictionary(suffix, size):
    """The sample packed as suffix says, whose header asks for a dictionary,
    or a window, of size: ZIP's LZMA (any size), or xz's (the byte of its
    LZMA2, its header's CRC-32 made anew), zstd's or lzip's (each a power
    of 2)."""
    log = size.bit_length() - 1
    if suffix == "lzma":
        data = bytearray(zip_data(zipfile.ZIP_LZMA, S))
        data[5:9] = struct.pack("<I", size)
    elif suffix == "xz":
        data = bytearray(lzma.compress(S))
        data[16] = 2 * (log - 12)
        data[20:24] = struct.pack("<I", zlib.crc32(data[12:20]))
    else:
        data = bytearray(zstd(S) if suffix == "zst" else lzip(S))
        data[5] = (log - 10) << 3 if suffix == "zst" else log
    return bytes(data)


def xz_check(data):
    """Where the last byte of the check of the last block of the xz stream
    data is: before the index, whose size the footer gives."""
    return len(data) - 12 - (struct.unpack("<I", data[-8:-4])[0] + 1) * 4 - 1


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


def reordered(path):
    """An archive whose directory lists its files in another order than
    their data's: b.nes, c.nes, a.nes, an order in which each file's bound,
    where the next one's data begin, is found only among the offsets
    sorted."""
    python_zip([("a.nes", S), ("b.nes", SHORT), ("c.nes", S[:3446])], method=zipfile.ZIP_STORED)(path)
    data = pathlib.Path(path).read_bytes()
    start, end = data.index(b"PK\1\2"), data.rindex(b"PK\5\6")
    entries = [b"PK\1\2" + e for e in data[start + 4:end].split(b"PK\1\2")]
    pathlib.Path(path).write_bytes(data[:start] + b"".join(entries[1:] + entries[:1]) + data[end:])


def into_directory(path):
    """An archive whose last file's stored data, by its entry, runs 16 bytes
    on into the directory, whose first 16 bytes its CRC-32 holds too."""
    python_zip([("a.nes", S), ("b.nes", S)], method=zipfile.ZIP_STORED)(path)
    data = pathlib.Path(path).read_bytes()
    cd = data.index(b"PK\1\2")
    crc = zlib.crc32(S + data[cd:cd + 16])
    patched(lambda _: None, *(("b.nes", offset, 4, lambda n: n + 16) for offset in (20, 24)),
            ("b.nes", 16, 4, lambda _: crc))(path)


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


CP437_NAMES = [b"".join(bytes([b]) + b"-" for b in range(0x80 + i, 0x100, 8)) + b".nes" for i in range(8)]

# The methods of ZIP that the page only names, and the names that it gives.
METHODS = [(1, "Shrink"), (2, "Reduce"), (3, "Reduce"), (4, "Reduce"), (5, "Reduce"), (6, "Implode"), (7, "Tokenize"),
           (9, "Deflate64"), (18, "IBM TERSE"), (19, "IBM LZ77"), (96, "JPEG"), (97, "WavPack"), (98, "PPMd"),
           (10, "method 10"), (42, "method 42"), (65535, "method 65535")]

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
    ("encrypted.zip", 'cp "$sample" a.nes && cp "$sample" b.nes && '
     'zip -qX -P secret "$name" a.nes && zip -qX "$name" b.nes', ("a.nes",)),
    ("7-zip.zip", container(lambda: by_7_zip([("a.nes", S, "Deflate64"), ("b.nes", S, "BZip2"), ("c.nes", S, "PPMd"),
                                              ("d.nes", S, "LZMA"), ("e.nes", S, "LZMA:eos=off"),
                                              ("f.nes", S, "Deflate")]),
                            ("7-zip.zip: a.nes", None, packed("Deflate64", "a.nes")),
                            ("7-zip.zip: b.nes", "b.nes", S), ("7-zip.zip: c.nes", None, packed("PPMd", "c.nes")),
                            ("7-zip.zip: d.nes", "d.nes", S), ("7-zip.zip: e.nes", "e.nes", S),
                            ("7-zip.zip: f.nes", "f.nes", S))),
    # bzip2, LZMA, zstd and xz, each read, and refused when the CRC-32 is
    # not that of the bytes or the data are cut short.
    ("unpacked.zip", container(
        unpacked_zip, *((f"unpacked.zip: {name}", name, None if damage else S) for name, _, damage in UNPACKED))),
    # The same, in a ZIP: LZMA's dictionary, at most as large as the page
    # allows, by a byte larger, and xz's and zstd's.
    ("dictionaries.zip", container(
        lambda: zip_packed([("lzma.nes", S, 14, dictionary("lzma", 256 << 20)),
                            ("lzma large.nes", S, 14, dictionary("lzma", (256 << 20) + 1)),
                            ("xz.nes", S, 95, dictionary("xz", 512 << 20)), ("zstd.nes", S, 93, dictionary("zst", 512 << 20))]),
        ("dictionaries.zip: lzma.nes", "lzma.nes", S),
        *((f"dictionaries.zip: {name}", None, packed(TOO_LARGE, name)) for name in ["lzma large.nes", "xz.nes", "zstd.nes"]))),
    # Each method that the page only names, by the name that it gives; one
    # that it doesn't know, by its number. Encrypted data can't be read,
    # whatever its method.
    ("methods.zip", container(
        lambda: zip_packed([(f"{m}.nes", S, m, S) for m, _ in METHODS] +
                           [("locked.nes", S, 9, S, 1), ("aes.nes", S, 99, S)]),
        *((f"methods.zip: {m}.nes", None, packed(name, f"{m}.nes")) for m, name in METHODS),
        ("methods.zip: locked.nes", "locked.nes", None), ("methods.zip: aes.nes", "aes.nes", None))),
    ("damaged.zip", patched(
        python_zip([(n, SAMPLE_BYTES) for n in ["crc.nes", "size.nes", "cut.nes", "bad.nes", "ok.nes"]]),
        ("crc.nes", 16, 4, lambda crc: crc ^ 1),
        ("size.nes", 24, 4, lambda size: size + 1),
        ("cut.nes", 20, 4, lambda packed: packed // 2),
        # A final block of the type that doesn't exist.
        ("bad.nes", "data", 1, lambda _: 7)), ("crc.nes", "size.nes", "cut.nes", "bad.nes")),
    # A stored file that its entry calls encrypted; one whose local header's
    # signature is wrong.
    ("marked.zip", patched(
        python_zip([(n, SAMPLE_BYTES) for n in ["locked.nes", "local.nes", "ok.nes"]], method=zipfile.ZIP_STORED),
        ("locked.nes", 8, 2, lambda flags: flags | 1),
        ("local.nes", "local", 4, lambda _: 0x04044b50)), ("locked.nes", "local.nes")),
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
    ("reordered.zip", reordered, ()),
    ("into the directory.zip", into_directory, ("b.nes",)),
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

# A Mac's AppleDouble files and a folder's .DS_Store, which are no files,
# between files of such names but other bytes, which are; each with
# whether the page reads it.
APPLE_DOUBLE = b"\0\5\x16\7\0\2\0\0Mac OS X        \0\2" + bytes(4000)
DS_STORE = b"\0\0\0\1Bud1" + bytes(4000)
FINDER = [("game.nes", S, True), ("._game.nes", APPLE_DOUBLE, False), ("._notes.nes", S, True),
          ("d/._game.nes", APPLE_DOUBLE, False), ("d/.DS_Store", DS_STORE, False), (".DS_Store", S, True),
          ("d/x._game.nes", APPLE_DOUBLE, True), ("._", APPLE_DOUBLE, False), ("x.DS_Store", DS_STORE, True),
          ("d/.DS_Store.nes", DS_STORE, True), ("last.nes", SHORT, True)]


def folder_of(files, metadata=()):
    """A maker of a folder row: files, each a path in the folder and its
    bytes, or a ZIP archive's files as python_zip() takes them; a path that
    ends in / is a folder, left empty; and a Mac's metadata beside them,
    each a path and its bytes, which gives no result. Its results, as
    expected() takes them, come in code-point order of their paths from the
    folder's parent, which is Python's order of strings, an archive's files
    in the order of its directory; one says so when it holds no file."""
    def made(path):
        name = os.path.basename(path)
        os.mkdir(path)
        for inner, data in metadata:
            os.makedirs(os.path.dirname(os.path.join(path, inner)), exist_ok=True)
            pathlib.Path(path, inner).write_bytes(data)
        results = []
        for inner, data in sorted(files):
            there = os.path.join(path, inner)
            os.makedirs(os.path.dirname(there), exist_ok=True)
            if isinstance(data, list):
                python_zip(data)(there)
                results += [(f"{name}/{inner}: {p}", p, d) for p, d in data]
            elif data is not None:
                pathlib.Path(there).write_bytes(data)
                results.append((f"{name}/{inner}", f"{name}/{inner}", data))
        return results or [(name, None, f"folder {name} holds no file.")]
    return made


# Folders: one of nested folders, an empty one among them, an archive, a
# Japanese name, names whose code-point order is neither UTF-16's (😀
# before Ａ) nor a locale's, nor that of a folder's names walked one folder
# at a time ("sub" before "sub-1.nes"), and a Mac's metadata of FINDER, but
# no file of such a name and other bytes, as WebKit lists no file whose
# name starts with a dot in a folder that it walks; an empty folder; one of
# more files than a browser gives in one batch of a folder's entries; and
# the same name as a file in one folder and as a folder in another.
FOLDERS = [
    ("set", folder_of([("a.nes", S), ("Z.nes", S), ("é.nes", SHORT), ("😀.nes", S), ("Ａ.nes", b""),
                       ("sub/deeper/c.nes", S), ("sub/hollow/", None), ("sub-1.nes", SHORT), ("sub0.nes", S),
                       ("ゲーム/キノコ.nes", S), ("x.zip", [("a.nes", S), ("dir/b.nes", SHORT)])],
                      [(path, data) for path, data, read in FINDER if not read])),
    ("空のフォルダ", folder_of([("hollow/", None)])),
    ("250 files", folder_of([(f"{i:03}.nes", [S, SHORT][i % 2]) for i in range(250)])),
    ("ないファイル.nes", 'mkdir "$name"'),
    ("one/same.nes", 'mkdir one && cp "$sample" "$name"'),
    ("two/same.nes", 'mkdir -p "$name"'),
]


def finder(archive):
    """The results of the files of FINDER that the page reads, in archive."""
    return [(f"{archive}: {name}", name, data) for name, data, read in FINDER if read]


# Names that Japanese Windows stores in Shift-JIS, and European names that
# MS-DOS and Windows store in CP437, which are valid Shift-JIS too: Straße
# would read as Stra疇, Château as Chフeau.
JAPANESE = ["スーパーマリオブラザーズ (日本).nes", "ソロモンの鍵.nes", "ﾄﾞﾗｸｴ3.nes", "ファミコン/",
            "ファミコン/ゼルダの伝説.nes", "碁 (J).nes", "readme.nes"]
EUROPEAN = ["Straße.nes", "Fußball (Deutschland).nes", "Château.nes", "Crème brûlée.nes", "Pokémon Rot.nes"]

# Archives of names, rows as in ARCHIVES: each file's result is headed by
# the name that unzip shows for it, however the name was stored.
ZIP_NAMES = [
    ("names.zip", python_zip([("キノコ/ファイル.nes", SAMPLE_BYTES)]), ()),
    # Info-ZIP stores a name's bytes as they are, and, outside a UTF-8
    # locale, without the UTF-8 flag: here CP437's é, ¢, ß, no-break space,
    # µ, φ and Ç, which are no UTF-8.
    ("cp437.zip", 'cp "$sample" "$(printf "caf\\202 \\233\\341\\377\\346\\355\\200.nes")" && '
     'LC_ALL=C zip -qX "$name" caf*.nes', ()),
    # Names stored as their UTF-8 without the flag, from Unix and from
    # MS-DOS; by an Info-ZIP Unicode Path field that matches, and not one
    # beside the UTF-8 flag.
    ("linux.zip", container(lambda: zip_of([(n, S) for n in ["Mário Bros (J).nes", "スーパーマリオ.nes"]], flags=0x800),
                            ("linux.zip: Mário Bros (J).nes", "Mário Bros (J).nes", S),
                            ("linux.zip: スーパーマリオ.nes", "スーパーマリオ.nes", S))),
    ("dos.zip", container(lambda: zip_of([(n, S) for n in ["Mário.nes", "スーパーマリオ.nes"]], host=0, flags=0x800),
                          ("dos.zip: Mário.nes", "Mário.nes", S), ("dos.zip: スーパーマリオ.nes", "スーパーマリオ.nes", S))),
    ("unicode path.zip", container(
        lambda: zip_of([("Mario.nes", S, unicode_path(b"Mario.nes", "Mário.nes")),
                        ("Luigi.nes", S, unicode_path(b"Luigi.nes", "ルイージ.nes", right=False)),
                        ("Mário Kart.nes", S, unicode_path("Mário Kart.nes".encode(), "Wario.nes"))], host=0),
        ("unicode path.zip: Mário.nes", "Mário.nes", S), ("unicode path.zip: Luigi.nes", "Luigi.nes", S),
        ("unicode path.zip: Mário Kart.nes", "Mário Kart.nes", S))),
    # Each byte of CP437's upper half once, in names from MS-DOS that are
    # neither UTF-8 nor Shift-JIS: each byte is followed by "-", which
    # follows no lead byte in either, and each name holds lead bytes of both.
    ("cp437 every byte.zip", container(
        lambda: functools.reduce(lambda data, i: data.replace(b"%-32d.nes" % i, CP437_NAMES[i]), range(8),
                                 zip_of([(f"{i:<32}.nes", S) for i in range(8)], host=0)),
        *((f"cp437 every byte.zip: {n.decode('cp437')}", n.decode("cp437"), S) for n in CP437_NAMES))),
    # Names from Japanese Windows, in Shift-JIS (here Windows' own, CP932):
    # a byte 0x5C, the ASCII backslash, as the second byte of ソ; half-width
    # katakana, one byte each; a folder; one lone kanji, which the other
    # names show to be Japanese. Made on MS-DOS, and one name on each other
    # system of MS-DOS and Windows.
    *((f"japanese {host}.zip", container(
        lambda host=host, names=names: zip_of([(n.encode("cp932"), b"" if n.endswith("/") else S) for n in names],
                                              host=host),
        *((f"japanese {host}.zip: {n}", n, S) for n in names if not n.endswith("/"))))
      for host, names in [(0, JAPANESE), (10, JAPANESE[:1]), (11, JAPANESE[:1]), (14, JAPANESE[:1])]),
    # The same from Unix, and one lone kanji alone, are CP437's, as unzip
    # shows them.
    ("japanese unix.zip", container(lambda: zip_of([("ゼルダの伝説.nes".encode("cp932"), S)]),
                                    ("japanese unix.zip: â[âïâ_é╠ô`Éα.nes", "â[âïâ_é╠ô`Éα.nes", S))),
    ("one kanji.zip", container(lambda: zip_of([("碁 (J).nes".encode("cp932"), S)], host=0),
                                ("one kanji.zip: îΘ (J).nes", "îΘ (J).nes", S))),
    # European names in CP437, each valid Shift-JIS too.
    ("european.zip", container(lambda: zip_of([(n.encode("cp437"), S) for n in EUROPEAN], host=0),
                               *((f"european.zip: {n}", n, S) for n in EUROPEAN))),
    # Japanese names beside a European one are judged together: as CP437.
    ("japanese and european.zip", container(
        lambda: zip_of([(n.encode(code_page), S) for n, code_page in [("ゼルダの伝説.nes", "cp932"), ("Straße.nes", "cp437")]],
                       host=0),
        ("japanese and european.zip: â[âïâ_é╠ô`Éα.nes", "â[âïâ_é╠ô`Éα.nes", S),
        ("japanese and european.zip: Straße.nes", "Straße.nes", S))),
    # Each name by its own rule: the UTF-8 flag, UTF-8 without it, ASCII,
    # a Unicode Path field, and the code page's names, judged alone.
    ("mixed.zip", container(
        lambda: zip_of([("マリオ.nes", S), ("ルイージ.nes".encode(), S), ("peach.nes", S),
                        (b"Koopa.nes", S, unicode_path(b"Koopa.nes", "クッパ.nes")),
                        ("ゼルダの伝説.nes".encode("cp932"), S), ("碁 (J).nes".encode("cp932"), S)], host=0),
        *((f"mixed.zip: {n}", n, S) for n in ["マリオ.nes", "ルイージ.nes", "peach.nes", "クッパ.nes",
                                               "ゼルダの伝説.nes", "碁 (J).nes"]))),
    # A Mac's metadata of a file, under __MACOSX/, which is no file.
    ("mac.zip", container(lambda: zip_of([("game.nes", S), ("__MACOSX/", b""),
                                          ("__MACOSX/._game.nes", b"\0\5\x16\7\0\2\0\0Mac OS X" + bytes(4000))]),
                          ("mac.zip: game.nes", "game.nes", S))),
    # A Mac's metadata beside the files, which is no file, and files of its
    # names but other bytes, which are.
    ("finder.zip", container(lambda: zip_of([(n, d) for n, d, _ in FINDER]), *finder("finder.zip"))),
]


LONG = "a" * 60 + "/" + "b" * 60 + "/long name ファイル.nes"
NAME_100 = "n" * 96 + ".nes"
# Stored bytes that look like the start of a gzip header, three times.
RUNS = S + b"\x1f\x8b\x08\0" + bytes(100) + b"\x1f\x8b\x08\x08" + bytes(100) + b"\x1f\x8b\x08\x1f"
USTAR = S[:257] + b"ustar\x0000" + S[265:]
ACROSS = across()
LONG_600 = "/".join(["d" * 99] * 5) + "/" + "e" * 96 + ".nes"
TOO_LONG = "キノコ/" * 29999 + "aaaaaa.nes"
TOO_LONG_SHOWN = TOO_LONG[:200] + "… (300,000 bytes)"
LATIN_1 = "café " + "a" * (150000 - 9) + ".nes"
LINE_ENDS = "\n" * 190000 + "x.nes"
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
    # Every field of a header, the extra field first; a stored name that
    # names no file; a name in capitals; stored blocks that hold runs that
    # look like a header; a second member whose header lies across the
    # first part that the reader looks through; a gzipped ZIP, which adds no
    # name of its own.
    ("fields.nes.gz", container(lambda: gzip_member(S, b"named.nes", hcrc=True, extra=b"xy\6\0no.nes",
                                                    comment=b"comment.nes"),
                                ("fields.nes.gz: named.nes", "named.nes", S))),
    ("dots.nes.gz", container(lambda: gzip_member(S, b".."), ("dots.nes.gz: dots.nes", "dots.nes", S))),
    ("GAME.NES.GZ", container(lambda: gzip_member(SHORT), ("GAME.NES.GZ: GAME.NES", "GAME.NES", SHORT))),
    ("runs.nes.gz", container(lambda: gzip_member(RUNS, deflated=stored(RUNS)), ("runs.nes.gz: runs.nes", "runs.nes", RUNS))),
    ("across.nes.gz", container(lambda: ACROSS[0], ("across.nes.gz: across.nes", "across.nes", ACROSS[1]))),
    ("game.zip.gz", container(lambda: gzip_member(zip_of([("a.nes", S)]), b"game.zip"), ("game.zip.gz: a.nes", "a.nes", S))),
    # Bytes at 257 that name ustar, in a header of no valid checksum: an
    # image.
    ("ustar.nes", container(lambda: USTAR, ("ustar.nes", "ustar.nes", USTAR))),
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
    # A contiguous file, which is a file; a name of all 100 bytes of its
    # field; a ustar prefix; a size in base 256; a folder whose name has no
    # slash; a long link's name, which is no file's; a pax record of more
    # than 512 bytes; sizes that the tar can't hold, in a pax record and in a
    # pax header's own header.
    ("contiguous.tar", container(lambda: tar_of([("c.nes", S, tarfile.CONTTYPE)]), ("contiguous.tar: c.nes", "c.nes", S))),
    ("100 bytes.tar", container(lambda: tar_of([(NAME_100, S), ("b.nes", SHORT)], tarfile.USTAR_FORMAT),
                                (f"100 bytes.tar: {NAME_100}", NAME_100, S), ("100 bytes.tar: b.nes", "b.nes", SHORT))),
    ("prefix.tar", container(lambda: tar_of([(LONG, S)], tarfile.USTAR_FORMAT), (f"prefix.tar: {LONG}", LONG, S))),
    ("base 256.tar", container(lambda: retar(tar_of([("a.nes", S), ("b.nes", SHORT)], tarfile.USTAR_FORMAT),
                                             (0, 124, b"\x80" + bytes(7) + struct.pack(">I", len(S)))),
                              ("base 256.tar: a.nes", "a.nes", S), ("base 256.tar: b.nes", "b.nes", SHORT))),
    ("folder.tar", container(lambda: retar(tar_of([("d", tarfile.DIRTYPE), ("d/a.nes", S)], tarfile.USTAR_FORMAT),
                                           (0, 0, b"d\0")),
                             ("folder.tar: d/a.nes", "d/a.nes", S))),
    ("long link.tar", container(lambda: tar_of([("link.nes", tarfile.SYMTYPE), ("c.nes", SHORT)], tarfile.GNU_FORMAT, LONG),
                                ("long link.tar: link.nes", "link.nes", None), ("long link.tar: c.nes", "c.nes", SHORT))),
    ("pax record.tar", container(lambda: pax_comment(LONG, S), (f"pax record.tar: {LONG}", LONG, S))),
    ("pax 77777777777.tar", container(lambda: pax_size(S, 77777777777), ("pax 77777777777.tar: a.nes", "a.nes", None))),
    ("pax header size.tar", container(lambda: retar(tar_of([("é.nes", S)]), (0, 124, b"77777777777\0")),
                                      ("pax header size.tar", "pax header size.tar", None))),
    ("finder.tar", container(lambda: tar_of([(n, d) for n, d, _ in FINDER]), *finder("finder.tar"))),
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
        ("mixed.tar.gz: inner.zip: x.nes.xz: x.nes", "x.nes", S))),
    # Containers open four deep, no deeper.
    ("deep.zip", container(lambda: NESTED, ("deep.zip: n2.zip: n3.zip: n4.zip: n5.zip", "n5.zip", None))),
    # A tar.gz is one container: four deep, no deeper.
    ("deep.tar.gz", container(lambda: gzip_member(tar_of([("t1.zip", zip_of([("t2.zip", zip_of([("t3.zip", zip_of(
        [("a.nes", S), ("t4.zip", zip_of([("b.nes", S)]))]))]))]))])),
        ("deep.tar.gz: t1.zip: t2.zip: t3.zip: a.nes", "a.nes", S),
        ("deep.tar.gz: t1.zip: t2.zip: t3.zip: t4.zip", "t4.zip", None))),
    # Containers in a container inflate 1 GiB at most, in all.
    ("bomb.zip", container(lambda: zip_of([("one.zip", zeros_zip(600 << 20)), ("two.zip", zeros_zip(600 << 20)),
                                           ("c.nes", S)]),
                           ("bomb.zip: one.zip: big.nes", "big.nes", S), ("bomb.zip: two.zip: big.nes", "big.nes", None),
                           ("bomb.zip: c.nes", "c.nes", S))),
    # xz, zstd, lzip and bzip2: streams, members and frames one after
    # another, with xz's padding and a skippable frame of zstd's, and each
    # check that they may have.
    ("game.nes.xz", container(lambda: lzma.compress(S), ("game.nes.xz: game.nes", "game.nes", S))),
    ("streams.nes.XZ", container(lambda: lzma.compress(S[:2000], check=lzma.CHECK_CRC32) + bytes(8)
                                 + lzma.compress(S[2000:], check=lzma.CHECK_SHA256) + bytes(4),
                                 ("streams.nes.XZ: streams.nes", "streams.nes", S))),
    ("game.nes.zst", container(lambda: zstd(S), ("game.nes.zst: game.nes", "game.nes", S))),
    ("frames.nes.ZST", container(lambda: zstd(S[:2000]) + struct.pack("<II", 0x184d2a5b, 3) + b"abc" + zstd(S[2000:]),
                                 ("frames.nes.ZST: frames.nes", "frames.nes", S))),
    ("skippable.nes.zst", container(lambda: struct.pack("<II", 0x184d2a50, 2) + b"ab" + zstd(S),
                                    ("skippable.nes.zst: skippable.nes", "skippable.nes", S))),
    ("game.nes.lz", container(lambda: lzip(S), ("game.nes.lz: game.nes", "game.nes", S))),
    ("members.nes.LZ", container(lambda: lzip(S[:2000]) + lzip(S[2000:]), ("members.nes.LZ: members.nes", "members.nes", S))),
    ("game.nes.bz2", container(lambda: bz2.compress(S), ("game.nes.bz2: game.nes", "game.nes", S))),
    ("streams.nes.BZ2", container(lambda: bz2.compress(S[:2000]) + bz2.compress(S[2000:]),
                                  ("streams.nes.BZ2: streams.nes", "streams.nes", S))),
    # A tar in each is one container with it, and a ZIP adds no name.
    *((f"game.{suffix}", container(lambda pack=pack: pack(tar_of([("a.nes", S), ("d/b.nes", SHORT)])),
                                   (f"game.{suffix}: a.nes", "a.nes", S), (f"game.{suffix}: d/b.nes", "d/b.nes", SHORT)))
      for suffix, pack in [("tar.xz", lzma.compress), ("tzst", zstd), ("tlz", lzip), ("tbz2", bz2.compress)]),
    ("inner.zip.zst", container(lambda: zstd(zip_of([("a.nes", S)])), ("inner.zip.zst: a.nes", "a.nes", S))),
    # Cut short, each named as a tar.
    *((f"cut.{suffix}", container(lambda pack=pack: pack(tar_of([("a.nes", S)]))[:-1],
                                  (f"cut.{suffix}: cut.tar", "cut.tar", None)))
      for suffix, pack in [("txz", lzma.compress), ("tzst", zstd), ("tlz", lzip), ("tbz2", bz2.compress), ("tbz", bz2.compress)]),
    # Each in another, four deep and no deeper, each naming its file from
    # the one that holds it.
    ("four.nes.bz2.lz.zst.xz", container(lambda: lzma.compress(zstd(lzip(bz2.compress(S)))),
                                         ("four.nes.bz2.lz.zst.xz: four.nes", "four.nes", S))),
    ("five.nes.gz.bz2.lz.zst.xz", container(lambda: lzma.compress(zstd(lzip(bz2.compress(gzip_member(S))))),
                                            ("five.nes.gz.bz2.lz.zst.xz", "five.nes.gz.bz2.lz.zst.xz", None))),
    # A byte of the data, or of a check, flipped.
    *((name, container(damage, (f"{name}: {name.rsplit('.', 1)[0]}", name.rsplit(".", 1)[0], None))) for name, damage in [
        ("data.nes.xz", lambda: flipped(lzma.compress(S), 100)),
        *((f"{name}.nes.xz", lambda check=check: (lambda d: flipped(d, xz_check(d)))(lzma.compress(S, check=check)))
          for name, check in [("crc32", lzma.CHECK_CRC32), ("crc64", lzma.CHECK_CRC64), ("sha256", lzma.CHECK_SHA256)]),
        ("data.nes.zst", lambda: flipped(zstd(S), 100)),
        ("checksum.nes.zst", lambda: flipped(zstd(S), -1)),
        ("data.nes.lz", lambda: flipped(lzip(S), 100)),
        ("crc.nes.lz", lambda: flipped(lzip(S), -20)),
        ("data size.nes.lz", lambda: flipped(lzip(S), -16)),
        ("member size.nes.lz", lambda: flipped(lzip(S), -8)),
        ("data.nes.bz2", lambda: flipped(bz2.compress(S), 100)),
        ("block crc.nes.bz2", lambda: flipped(bz2.compress(S), 10)),
        ("stream crc.nes.bz2", lambda: flipped(bz2.compress(S), -2)),
    ]),
    # A dictionary larger than the page allows gives a note; as large as it
    # allows, it is read.
    *((name, container(lambda suffix=suffix, size=size: dictionary(suffix, size),
                       (f"{name}: {name[:-len(suffix) - 1]}", None, packed(TOO_LARGE, name[:-len(suffix) - 1]))
                       if size > 256 << 20 else (f"{name}: {name[:-len(suffix) - 1]}", name[:-len(suffix) - 1], S)))
      for suffix in ["xz", "zst", "lz"] for size in [256 << 20, 512 << 20]
      for name in [f"{size >> 20} MiB.nes.{suffix}"]),
    # Paths of any length: a pax path too long for keldrim, which shows cut
    # short and can't be read; and, given to keldrim whole, one of 600
    # bytes, a gzip's and a GNU tar's long names in Latin-1, and a path of
    # more line ends than a call takes arguments.
    ("600 bytes.tar", container(lambda: tar_of([(LONG_600, SHORT)]), (f"600 bytes.tar: {LONG_600}", LONG_600, SHORT))),
    ("long pax.tar", container(lambda: tar_of([(TOO_LONG, S), ("b.nes", S)]),
                               (f"long pax.tar: {TOO_LONG_SHOWN}", TOO_LONG_SHOWN, None),
                               ("long pax.tar: b.nes", "b.nes", S))),
    ("long name.gz", container(lambda: gzip_member(S, LATIN_1.encode("latin-1")[:131000]),
                               (f"long name.gz: {LATIN_1[:131000]}", LATIN_1[:131000], S))),
    ("long gnu.tar", container(lambda: tar_of([(LATIN_1.encode("latin-1").decode(errors="surrogateescape"), S)],
                                              tarfile.GNU_FORMAT),
                               (f"long gnu.tar: {LATIN_1}", LATIN_1, S))),
    ("line ends.tar", container(lambda: tar_of([(LINE_ENDS, SHORT)]), (f"line ends.tar: {LINE_ENDS}", LINE_ENDS, SHORT))),
    ("game4.rar", container(lambda: b"Rar!\x1a\x07\x00" + S, ("game4.rar", None, packed("RAR", "game4.rar")))),
    ("game5.rar", container(lambda: b"Rar!\x1a\x07\x01\x00" + S, ("game5.rar", None, packed("RAR", "game5.rar")))),
    # Named by its bytes, whatever its name.
    ("xz.nes", container(lambda: lzma.compress(S), ("xz.nes: xz.nes", "xz.nes", S))),
]


def seven(switches, files, change=None):
    """The bytes of a 7z archive of files, each a path and its bytes, and of
    an empty folder, made by 7-Zip with switches; then, with change, the
    bytes as change(bytearray) leaves them."""
    with tempfile.TemporaryDirectory() as there:
        os.mkdir(os.path.join(there, "empty folder"))
        for path, data in files:
            os.makedirs(os.path.dirname(os.path.join(there, path)), exist_ok=True)
            pathlib.Path(there, path).write_bytes(data)
        tops = sorted({path.split("/")[0] for path, _ in files} | {"empty folder"})
        subprocess.run(["7z", "a", "-bso0", "-bsp0", *switches, "x.7z", *tops], cwd=there, check=True)
        data = bytearray(pathlib.Path(there, "x.7z").read_bytes())
    if change:
        change(data)
    return bytes(data)


def seven_header(change):
    """A change to a 7z archive whose header is not packed: change(header),
    a bytearray, and then the header's CRC-32 and the signature header's
    made right again."""
    def made(data):
        offset, size = struct.unpack("<QQ", data[12:28])
        header = bytearray(data[32 + offset:32 + offset + size])
        change(header)
        data[32 + offset:] = header
        data[12:32] = struct.pack("<QQI", offset, len(header), zlib.crc32(header))
        data[8:12] = struct.pack("<I", zlib.crc32(data[12:32]))
    return made


def replace(old, new):
    """A change that replaces the bytes old, which occur once, by new."""
    def change(data):
        assert data.count(old) == 1, old
        data[data.index(old):data.index(old) + len(old)] = new
    return change


def flip(at):
    """A change that flips the low bit of the byte at at."""
    def change(data):
        data[at] ^= 1
    return change


# A 7z archive's files: an empty one first, as 7-Zip puts files without a
# stream first, then the others in its order, each of other bytes, so that
# a file read in place of another is seen: the sample with its first
# message as As.
SEVEN_FILES = [("empty.nes", b""), ("b.nes", S), ("d/a.nes", S[:3431] + b"\x0a" * 16 + S[3447:]),
               ("d/sub/キノコ.nes", SHORT)]


def seven_row(name, switches, change=None, each=lambda path, data: data):
    """A container row of a 7z archive: seven()'s, whose results are those
    of its files, in order, each what each(path, data) says that keldrim
    finds there."""
    return (name, container(lambda: seven(switches, SEVEN_FILES, change),
                            *((f"{name}: {path}", path, each(path, data)) for path, data in SEVEN_FILES)))


def seven_props(coder, props):
    """A change to a 7z archive, its header not packed, of one folder: the
    properties of its coder whose id and the length of its properties are
    the bytes coder."""
    def change(header):
        at = header.index(coder) + len(coder)
        header[at:at + len(props)] = props
    return seven_header(change)


def seven_note(method):
    """What a 7z archive packed with method gives for each file with bytes."""
    return lambda path, data: data and packed(method, path)


# 7z archives, as 7-Zip makes them, in one folder for each file or in one
# for all (solid; 7-Zip never stores files so), headers packed or not;
# packed in ways that the page reads or names; encrypted; and damaged.
PLAIN = ["-mhc=off"]
SEVENZIP = [
    seven_row("copy.7z", ["-m0=Copy", *PLAIN]),
    seven_row("deflate.7z", ["-m0=Deflate", "-ms=off", *PLAIN]),
    seven_row("deflate solid.7z", ["-m0=Deflate", "-ms=on", *PLAIN]),
    seven_row("lzma2.7z", []),
    seven_row("lzma.7z", ["-m0=LZMA", "-ms=off"]),
    seven_row("bzip2.7z", ["-m0=BZip2"]),
    *(seven_row(f"{name.lower()}.7z", [f"-mf={name}"]) for name in ["BCJ", "ARM", "ARMT", "PPC", "IA64", "SPARC"]),
    seven_row("delta.7z", ["-mf=Delta:4"]),
    seven_row("bcj lzma.7z", ["-m0=BCJ", "-m1=LZMA", *PLAIN]),
    *(seven_row(f"{name.lower()}.7z", [f"-mf={name}"], each=seven_note(name)) for name in ["BCJ2", "ARM64", "RISCV"]),
    seven_row("ppmd.7z", ["-m0=PPMd", *PLAIN], each=seven_note("PPMd")),
    seven_row("deflate64.7z", ["-m0=Deflate64", *PLAIN], each=seven_note("Deflate64")),
    seven_row("unknown.7z", ["-m0=Deflate", *PLAIN], seven_header(replace(b"\x03\x04\x01\x08", b"\x03\x04\x01\x7f")),
              each=seven_note("method 04017F")),
    seven_row("encrypted.7z", ["-m0=Copy", "-psecret", *PLAIN], each=lambda path, data: data and None),
    ("encrypted header.7z", container(lambda: seven(["-psecret", "-mhe=on"], SEVEN_FILES),
                                      ("encrypted header.7z", "encrypted header.7z", None))),
    # Damaged: the first file's data, which its CRC-32 finds; a header's
    # byte, the header's CRC-32, the signature header's; an archive cut
    # short; the CRC-32 that the header gives for a file in a solid folder.
    *(seven_row(name, [method, "-ms=off", *PLAIN], flip(32 + 100),
                each=lambda path, data: None if path == "b.nes" else data)
      for name, method in [("data.7z", "-m0=Copy"), ("lzma data.7z", "-m0=LZMA")]),
    *((name, container(lambda switches=switches, change=change: seven(switches, SEVEN_FILES, change), (name, name, None)))
      for name, switches, change in [
          ("header.7z", PLAIN, flip(-40)), ("header crc.7z", PLAIN, flip(28)), ("start crc.7z", PLAIN, flip(8)),
          ("cut.7z", PLAIN, lambda data: data.__delitem__(slice(-10, None))),
          # The CRC-32 of a packed header, the last field before it ends.
          ("packed header crc.7z", [], seven_header(flip(-3)))]),
    seven_row("file crc.7z", ["-m0=Deflate", "-ms=on", *PLAIN],
              seven_header(replace(struct.pack("<I", zlib.crc32(SHORT)), struct.pack("<I", zlib.crc32(SHORT) ^ 1))),
              each=lambda path, data: None if path.endswith("キノコ.nes") else data),
    # A dictionary larger than the page allows, which no decoder is asked
    # for: LZMA's, by a byte, and LZMA2's 384 MiB; at most as large, which
    # is read.
    *(seven_row(name, [method, "-ms=on", *PLAIN], seven_props(coder, props),
                each=seven_note(TOO_LARGE) if too_large else lambda path, data: data)
      for name, method, coder, props, too_large in [
          ("dictionary.7z", "-m0=LZMA", b"\x03\x01\x01\x05", b"\x5d" + struct.pack("<I", (256 << 20) + 1), True),
          ("lzma2 dictionary.7z", "-m0=LZMA2", b"\x21\x21\x01", b"\x21", True),
          ("largest dictionary.7z", "-m0=LZMA", b"\x03\x01\x01\x05", b"\x5d" + struct.pack("<I", 256 << 20), False)]),
    # A path that leads out, in a solid folder: its bytes are passed over.
    ("out.7z", container(lambda: seven(["-m0=Deflate", "-ms=on", *PLAIN], SEVEN_FILES, seven_header(
        replace("b.nes".encode("utf-16le"), "../bx".encode("utf-16le")))),
        *((f"out.7z: {path}", path, None if path == "../bx" else data)
          for path, data in [SEVEN_FILES[0], ("../bx", S), *SEVEN_FILES[2:]]))),
    # A count of files that no header could hold.
    ("count.7z", container(lambda: seven(["-m0=Copy", *PLAIN], SEVEN_FILES, seven_header(
        replace(b"\x05\x07\x0e", b"\x05" + b"\xff" * 9 + b"\x0e"))), ("count.7z", "count.7z", None))),
    ("zip.7z", container(lambda: seven(["-m0=Copy", *PLAIN], [("inner.zip", zip_of([("a.nes", S), ("b.nes", SHORT)]))]),
                         ("zip.7z: inner.zip: a.nes", "a.nes", S), ("zip.7z: inner.zip: b.nes", "b.nes", SHORT))),
    ("folders.7z", container(lambda: seven(PLAIN, []), ("folders.7z", None, "archive folders.7z holds no file."))),
    # An archive of nothing, as 7-Zip writes one: a header of no bytes.
    ("empty.7z", container(lambda: b"7z\xbc\xaf\x27\x1c\0\4" + struct.pack("<I", zlib.crc32(bytes(20))) + bytes(20),
                           ("empty.7z", None, "archive empty.7z holds no file."))),
]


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
            subprocess.run(["bash", "-ec", f'. "$0"; {maker}', os.path.join(TESTS, "image.sh")],
                           cwd=folder, check=True, env={**os.environ, "name": path, "sample": SAMPLE})
        if refused:  # an archive row
            native.update(unpacked(folder, path, refused[0]))
        else:
            native[path] = keldrim(*os.path.split(os.path.join(folder, path)))
    return native


def keldrim(folder, *args):
    """What the native keldrim ARGS prints in folder, and its exit status."""
    run = subprocess.run([given.KELDRIM, *args], cwd=folder, stdout=subprocess.PIPE, check=False)
    return run.stdout, run.returncode


def shown_name(info):
    """The name that unzip, 7z and bsdtar show for a ZIP entry: its UTF-8
    when flagged; else that of an Info-ZIP Unicode Path field whose CRC-32
    is the stored name's; else UTF-8 where valid; else CP437, as zipfile
    decodes it. The rows whose names are Shift-JIS give their names
    themselves."""
    if info.flag_bits & 0x800:
        return info.filename
    stored = info.orig_filename.encode("cp437")
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        if tag == 0x7075 and extra[4] == 1 and struct.unpack("<I", extra[5:9])[0] == zlib.crc32(stored):
            return extra[9:4 + size].decode()
        extra = extra[4 + size:]
    try:
        return stored.decode()
    except UnicodeDecodeError:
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
            # A name longer than a file system holds is made short, and put
            # back where keldrim prints it.
            short = path if max(map(len, path.encode().split(b"/"))) <= 255 else "long.nes"
            there = tempfile.mkdtemp(dir=os.path.dirname(folder))
            if path:  # an empty path names nothing
                os.makedirs(os.path.dirname(os.path.join(there, short)), exist_ok=True)
                pathlib.Path(there, short).write_bytes(data)
            output, status = keldrim(there, short)
            native[heading] = (output.replace(short.encode(), path.encode()) if path else output, status)
    return native


def headings(native, names):
    """The headings of the results of the files names, in order: a file's
    name, or for an archive, its name with each file's path, or for a
    folder, its files' paths."""
    return [h for n in names for h in native if h == n or h.startswith((n + ": ", n + "/"))]


def named(table, *names):
    """The rows of table of these names, in this order. A name that no row
    has, or more than one, fails, so that a case tests no other row unawares
    once a table changes."""
    rows = []
    for name in names:
        found = [row for row in table if row[0] == name]
        if len(found) != 1:
            raise LookupError(f"{len(found)} rows named {name!r}")
        rows += found
    return rows
