"""The browser engines that the page's tests drive, each a class of one
interface, by name in ENGINES: Engine(width, height, scheme, downloads)
starts one whose page is width by height CSS px, in the colour scheme
scheme, and saves to the folder downloads; then open(url), run(body,
*args), choose(paths, index), click(selector, index), key(name),
screenshot(path), saved(click, folder), memory() and quit(); Chromium's DevTools
protocol besides, through cdp(), events() and thread_times(). Needs, by
environment:
  chromium  KELDRIM_CHROMIUM, KELDRIM_CHROMEDRIVER (else found on PATH)
  firefox   KELDRIM_FIREFOX, KELDRIM_NODE, NODE_PATH holding puppeteer-core
  webkit    KELDRIM_WEBKITDRIVER, KELDRIM_MINIBROWSER, KELDRIM_XVFB
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))


def wait(what, condition, seconds=20):
    """Waits until condition() holds, or fails saying what it waited for."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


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


def memory(pid):
    """The memory that the process pid and all that it started hold, their
    proportional set sizes (PSS) in bytes, which count a page that several
    share once."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            total = next(int(line.split()[1]) for line in f if line.startswith("Pss:")) << 10
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                total += sum(memory(int(child)) for child in f.read().split())
    except (FileNotFoundError, ProcessLookupError):  # a process that has ended, before or while it is read
        pass
    return total


class Selenium:
    """An engine that selenium drives: Chromium and WebKitGTK."""

    def __init__(self, driver):
        from selenium.webdriver.common.by import By
        self.by = By
        self.driver = driver

    def memory(self):
        return memory(self.driver.service.process.pid)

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
        page = urllib.request.url2pathname(urllib.parse.urlsplit(url).path)
        self.frame = os.path.join(os.path.dirname(page), "frame.html")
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

    def memory(self):
        return memory(self.bridge.pid)

    def saved(self, click, folder):
        click()
        finished(folder)

    def quit(self):
        self.ask(quit=True)
        self.bridge.wait()


ENGINES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}
