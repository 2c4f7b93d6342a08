"""End-to-end cases of the page, keldrim.html, opened from disk in headless
Chromium and driven through its real file input. Each file's result must
hold the exit status and the exact bytes that the native keldrim gives for
the same file under the same name, and show those bytes as the page
promises: valid UTF-8 as its characters, but for control characters other
than LF, and every other byte as \\xHH.

usage: page_test.py CASE PAGE KELDRIM CHROMIUM CHROMEDRIVER SCREENSHOTS
KELDRIM is the native build; screenshots are written to the folder
SCREENSHOTS. Needs Python 3 with selenium.
"""

import base64
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unicodedata

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(os.path.dirname(HERE), "sample", "sample.nes")

# Bytes that the tile codes below become, in message 3: é, a lone 0x80, DEL,
# U+0080 (a control), 😀, an overlong 0x00, a UTF-16 surrogate, tab, ESC,
# "<i>", a sequence cut short by "A", and 0xFF.
HIGH_BYTES = ("\\214\\162 \\111 \\110 \\213\\111 \\271\\150\\141\\111 \\211\\111 "
              "\\266\\151\\111 \\322 \\344 \\005\\062\\007 \\253\\113\\012 \\310")

# Each row: a file's name, and the shell that makes it, with the helpers of
# image.sh and the sample image at hand. A folder can't be read.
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
    ("キノコ.nes", 'cp "$sample" "$name"'),
    ("<img src=x onerror=window.pwned=1>.nes", 'cp "$sample" "$name"'),
    ("ないファイル.nes", 'mkdir "$name"'),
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


def browser(downloads=None):
    """Headless Chromium, kept off the network, with the performance log on,
    saving downloads to the folder downloads."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-sync",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-quic"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium won't start as root without it
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    # A page that saves one file after another is otherwise stopped, at
    # times, as one that downloads on its own.
    options.add_experimental_option(
        "prefs", {"profile.default_content_setting_values.automatic_downloads": 1})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    if downloads:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": downloads})
    return driver


def wait(what, condition, seconds=10):
    """Waits until condition() holds, or fails saying what it waited for."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.01)


def make(folder, rows):
    """Makes the files of rows in folder and gives what the native keldrim
    prints for each, and its exit status."""
    native = {}
    for name, shell in rows:
        subprocess.run(["bash", "-ec", f'. "$0"; {shell}', os.path.join(HERE, "image.sh")],
                       cwd=folder, check=True, env={**os.environ, "name": name, "sample": SAMPLE})
        run = subprocess.run([KELDRIM, name], cwd=folder, stdout=subprocess.PIPE, check=False)
        native[name] = (run.stdout, run.returncode)
    return native


class Page:
    """The page in a browser, with the files of rows in a folder."""

    def __init__(self, rows=ROWS):
        self.tmp = tempfile.TemporaryDirectory()
        self.folder = os.path.join(self.tmp.name, "files")
        self.downloads = os.path.join(self.tmp.name, "downloads")
        os.mkdir(self.folder)
        os.mkdir(self.downloads)
        self.native = make(self.folder, rows)
        self.driver = browser(self.downloads)
        self.url = pathlib.Path(PAGE).as_uri()
        self.driver.get(self.url)
        self.failed = False
        self.log = []

    def choose(self, names, picker=None):
        """Chooses the files names, as a user does, in place of any chosen
        before, and waits for their results."""
        picker = picker or self.driver.find_element(By.CSS_SELECTOR, "input[type=file]")
        picker.clear()
        picker.send_keys("\n".join(os.path.join(self.folder, n) for n in names))
        self.wait_for(names)

    def wait_for(self, names):
        wait(f"the results of {names}", lambda: self.driver.execute_script(
            "return Array.from(document.querySelectorAll('[data-status] h2'), h => h.textContent)")
            == list(names))

    def results(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "[data-status]")

    def fail(self, what):
        print(f"FAIL: {what}")
        self.failed = True

    def check(self, result, name, save=True):
        """Checks one result against what the native keldrim gives for name:
        the status, the text shown, that the name and the output are text,
        not markup, and, with save, the bytes that its Save link saves."""
        want, status = self.native[name]
        got = result.get_attribute("data-status")
        if got != str(status):
            self.fail(f"{name}: exit status {got}, native {status}")
        shown = self.driver.execute_script(
            "const [r] = arguments; return [r.querySelector('h2').textContent,"
            " r.querySelector('pre').textContent, r.getElementsByTagName('*').length]", result)
        if shown != [name, render(want), 5]:
            self.fail(f"{name}: shows {shown!r}, expected {[name, render(want), 5]!r}")
        saved = self.save(result) if save else want
        if saved != want:
            self.fail(f"{name}: saves {saved!r}, native prints {want!r}")

    def save(self, result):
        """Clicks the Save link of result and gives the bytes that it saves.
        Chromium drops a download that starts before the one before it has
        been reported complete."""
        for old in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, old))
        done = len(self.events("Page.downloadProgress", state="completed"))
        result.find_element(By.CSS_SELECTOR, "a[download]").click()
        wait("a download", lambda: len(self.events("Page.downloadProgress", state="completed")) > done)
        [saved] = os.listdir(self.downloads)
        with open(os.path.join(self.downloads, saved), "rb") as f:
            return f.read()

    def events(self, method, **params):
        """The parameters of the events of method in Chromium's performance
        log that hold params."""
        self.log += (json.loads(entry["message"])["message"]
                     for entry in self.driver.get_log("performance"))
        return [e["params"] for e in self.log
                if e["method"] == method and params.items() <= e["params"].items()]

    def close(self):
        if self.driver.execute_script("return 'pwned' in window"):
            self.fail("a file's name ran as markup")
        self.driver.quit()
        self.tmp.cleanup()
        return 1 if self.failed else 0


def case_each():
    """Every row, chosen alone, each choice in place of the one before."""
    page = Page()
    for name, _ in ROWS:
        page.choose([name])
        [result] = page.results()
        page.check(result, name)
    return page.close()


def case_together():
    """Every row chosen at once: one result for each, in the order chosen.
    Only the first and the last are saved: Chromium drops downloads when
    more than ten come within seconds of each other."""
    page = Page()
    names = [name for name, _ in reversed(ROWS)]
    page.choose(names)
    results = page.results()
    for i, (result, name) in enumerate(zip(results, names)):
        page.check(result, name, save=i in (0, len(results) - 1))
    return page.close()


def case_drop():
    """Files dropped onto the page, here the real files of a second file
    input that the test adds, in a drop event of its own."""
    page = Page(ROWS[:3])
    names = [name for name, _ in ROWS[:3]]
    page.driver.execute_script("document.body.append(Object.assign("
                               "document.createElement('input'), {type: 'file', multiple: true}))")
    [_, extra] = page.driver.find_elements(By.CSS_SELECTOR, "input[type=file]")
    extra.send_keys("\n".join(os.path.join(page.folder, n) for n in names))
    page.driver.execute_script(
        "const data = new DataTransfer(); for (const f of arguments[0].files) data.items.add(f);"
        "document.querySelector('h1').dispatchEvent(new DragEvent('drop',"
        " {dataTransfer: data, bubbles: true, cancelable: true}))", extra)
    page.wait_for(names)
    for result, name in zip(page.results(), names):
        page.check(result, name)
    return page.close()


def case_offline():
    """Loading the page, choosing files and saving a result request nothing
    but the page itself, and the page's policy refuses a connection."""
    page = Page(ROWS[:2])
    page.choose([ROWS[0][0], ROWS[1][0]])
    page.save(page.results()[1])
    requests = [e["request"]["url"] for e in page.events("Network.requestWillBeSent")]
    if requests != [page.url]:
        page.fail(f"requests {requests}, expected only {page.url}")
    refused = page.driver.execute_async_script(
        "const done = arguments[0];"
        "addEventListener('securitypolicyviolation', e => done(e.effectiveDirective));"
        "fetch('http://127.0.0.1:9/').catch(() => setTimeout(() => done('no violation'), 1000))")
    if refused != "connect-src":
        page.fail(f"a connection gives {refused}, expected a connect-src violation")
    return page.close()


def case_layout():
    """At 360 by 740 CSS pixels only the output scrolls sideways, and at
    1280 by 800 nothing does; a status 1 looks different from a status 0;
    a dark colour scheme is followed. Writes screenshots of each."""
    page = Page([ROWS[0], ROWS[7], ROWS[12]])
    page.choose([ROWS[0][0], ROWS[7][0], ROWS[12][0]])
    driver = page.driver
    looks = {}
    for width, height, scheme in [(360, 740, "light"), (360, 740, "dark"), (1280, 800, "light")]:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 400})
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": scheme}]})
        layout = driver.execute_script(
            "const pre = document.querySelector('pre'), doc = document.documentElement;"
            "const wide = [...document.querySelectorAll('body *')].filter("
            "  e => e.getBoundingClientRect().right > doc.clientWidth && !e.closest('pre'));"
            "const style = e => getComputedStyle(e).borderLeftColor;"
            "const [ok, bad] = document.querySelectorAll('article');"
            "return {page: doc.scrollWidth - doc.clientWidth, wide: wide.map(e => e.tagName),"
            " output: pre.scrollWidth > pre.clientWidth, ok: style(ok), bad: style(bad),"
            " back: getComputedStyle(document.body).backgroundColor}")
        if layout["page"] > 0 or layout["wide"]:
            page.fail(f"{width}x{height}: the page scrolls sideways by {layout['page']} px, "
                      f"past its edge: {layout['wide']}")
        if layout["output"] != (width == 360):
            page.fail(f"{width}x{height}: output scrolls sideways: {layout['output']}")
        if layout["ok"] == layout["bad"]:
            page.fail(f"{width}x{height}: status 0 and 1 look alike: {layout['ok']}")
        looks[scheme] = layout["back"]
        driver.save_screenshot(os.path.join(SCREENSHOTS, f"page-{width}x{height}-{scheme}.png"))
    if looks["light"] == looks["dark"]:
        page.fail(f"the dark scheme has the light background {looks['dark']}")
    return page.close()


def case_copy():
    """The Copy button puts the text shown on the clipboard."""
    page = Page([ROWS[10]])
    page.choose([ROWS[10][0]])
    page.driver.execute_cdp_cmd("Browser.grantPermissions", {
        "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    [result] = page.results()
    result.find_element(By.TAG_NAME, "button").click()
    wait("the copy", lambda: result.find_element(By.TAG_NAME, "button").text != "Copy")
    copied = page.driver.execute_async_script(
        "navigator.clipboard.readText().then(arguments[0], e => arguments[0](String(e)))")
    want = render(page.native[ROWS[10][0]][0])
    if copied != want:
        page.fail(f"copies {copied!r}, expected {want!r}")
    return page.close()


if __name__ == "__main__":
    CASE, PAGE, KELDRIM, CHROMIUM, CHROMEDRIVER, SCREENSHOTS = sys.argv[1:]
    sys.exit(globals()[f"case_{CASE}"]())
