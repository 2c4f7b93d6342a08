"""The cases of the page. Each case_X() runs in each engine as the test
page.ENGINE.X, and each page_X(), a check of the page that no engine runs,
as page.X; each gives the exit status. A case that an engine can't run
ends with status 77 after a line "SKIP: why". The case access needs
KELDRIM_AXE, axe.min.js; page_valid needs NODE_PATH holding vnu-jar.
"""

import concurrent.futures
import os
import pathlib
import random
import re
import resource
import struct
import subprocess
import tempfile
import time
import zipfile
import zlib

import given
from engines import tool, wait
from fixtures import (APPLE_DOUBLE, ARCHIVES, CONTAINERS, DS_STORE, FOLDERS, ROWS, S, SAMPLE_BYTES, SEVENZIP, SHORT,
                      ZIP_NAMES, bounded, entries_zip, expected, gzip_member, headings, keldrim, named, noise_zips,
                      overlapping, python_zip, zeros_zip)
from harness import Page, render, skip, summary


def case_each():
    """Every row, chosen alone, each choice in place of the one before, and
    then no file, as an engine chooses when its dialog is cancelled: each
    choice ends in its summary."""
    page = Page()
    for name, _ in ROWS:
        page.choose([name])
        page.check(0, name)
        page.wait_summary([name])
    page.run("const files = document.getElementById('files'); files.value = '';"
             "files.dispatchEvent(new Event('change', {bubbles: true}))")
    page.wait_summary([])
    if page.headings():
        page.fail(f"no file chosen shows {page.headings()}")
    return page.close()


def case_together():
    """Every row chosen at once: one result for each, in the order chosen,
    and the summary above them; then an archive of 12,000 images, each of
    which the core runs, in blocks of at most 100 results, and a summary
    whose numbers have commas.
    Only the first and the last are saved: Chromium drops downloads when
    more than ten come within seconds of each other."""
    page = Page()
    names = [name for name, _ in reversed(ROWS)]
    page.choose(names)
    for i, name in enumerate(names):
        page.check(i, name, save=i in (0, len(names) - 1))
    page.wait_summary(names)
    # The core runs each of them, as it would not if each image cost it
    # memory (seen: the memory stream of each image left open stopped it
    # after about 9,300); and the summary's numbers have commas.
    images = [[S, S[:3500]][i % 2] for i in range(12000)]
    entries_zip(len(images), images.__getitem__, zipfile.ZIP_DEFLATED)(os.path.join(page.folder, "12000.zip"))
    shown = [0, 1, len(images) - 1]
    page.native = {**expected(page.folder, [(f"12000.zip: {i:06}.nes", f"{i:06}.nes", images[i]) for i in shown]),
                   **{f"12000.zip: {i:06}.nes": (None, i % 2) for i in range(len(images)) if i not in shown}}
    page.choose(["12000.zip"], wait=False)
    page.wait_summary(list(page.native), 180)
    for i in shown:
        page.check(i, f"12000.zip: {i:06}.nes", save=False)
    blocks = page.run("return Array.from(document.querySelectorAll('#results > div'), b => b.childElementCount)")
    if max(blocks) > 100:
        page.fail(f"the results come in blocks of {blocks[:5]}, more than 100 in one")
    return page.close()


def case_archives():
    """Every archive chosen alone, each in place of the one before: a result
    for each file in it, in the order of its directory, with the bytes and
    status of the command on that file unpacked, or for the archive; and so
    the archives of ZIP_NAMES: names in UTF-8, flagged as such and not, in
    CP437, in Shift-JIS, in a Unicode Path field, and a Mac's metadata,
    which is no file."""
    return chosen_alone(ARCHIVES + ZIP_NAMES)


def case_containers():
    """Every container chosen alone, as the archives are: gzip, tar,
    containers in containers, the formats that the page names, and 7z."""
    return chosen_alone(CONTAINERS + SEVENZIP)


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
            page.wait_summary(results)
            saved += len(results)
        failed |= page.close()
    return failed


def case_metadata():
    """A Mac's metadata chosen with other files gives no result: an
    AppleDouble file and a .DS_Store. Files of their names but other bytes
    give theirs."""
    page = Page([])
    chosen = [("game.nes", S), ("._game.nes", APPLE_DOUBLE), ("._notes.nes", S), (".DS_Store", DS_STORE),
              ("last.nes", SHORT)]
    for name, data in chosen:
        pathlib.Path(page.folder, name).write_bytes(data)
    read = ["game.nes", "._notes.nes", "last.nes"]
    page.native = {name: keldrim(page.folder, name) for name in read}
    page.choose([name for name, _ in chosen], wait=False)
    page.wait_for(read)
    for i, name in enumerate(read):
        page.check(i, name, save=False)
    page.wait_summary(read)
    return page.close()


def case_archives_and_images():
    """Archives and images chosen together: their results in the order
    chosen, each archive's together."""
    names = ["sample.nes", "three images.zip", "large.nes", "info-zip deflated.zip"]
    page = Page(named(ROWS, names[0], names[2]) + named(ARCHIVES, names[1], names[3]))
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
        print(f"{given.ENGINE}: {name}: its result in {took:.2f} s")
        page.check(0, heading, heading=heading)
        if took > 10:
            page.fail(f"{name} took {took:.2f} s")
    return page.close()


# The runs that the page's reader gives for the file chosen, while the page
# itself is kept from reading it, as lines of each run's path and the CRC-32
# of its content, or "-" for one that can't be read; in window.tally when
# done, with the time that they took. The reader is the script that the web
# build makes and KELDRIM_READER names: it defines reader, whose
# reader.runs(file, keep, grow) gives the runs of a file, an image's first
# keep bytes each (here as far as the last message ends, byte 3603), and
# reader.unreadable is the content of a run that can't be read. A driver
# runs a script as a function's body, whose own the reader's declaration
# then is: the reader's text opens the tally's script.
TALLY = """window.tally = null;
(async () => {
  const table = Array.from({ length: 256 }, (_, c) => {
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ c >>> 1 : c >>> 1;
    return c;
  });
  const crc32 = (bytes) => {
    let c = -1;
    for (let i = 0; i < bytes.length; i++) c = table[(c ^ bytes[i]) & 0xff] ^ c >>> 8;
    return ~c >>> 0;
  };
  const start = performance.now(), lines = [];
  for await (const run of reader.runs(document.getElementById('files').files[0], 3603, () => {}))
    lines.push(run.path + '\\t' + (run.content === reader.unreadable ? '-' : crc32(run.content)));
  tally = { lines: lines.join('\\n'), took: performance.now() - start };
})();"""


def case_entries():
    """Archives of 70,000 sample images and of 200,000 one-byte files give
    the run of every entry right within minutes, and so, within a minute, does
    one of 2,000 entries that all overlap, each of which can't be read; none
    holds the page's main thread for more than 100 ms. Prints the time and
    the longest hold of each."""
    return tallied([
        ("70000.zip", entries_zip(70000, lambda i: S, zipfile.ZIP_DEFLATED),
         "\n".join(f"{i:06}.nes\t{zlib.crc32(S)}" for i in range(70000)), 300),
        ("200000.zip", entries_zip(200000, lambda i: bytes([i & 0xff]), zipfile.ZIP_STORED),
         "\n".join(f"{i:06}.nes\t{zlib.crc32(bytes([i & 0xff]))}" for i in range(200000)), 300),
        ("overlapping.zip", overlapping, "\n".join(f"{i:07}\t-" for i in range(2000)), 60),
    ])


def case_bound():
    """The work that the containers inside a chosen file may do, 1 GiB and
    64 times its size: a tar.gz whose containers within unpack just less
    reads whole, and one whose unpack just more can't read its last file;
    a ZIP of 1,100 ZIPs of 1 MiB images of noise, 1.1 GiB, reads
    whole, within a few minutes, but in WebKit. Prints the time and the
    longest hold of each."""
    sample = zlib.crc32(S)
    rows = [
        ("bound.tar.gz", bounded(False), f"c.nes\t{sample}\nbig.nes\t{sample}", 60),
        ("past the bound.tar.gz", bounded(True), f"c.nes\t{sample}\nbig.nes\t-", 60),
        ("1100 zips.zip", noise_zips, "\n".join(f"{i:04}.nes\t{sample}" for i in range(1100)), 240),
    ]
    if given.ENGINE == "webkit":
        # Seen here: WebKitWebDriver never answered once this 1.1 GiB file was
        # chosen, and, beside other work, the page's timer ran 1.4 s late.
        print("SKIP: webkit: 1100 zips.zip: its driver may stall on a choice of 1.1 GiB")
        rows.pop()
    return tallied(rows)


def tallied(rows):
    """Each of rows, a file's name, its maker, the runs that the page's
    reader must give for it as TALLY has them, and the seconds that they
    may take, chosen in turn; the reader's runs are checked, and so is the
    page's main thread, which it must hold for no more than 100 ms."""
    reader = pathlib.Path(os.environ["KELDRIM_READER"]).read_text()
    page = Page([])
    for name, maker, _, _ in rows:
        maker(os.path.join(page.folder, name))
    for name, _, want, seconds in rows:
        page.run("document.getElementById('files').onchange = null")
        page.choose([name], wait=False)
        page.run(reader + "\n" + TALLY)
        wait(f"the runs of {name}", lambda: page.run("return tally !== null"), seconds)
        held, took, got = page.check_held(name), page.run("return tally.took"), page.run("return tally.lines")
        print(f"{given.ENGINE}: {name}: {took / 1000:.1f} s, held at most {held:.0f} ms")
        if got != want:
            wrong = next(i for i, (a, b) in enumerate(zip(got.split("\n") + [""], want.split("\n"))) if a != b)
            page.fail(f"{name}: run {wrong} is {got.split(chr(10))[wrong:wrong + 1]}, expected {want.split(chr(10))[wrong]}")
    return page.close()


def case_heap():
    """A 4 GiB entry of zeros after the sample, deflated, gives its result
    without holding the page's main thread for more than 100 ms, and so
    does a gzip stream of the same, whose trailer holds its size modulo
    4 GiB; in Chromium, whose DevTools protocol gives its size, with the
    page's JavaScript heap never more than 256 MiB above where it began.
    Prints, for each, the time, the longest hold, the heap's peak and, in
    every engine, the peak of the memory that all of the browser's
    processes hold, their PSS, above where it began."""
    zeros = bytes(1 << 20)

    def zipped(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            with archive.open("big.nes", "w", force_zip64=True) as entry:
                entry.write(S)
                for _ in range(4096):
                    entry.write(zeros)
        return [("4 GiB.zip: big.nes", "big.nes", S)]

    def gzipped(path):
        deflate, crc = zlib.compressobj(1, zlib.DEFLATED, -15), zlib.crc32(S)
        with open(path, "wb") as out:
            out.write(gzip_member(b"")[:10] + deflate.compress(S))
            for _ in range(4096):
                out.write(deflate.compress(zeros))
                crc = zlib.crc32(zeros, crc)
            out.write(deflate.flush() + struct.pack("<II", crc, len(S)))
        return [("4 GiB.nes.gz: 4 GiB.nes", "4 GiB.nes", S)]
    page = Page([("4 GiB.zip", zipped), ("4 GiB.nes.gz", gzipped)])
    chromium = given.ENGINE == "chromium"
    used = lambda: [page.engine.memory(), page.engine.cdp("Runtime.getHeapUsage")["usedSize"] if chromium else 0]
    for name in ["4 GiB.zip", "4 GiB.nes.gz"]:
        [heading] = headings(page.native, [name])
        start, peak, began = used(), [0, 0], time.monotonic()
        page.choose([name], wait=False)
        while page.headings() != [heading]:
            if time.monotonic() - began > 280:
                raise AssertionError(f"timed out waiting for the result of {name}")
            peak = [max(p, now - then) for p, now, then in zip(peak, used(), start)]
            time.sleep(0.2)
        held = page.check_held(name)
        print(f"{given.ENGINE}: {name}: {time.monotonic() - began:.1f} s, held at most {held:.0f} ms, the browser's"
              f" memory at most {peak[0] / 2**20:.0f} MiB above its start"
              + (f", the heap {peak[1] / 2**20:.1f} MiB" if chromium else ""))
        page.check(0, heading, heading=heading)
        if peak[1] > 256 << 20:
            page.fail(f"{name}: the heap grew {peak[1] / 2**20:.0f} MiB")
    return page.close()


# Why Firefox can't run a case that chooses a folder.
NO_FOLDER_INPUT = "Firefox's WebDriver BiDi refuses to put a folder in a file input"

# Drops the files of the test's own file input, put there by to_drop(),
# onto the page, in a drag event of the test's own of the type given, with a
# link dragged along; gives whether the page took the event, and the page's
# outline.
DRAG = ("const data = new DataTransfer();"
        "for (const f of document.getElementById('to-drop').files) data.items.add(f);"
        "data.items.add('https://example.org/', 'text/uri-list');"
        "const event = new DragEvent(arguments[0], {dataTransfer: data, bubbles: true, cancelable: true});"
        "document.querySelector('h1').dispatchEvent(event);"
        "return [event.defaultPrevented, getComputedStyle(document.body).outlineStyle]")


def to_drop(page, names):
    """Puts the files names in a file input of the test's own, added to the
    page, for DRAG to drop, as a user's drop gives files."""
    index = page.run("document.body.append(Object.assign(document.createElement('input'),"
                     " {type: 'file', multiple: true, id: 'to-drop'}));"
                     "return document.querySelectorAll('input[type=file]').length - 1")
    page.choose(names, index=index, wait=False)


def case_drop():
    """Files dropped onto the page, in drag events of the test's own: the
    page takes the drag over and the drop, which the browser would
    otherwise handle itself, and outlines itself while files are dragged
    over it. A link dragged along with them gives no result of its own, and
    the page finishes its work."""
    rows = named(ROWS, "sample.nes", "large.nes", "4 GiB sparse.nes")
    page = Page(rows)
    names = [name for name, _ in rows]
    to_drop(page, names)
    for event, taken, outline in [("dragover", True, "dashed"), ("dragleave", False, "none"),
                                  ("dragover", True, "dashed"), ("drop", True, "none")]:
        got = page.run(DRAG, event)
        if got != [taken, outline]:
            page.fail(f"{event}: taken, outline {got}, expected {[taken, outline]}")
    page.wait_for(names)
    for i, name in enumerate(names):
        page.check(i, name)
    page.wait_summary(names)
    return page.close()


def drag(page, names):
    """Drags the files names from outside the page and drops them on it,
    through Chromium's DevTools protocol."""
    data = {"items": [], "files": [os.path.join(page.folder, n) for n in names], "dragOperationsMask": 1}
    for kind in ["dragEnter", "dragOver", "drop"]:
        page.engine.cdp("Input.dispatchDragEvent", type=kind, x=100, y=100, data=data)


def case_drag():
    """A real drag and drop of files and folders from outside the page: a
    result for each file and each file of a folder, in the order dropped,
    a folder's files in their order, one of them more than a browser gives
    in one batch of a folder's entries, and a note for an empty folder; the
    page stays where it is, and nothing is saved."""
    if given.ENGINE != "chromium":
        skip(f"{given.ENGINE}: only Chromium's DevTools protocol drags files from outside the page")
    rows = named(ROWS, "sample.nes") + named(FOLDERS, "set", "空のフォルダ") + named(ROWS, "large.nes") + \
        named(FOLDERS, "250 files")
    page = Page(rows)
    names = [name for name, _ in rows]
    results = headings(page.native, names)
    drag(page, names)
    page.wait_for(results)
    for i, heading in enumerate(results):
        page.check(i, heading, heading=heading, save=False)
    time.sleep(1)
    url = page.run("return location.href")
    if url != page.url or os.listdir(page.downloads) or page.engine.events("Page.downloadWillBegin"):
        page.fail(f"after the drop the page is at {url}, downloads {os.listdir(page.downloads)}")
    return page.close()


def case_offline():
    """Loading the page, choosing files and saving a result request nothing
    but the page itself, and the page's policy refuses a connection."""
    names = ["sample.nes", "large.nes"]
    page = Page(named(ROWS, *names))
    page.choose(names)
    # The menu of a link, opened by a right-click or from the keyboard,
    # saves what its address holds: the link has it by then.
    for i, event in enumerate(["new MouseEvent('contextmenu', {bubbles: true})",
                               "new PointerEvent('pointerdown', {button: 2, bubbles: true})"]):
        href = page.run("const a = document.querySelectorAll('a[download]')[arguments[0]];"
                        f"a.dispatchEvent({event}); return a.href", i)
        if not href.startswith("blob:"):
            page.fail(f"{names[i]}: after {event}, Save's address is {href}")
    if page.save(1) != page.native[names[1]][0]:
        page.fail(f"{names[1]}: Save saves other bytes than its output")
    if given.ENGINE == "chromium":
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


# The sizes and colour schemes that the cases layout and access try:
# a phone's, under mobile emulation in Chromium, and a computer's.
LOOKS = [(360, 740, "light"), (360, 740, "dark"), (1280, 800, "light"), (1280, 800, "dark")]

# A result of each kind, the one with a long name for its long lines.
SHOWN = named(ROWS, "sample.nes", "100%s short.nes", "<img src=x onerror=window.pwned=1>.nes",
              "Super_Mario_Bros._(Japan)_(Rev_1)_(Famicom_Mini)_[hM04]_(translated_to_every_language).nes")


def case_layout():
    """At each size, nothing scrolls sideways, the output included, nor
    after Copy has told a screen reader a long name: a long line wraps, and its wrapped part is indented, unlike the line after
    it; so does a name that has no place to break. A status 1 is drawn
    in the colour of a failure, its status in bold, unlike a status 0.
    A dark colour scheme is followed, by the browser's own controls too. The
    results don't move when the first choice is done, and the screen
    reader's announcer takes no room. Writes screenshots of each."""
    backs = {}
    for width, height, scheme in LOOKS:
        page = Page(SHOWN, width, height, scheme)
        before = page.run("return document.getElementById('results').getBoundingClientRect().top")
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
            "const style = e => [getComputedStyle(e).borderLeftColor, getComputedStyle(e.children[1]).color,"
            "  Number(getComputedStyle(e.children[1]).fontWeight)];"
            "const [ok, bad] = document.querySelectorAll('article');"
            # A text field, which the page doesn't style: the browser's own
            # colours, as the file input's button has them.
            "const field = document.body.appendChild(document.createElement('input')),"
            "  probe = [getComputedStyle(field).color, getComputedStyle(field).backgroundColor]; field.remove();"
            # Where the results are, and where they are with no announcer.
            "const said = document.getElementById('said'), top = () => document.getElementById('results')"
            "  .getBoundingClientRect().top, after = top(); said.style.display = 'none';"
            "const unsaid = top(); said.style.display = '';"
            # The left edge of each line box of each line of the output.
            "const edges = [...document.querySelectorAll('pre span')].map(span => {"
            "  const range = document.createRange(); range.selectNodeContents(span);"
            "  const rects = [...range.getClientRects()].filter(r => r.width > 0);"
            "  return rects.filter((r, i) => !i || r.top > rects[i - 1].top + 1).map(r => Math.round(r.left));});"
            "return {page: doc.scrollWidth - doc.clientWidth, wide: wide.map(e => e.tagName),"
            " edges: edges, ok: style(ok), bad: style(bad), top: [after, unsaid],"
            # The summary's lines, as its text's ranges: a flex item has one box
            # however many lines it holds.
            " summary: (r => (r.selectNodeContents(document.getElementById('summary')), r.getClientRects().length))"
            "(document.createRange()),"
            " field: probe,"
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
        (ok, ok_status, ok_weight), (bad, bad_status, bad_weight) = layout["ok"], layout["bad"]
        if ok == bad or ok_status != ok or bad_status != bad or ok_weight >= 700 or bad_weight < 700:
            page.fail(f"{width}x{height}: status 0 and 1, as the edge's colour, the status's colour and weight,"
                      f" are {layout['ok']} and {layout['bad']}")
        after, unsaid = layout["top"]
        if after != unsaid:
            page.fail(f"{width}x{height}: the announcer moves the results from {unsaid} to {after} px")
        # The summary of a choice may take two lines on a phone.
        if layout["summary"] == 1 and before != after:
            page.fail(f"{width}x{height}: the results moved from {before} to {after} px")
        text, back = map(luminance, layout["field"])
        if (text > back) != (scheme == "dark"):
            page.fail(f"{width}x{height} {scheme}: the browser's own controls are drawn {layout['field']}")
        backs[scheme] = layout["back"]
        for i, (name, _) in enumerate(SHOWN):
            page.check(i, name, save=False)
        page.engine.screenshot(os.path.join(given.OUT, f"page-{given.ENGINE}-{width}x{height}-{scheme}.png"))
        if page.close():
            return 1
    if backs["light"] == backs["dark"]:
        print(f"FAIL: the dark scheme has the light background {backs['dark']}")
        return 1
    return 0


# What axe-core checks: every rule of WCAG 2.0, 2.1 and 2.2, A and AA, and
# its best practices.
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]


def luminance(colour):
    """The relative luminance of a computed colour, rgb(R, G, B)."""
    rgb = [int(float(v)) / 255 for v in colour[colour.index("(") + 1:-1].split(",")[:3]]
    r, g, b = [v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4 for v in rgb]
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(one, two):
    """The contrast ratio of two computed colours, rgb(R, G, B)."""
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
            if given.ENGINE == "firefox" or given.ENGINE == "webkit" and width < 447:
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
            want = 3 + (2 * len(SHOWN) if state == "with results" else 0)
            if len(reached) != want:
                page.fail(f"{where}: Tab reaches {reached}, expected {want} controls")
        failed |= page.close()
    return failed


def case_folders():
    """A folder chosen in the folder input: a result for each file in it,
    however deep, headed by its path from the folder, in code-point order
    of those paths, an archive in it opened; a chosen folder that holds no
    file says so. In the file picker, a folder gives the not-found line; so
    does the second of two files of one name, one a file and one a folder,
    chosen together. In WebKit, the folders and a file dropped together, as
    case_drop drops files: in the order dropped."""
    if given.ENGINE == "firefox":
        skip(NO_FOLDER_INPUT)
    folder, file, same, empty = "ないファイル.nes", "one/same.nes", "two/same.nes", "空のフォルダ"
    page = Page(named(FOLDERS, "set", empty, folder, file, same) + named(ROWS, "sample.nes"))
    results = headings(page.native, ["set"])
    page.choose(["set"], index=1, wait=False)
    page.wait_for(results)
    for i, heading in enumerate(results):
        page.check(i, heading, heading=heading, save=i in (0, len(results) - 1))
    page.choose([empty], index=1, wait=False)
    # Chromium's input gives an empty folder's files, none; WebKit's driver
    # puts the folder itself in the input, as one file.
    if page.run("return document.getElementById('folder').files.length"):
        page.wait_for([empty])
        page.check(0, empty, heading=empty)
    else:
        want = "The folder chosen holds no file."
        wait("the summary", lambda: page.run("return document.getElementById('summary').textContent") == want)
        page.wait_for([], seconds=0)
    page.choose([folder])
    page.check(0, folder)
    page.choose([file, same])
    page.check(0, file)
    page.check(1, same)
    if given.ENGINE == "webkit":
        names = ["set", "sample.nes", empty]
        to_drop(page, names)
        page.run(DRAG, "drop")
        results = headings(page.native, names)
        page.wait_for(results)
        for i, heading in enumerate(results):
            page.check(i, heading, heading=heading, save=False)
    return page.close()


# What the page shows while it works, as each tick of a timer saw it, and
# each text that the page told a screen reader, as an observer saw it
# change.
WATCH = """window.seen = []; window.told = [];
setInterval(() => { const p = document.getElementById('progress');
    seen.push({at: Math.round(performance.now()), shown: !p.hidden, value: p.value, max: p.max,
               busy: document.getElementById('results').getAttribute('aria-busy')}); }, 10);
new MutationObserver(() => { told.push(document.getElementById('said').textContent);
                             window.told_at = Math.round(performance.now()); })
    .observe(document.getElementById('said'), {childList: true, characterData: true, subtree: true});"""


# Drops the files of the test's own input, as DRAG does, but timed from a
# task after the one that gathers them, where the test's clock of the
# page's main thread starts anew, as at a choice's change event: the test's
# own work is not the page's.
TIMED_DROP = ("const data = new DataTransfer();"
              "for (const f of document.getElementById('to-drop').files) data.items.add(f);"
              "setTimeout(() => { held = 0; tick = performance.now(); since = performance.mark('choice').startTime;"
              " setTimeout(() => document.querySelector('h1').dispatchEvent("
              "  new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}))); })")


def chosen(page, paths):
    page.choose(paths, wait=False)
    return len(paths)


def chosen_folder(page, paths):
    page.choose([paths[0].split("/")[0]], index=1, wait=False)
    wait("the folder", lambda: page.run("return document.getElementById('folder').files.length"))
    return page.run("return document.getElementById('folder').files.length")


def dropped(page, paths):
    to_drop(page, paths)
    wait("the files to drop", lambda: page.run("return document.getElementById('to-drop').files.length"))
    page.run(TIMED_DROP)
    return len(paths)


# The ways that case_many gives the page 20,000 files: each the paths of the
# files, what gives them to the page, which gives how many it gave, and why
# an engine can't, by engine. The files are alone, or in folders of a
# folder, each of more files than a browser gives in one batch of a
# folder's entries.
FLAT = [f"{i:05}.nes" for i in range(20000)]
NESTED = [f"many/{i // 2000}/{i // 250 % 8}/{i:05}.nes" for i in range(20000)]
MANY = [
    ("chosen", FLAT, chosen, {}),
    ("in a chosen folder", NESTED, chosen_folder, {"firefox": NO_FOLDER_INPUT}),
    ("dropped", FLAT, dropped, {}),
]


def case_many():
    """20,000 small files given at once in each way of MANY, at a fresh
    machine's limit of 1024 open files, all of whose results are
    right: the sample, a short copy, which names the file, and an empty
    file in turn. The page never holds its main thread for more than 100
    ms; a progress bar counts the files done of all while it works; a
    screen reader is told that the page started and then the summary, and
    the results, a polite live region, are busy until they are all there.
    The results come in blocks of at most 100, which the browser lays out
    only on the screen. Prints how long each took."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(1024, soft), hard))
    # Each way has a page of its own: with the 20,000 results of another
    # before, Firefox once froze for 1.0 s late in the next 20,000.
    native, failed = {}, 0
    for way, paths, give, unable in MANY:
        if given.ENGINE in unable:
            print(f"SKIP: {way}: {unable[given.ENGINE]}")
            continue
        page = Page([])
        for path in paths:
            os.makedirs(os.path.dirname(os.path.join(page.folder, path)), exist_ok=True)
            with open(os.path.join(page.folder, path), "wb") as f:
                f.write([SAMPLE_BYTES, SAMPLE_BYTES[:3500], b""][int(os.path.basename(path)[:5]) % 3])
        unknown = [path for path in paths if path not in native]
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            native.update(zip(unknown, pool.map(lambda path: keldrim(page.folder, path), unknown)))
        page.run(WATCH)
        start = time.monotonic()
        given_files = give(page, paths)
        many(page, f"{len(paths):,} files {way}", paths, [native[p] for p in paths], given_files, start)
        failed |= page.close()
    return failed


def many(page, what, paths, native, given_files, start):
    """The checks of case_many of the files paths, whose results native
    holds, given_files of them as the page was given them, since start."""
    # Only what a screen reader was told, the start and then the summary,
    # is asked for while the page works: the test's own script holds the
    # main thread too.
    wait("the summary", lambda: page.run("return told.length") >= 2, 300)
    took = time.monotonic() - start
    # The progress bar is looked at every 10 ms, by a timer that may come
    # late: the last look must be one since the summary.
    wait("a look at the progress bar since the summary", lambda: page.run("return seen.at(-1).at > told_at"))

    def gaps():
        seen = page.run("return seen")
        gaps = sorted(zip((b["at"] - a["at"] for a, b in zip(seen, seen[1:])), seen[1:]), key=lambda g: -g[0])
        return f"; the longest gaps end at {gaps[:5]}"
    held = page.check_held(what, gaps)
    print(f"{given.ENGINE}: {what} in {took:.1f} s, the main thread held for at most {held:.0f} ms")
    seen = page.run("return seen")
    page.wait_for(paths, seconds=0)
    shown = page.run("return Array.from(document.querySelectorAll('[data-status]'),"
                     " r => [r.dataset.status, r.querySelector('pre').textContent])")
    wrong = [path for path, (want, status), got in zip(paths, native, shown)
             if got != [str(status), render(want)]]
    if wrong:
        page.fail(f"{what}: {len(wrong)} results are wrong, the first {wrong[0]}: "
                  f"{shown[paths.index(wrong[0])]!r}")
    told = page.run("return told")
    working = [s for s in seen if s["shown"]]
    if not any(0 < s["value"] < s["max"] == len(paths) and s["busy"] == "true" for s in working):
        page.fail(f"{what}: while working, the progress bar and results were only {working[:3]}")
    if seen[-1]["shown"] or seen[-1]["busy"] != "false":
        page.fail(f"{what}: when done, the progress bar and results are {seen[-1]}")
    want = summary([status for _, status in native])
    got = page.run("const r = document.getElementById('results');"
                   "return [document.getElementById('summary').textContent, r.getAttribute('aria-live'),"
                   " r.querySelectorAll('[data-status]').length]")
    if got != [want, "polite", len(paths)]:
        page.fail(f"{what}: the summary, the results' aria-live and their number are {got}, expected "
                  f"{[want, 'polite', len(paths)]}")
    # With blocks that grew without bound, Firefox and WebKit froze for up
    # to 1.5 s at a time on one machine, though not on another.
    blocks = page.run("return Array.from(document.querySelectorAll('#results > div'), b => b.childElementCount)")
    if max(blocks, default=0) > 100:
        page.fail(f"{what}: the results come in blocks of {blocks[:5]}, more than 100 in one")
    reading = f"Reading {given_files:,} file{'s' * (given_files != 1)}."
    if told != [reading, want]:
        page.fail(f"{what}: a screen reader is told {told[:4]}, expected {[reading, want]}")


def case_stop():
    """Stop: hidden before a choice; while 10,000 files are read, at 360 px
    in the dark, shown beside the progress bar with nothing scrolling
    sideways, and reached with Tab after Try the sample (but in WebKit, whose
    narrow page is in a frame that Tab doesn't enter). Pressed, it ends the
    work at once: no file is read after it, no result comes, those so far
    stay, the summary says that it stopped, and a screen reader is told so;
    Stop is hidden and the file input has the focus. A choice after it reads
    as ever; Stop pressed while 2 GiB of zeros inflate, in a ZIP or a gzip,
    whose inflating the page first checks, ends the reading at once."""
    page = Page([], 360, 740, "dark")
    names = [f"{i:05}.nes" for i in range(10000)]
    for name in names:
        pathlib.Path(page.folder, name).write_bytes(S)
    page.native = {names[0]: keldrim(page.folder, names[0])}
    state = ("const stop = document.getElementById('stop');"
             "return {hidden: stop.hidden, right: stop.getBoundingClientRect().right, width: innerWidth,"
             " wide: document.documentElement.scrollWidth, focus: document.activeElement.id, reads,"
             " results: document.querySelectorAll('[data-status]').length,"
             " summary: document.getElementById('summary').textContent,"
             " said: document.getElementById('said').textContent}")
    pathlib.Path(page.folder, "zeros.zip").write_bytes(zeros_zip(2 << 30))
    with open(os.path.join(page.folder, "zeros.gz"), "wb") as f:
        deflate = zlib.compressobj(1, zlib.DEFLATED, 31)
        f.writelines(deflate.compress(bytes(1 << 20)) for _ in range(2048))
        f.write(deflate.flush())
    # The reads of files and the bytes that they give.
    page.run("const stream = Blob.prototype.stream; window.reads = window.bytes = 0;"
             "Blob.prototype.stream = function () { reads++; return stream.call(this).pipeThrough("
             " new TransformStream({transform: (chunk, out) => { bytes += chunk.length; out.enqueue(chunk); }})); }")
    if not page.run(state)["hidden"]:
        page.fail("Stop is shown before any choice")
    page.choose(names, wait=False)
    wait("a result", lambda: page.run(state)["results"] > 0)
    page.run("document.getElementById('sample').focus()")
    page.engine.key("Tab")
    working = page.run(state)
    reached = given.ENGINE == "webkit" or working["focus"] == "stop"
    if working["hidden"] or not reached or max(working["wide"], working["right"]) > working["width"]:
        page.fail(f"while the page works, Stop and the page are {working}")
    page.engine.click("#stop")
    stopped = page.run(state)
    time.sleep(1)
    later = page.run(state)
    done = stopped["results"]
    print(f"{given.ENGINE}: stopped after {done} results of {len(names)}")
    want = f"Stopped after {summary([0] * done)}"
    if not 0 < done < len(names) or (later["reads"], later["results"]) != (stopped["reads"], done):
        page.fail(f"when stopped, {stopped['reads']} reads and {done} results; a second later {later}")
    if [stopped[key] for key in ["summary", "said", "hidden", "focus"]] != [want, want, True, "files"]:
        page.fail(f"when stopped, the page is {stopped}, expected the summary {want!r}")
    page.choose(names[:1])
    page.check(0, names[0])
    page.wait_summary(names[:1])
    for name in ["zeros.zip", "zeros.gz"]:
        page.choose([name], wait=False)
        wait("the inflating", lambda: page.run("return bytes") > 100 << 10)
        page.engine.click("#stop")
        # What was read ahead goes through at once.
        time.sleep(0.5)
        read = [page.run("return bytes")]
        time.sleep(2)
        read.append(page.run("return bytes"))
        said = page.run(state)["summary"]
        if read[1] != read[0] or said != f"Stopped after {summary([])}":
            page.fail(f"stopped while {name} inflates, it has read {read} bytes, and says {said!r}")
        page.run("bytes = 0")
    return page.close()


def case_names():
    """An archive's paths that name no file, or lead out of its folder
    through "." parts: the command's result for each, as in a folder where
    nothing by that name is, or that it can't read; and an archive whose
    only file has an empty name. One such path makes a line of more than
    4 KiB, whose byte 4,096 lies inside a character."""
    page = Page([])
    empty = tempfile.mkdtemp(dir=page.tmp.name)
    banner = keldrim(empty)[0].splitlines(keepends=True)[0]
    before = len(banner) + len("file ../")
    long = "../" + "x" * ((4095 - before) % 3) + "ア" * 1400 + ".nes"
    python_zip([(n, SAMPLE_BYTES) for n in [".", "./../x.nes", "./a.nes", long]])(os.path.join(page.folder, "dots.zip"))
    python_zip([("", SAMPLE_BYTES)])(os.path.join(page.folder, "unnamed.zip"))
    with open(os.path.join(empty, "a.nes"), "wb") as f:
        f.write(SAMPLE_BYTES)
    page.native = {"dots.zip: .": keldrim(empty, "."),
                   "dots.zip: ./../x.nes": (banner + b"file ./../x.nes can't be read.\n", 1),
                   "dots.zip: ./a.nes": keldrim(empty, "./a.nes"),
                   f"dots.zip: {long}": (banner + f"file {long} can't be read.\n".encode(), 1),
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
    page = Page(named(ROWS, "sample.nes"))
    page.engine.click("#sample")
    page.wait_for(["sample.nes"])
    page.check(0, "sample.nes")
    return page.close()


def case_race():
    """While a file is still being read, the results before it show, the
    progress bar counts them of all the files chosen, under a name of its
    own, a screen reader has been told that the page started, and the
    results, a polite live region, are busy; files are read ahead, at most
    64 at a time. A choice whose files take long to read doesn't replace a later
    one."""
    slow, fast = "large.nes", "sample.nes"
    page = Page(named(ROWS, fast, slow))
    copies = [f"{i:03}.nes" for i in range(100)]
    for name in copies:
        pathlib.Path(page.folder, name).write_bytes(SAMPLE_BYTES)
        page.native[name] = keldrim(page.folder, name)
    # The read of the file named slow waits for delay ms, or with none, until
    # release().
    page.run("const stream = Blob.prototype.stream; window.reads = 0; window.delay = 0;"
             "window.slow = arguments[0]; Blob.prototype.stream = function () { const late = this.name === slow;"
             " reads++; return stream.call(this).pipeThrough(new TransformStream({start: () => late &&"
             "  new Promise(r => { window.release = r; if (delay) setTimeout(r, delay); })})); }", slow)
    names = [fast, slow, *copies]
    page.choose(names, wait=False)
    page.wait_for([fast])
    time.sleep(0.5)
    with open(tool("KELDRIM_AXE", "axe.min.js")) as f:
        working = page.run(
            f.read() + ";const p = document.getElementById('progress'); axe.setup();"
            "const name = axe.commons.text.accessibleTextVirtual(axe.utils.getNodeFromTree(p)); axe.teardown();"
            "const results = document.getElementById('results');"
            "return {shown: !p.hidden, value: p.value, max: p.max, name: name, ahead: reads - 1,"
            " busy: results.getAttribute('aria-busy'), live: results.getAttribute('aria-live'),"
            " said: document.getElementById('said').textContent}")
    ahead = working.pop("ahead")
    want = {"shown": True, "value": 1, "max": len(names), "name": "Files done", "busy": "true", "live": "polite",
            "said": f"Reading {len(names)} files."}
    if working != want or not 1 < ahead <= 64:
        page.fail(f"while {slow} is read, the bar is {working}, expected {want}, with {ahead} files read ahead")
    page.run("release()")
    page.wait_for(names)
    page.wait_summary(names)
    page.run("delay = 1500")
    page.choose([slow], wait=False)
    wait("the first read", lambda: page.run("return reads") > len(names))
    page.run("slow = null")
    page.choose([fast])
    time.sleep(2)
    page.wait_for([fast], seconds=0)
    page.check(0, fast, save=False)
    return page.close()


def case_copy():
    """Copy puts the text shown on the clipboard, selects it, says so on
    its button and to a screen reader; where the clipboard refuses, or
    there is none (a page served over plain http), it says that the text
    is selected."""
    names = ["high bytes.nes", "キノコ.nes", "sample.nes"]
    page = Page(named(ROWS, *names))
    page.choose(names)
    if given.ENGINE == "chromium":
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
        if given.ENGINE == "chromium" and i == 0:
            copied = page.run("return navigator.clipboard.readText().catch(String)")
            if copied != want:
                page.fail(f"the clipboard holds {copied!r}, expected {want!r}")
    return page.close()


def page_valid():
    """The page is one file of at most 96 KiB, and the Nu HTML checker
    finds no error in it."""
    size = os.path.getsize(given.PAGE)
    failed = 0
    print(f"the page is {size} bytes")
    if size > 96 << 10:
        print(f"FAIL: the page is {size} bytes, more than 96 KiB")
        failed = 1
    vnu = os.path.join(os.environ["NODE_PATH"], "vnu-jar", "build", "dist", "vnu.jar")
    checked = subprocess.run([tool("KELDRIM_JAVA", "java"), "-jar", vnu, "--errors-only", given.PAGE])
    if checked.returncode:
        print("FAIL: the Nu HTML checker finds errors")
        failed = 1
    return failed


def page_modules():
    """The page's script, from web/page.js on, is ES modules that each
    import others by a path that names one, every module of web/ is among
    them, and none imports one that imports it back, however far round."""
    web = pathlib.Path(__file__).resolve().parents[2] / "web"
    pattern = re.compile(r"^(?:import|export)\b.*?\bfrom '(\./[^']+)';", re.M | re.S)
    modules = {path.name: pattern.findall(path.read_text()) for path in web.glob("*.js")
               if re.search(r"^(?:import|export) ", path.read_text(), re.M)}
    failed = 0
    for name, imports in sorted(modules.items()):
        print(f"{name}: {', '.join(imports) or 'imports nothing of the page'}")
        for wanted in imports:
            if wanted[2:] not in modules:
                print(f"FAIL: {name} imports {wanted}, which is no module of web/")
                failed = 1
    reached, path = set(), []

    def follow(name):
        nonlocal failed
        if name in path:
            print(f"FAIL: a circle of imports: {' -> '.join(path[path.index(name):] + [name])}")
            failed = 1
        elif name in modules and name not in reached:
            reached.add(name)
            path.append(name)
            for wanted in modules[name]:
                follow(wanted[2:])
            path.pop()
    follow("page.js")
    for name in sorted(set(modules) - reached):
        print(f"FAIL: {name} is a module that the page never imports")
        failed = 1
    return failed
