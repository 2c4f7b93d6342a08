"""What a case of the page has at hand, in class Page: Page(rows) makes the
files of rows and opens the page in given.ENGINE; page.choose(paths)
chooses files as a user does and page.wait_for(headings) waits for their
results; page.check(i, path) checks result i against the native keldrim's
status and bytes for path, and what its Save link saves; page.save(i)
gives the bytes that result i saves; page.run(body, *args) runs JavaScript
in the page. An archive gives a result for each file in it: page.native
holds them by heading. A result's bytes must show as the page promises:
valid UTF-8 as its characters, but for control characters other than LF,
and every other byte as \\xHH.
"""

import os
import pathlib
import re
import sys
import tempfile
import unicodedata

import given
from engines import ENGINES, wait
from fixtures import ROWS, make


def skip(why):
    """Ends a case that can't run in this engine."""
    print(f"SKIP: {why}")
    sys.exit(77)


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


def saved_as(heading):
    """The name that a result's Save gives: for a file in an archive, the
    archive's name and the file's path, with "_" for each slash and control
    character, cut to the whole characters of its first 200 bytes of UTF-8."""
    name = re.sub("[/\x00-\x1f\x7f-\x9f]", "_", heading.replace(": ", " "))
    return name.encode()[:200].decode(errors="ignore") + ".txt"


def summary(statuses):
    """The line that the page shows above results of these statuses."""
    failed = sum(1 for s in statuses if s)
    return (f"{len(statuses):,} result{'s' * (len(statuses) != 1)}: {len(statuses) - failed:,} "
            f"with exit status 0, {failed:,} with exit status 1.")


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
        self.tmp = tempfile.TemporaryDirectory(dir=given.OUT)
        self.folder = os.path.join(self.tmp.name, "files")
        self.downloads = os.path.join(self.tmp.name, "downloads")
        os.mkdir(self.folder)
        os.mkdir(self.downloads)
        self.native = make(self.folder, rows)
        self.engine = ENGINES[given.ENGINE](width, height, scheme, self.downloads)
        LIVE.append(self.engine)
        self.url = pathlib.Path(given.PAGE).as_uri()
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
                print(f"SKIP: {given.ENGINE}: {what}: the main thread's longest task, which only Chromium's"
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

    def wait_summary(self, names, seconds=20):
        """Waits for the summary above the results of the files names, and
        checks that the page is then done: its results no longer busy, the
        progress bar hidden, and the summary told to a screen reader."""
        want = summary([self.native[name][1] for name in names])
        wait("the summary", lambda: self.run("return document.getElementById('summary').textContent") == want,
             seconds)
        done = self.run("return [document.getElementById('results').getAttribute('aria-busy'),"
                        " document.getElementById('progress').hidden, document.getElementById('said').textContent]")
        if done != ["false", True, want]:
            self.fail(f"done with {names[:3]}, the results' aria-busy, the bar's hidden and what a screen reader"
                      f" was told are {done}, expected {['false', True, want]}")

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
