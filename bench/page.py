#!/usr/bin/python3
"""Measures the page, keldrim.html: its size, and the median time from
choosing a file to its result, in each browser engine that the tests drive
(Chromium, Firefox ESR, WebKitGTK), for the 3603-byte sample and for a
4 GiB sparse image with the same first bytes. The times run from the file
input's change event to the moment that the result is in the page, and to
the start of the next frame, the one that shows it, as the page itself
clocks them. Then, for one choice of 5,000 copies of the sample, the time
from the change event to the summary, against that of the floor, a page of
a few lines that does only what the job needs (bench/floor.html), each
opened afresh and chosen in turn three times in the same engine, with the
ratio of their medians and of each turn; and against the time that
`xargs -n1 keldrim` takes over the same files, run just before. Last, the
time from choosing a solid 7z of 500 images, each 64 KiB of its own, to
the summary, against `7z x` into a folder and `xargs -n1 keldrim` over
what it unpacked, three times each. The machine's load is said with them.
A benchmark, not a test: it checks nothing.

usage: page.py [PAGE] [RUNS] [ENGINE...]
       (build/web/keldrim.html, 51 runs, chromium firefox webkit)
The native keldrim is the one that the web build made beside the page.
Needs what tests/page/engines.py needs; the web preset's build holds the npm
packages, and the programs are looked for where Debian puts them.
"""

import glob
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "page"))
from engines import ENGINES, wait  # noqa: E402 (the tests' engines)
from fixtures import SAMPLE_BYTES  # noqa: E402

# Clocks each choice: from the change event, before the page's own handler
# runs, to the result's arrival in the page and to the next frame.
CLOCK = """
window.times = [];
let started;
addEventListener('change', () => { started = performance.now(); }, true);
new MutationObserver(() => {
    if (!document.querySelector('[data-status]')) return;
    const time = [performance.now() - started];
    requestAnimationFrame(() => times.push(time.concat(performance.now() - started)));
}).observe(document.getElementById('results'), {childList: true});
"""

# Clocks a choice from the change event to its summary, which begins with
# arguments[0].
WHOLE = """
window.whole = null;
let began;
addEventListener('change', () => { began = performance.now(); }, true);
new MutationObserver(() => {
    if (document.getElementById('summary').textContent.startsWith(arguments[0])) whole = performance.now() - began;
}).observe(document.getElementById('summary'), {childList: true});
"""

MANY = 5000
SOLID = 500
# The floor: a page of a few lines that does only what the job needs.
FLOOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "floor.html")
ROUNDS = 3


def command(args, given=None):
    """The milliseconds that the command args takes, given the bytes given
    as its input, with its output thrown away."""
    start = time.monotonic()
    subprocess.run(args, input=given, stdout=subprocess.DEVNULL, check=True)
    return (time.monotonic() - start) * 1000


def xargs(keldrim, paths):
    """The milliseconds that `xargs -n1 keldrim` takes over paths."""
    return command(["xargs", "-0", "-n1", keldrim], "\0".join(paths).encode())


def choose_all(engine, page, paths, count):
    """The milliseconds from choosing paths in page, opened afresh, to the
    summary of count results."""
    engine.open(pathlib.Path(page).as_uri())
    engine.run(WHOLE, f"{count:,} results:")
    engine.choose(paths)
    wait("the summary", lambda: engine.run("return whole"), 600)
    return engine.run("return whole")


def main():
    page = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(ROOT, "build", "web", "keldrim.html"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 51
    engines = sys.argv[3:] or list(ENGINES)
    keldrim = os.path.join(os.path.dirname(page), "web", "native", "keldrim")
    os.environ.setdefault("NODE_PATH", os.path.join(ROOT, "build", "web", "web", "npm", "node_modules"))
    os.environ.setdefault("KELDRIM_MINIBROWSER",
                          next(iter(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser")), ""))
    print(f"{os.path.basename(page)}: {os.path.getsize(page):,} bytes "
          f"({os.path.getsize(page) / 1024:.1f} KiB)")
    sample = SAMPLE_BYTES
    with tempfile.TemporaryDirectory() as tmp:
        # Two files of each kind, chosen in turn, so that each choice is a
        # change.
        files = {}
        for what, size in [("3603-byte sample", len(sample)), ("4 GiB sparse image", 4 << 30)]:
            files[what] = []
            for i in range(2):
                path = os.path.join(tmp, f"{len(files)}-{i}.nes")
                with open(path, "wb") as f:
                    f.write(sample)
                os.truncate(path, size)
                files[what].append(path)
        downloads = os.path.join(tmp, "downloads")
        os.mkdir(downloads)
        # The solid 7z: the sample's first bytes, and noise of each image's
        # own, which LZMA can't shrink, as a real set's images differ.
        solid = os.path.join(tmp, "solid")
        os.mkdir(solid)
        noise = random.Random(0)
        for i in range(SOLID):
            with open(os.path.join(solid, f"{i:03}.nes"), "wb") as f:
                f.write(sample + noise.randbytes((64 << 10) - len(sample)))
        archive = os.path.join(tmp, "solid.7z")
        subprocess.run(["7z", "a", "-ms=on", "-m0=LZMA2", archive, "."], cwd=solid, check=True,
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(solid)
        # Chromium leaves a folder in TMPDIR at every start.
        os.environ["TMPDIR"] = tmp
        for name in engines:
            engine = ENGINES[name](1280, 800, "light", downloads)
            engine.open("file://" + page)
            engine.run(CLOCK)
            for what, paths in files.items():
                engine.run("times.length = 0")
                for run in range(1, runs + 1):
                    engine.choose([paths[run % 2]])
                    wait("the result", lambda: engine.run("return times.length") == run)
                times = engine.run("return times")
                for column, when in enumerate(["in the page", "next frame"]):
                    ms = [t[column] for t in times]
                    print(f"{name:8} {what:20} {when:12} median {statistics.median(ms):5.1f} ms, "
                          f"least {min(ms):5.1f} ms, most {max(ms):5.1f} ms, {runs} runs")
            many = os.path.join(tmp, "many")
            os.mkdir(many)
            names = [os.path.join(many, f"{i:04}.nes") for i in range(MANY)]
            for path in names:
                with open(path, "wb") as f:
                    f.write(sample)
            each = xargs(keldrim, names)
            # The page and the floor, each opened afresh, in turn.
            took = {page: [], FLOOR: []}
            for _ in range(ROUNDS):
                for which in took:
                    took[which].append(choose_all(engine, which, names, MANY))
            mine, floor = (statistics.median(took[which]) for which in took)
            ratios = ", ".join(f"{a / b:.2f}" for a, b in zip(*took.values()))
            print(f"{name:8} {MANY:,} files: the page {mine:6.0f} ms, the floor {floor:6.0f} ms, "
                  f"page / floor {mine / floor:.2f} ({ratios}); xargs -n1 keldrim {each:6.0f} ms, "
                  f"page / xargs {mine / each:.2f}; load {os.getloadavg()[0]:.1f}")
            shutil.rmtree(many)
            # The solid 7z, in the page and unpacked by 7z for keldrim.
            page_7z, unpacked = [], []
            for _ in range(ROUNDS):
                page_7z.append(choose_all(engine, page, [archive], SOLID))
                out = os.path.join(tmp, "unpacked")
                unpacked.append(command(["7z", "x", "-o" + out, archive])
                                + xargs(keldrim, sorted(glob.glob(os.path.join(glob.escape(out), "*")))))
                shutil.rmtree(out)
            mine, theirs = statistics.median(page_7z), statistics.median(unpacked)
            print(f"{name:8} solid 7z of {SOLID} images: the page {mine:6.0f} ms, 7z x and xargs -n1 keldrim "
                  f"{theirs:6.0f} ms, page / them {mine / theirs:.2f}; load {os.getloadavg()[0]:.1f}")
            engine.quit()


if __name__ == "__main__":
    main()
