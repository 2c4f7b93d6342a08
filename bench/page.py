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
`xargs -n1 keldrim` takes over the same files, run just before. The
machine's load is said with them. A benchmark, not a test: it checks
nothing.

usage: page.py [PAGE] [RUNS] [ENGINE...]
       (build/web/keldrim.html, 51 runs, chromium firefox webkit)
The native keldrim is the one that the web build made beside the page.
Needs what tests/page/engines.py needs; the web preset's build holds the npm
packages, and the programs are looked for where Debian puts them.
"""

import glob
import os
import pathlib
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
# The floor: a page of a few lines that does only what the job needs.
FLOOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "floor.html")
ROUNDS = 3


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
            start = time.monotonic()
            subprocess.run(["xargs", "-0", "-n1", keldrim], input="\0".join(names).encode(),
                           stdout=subprocess.DEVNULL, check=True)
            command = (time.monotonic() - start) * 1000
            # The page and the floor, each opened afresh, in turn.
            took = {page: [], FLOOR: []}
            for _ in range(ROUNDS):
                for which in took:
                    engine.open(pathlib.Path(which).as_uri())
                    engine.run(WHOLE, f"{MANY:,} results:")
                    engine.choose(names)
                    wait("the summary", lambda: engine.run("return whole"), 600)
                    took[which].append(engine.run("return whole"))
            mine, floor = (statistics.median(took[which]) for which in took)
            ratios = ", ".join(f"{a / b:.2f}" for a, b in zip(*took.values()))
            print(f"{name:8} {MANY:,} files: the page {mine:6.0f} ms, the floor {floor:6.0f} ms, "
                  f"page / floor {mine / floor:.2f} ({ratios}); xargs -n1 keldrim {command:6.0f} ms, "
                  f"page / xargs {mine / command:.2f}; load {os.getloadavg()[0]:.1f}")
            engine.quit()
            subprocess.run(["rm", "-r", many], check=True)


if __name__ == "__main__":
    main()
