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
page.run(body, *args) runs JavaScript in the page.
"""

import base64
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(os.path.dirname(HERE), "sample", "sample.nes")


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
    a copy of the sample; each is as long as its message."""
    offsets, lengths = [3431, 3515, 3538, 3569, 3586], [16, 19, 27, 13, 17]
    shell = ['cp "$sample" "$name"']
    for data, offset, length in zip(texts, offsets, lengths):
        assert len(data) == length, (data, length)
        shell.append(f'printf "{octal(data)}" | put "$name" {offset}')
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
#B#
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
    """Makes the files of rows in folder and gives what the native keldrim
    prints for each, run in the file's folder under its own name, and its
    exit status."""
    native = {}
    for path, shell in rows:
        subprocess.run(["bash", "-ec", f'. "$0"; {shell}', os.path.join(HERE, "image.sh")],
                       cwd=folder, check=True, env={**os.environ, "name": path, "sample": SAMPLE})
        where, name = os.path.split(os.path.join(folder, path))
        run = subprocess.run([KELDRIM, name], cwd=where, stdout=subprocess.PIPE, check=False)
        native[path] = (run.stdout, run.returncode)
    return native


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


class Chromium(Selenium):
    """Headless Chromium through chromedriver, kept off the network, with
    the performance log on."""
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
        that hold params."""
        self.log += (json.loads(entry["message"])["message"]
                     for entry in self.driver.get_log("performance"))
        return [e["params"] for e in self.log
                if e["method"] == method and params.items() <= e["params"].items()]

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
        options = webdriver.WebKitGTKOptions()
        options.binary_location = tool("KELDRIM_MINIBROWSER", "MiniBrowser")
        options.add_argument("--automation")
        super().__init__(webdriver.WebKitGTK(
            executable_path=tool("KELDRIM_WEBKITDRIVER", "WebKitWebDriver"), options=options))
        self.width, self.height = width, height
        self.driver.set_window_rect(0, 0, max(width, 800), height + 200)
        self.frame = None

    def open(self, url):
        if self.width >= 800:
            return self.driver.get(url)
        self.frame = os.path.join(os.path.dirname(url[len("file://"):]), "frame.html")
        with open(self.frame, "w") as f:
            f.write(f'<!doctype html><title>frame</title><style>body {{ margin: 0 }}</style>'
                    f'<iframe src="{url}" width="{self.width}" height="{self.height}" '
                    f'style="border: 0"></iframe>')
        self.driver.get(pathlib.Path(self.frame).as_uri())
        self.driver.switch_to.frame(0)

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
        self.url = pathlib.Path(PAGE).as_uri()
        self.engine.open(self.url)
        self.failed = False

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
                    "text": render(want), "download": heading + ".txt",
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
        self.engine.quit()
        self.tmp.cleanup()
        return 1 if self.failed else 0


def case_each():
    """Every row, chosen alone, each choice in place of the one before."""
    page = Page()
    for i, (name, _) in enumerate(ROWS):
        page.choose([name])
        page.check(0, name)
    return page.close()


def case_together():
    """Every row chosen at once: one result for each, in the order chosen.
    Only the first and the last are saved: Chromium drops downloads when
    more than ten come within seconds of each other."""
    page = Page()
    names = [name for name, _ in reversed(ROWS)]
    page.choose(names)
    for i, name in enumerate(names):
        page.check(i, name, save=i in (0, len(names) - 1))
    return page.close()


def case_drop():
    """Files dropped onto the page, here the real files of a second file
    input that the test adds, in a drop event of its own."""
    page = Page(ROWS[:3])
    names = [name for name, _ in ROWS[:3]]
    page.run("document.body.append(Object.assign("
             "document.createElement('input'), {type: 'file', multiple: true}))")
    page.choose(names, index=1, wait=False)
    page.run("const data = new DataTransfer();"
             "for (const f of document.querySelectorAll('input[type=file]')[1].files)"
             " data.items.add(f);"
             "document.querySelector('h1').dispatchEvent(new DragEvent('drop',"
             " {dataTransfer: data, bubbles: true, cancelable: true}))")
    page.wait_for(names)
    for i, name in enumerate(names):
        page.check(i, name)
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


def case_layout():
    """At 360 by 740 CSS pixels only the output scrolls sideways, and at
    1280 by 800 nothing does; a status 1 looks different from a status 0;
    a dark colour scheme is followed. Writes screenshots of each."""
    looks = {}
    for width, height, scheme in [(360, 740, "light"), (360, 740, "dark"), (1280, 800, "light")]:
        page = Page([ROWS[0], ROWS[7], ROWS[13]], width, height, scheme)
        page.choose([ROWS[0][0], ROWS[7][0], ROWS[13][0]])
        layout = page.run(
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
        page.engine.screenshot(os.path.join(OUT, f"page-{ENGINE}-{width}x{height}-{scheme}.png"))
        if page.close():
            return 1
    if looks["light"] == looks["dark"]:
        print(f"FAIL: the dark scheme has the light background {looks['dark']}")
        return 1
    return 0


def case_copy():
    """The Copy button puts the text shown on the clipboard."""
    if ENGINE != "chromium":
        skip(f"{ENGINE}: the test can't read the clipboard")
    page = Page([ROWS[10]])
    page.choose([ROWS[10][0]])
    page.engine.cdp("Browser.grantPermissions",
                    permissions=["clipboardReadWrite", "clipboardSanitizedWrite"])
    page.engine.click("article button")
    wait("the copy", lambda: page.run("return document.querySelector('article button')"
                                      ".textContent") != "Copy")
    copied = page.run("return navigator.clipboard.readText().catch(String)")
    want = render(page.native[ROWS[10][0]][0])
    if copied != want:
        page.fail(f"copies {copied!r}, expected {want!r}")
    return page.close()


if __name__ == "__main__":
    ENGINE, CASE, PAGE, KELDRIM, OUT = sys.argv[1:]
    sys.exit(globals()[f"case_{CASE}"]())
