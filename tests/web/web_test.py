"""veskor.html in a real headless Chromium.

The scenarios come from web_scenarios (the host build's in-memory run of the same
command line and keys): the page's final screen, read back from what the browser shows
(the text of #screen, the colours as computed, the cursor), its exit code and the bytes
it saved must equal the host's. Keys are real key events, clicks real clicks.

  web_test.py PAGE SCENARIO_TOOL [unittest arguments]
"""
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

PAGE = None
SCENARIO_TOOL = None

# The 16 PC colours as the page should show them.
PALETTE = ["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500",
           "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff",
           "#ffff55", "#ffffff"]

# What the browser shows: each row's cells with the computed colours of their text and
# of the background layer beneath, and where the cursor is drawn.
READ_SCREEN = """
const rgb = (c) => {
  const m = c.match(/\\d+/g).map(Number);
  return '#' + m.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('');
};
const screen = document.getElementById('screen');
const rows = [];
let cursor = null;
for (const row of screen.querySelectorAll('.row')) {
  const cells = [];
  for (const span of row.children) {
    const style = getComputedStyle(span);
    const isCursor = style.animationName === 'cursor-blink';
    if (isCursor) cursor = { row: rows.length, column: cells.length };
    for (const ch of span.textContent) {
      cells.push({ ch, fg: rgb(style.color), blink: style.animationName === 'text-blink' });
    }
  }
  rows.push(cells);
}
const backgrounds = [[]];
for (const node of document.getElementById('backdrop').childNodes) {
  if (node.nodeType === Node.TEXT_NODE) {
    for (const ch of node.textContent) if (ch === '\\n') backgrounds.push([]);
    continue;
  }
  const colour = rgb(getComputedStyle(node).backgroundColor);
  for (let i = 0; i < node.textContent.length; ++i) backgrounds[backgrounds.length - 1].push(colour);
}
return { text: screen.textContent, rows, backgrounds, cursor,
         exitCode: document.body.dataset.exitCode, status: document.getElementById('status').textContent };
"""


# The browser's failure to read a chosen file that was removed or locked after the choice:
# every read of a file's bytes fails with NotReadableError, until UNBROKEN_READS.
BROKEN_READS = """
window.veskorTestArrayBuffer = Blob.prototype.arrayBuffer;
Blob.prototype.arrayBuffer = () =>
  Promise.reject(new DOMException('The file could not be read.', 'NotReadableError'));
"""
UNBROKEN_READS = "Blob.prototype.arrayBuffer = window.veskorTestArrayBuffer;"


def colour_index(hex_colour):
    return PALETTE.index(hex_colour) if hex_colour in PALETTE else -1


def load_scenarios():
    output = subprocess.run([SCENARIO_TOOL], check=True, capture_output=True).stdout
    return json.loads(output.decode("utf-8"))


# Chromium's own setting for pages writing to files they were given: 1 allows it without
# asking (a headless browser cannot answer the question), 2 refuses it.
WRITING = {"allowed": 1, "blocked": 2}


class BrowserTest(unittest.TestCase):
    # How the tests give the page its files: "" picked with the file input, otherwise
    # dropped, with the browser's setting for writing to them (a key of WRITING).
    drop = ""

    @classmethod
    def setUpClass(cls):
        prefs = {}
        if cls.drop:
            prefs["profile.default_content_setting_values.file_system_write_guard"] = \
                WRITING[cls.drop]
        cls.driver, cls.profile, cls.downloads = browser.open_browser(extra_prefs=prefs)
        cls.work = tempfile.mkdtemp(prefix="veskor-web-")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def open_page(self, url=None):
        self.driver.get(url or "file://" + PAGE)
        browser.wait_for(lambda: browser.page_state(self.driver) == "idle", what="the page to load")

    def clear_downloads(self):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def place(self, name, data):
        """Writes a driver file under its own name in a folder of its own; returns its path."""
        path = os.path.join(tempfile.mkdtemp(dir=self.work), name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def set_choice(self, choice):
        """Types the configuration into the page's field, or leaves it empty."""
        from selenium.webdriver.common.by import By
        field = self.driver.find_element(By.ID, "choice")
        field.clear()
        if choice:
            field.send_keys(choice)

    def pick(self, name, data, choice=""):
        """Chooses a driver file through the page's file input, as a user would."""
        from selenium.webdriver.common.by import By
        path = self.place(name, data)
        self.set_choice(choice)
        self.driver.find_element(By.ID, "file").send_keys(path)
        return path

    def drop_file(self, name, data):
        """Drops a driver file on the page, as a file manager's drag and drop does."""
        path = self.place(name, data)
        os.chmod(path, 0o640)  # kept by an in-place save
        drag = {"items": [], "files": [path], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                        {"type": kind, "x": 200, "y": 200, "data": drag})
        return path

    def expect_new_run(self):
        """Before a pick or drop: the run before it has left its own state, which this
        run's start is to replace."""
        self.driver.execute_script("document.body.dataset.state = 'chosen'")

    def wait_new_run(self, name):
        """Until the run just picked or dropped waits for a key or has ended; its state."""
        browser.wait_for(lambda: browser.page_state(self.driver) != "chosen",
                         what=f"{name} to start")
        return browser.wait_settled(self.driver)

    def act(self, action):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.by import By
        from selenium.webdriver.common.keys import Keys
        keys = {"Up": Keys.ARROW_UP, "Down": Keys.ARROW_DOWN, "Left": Keys.ARROW_LEFT,
                "Home": Keys.HOME, "End": Keys.END, "PgUp": Keys.PAGE_UP,
                "PgDn": Keys.PAGE_DOWN, "Enter": Keys.ENTER, "Esc": Keys.ESCAPE, "F1": Keys.F1}
        chain = ActionChains(self.driver)
        kind, value = action["kind"], action["value"]
        if kind == "key" and value == "CtrlC":
            chain.key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL)
        elif kind == "key" and value == "CtrlBreak":
            chain.key_down(Keys.CONTROL).send_keys(Keys.PAUSE).key_up(Keys.CONTROL)
        elif kind == "key":
            chain.send_keys(keys.get(value, value))
        elif kind == "click":
            rows = self.driver.find_elements(By.CSS_SELECTOR, "#screen .row")
            chain.move_to_element(rows[int(value)]).click()
        elif kind == "pad":
            button = self.driver.find_element(By.CSS_SELECTOR, f'#pad button[data-key="{value}"]')
            self.assertTrue(button.is_displayed(), f"the on-screen {value} key is not shown")
            chain.move_to_element(button).click()
        chain.perform()
        browser.wait_settled(self.driver)

    def check_screen(self, expected, shown):
        name = expected["name"]
        lines = shown["text"].split("\n")
        self.assertEqual(len(lines), 25, f"{name}: #screen has {len(lines)} lines")
        for r, line in enumerate(lines):
            self.assertEqual(len(line), 80, f"{name}: row {r + 1} has {len(line)} characters")
        attributes = bytes.fromhex(expected["attributes"])
        for r in range(25):
            self.assertEqual(lines[r], expected["rows"][r], f"{name}: row {r + 1} differs")
            for c in range(80):
                cell = shown["rows"][r][c]
                fg, bg = colour_index(cell["fg"]), colour_index(shown["backgrounds"][r][c])
                attribute = fg | bg << 4 | (0x80 if cell["blink"] else 0) if fg >= 0 and bg >= 0 else -1
                self.assertEqual(f"{attribute:02x}", f"{attributes[r * 80 + c]:02x}",
                                 f"{name}: attribute at row {r + 1}, column {c + 1} (shown in "
                                 f"{cell['fg']} on {shown['backgrounds'][r][c]})")
        cursor = expected["cursor"]
        if cursor["visible"]:
            self.assertEqual(shown["cursor"], {"row": cursor["row"], "column": cursor["column"]},
                             f"{name}: cursor")
        else:
            self.assertIsNone(shown["cursor"], f"{name}: a hidden cursor is drawn")


class ScenarioTest(BrowserTest):
    def run_table(self):
        """The scenarios for this browser, one after the other in the same page: each pick
        or drop is a fresh run."""
        self.open_page()
        scenarios = [s for s in load_scenarios() if s["drop"] == self.drop]
        self.assertTrue(scenarios)
        for scenario in scenarios:
            with self.subTest(scenario["name"]):
                self.run_scenario(scenario)

    def run_scenario(self, scenario):
        name = scenario["name"]
        self.assertFalse(scenario["outOfKeys"], f"{name}: the keys do not finish the run")
        self.clear_downloads()
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": scenario["touch"], "maxTouchPoints": 1})
        if scenario["touch"]:
            self.assertTrue(self.driver.execute_script(
                "return matchMedia('(pointer: coarse)').matches"), "no touch screen emulated")
        data = bytes.fromhex(scenario["file"])
        self.expect_new_run()
        if scenario["unreadable"]:
            self.driver.execute_script(BROKEN_READS)
        try:
            if scenario["drop"]:
                self.set_choice(scenario["choice"])
                path = self.drop_file(scenario["fileName"], data)
            else:
                path = self.pick(scenario["fileName"], data, scenario["choice"])
            self.wait_new_run(name)
        finally:
            if scenario["unreadable"]:
                self.driver.execute_script(UNBROKEN_READS)
        # Another program adds to the file after the load.
        grown = bytes(i % 251 for i in range(scenario["grow"]))
        if grown:
            with open(path, "ab") as f:
                f.write(grown)
        for action in scenario["actions"]:
            self.assertEqual(browser.page_state(self.driver), "waiting",
                             f"{name}: the run ended before {action}")
            self.act(action)
        browser.wait_for(lambda: browser.page_state(self.driver) == "ended", what=f"{name} to end")
        shown = self.driver.execute_script(READ_SCREEN)
        self.check_screen(scenario, shown)
        self.assertEqual(shown["exitCode"], str(scenario["exitCode"]), f"{name}: exit code")
        self.assertTrue(self.driver.execute_script(
            "return !document.getElementById('again').hidden"), f"{name}: no way to go on")
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

        with open(path, "rb") as f:
            on_disk = f.read()
        time.sleep(0.3)  # time for a download that should not come
        if scenario["drop"] == "allowed" and scenario["saved"] is not None:
            # In place: the same file holds the new driver, and nothing was downloaded.
            self.assertEqual(on_disk.hex(), scenario["saved"], f"{name}: the file on disk")
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o640, f"{name}: permissions")
            self.assertEqual(os.listdir(self.downloads), [], f"{name}: downloaded as well")
            self.assertIn("Saved in place: " + scenario["fileName"], shown["status"])
            return
        self.assertEqual(on_disk, data + grown, f"{name}: the file on disk was changed")
        if scenario["saved"] is None:
            self.assertEqual(os.listdir(self.downloads), [], f"{name}: saved though the run did not")
            self.assertIn("Nothing was saved", shown["status"])
        else:
            saved = browser.wait_download(self.downloads, scenario["fileName"])
            self.assertEqual(saved.hex(), scenario["saved"], f"{name}: saved bytes")
            self.assertIn("download: " + scenario["fileName"], shown["status"])


class Scenarios(ScenarioTest):
    """Picked with the file input: the save is a download under the same name."""

    def test_scenarios_match_the_host_run(self):
        self.run_table()


class InPlace(ScenarioTest):
    """Dropped, where the browser lets the page write to the file: saved in place."""
    drop = "allowed"

    def test_saves_in_place(self):
        self.run_table()


class InPlaceRefused(ScenarioTest):
    """Dropped, where the browser refuses writing: the save fails, the file stays."""
    drop = "blocked"

    def test_refused_save_leaves_the_file(self):
        self.run_table()


class LostUpdate(BrowserTest):
    """Dropped and writable, but changed on disk while the list is up: nothing is saved."""
    drop = "allowed"

    def test_a_driver_changed_on_disk_is_not_written_over(self):
        scenario = next(s for s in load_scenarios() if s["name"] == "ChoiceFromField")
        data = bytes.fromhex(scenario["file"])
        other = bytes(b ^ 0x55 for b in data)  # the same length, other bytes

        def rewrite(path):
            with open(path, "r+b") as f:
                f.write(other)
            later = os.stat(path).st_mtime + 5  # a time stamp the browser tells apart
            os.utime(path, (later, later))
            return other

        def append(path):
            with open(path, "ab") as f:
                f.write(b"x")
            return data + b"x"

        def replace(path):
            with open(path + ".new", "wb") as f:
                f.write(other)
            os.replace(path + ".new", path)
            return other

        def delete(path):
            os.remove(path)
            return None

        self.open_page()
        for change in (rewrite, append, replace, delete):
            with self.subTest(change.__name__):
                self.clear_downloads()
                self.set_choice("")
                self.expect_new_run()
                path = self.drop_file(scenario["fileName"], data)
                self.assertEqual(self.wait_new_run(change.__name__), "waiting")
                left = change(path)
                self.act({"kind": "key", "value": "Enter"})
                browser.wait_for(lambda: browser.page_state(self.driver) == "ended", what="the save")
                shown = self.driver.execute_script(READ_SCREEN)
                lines = [line.rstrip() for line in shown["text"].split("\n")]
                self.assertEqual(lines[0], "ERROR: This IPX was changed on disk since it was loaded!!!")
                self.assertIn("IPX NOT reconfigured!!!", lines)
                self.assertNotIn("Saved!", shown["text"])
                self.assertIn("Nothing was saved", shown["status"])
                if left is None:
                    self.assertFalse(os.path.exists(path), "a deleted driver was made anew")
                else:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), left, "the changed driver was written over")
                self.assertEqual(os.listdir(self.downloads), [])


class QuietServer(http.server.SimpleHTTPRequestHandler):
    """A static host on the loopback address that notes every request it gets."""
    requests = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        QuietServer.requests.append(self.path)
        super().do_GET()


class Page(BrowserTest):
    def sample(self):
        scenario = next(s for s in load_scenarios() if s["name"] == "ChoiceFromField")
        return scenario, bytes.fromhex(scenario["file"])

    def allowed_urls(self, page_url):
        return lambda url: url == page_url or url.startswith(("data:", "blob:"))

    def run_sample(self):
        scenario, data = self.sample()
        self.clear_downloads()
        self.pick(scenario["fileName"], data, scenario["choice"])
        browser.wait_for(lambda: browser.page_state(self.driver) == "ended", what="the run")
        self.assertEqual(browser.wait_download(self.downloads, scenario["fileName"]).hex(),
                         scenario["saved"])

    def test_no_request_leaves_the_page_from_disk(self):
        browser.requested_urls(self.driver)
        url = "file://" + PAGE
        self.open_page(url)
        self.run_sample()
        urls = browser.requested_urls(self.driver)
        self.assertIn(url, urls)
        self.assertEqual([u for u in urls if not self.allowed_urls(url)(u)], [])

    def test_static_host_serves_one_file_and_nothing_else(self):
        folder = tempfile.mkdtemp(dir=self.work)
        shutil.copy(PAGE, os.path.join(folder, "veskor.html"))
        QuietServer.requests = []
        handler = lambda *a, **k: QuietServer(*a, directory=folder, **k)  # noqa: E731
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            base = f"http://127.0.0.1:{server.server_port}"
            browser.requested_urls(self.driver)
            self.open_page(base + "/veskor.html")
            self.run_sample()
            # The page's policy refuses every kind of request a script could make.
            refused = self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const probe = arguments[0] + '/probe';
                const results = [];
                fetch(probe).then(() => results.push('fetch went'), () => results.push('refused'))
                  .then(() => new Promise((resolve) => {
                    const image = new Image();
                    image.onload = () => { results.push('image went'); resolve(); };
                    image.onerror = () => { results.push('refused'); resolve(); };
                    image.src = probe + '.png';
                  })).then(() => done(results));
            """, base)
            self.assertEqual(refused, ["refused", "refused"])
            urls = browser.requested_urls(self.driver)
            self.assertEqual([u for u in urls if not self.allowed_urls(base + "/veskor.html")(u)
                              and not u.startswith(base + "/probe")], [])
            self.assertEqual(QuietServer.requests, ["/veskor.html"])
        finally:
            server.shutdown()
            server.server_close()

    def test_screen_scales_with_the_window_and_rows_touch(self):
        measure = """
            const screen = document.getElementById('screen');
            const style = getComputedStyle(screen);
            const rows = [...screen.querySelectorAll('.row')].map((r) => r.getBoundingClientRect());
            return { width: screen.getBoundingClientRect().width, viewport: innerWidth,
                     fontSize: parseFloat(style.fontSize), lineHeight: parseFloat(style.lineHeight),
                     tops: rows.map((r) => r.top) };
        """
        sizes = []
        for width, height in ((800, 600), (1600, 1000)):
            self.driver.set_window_size(width, height)
            self.open_page()
            m = self.driver.execute_script(measure)
            self.assertLessEqual(m["width"], m["viewport"], "the screen is wider than the window")
            self.assertEqual(m["lineHeight"], m["fontSize"], "rows must touch: line-height 1")
            steps = {round(b - a, 2) for a, b in zip(m["tops"], m["tops"][1:])}
            self.assertEqual(steps, {round(m["fontSize"], 2)}, "rows are not evenly one cell apart")
            self.assertGreaterEqual(m["fontSize"], 9)
            sizes.append(m["width"])
        self.assertGreater(sizes[1], sizes[0] * 1.5, "the screen does not grow with the window")
        self.driver.set_window_size(1280, 900)

    def test_ctrl_c_copies_a_selection_and_ends_the_run_without_one(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.open_page()
        scenario, data = self.sample()
        self.pick(scenario["fileName"], data)
        self.assertEqual(browser.wait_settled(self.driver), "waiting")
        self.driver.execute_script("""
            const range = document.createRange();
            range.selectNodeContents(document.querySelector('#screen .row'));
            getSelection().removeAllRanges();
            getSelection().addRange(range);
        """)
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
        self.assertEqual(browser.wait_settled(self.driver), "waiting", "Ctrl-C on a selection ended the run")
        self.driver.execute_script("getSelection().removeAllRanges()")
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
        browser.wait_for(lambda: browser.page_state(self.driver) == "ended", what="the break")
        self.assertEqual(self.driver.execute_script("return document.body.dataset.exitCode"), "255")

    def test_a_driver_chosen_during_a_run_starts_afresh(self):
        """The first run, left on its list, saves nothing; the second is a run of its own."""
        self.open_page()
        self.clear_downloads()
        scenario, data = self.sample()
        first = self.pick("FIRST.COM", data)
        self.assertEqual(browser.wait_settled(self.driver), "waiting")
        self.act({"kind": "key", "value": "Down"})
        self.pick(scenario["fileName"], data, scenario["choice"])
        browser.wait_for(lambda: browser.page_state(self.driver) == "ended", what="the second run")
        shown = self.driver.execute_script(READ_SCREEN)
        self.check_screen(scenario, shown)
        self.assertEqual(browser.wait_download(self.downloads, scenario["fileName"]).hex(),
                         scenario["saved"])
        self.assertEqual(os.listdir(self.downloads), [scenario["fileName"]])
        with open(first, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_on_screen_keys_only_without_a_keyboard(self):
        self.open_page()
        shown = "return getComputedStyle(document.getElementById('pad')).display !== 'none'"
        self.assertFalse(self.driver.execute_script(shown))
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": True, "maxTouchPoints": 1})
        try:
            self.assertTrue(self.driver.execute_script(shown))
        finally:
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})


def main():
    global PAGE, SCENARIO_TOOL
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PAGE, SCENARIO_TOOL = os.path.abspath(sys.argv[1]), sys.argv[2]
    try:
        if not os.path.exists(PAGE):
            raise browser.Unavailable(f"{PAGE} was not built (it needs clang, lld and binaryen)")
        browser.check_available()
    except browser.Unavailable as e:
        print(f"SKIPPED: {e}")
        sys.exit(1 if os.environ.get("VESKOR_REQUIRE_WEB") else browser.SKIPPED)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
