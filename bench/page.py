#!/usr/bin/python3
"""Measures the page, keldrim.html: its size, and the median time from
choosing a file to its result, in headless Chromium, for the 3603-byte
sample and for a 4 GiB sparse image with the same first bytes. The times
run from the file input's change event to the moment that the result is in
the page, and to the start of the next frame, the one that shows it, as the
page itself clocks them. A benchmark, not a test: it checks nothing.

usage: page.py [PAGE] [RUNS]   (build/web/keldrim.html, 51 runs)
Needs Python 3 with selenium, chromium and chromedriver on PATH.
"""

import os
import pathlib
import shutil
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import page_test  # noqa: E402 (the tests' browser)
from selenium.webdriver.common.by import By  # noqa: E402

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


def main():
    page = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(ROOT, "build", "web", "keldrim.html"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 51
    page_test.CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
    page_test.CHROMEDRIVER = shutil.which("chromedriver")
    print(f"{os.path.basename(page)}: {os.path.getsize(page):,} bytes "
          f"({os.path.getsize(page) / 1024:.1f} KiB)")
    with tempfile.TemporaryDirectory() as tmp:
        large = os.path.join(tmp, "large.nes")
        shutil.copy(page_test.SAMPLE, large)
        os.truncate(large, 4 << 30)
        # Chromium leaves a folder in TMPDIR at every start.
        os.environ["TMPDIR"] = tmp
        driver = page_test.browser()
        driver.get(pathlib.Path(page).as_uri())
        driver.execute_script(CLOCK)
        picker = driver.find_element(By.CSS_SELECTOR, "input[type=file]")
        for name, path in [("3603-byte sample", page_test.SAMPLE), ("4 GiB sparse image", large)]:
            driver.execute_script("times.length = 0")
            for run in range(1, runs + 1):
                picker.clear()
                picker.send_keys(path)
                page_test.wait("the result", lambda: driver.execute_script(
                    "return times.length") == run)
            times = driver.execute_script("return times")
            for what, column in [("in the page", 0), ("next frame", 1)]:
                ms = [t[column] for t in times]
                print(f"{name:20} {what:12} median {statistics.median(ms):5.1f} ms, "
                      f"least {min(ms):5.1f} ms, most {max(ms):5.1f} ms, {runs} runs")
        driver.quit()


if __name__ == "__main__":
    main()
