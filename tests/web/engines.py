"""The three browser engines of the web suite behind one small interface, so that the
tests and their table of scenarios are written once:

- chromium: Debian's Chromium and chromedriver through selenium (browser.py);
- firefox: Debian's firefox-esr through npm's puppeteer-core over WebDriver BiDi, in a
  Node.js process (firefox/bridge.mjs) that this module talks to;
- webkit: WebKitGTK's MiniBrowser through WebKitWebDriver and selenium, on the X display
  that xvfb-run gives the test.

Each engine saves downloads into a folder of its own; wait_download reads a file there
once the engine's partial file of it is gone.
"""
import fcntl
import glob
import json
import os
import shutil
import subprocess
import tempfile
import time

import browser
from browser import Unavailable, find_program

HERE = os.path.dirname(os.path.abspath(__file__))

# The scenarios' key names: (W3C key value, modifiers).
KEYS = {
    "Up": ("ArrowUp", []), "Down": ("ArrowDown", []), "Left": ("ArrowLeft", []),
    "Right": ("ArrowRight", []), "Home": ("Home", []), "End": ("End", []),
    "PgUp": ("PageUp", []), "PgDn": ("PageDown", []), "Enter": ("Enter", []),
    "Esc": ("Escape", []), "F1": ("F1", []), "CtrlC": ("c", ["Control"]),
    "CtrlBreak": ("Pause", ["Control"]),
}


def key_of(name):
    return KEYS.get(name, (name, []))


class Engine:
    name = ""
    # Whether set_touch makes the page see a touch screen (pointer: coarse) or only shows
    # the on-screen keys the page would show there (where the engine cannot emulate one).
    emulates_touch = False
    # What the engine calls a download it has not finished.
    partial_suffixes = ()

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix=f"veskor-{self.name}-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.mkdir(self.downloads)

    def quit(self):
        shutil.rmtree(self.profile, ignore_errors=True)

    def set_touch(self, enabled):
        """Shows the on-screen keys as on a touch screen, or takes them away again."""
        self.script("document.getElementById('pad').style.display = arguments[0] ? 'flex' : '';"
                    "window.dispatchEvent(new Event('resize'));", enabled)

    def wait_download(self, name, timeout=60):
        path = os.path.join(self.downloads, name)

        def done():
            partial = [f for f in os.listdir(self.downloads) if f.endswith(self.partial_suffixes)]
            return os.path.exists(path) and os.path.getsize(path) > 0 and not partial

        browser.wait_for(done, timeout, f"the download of {name} in {self.downloads}")
        with open(path, "rb") as f:
            return f.read()


class SeleniumEngine(Engine):
    """What chromium and webkit share: a selenium WebDriver session."""

    def quit(self):
        try:
            self.driver.quit()
        finally:
            super().quit()

    def open(self, url):
        self.driver.get(url)

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def set_viewport(self, width, height):
        """The window's size such that the page's viewport is width by height."""
        self.driver.set_window_size(width, height)
        for _ in range(3):
            inner = self.script("return [innerWidth, innerHeight]")
            if inner == [width, height]:
                return
            outer = self.driver.get_window_size()
            self.driver.set_window_size(outer["width"] + width - inner[0],
                                        outer["height"] + height - inner[1])

    def find(self, selector, index=0):
        from selenium.webdriver.common.by import By
        return self.driver.find_elements(By.CSS_SELECTOR, selector)[index]

    def upload(self, path):
        self.find("#file").send_keys(path)

    def type_choice(self, text):
        from selenium.common.exceptions import (ElementNotInteractableException,
                                                InvalidElementStateException)
        # Right after a load, WebKit may not let the field take focus yet; a person would
        # simply click again.
        deadline = time.monotonic() + 10
        while True:
            try:
                field = self.find("#choice")
                field.clear()
                if text:
                    field.send_keys(text)
                return
            except (ElementNotInteractableException, InvalidElementStateException):
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def keys(self, names):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        named = {"ArrowUp": Keys.ARROW_UP, "ArrowDown": Keys.ARROW_DOWN,
                 "ArrowLeft": Keys.ARROW_LEFT, "ArrowRight": Keys.ARROW_RIGHT, "Home": Keys.HOME,
                 "End": Keys.END, "PageUp": Keys.PAGE_UP, "PageDown": Keys.PAGE_DOWN,
                 "Enter": Keys.ENTER, "Escape": Keys.ESCAPE, "F1": Keys.F1, "Pause": Keys.PAUSE,
                 "Control": Keys.CONTROL}
        chain = ActionChains(self.driver)
        for name in names:
            key, modifiers = key_of(name)
            for modifier in modifiers:
                chain.key_down(named[modifier])
            chain.send_keys(named.get(key, key))
            for modifier in reversed(modifiers):
                chain.key_up(named[modifier])
        chain.perform()

    def click(self, selector, index=0):
        # A click as WebDriver makes it: the element scrolled into view first, as a person would.
        self.find(selector, index).click()

    def screenshot(self, path):
        self.driver.save_screenshot(path)


class Chromium(SeleniumEngine):
    name = "chromium"
    emulates_touch = True
    partial_suffixes = (".crdownload",)

    def __init__(self, width=1280, height=900, extra_prefs=None):
        browser.check_available()
        self.driver, self.profile, self.downloads = browser.open_browser(width, height, extra_prefs)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)

    def set_touch(self, enabled):
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": enabled, "maxTouchPoints": 1})

    def requested_urls(self):
        return browser.requested_urls(self.driver)

    def drop(self, path, x, y):
        """Drops a file on the page at x, y, as a file manager's drag and drop does."""
        drag = {"items": [], "files": [path], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                        {"type": kind, "x": x, "y": y, "data": drag})

    @staticmethod
    def check():
        browser.check_available()


class WebKit(SeleniumEngine):
    """WebKitGTK's MiniBrowser. It saves a download into the user's download folder (the
    XDG one, which the test points at its own folder), as NAME.wkdownload until done."""
    name = "webkit"
    partial_suffixes = (".wkdownload",)

    @staticmethod
    def check():
        """(WebKitWebDriver, MiniBrowser), or Unavailable."""
        if not os.environ.get("DISPLAY"):
            raise Unavailable("WebKit needs an X display: run the test under xvfb-run")
        try:
            import selenium  # noqa: F401
        except ImportError as e:
            raise Unavailable(f"selenium is missing (Debian package python3-selenium): {e}")
        driver = find_program("VESKOR_WEBKITWEBDRIVER", ["WebKitWebDriver"])
        minibrowser = os.environ.get("VESKOR_MINIBROWSER") or next(
            iter(sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))), None)
        if not minibrowser or not os.access(minibrowser, os.X_OK):
            raise Unavailable("WebKitGTK's MiniBrowser is missing (Debian package "
                              "libwebkit2gtk-4.1-0; set VESKOR_MINIBROWSER)")
        return driver, minibrowser

    def __init__(self, width=1280, height=900):
        driver, minibrowser = self.check()
        from selenium import webdriver
        # A viewport narrower than MiniBrowser's window can be: the page in a frame of that
        # size at the window's top left, in which the scripts then run.
        self.frame = None
        super().__init__()
        # The browser's home, configuration and download folder, all the test's own.
        config = os.path.join(self.profile, "config")
        os.mkdir(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOWNLOAD_DIR="{self.downloads}"\n')
        environment = {"HOME": self.profile, "XDG_CONFIG_HOME": config,
                       "XDG_DATA_HOME": os.path.join(self.profile, "data"),
                       "XDG_CACHE_HOME": os.path.join(self.profile, "cache")}
        saved = {k: os.environ.get(k) for k in environment}
        os.environ.update(environment)
        options = webdriver.WebKitGTKOptions()
        options.binary_location = minibrowser
        options.add_argument("--automation")
        try:
            self.driver = webdriver.WebKitGTK(executable_path=driver, options=options)
        except Exception:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        self.set_viewport(width, height)

    def set_viewport(self, width, height):
        self.frame = None
        self.driver.switch_to.default_content()
        super().set_viewport(width, height)
        inner = self.script("return [innerWidth, innerHeight]")
        if inner != [width, height]:
            self.frame = (width, height)

    def open(self, url):
        if not self.frame:
            return super().open(url)
        self.driver.switch_to.default_content()
        holder = os.path.join(self.profile, "frame.html")
        with open(holder, "w") as f:
            f.write('<!DOCTYPE html><body style="margin:0"><iframe src="%s" style="display:block;'
                    'border:0;width:%dpx;height:%dpx"></iframe>' % ((url,) + self.frame))
        super().open("file://" + holder)
        self.driver.switch_to.frame(self.find("iframe"))

    def requested_urls(self):
        """The engine's own record of what the page loaded (it has no network log for the
        driver to read): the page itself and every resource it fetched."""
        return self.script("return [location.href].concat("
                           "performance.getEntriesByType('resource').map((e) => e.name))")


class Firefox(Engine):
    """firefox-esr over WebDriver BiDi. It saves a download into the folder its
    preferences name, as NAME.part until done."""
    name = "firefox"
    partial_suffixes = (".part",)

    @staticmethod
    def check():
        """(firefox, node), or Unavailable."""
        return (find_program("VESKOR_FIREFOX", ["firefox-esr", "firefox"]),
                find_program("VESKOR_NODE", ["node", "nodejs"]))

    def __init__(self, width=1280, height=900):
        firefox, node = self.check()
        modules = install_node_packages()
        super().__init__()
        self.process = subprocess.Popen(
            [node, os.path.join(HERE, "firefox", "bridge.mjs"), modules, firefox, self.downloads,
             str(width), str(height)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
            env={**os.environ, "HOME": self.profile})
        try:
            self.version = self.answer()
        except Exception:
            self.process.kill()
            shutil.rmtree(self.profile, ignore_errors=True)
            raise

    def answer(self):
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(f"Firefox's driver ended (exit status {self.process.wait()})")
        answer = json.loads(line)
        if not answer["ok"]:
            raise RuntimeError("Firefox: " + answer["error"])
        return answer["value"]

    def request(self, op, **fields):
        self.process.stdin.write(json.dumps({"op": op, **fields}) + "\n")
        self.process.stdin.flush()
        return self.answer()

    def quit(self):
        try:
            self.request("quit")
            self.process.wait(timeout=30)
        except Exception:
            self.process.kill()
        finally:
            super().quit()

    def open(self, url):
        self.request("open", url=url)

    def script(self, source, *args):
        return self.request("script", source=source, args=list(args))

    def set_viewport(self, width, height):
        self.request("viewport", width=width, height=height)

    def upload(self, path):
        self.request("upload", selector="#file", path=path)

    def type_choice(self, text):
        self.request("type", selector="#choice", text=text)

    def keys(self, names):
        presses = [dict(zip(("key", "modifiers"), key_of(name))) for name in names]
        self.request("keys", presses=presses)

    def click(self, selector, index=0):
        self.request("click", selector=selector, index=index)

    def screenshot(self, path):
        self.request("screenshot", path=path)

    def requested_urls(self):
        return self.request("requests")


ENGINES = {"chromium": Chromium, "firefox": Firefox, "webkit": WebKit}


def install_node_packages():
    """puppeteer-core as firefox/package-lock.json pins it, installed by npm ci into the
    build's own folder (VESKOR_NODE_PACKAGES) once, or again where the lock file changed;
    returns its node_modules folder. Never a browser download."""
    folder = os.environ.get("VESKOR_NODE_PACKAGES") or os.path.join(
        tempfile.gettempdir(), "veskor-node-packages")
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(HERE, "firefox")
    with open(os.path.join(folder, ".lock"), "w") as lock:
        # Several web tests may start at once; one installs, the others wait for it.
        fcntl.flock(lock, fcntl.LOCK_EX)
        with open(os.path.join(source, "package-lock.json"), "rb") as f:
            wanted = f.read()
        installed = os.path.join(folder, "node_modules", ".package-lock.json")
        stamp = os.path.join(folder, "installed-from.json")
        if os.path.exists(installed) and os.path.exists(stamp):
            with open(stamp, "rb") as f:
                if f.read() == wanted:
                    return os.path.join(folder, "node_modules")
        npm = find_program("VESKOR_NPM", ["npm"])
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(source, name), folder)
        result = subprocess.run([npm, "ci", "--no-audit", "--no-fund", "--loglevel=error"],
                                cwd=folder, capture_output=True, text=True,
                                env={**os.environ, "PUPPETEER_SKIP_DOWNLOAD": "1"})
        if result.returncode != 0:
            raise RuntimeError(f"npm ci of puppeteer-core failed:\n{result.stdout}{result.stderr}")
        with open(stamp, "wb") as f:
            f.write(wanted)
        return os.path.join(folder, "node_modules")
