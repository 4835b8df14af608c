"""veskor.html in a real browser engine: Chromium, Firefox or WebKit (engines.py).

The scenarios come from web_scenarios (the host build's in-memory run of the same
command line and keys): the page's final screen, read back from what the browser shows
(the text of #screen, the colours as computed, the cursor), its exit code and the bytes
it saved must equal the host's. Keys are real key events, clicks real clicks. The same
table and the same checks run in every engine.

  web_test.py [--engine chromium|firefox|webkit] PAGE SCENARIO_TOOL [unittest arguments]

VESKOR_WEB_SHOTS names a folder for the layout test's screenshots (one per size).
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
import engines  # noqa: E402

PAGE = None
SCENARIO_TOOL = None
ENGINE = "chromium"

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
const backgrounds = [];
for (const row of document.querySelectorAll('#backdrop .row')) {
  const colours = [];
  for (const span of row.children) {
    const colour = rgb(getComputedStyle(span).backgroundColor);
    for (let i = 0; i < span.textContent.length; ++i) colours.push(colour);
  }
  backgrounds.push(colours);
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

# Every read of a chosen file's bytes that the page makes from here on, as [offset,
# length] in window.veskorReads: the pieces it takes with File.slice and reads whole.
RECORD_READS = """
window.veskorReads = [];
window.veskorSlice = Blob.prototype.slice;
window.veskorArrayBuffer = Blob.prototype.arrayBuffer;
Blob.prototype.slice = function (start) {
  const piece = window.veskorSlice.apply(this, arguments);
  piece.veskorAt = (this.veskorAt || 0) + Math.min(start || 0, this.size);
  return piece;
};
Blob.prototype.arrayBuffer = function () {
  window.veskorReads.push([this.veskorAt || 0, this.size]);
  return window.veskorArrayBuffer.call(this);
};
"""
UNRECORD_READS = """
Blob.prototype.slice = window.veskorSlice;
Blob.prototype.arrayBuffer = window.veskorArrayBuffer;
"""


def read_twice(reads):
    """The pieces of reads that cover bytes an earlier one read already."""
    seen, again = [], []
    for at, length in reads:
        if any(at < s + n and s < at + length for s, n in seen):
            again.append([at, length])
        seen.append([at, length])
    return again


def colour_index(hex_colour):
    return PALETTE.index(hex_colour) if hex_colour in PALETTE else -1


def load_scenarios():
    output = subprocess.run([SCENARIO_TOOL], check=True, capture_output=True).stdout
    return json.loads(output.decode("utf-8"))


# Chromium's own setting for pages writing to files they were given: 1 allows it without
# asking (a headless browser cannot answer the question), 2 refuses it.
WRITING = {"allowed": 1, "blocked": 2}


# The window sizes of the layout check; the last is a phone's, with the on-screen keys.
# At 734 wide a cell would be 8.7 px (8.5 beside a scroll bar): rounded up, the screen
# would run past the window; 1280 by 600 is too short for the cell its width allows.
LAYOUT_SIZES = [(640, 480), (734, 900), (800, 600), (1000, 800), (1280, 900), (1280, 600),
                (1600, 1000)]
PHONE_SIZE = (390, 844)

# Where each row's text lies against its background boxes, the screen against the
# window, and the cell's size.
MEASURE_LAYOUT = """
const screen = document.getElementById('screen').getBoundingClientRect();
const display = getComputedStyle(document.getElementById('display'));
const box = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
const text = [...document.querySelectorAll('#screen .row')].map((r) => box(r.getBoundingClientRect()));
const shade = [...document.querySelectorAll('#backdrop .row')].map(
    (row) => [...row.children].map((span) => box(span.getBoundingClientRect())));
const pad = document.getElementById('pad');
const view = document.getElementById('view');
return { screen: box(screen), text, shade, view: box(view.getBoundingClientRect()),
         cellWidth: display.getPropertyValue('--cell-width').trim(),
         cellHeight: display.getPropertyValue('--cell-height').trim(),
         window: { width: document.documentElement.clientWidth, height: innerHeight,
                   scrollWidth: document.documentElement.scrollWidth },
         pad: getComputedStyle(pad).display === 'none' ? null : box(pad.getBoundingClientRect()) };
"""


def disk_tool(name, *arguments, given=b""):
    """Runs one of Debian's disk tools (mkfs.fat, sfdisk, the mtools), wherever it is
    installed, with given on its standard input."""
    search = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
    program = shutil.which(name, path=search)
    if program is None:
        raise AssertionError(f"{name} is missing (Debian: dosfstools, fdisk, mtools)")
    subprocess.run([program, *arguments], input=given, check=True, capture_output=True,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))


def make_floppy(path, drivers):
    """A 1.44 MB FAT12 floppy image at path made by mkfs.fat, with each driver (its bytes
    by DOS path) put in by the mtools."""
    disk_tool("mkfs.fat", "-C", path, "1440")
    folder = os.path.dirname(path)
    for dos_path, data in drivers.items():
        parts = dos_path.split("\\")
        for k in range(1, len(parts)):
            disk_tool("mmd", "-D", "s", "-i", path, "::" + "/".join(parts[:k]))
        source = os.path.join(folder, "driver.tmp")
        with open(source, "wb") as f:
            f.write(data)
        disk_tool("mcopy", "-i", path, source, "::" + "/".join(parts))
        os.remove(source)


def copied_out(image, dos_path):
    """The file at dos_path in the image, as mcopy reads it back."""
    target = image + ".out"
    disk_tool("mcopy", "-n", "-i", image, "::" + dos_path.replace("\\", "/"), target)
    with open(target, "rb") as f:
        data = f.read()
    os.remove(target)
    return data


def differing_offsets(a, b):
    return [i for i in range(max(len(a), len(b))) if i >= len(a) or i >= len(b) or a[i] != b[i]]


class BrowserTest(unittest.TestCase):
    # How the tests give the page its files: "" picked with the file input, otherwise
    # dropped, with the browser's setting for writing to them (a key of WRITING).
    drop = ""
    # Whether the scenarios are the ones inside disk images.
    images = False

    @classmethod
    def setUpClass(cls):
        if cls.drop:
            prefs = {"profile.default_content_setting_values.file_system_write_guard":
                     WRITING[cls.drop]}
            cls.engine = engines.Chromium(extra_prefs=prefs)
        else:
            cls.engine = engines.ENGINES[ENGINE]()
        cls.downloads = cls.engine.downloads
        cls.work = tempfile.mkdtemp(prefix="veskor-web-")

    @classmethod
    def tearDownClass(cls):
        cls.engine.quit()
        shutil.rmtree(cls.work, ignore_errors=True)

    def state(self):
        return self.engine.script("return document.body.dataset.state")

    def wait_state(self, *states, what="the page"):
        return browser.wait_for(lambda: self.state() if self.state() in states else None,
                                what=what)

    def wait_settled(self):
        """Until the run waits for a key or has ended."""
        return self.wait_state("waiting", "ended", what="the run to wait for a key or end")

    def open_page(self, url=None):
        self.engine.open(url or "file://" + PAGE)
        self.wait_state("idle", what="the page to load")

    def clear_downloads(self):
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def place(self, name, data):
        """Writes a driver file under its own name in a folder of its own; returns its path."""
        path = os.path.join(tempfile.mkdtemp(dir=self.work), name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def choosing(self, give):
        """Gives the page a driver, and waits until its run has started: the page is marked
        as between runs first, since it sets its state anew only once it has read the
        file, and until then shows the last run's."""
        self.engine.script("document.body.dataset.state = 'choosing'")
        give()
        browser.wait_for(lambda: self.state() != "choosing", what="the run to start")

    def pick(self, name, data, choice=""):
        """Chooses a driver file through the page's file input, as a user would."""
        path = self.place(name, data)
        self.engine.type_choice(choice)
        self.choosing(lambda: self.engine.upload(path))
        return path

    def drop_file(self, name, data):
        """Drops a driver file on the page, as a file manager's drag and drop does."""
        path = self.place(name, data)
        os.chmod(path, 0o640)  # kept by an in-place save
        self.choosing(lambda: self.engine.drop(path, 200, 200))
        return path

    def act(self, action):
        kind, value = action["kind"], action["value"]
        if kind == "key":
            self.engine.keys([value])
        elif kind == "click":
            self.engine.click("#screen .row", int(value))
        elif kind == "pad":
            selector = f'#pad button[data-key="{value}"]'
            self.assertTrue(self.engine.script(
                "return getComputedStyle(document.querySelector(arguments[0])).display !== 'none'"
                " && getComputedStyle(document.getElementById('pad')).display !== 'none'",
                selector), f"the on-screen {value} key is not shown")
            self.engine.click(selector)
        self.wait_settled()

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

    def sample(self):
        return self.scenario("ChoiceFromField")

    def largest(self):
        """The largest driver the page takes (61,439 bytes)."""
        return self.scenario("LargestDriver")

    def scenario(self, name):
        scenario = next(s for s in load_scenarios() if s["name"] == name)
        return scenario, bytes.fromhex(scenario["file"])


class ScenarioTest(BrowserTest):
    def run_table(self):
        """The scenarios for this browser, one after the other in the same page: each pick
        or drop is a fresh run."""
        self.open_page()
        scenarios = [s for s in load_scenarios()
                     if s["drop"] == self.drop and bool(s["image"]) == self.images]
        self.assertTrue(scenarios)
        for scenario in scenarios:
            with self.subTest(scenario["name"]):
                self.run_scenario(scenario)

    def run_scenario(self, scenario):
        name = scenario["name"]
        self.assertFalse(scenario["outOfKeys"], f"{name}: the keys do not finish the run")
        self.clear_downloads()
        self.engine.set_touch(scenario["touch"])
        if scenario["touch"] and self.engine.emulates_touch:
            self.assertTrue(self.engine.script(
                "return matchMedia('(pointer: coarse)').matches"), "no touch screen emulated")
        data = bytes.fromhex(scenario["file"])
        file_name = scenario["fileName"]
        if scenario["image"]:
            # The driver inside a floppy image: that is the file the page is given.
            drivers = {file_name: data}
            if scenario["image"] == "among":
                drivers["OTHER\\IPX.COM"] = bytes.fromhex(load_scenarios()[0]["file"])
            image_path = self.place("DOS.IMG", b"")
            os.remove(image_path)
            make_floppy(image_path, drivers)
            with open(image_path, "rb") as f:
                data = f.read()
            os.remove(image_path)
            file_name = "DOS.IMG"
        if scenario["unreadable"]:
            self.engine.script(BROKEN_READS)
        try:
            if scenario["drop"]:
                self.engine.type_choice(scenario["choice"])
                path = self.drop_file(file_name, data)
            else:
                path = self.pick(file_name, data, scenario["choice"])
            if scenario["image"] == "among":
                self.choose_driver(scenario["fileName"])
            self.wait_settled()
        finally:
            if scenario["unreadable"]:
                self.engine.script(UNBROKEN_READS)
        # Another program adds to the file after the load.
        grown = bytes(i % 251 for i in range(scenario["grow"]))
        if grown:
            with open(path, "ab") as f:
                f.write(grown)
        for action in scenario["actions"]:
            # A key's work may still be under way (a save, a redraw): wait for it to settle.
            self.assertEqual(self.wait_settled(), "waiting", f"{name}: the run ended before {action}")
            self.act(action)
        self.wait_state("ended", what=f"{name} to end")
        shown = self.engine.script(READ_SCREEN)
        self.check_screen(scenario, shown)
        self.assertEqual(shown["exitCode"], str(scenario["exitCode"]), f"{name}: exit code")
        self.assertTrue(self.engine.script(
            "return !document.getElementById('again').hidden"), f"{name}: no way to go on")
        self.engine.set_touch(False)

        with open(path, "rb") as f:
            on_disk = f.read()
        time.sleep(0.3)  # time for a download that should not come
        if scenario["image"]:
            self.check_image(scenario, shown, data, path, on_disk)
            return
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
            saved = self.engine.wait_download(scenario["fileName"])
            self.assertEqual(saved.hex(), scenario["saved"], f"{name}: saved bytes")
            self.assertIn("download named " + scenario["fileName"], shown["status"])


class ImageScenarioTest(ScenarioTest):
    images = True

    def choose_driver(self, dos_path):
        """Clicks the page's button for the driver at dos_path among those it found."""
        self.wait_state("offering", what="the list of the image's drivers")
        paths = self.engine.script(
            "return [...document.querySelectorAll('#drivers button')].map((b) => b.dataset.path)")
        self.assertEqual(sorted(paths), sorted([dos_path, "OTHER\\IPX.COM"]),
                         "both drivers of the image are offered")
        self.engine.click("#drivers button", paths.index(dos_path))
        browser.wait_for(lambda: self.state() != "offering", what="the run on the driver chosen")

    def check_image(self, scenario, shown, image, path, on_disk):
        """The image after the run: exactly the one byte changed (in place or in the
        download of the whole image under its own name), and mcopy reads back the
        driver that the host run saved."""
        name = scenario["name"]
        if scenario["saved"] is None:
            self.assertEqual(on_disk, image, f"{name}: the image on disk was changed")
            self.assertEqual(os.listdir(self.downloads), [], f"{name}: saved though the run did not")
            self.assertIn("Nothing was saved", shown["status"])
            return
        if scenario["drop"] == "allowed":
            result = on_disk
            self.assertEqual(os.listdir(self.downloads), [], f"{name}: downloaded as well")
            self.assertIn("Saved in place: DOS.IMG", shown["status"])
        else:
            self.assertEqual(on_disk, image, f"{name}: the picked image was changed")
            result = self.engine.wait_download("DOS.IMG")
            self.assertIn("download named DOS.IMG", shown["status"])
        self.assertEqual(len(differing_offsets(image, result)), 1, f"{name}: bytes changed")
        with open(path + ".result", "wb") as f:
            f.write(result)
        self.assertEqual(copied_out(path + ".result", scenario["fileName"]).hex(), scenario["saved"],
                         f"{name}: the driver in the saved image")


class Images(ImageScenarioTest):
    """A driver inside a picked disk image: the save downloads the whole image."""

    def test_image_scenarios_match_the_host_run(self):
        self.run_table()

    def test_an_image_without_drivers_or_a_fat_volume_says_so(self):
        """No run: the page says what the host's veskor -i IMAGE --find says."""
        self.open_page()
        empty = self.place("EMPTY.IMG", b"")
        os.remove(empty)
        make_floppy(empty, {"NET\\README.TXT": b"not a driver"})
        linux = self.place("LINUX.IMG", bytes(2 << 20))
        disk_tool("sfdisk", "-q", linux, given=b"start=2048, type=83\n")
        host = subprocess.run([os.path.join(os.path.dirname(PAGE), "veskor"), "-i", linux, "--find"],
                              capture_output=True, text=True)
        self.assertEqual(host.returncode, 2)
        said = host.stderr.strip().removeprefix("veskor: ").replace(linux, "LINUX.IMG")
        for path, text in ((empty, "No driver that VESKOR can reconfigure is in EMPTY.IMG."),
                           (linux, said)):
            self.choosing(lambda: self.engine.upload(path))
            self.wait_state("ended", what=path)
            self.assertIn(text, self.engine.script(
                "return document.getElementById('status').textContent"))


    def test_a_large_image_is_read_piece_by_piece(self):
        """A 1 GiB FAT32 hard-disk image (a sparse file): the page reads only a few small
        pieces of it, each once, through the search and the run's list."""
        self.open_page()
        path = self.place("HD.IMG", b"")
        os.truncate(path, 1 << 30)
        disk_tool("sfdisk", "-q", path, given=b"start=2048, type=c\n")
        disk_tool("mkfs.fat", "-F", "32", "--offset", "2048", path, str((1 << 20) - 1024))
        disk_tool("mmd", "-i", path + "@@1M", "::NET")
        _, driver = self.largest()
        with open(path + ".drv", "wb") as f:
            f.write(driver)
        disk_tool("mcopy", "-i", path + "@@1M", path + ".drv", "::NET/IPX.COM")
        self.engine.script(RECORD_READS)
        try:
            self.engine.type_choice("")
            self.choosing(lambda: self.engine.upload(path))
            self.assertEqual(self.wait_settled(), "waiting", "the list of the driver in the image")
            reads = self.engine.script("return window.veskorReads")
            self.engine.keys(["Esc"])
            self.wait_state("ended", what="the run to end")
        finally:
            self.engine.script(UNRECORD_READS)
        self.assertTrue(reads)
        self.assertLessEqual(max(n for _, n in reads), 256 << 10, "a piece larger than 256 KiB")
        self.assertLess(sum(n for _, n in reads), 1 << 20, "more than a MiB read of the image")
        self.assertEqual(read_twice(reads), [], f"read again (of {reads})")

    def test_the_save_checks_the_image_itself(self):
        """The list comes from what the search read; the save's check reads the driver's
        bytes from the image again, so that a change since the load is seen."""
        self.open_page()
        _, driver = self.largest()
        path = self.place("DOS.IMG", b"")
        os.remove(path)
        make_floppy(path, {"NET\\IPX.COM": driver})
        with open(path, "rb") as f:
            image = f.read()
        at = image.find(driver[:4096])
        self.assertGreater(at, 0)
        self.clear_downloads()
        self.engine.script(RECORD_READS)
        try:
            self.engine.type_choice("")
            self.choosing(lambda: self.engine.upload(path))
            self.assertEqual(self.wait_settled(), "waiting")
            loaded = self.engine.script("return window.veskorReads.length")
            self.act({"kind": "key", "value": "Down"})
            self.act({"kind": "key", "value": "Enter"})
            self.wait_state("ended", what="the save")
            reads = self.engine.script("return window.veskorReads")
        finally:
            self.engine.script(UNRECORD_READS)
        self.assertEqual(read_twice(reads[:loaded]), [], "the load read a piece twice")
        checked = [r for r in reads[loaded:] if r[0] <= at < r[0] + r[1]]
        self.assertTrue(checked, f"the save did not read the driver again (reads {reads})")
        self.assertEqual(len(differing_offsets(self.engine.wait_download("DOS.IMG"), image)), 1)


class ImagesInPlace(ImageScenarioTest):
    """A dropped disk image that the browser lets the page write: the one byte in place."""
    drop = "allowed"

    def test_image_saved_in_place(self):
        self.run_table()


class ImagesInPlaceRefused(ImageScenarioTest):
    """A dropped disk image that the browser will not let the page write: the save fails
    as on a write-protected disk, and the image stays as it was."""
    drop = "blocked"

    def test_refused_save_leaves_the_image(self):
        self.run_table()


class ImageLostUpdate(ImageScenarioTest):
    """A dropped, writable image whose driver another program changes in place while the
    list is up: the save's check reads the image itself and writes nothing."""
    drop = "allowed"

    def test_a_driver_changed_in_the_image_is_not_written_over(self):
        _, driver = self.largest()
        self.open_page()
        self.clear_downloads()
        self.engine.type_choice("")
        path = self.place("DOS.IMG", b"")
        os.remove(path)
        make_floppy(path, {"NET\\IPX.COM": driver})
        os.chmod(path, 0o640)
        with open(path, "rb") as f:
            at = f.read().find(driver[-4096:]) + 4095  # the driver's last byte
        self.choosing(lambda: self.engine.drop(path, 200, 200))
        self.assertEqual(self.wait_settled(), "waiting")
        with open(path, "r+b") as f:
            f.seek(at)
            f.write(bytes([driver[-1] ^ 0xff]))
        with open(path, "rb") as f:
            changed = f.read()
        self.act({"kind": "key", "value": "Down"})
        self.act({"kind": "key", "value": "Enter"})
        self.wait_state("ended", what="the save")
        shown = self.engine.script(READ_SCREEN)
        self.assertEqual(shown["text"].split("\n")[0].rstrip(),
                         "ERROR: This IPX was changed on disk since it was loaded!!!")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), changed, "the changed image was written over")
        self.assertEqual(os.listdir(self.downloads), [])


class Scenarios(ScenarioTest):
    """Picked with the file input: the save is a download under the same name."""

    def test_scenarios_match_the_host_run(self):
        self.run_table()


class InPlace(ScenarioTest):
    """Dropped, where Chromium lets the page write to the file: saved in place."""
    drop = "allowed"

    def test_saves_in_place(self):
        self.run_table()


class InPlaceRefused(ScenarioTest):
    """Dropped, where Chromium refuses writing: the save fails, the file stays."""
    drop = "blocked"

    def test_refused_save_leaves_the_file(self):
        self.run_table()


class LostUpdate(BrowserTest):
    """Dropped and writable, but changed on disk while the list is up: nothing is saved.
    Each part of the save's check has a change that only it sees: the file gone, its time
    stamp (touched, the bytes the same), its size and its bytes (each with the time put
    back)."""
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

        def times_put_back(change):
            def changed(path):
                before = os.stat(path)
                left = change(path)
                os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
                return left
            changed.__name__ = change.__name__ + "_time_put_back"
            return changed

        def touch(path):
            later = os.stat(path).st_mtime + 5
            os.utime(path, (later, later))
            return data

        def replace(path):
            with open(path + ".new", "wb") as f:
                f.write(other)
            os.replace(path + ".new", path)
            return other

        def delete(path):
            os.remove(path)
            return None

        self.open_page()
        for change in (rewrite, append, replace, delete, touch, times_put_back(rewrite),
                       times_put_back(append)):
            with self.subTest(change.__name__):
                self.clear_downloads()
                self.engine.type_choice("")
                path = self.drop_file(scenario["fileName"], data)
                self.assertEqual(self.wait_settled(), "waiting")
                left = change(path)
                self.act({"kind": "key", "value": "Enter"})
                self.wait_state("ended", what="the save")
                shown = self.engine.script(READ_SCREEN)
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
    def allowed_urls(self, page_url):
        return lambda url: url == page_url or url.startswith(("data:", "blob:"))

    def run_sample(self):
        scenario, data = self.sample()
        self.clear_downloads()
        self.pick(scenario["fileName"], data, scenario["choice"])
        self.wait_state("ended", what="the run")
        self.assertEqual(self.engine.wait_download(scenario["fileName"]).hex(), scenario["saved"])

    def test_no_request_leaves_the_page_from_disk(self):
        self.engine.requested_urls()
        url = "file://" + PAGE
        self.open_page(url)
        self.run_sample()
        urls = self.engine.requested_urls()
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
            self.engine.requested_urls()
            self.open_page(base + "/veskor.html")
            self.run_sample()
            # The page's policy refuses every kind of request a script could make.
            refused = self.engine.script("""
                const probe = arguments[0] + '/probe';
                const results = [];
                return fetch(probe).then(() => results.push('fetch went'), () => results.push('refused'))
                  .then(() => new Promise((resolve) => {
                    const image = new Image();
                    image.onload = () => { results.push('image went'); resolve(); };
                    image.onerror = () => { results.push('refused'); resolve(); };
                    image.src = probe + '.png';
                  })).then(() => results);
            """, base)
            self.assertEqual(refused, ["refused", "refused"])
            urls = self.engine.requested_urls()
            self.assertEqual([u for u in urls if not self.allowed_urls(base + "/veskor.html")(u)
                              and not u.startswith(base + "/probe")], [])
            self.assertEqual(QuietServer.requests, ["/veskor.html"])
        finally:
            server.shutdown()
            server.server_close()

    def test_ctrl_c_copies_a_selection_and_ends_the_run_without_one(self):
        self.open_page()
        scenario, data = self.sample()
        self.pick(scenario["fileName"], data)
        self.assertEqual(self.wait_settled(), "waiting")
        self.engine.script("""
            const range = document.createRange();
            range.selectNodeContents(document.querySelector('#screen .row'));
            getSelection().removeAllRanges();
            getSelection().addRange(range);
        """)
        self.engine.keys(["CtrlC"])
        self.assertEqual(self.wait_settled(), "waiting", "Ctrl-C on a selection ended the run")
        self.engine.script("getSelection().removeAllRanges()")
        self.engine.keys(["CtrlC"])
        self.wait_state("ended", what="the break")
        self.assertEqual(self.engine.script("return document.body.dataset.exitCode"), "255")

    def test_a_driver_chosen_during_a_run_starts_afresh(self):
        """The first run, left on its list, saves nothing; the second is a run of its own."""
        self.open_page()
        self.clear_downloads()
        scenario, data = self.sample()
        first = self.pick("FIRST.COM", data)
        self.assertEqual(self.wait_settled(), "waiting")
        self.act({"kind": "key", "value": "Down"})
        self.pick(scenario["fileName"], data, scenario["choice"])
        self.wait_state("ended", what="the second run")
        shown = self.engine.script(READ_SCREEN)
        self.check_screen(scenario, shown)
        self.assertEqual(self.engine.wait_download(scenario["fileName"]).hex(), scenario["saved"])
        self.assertEqual(os.listdir(self.downloads), [scenario["fileName"]])
        with open(first, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_the_running_driver_is_named_once(self):
        """The status names the driver; the browser's own file field, which would name it
        again (or say that no file is chosen), is not shown."""
        self.open_page()
        scenario, data = self.sample()
        self.pick("NET3.COM", data)
        self.assertEqual(self.wait_settled(), "waiting")
        seen = self.engine.script("""
            const field = document.getElementById('file').getBoundingClientRect();
            const screen = document.getElementById('screen');
            const text = [...document.body.querySelectorAll('header, #status, main > p')]
                .map((e) => e.innerText).join('\\n');
            return { text, field: field.width * field.height,
                     picker: document.querySelector('label[for="file"]').innerText };
        """)
        self.assertEqual(seen["text"].count("NET3.COM"), 1, seen["text"])
        self.assertIn("Running on NET3.COM.", seen["text"])
        self.assertLessEqual(seen["field"], 1, "the browser's own file field is shown")
        self.assertNotIn("NET3.COM", seen["picker"])

    def test_a_second_download_of_one_name_may_be_renamed(self):
        """A browser may save a second IPX.COM under a name of its own (Chromium and
        Firefox add a number; WebKitGTK writes over the first): the status names what the
        page offered, and says that the name may change."""
        self.open_page()
        self.clear_downloads()
        self.run_sample()

        def landed():
            return {f: os.stat(os.path.join(self.downloads, f)).st_mtime_ns
                    for f in os.listdir(self.downloads)}

        first = landed()
        scenario, data = self.sample()
        self.pick(scenario["fileName"], data, scenario["choice"])
        self.wait_state("ended", what="the second run")
        browser.wait_for(lambda: landed() != first and not [
            f for f in landed() if f.endswith(self.engine.partial_suffixes)],
            what="the second download")
        status = self.engine.script("return document.getElementById('status').textContent")
        self.assertIn("offered as a download named IPX.COM", status)
        self.assertIn("may save it under another name", status)

    def test_a_blank_or_unknown_file_is_neither_a_driver_nor_an_image(self):
        """A file larger than a .COM program can be that holds no disk image the page
        reads: said so, no run, nothing saved."""
        self.open_page()
        self.clear_downloads()
        for name, data in (("BLANK.IMG", bytes(1474560)), ("DATA.BIN", os.urandom(100000))):
            with self.subTest(name):
                self.pick(name, data)
                self.wait_state("ended", what=name)
                status = self.engine.script("return document.getElementById('status').textContent")
                self.assertIn(name + " is neither a driver that VESKOR can reconfigure", status)
                self.assertIn("nor a disk image that the page can read", status)
                self.assertNotIn("too large", self.engine.script(READ_SCREEN)["text"])
                self.assertIsNone(self.engine.script("return document.body.dataset.exitCode ?? null"))
        time.sleep(0.3)  # time for a download that should not come
        self.assertEqual(os.listdir(self.downloads), [])

    def test_a_driver_is_read_once(self):
        """The search for a disk image and the load of the driver share one read."""
        self.open_page()
        _, data = self.largest()
        self.engine.script(RECORD_READS)
        try:
            self.pick("IPX.COM", data)
            self.assertEqual(self.wait_settled(), "waiting")
            reads = self.engine.script("return window.veskorReads")
        finally:
            self.engine.script(UNRECORD_READS)
        self.assertEqual(len(reads), 1, reads)
        self.assertEqual(reads[0][0], 0)
        self.assertGreaterEqual(reads[0][1], len(data))

    def test_on_screen_keys_only_without_a_keyboard(self):
        if not self.engine.emulates_touch:
            self.skipTest(f"{self.engine.name} cannot emulate a touch screen")
        self.open_page()
        shown = "return getComputedStyle(document.getElementById('pad')).display !== 'none'"
        self.assertFalse(self.engine.script(shown))
        self.engine.set_touch(True)
        try:
            self.assertTrue(self.engine.script(shown))
        finally:
            self.engine.set_touch(False)


def lit(pixel):
    """A pixel of the frame's white lines on the blue screen (red is 0 there, 255 on the
    line), where a thin line's smoothing leaves at least a quarter of it."""
    return pixel[0] >= 64


class Layout(BrowserTest):
    """The screen on whole pixels at every window size: each row's text on its background
    boxes, the whole screen inside the window's width, the frame's lines joined."""

    def test_layout_at_every_size(self):
        from PIL import Image
        shots = os.environ.get("VESKOR_WEB_SHOTS") or tempfile.mkdtemp(dir=self.work)
        os.makedirs(shots, exist_ok=True)
        scenario, data = self.sample()
        widths = {}
        try:
            for width, height in LAYOUT_SIZES + [PHONE_SIZE]:
                phone = (width, height) == PHONE_SIZE
                with self.subTest(f"{width}x{height}"):
                    self.engine.set_viewport(width, height)
                    self.open_page()
                    self.engine.set_touch(phone)
                    self.pick("IPX.COM", data)
                    self.assertEqual(self.wait_settled(), "waiting")
                    self.engine.script("document.activeElement.blur()")
                    path = os.path.join(shots, f"{self.engine.name}-{width}x{height}.png")
                    m = self.painted(lambda: self.engine.screenshot(path))
                    shown = self.engine.script(READ_SCREEN)
                    with Image.open(path) as image:
                        rows = shown["text"].split("\n")
                        self.check_layout(m, phone, next(r.index("\u2554") for r in rows if "\u2554" in r))
                        self.check_frame(m, shown["text"].split("\n"), image.convert("RGB"))
                    widths[width] = m["screen"]["right"] - m["screen"]["left"]
                    if phone:
                        self.check_phone_keys()
        finally:
            self.engine.set_touch(False)
            self.engine.set_viewport(1280, 900)
        if 800 in widths and 1600 in widths:
            self.assertGreater(widths[1600], widths[800] * 1.5, "the screen does not grow with the window")

    def check_phone_keys(self):
        """The on-screen Down key moves the highlight, and the view stays on the list."""
        pan = "return document.getElementById('view').scrollLeft"
        before = self.engine.script(pan)
        self.engine.click('#pad button[data-key="down"]')
        self.assertEqual(self.wait_settled(), "waiting")
        rows = self.engine.script(READ_SCREEN)["text"].split("\n")
        self.assertIn("[ 2", rows[9], "the on-screen Down key did not move the highlight")
        self.assertEqual(self.engine.script(pan), before, "the key panned the view away")

    def painted(self, take):
        """The layout as measured around take(): the same before and after it, once the
        engine has painted (a window's resize may still be on its way)."""
        frames = "return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))"
        for _ in range(5):
            self.engine.script(frames)
            before = self.engine.script(MEASURE_LAYOUT)
            take()
            if self.engine.script(MEASURE_LAYOUT) == before:
                return before
        self.fail("the layout does not settle")

    def check_layout(self, m, phone, frame_column):
        screen, window = m["screen"], m["window"]
        cell_width, cell_height = float(m["cellWidth"][:-2]), float(m["cellHeight"][:-2])
        self.assertTrue(m["cellWidth"].endswith("px") and cell_width.is_integer(), m["cellWidth"])
        self.assertTrue(m["cellHeight"].endswith("px") and cell_height.is_integer(), m["cellHeight"])
        self.assertAlmostEqual(screen["right"] - screen["left"], 80 * cell_width, delta=0.01)
        self.assertAlmostEqual(screen["bottom"] - screen["top"], 25 * cell_height, delta=0.01)
        self.assertLessEqual(screen["bottom"], window["height"], "the screen runs below the window")
        self.assertLessEqual(window["scrollWidth"], window["width"], "the page scrolls sideways")
        self.assertGreaterEqual(cell_height, 7, "unreadably small")
        if phone:
            # Too narrow for a legible screen: the view pans across it, to the list.
            self.assertGreaterEqual(cell_width, 7, "unreadably narrow")
            view = m["view"]
            self.assertLessEqual(view["right"], window["width"], "the view runs past the window")
            frame = screen["left"] + frame_column * cell_width
            self.assertGreaterEqual(frame, view["left"] - 0.01, "the list's frame is panned out of view")
            self.assertLessEqual(frame + 30 * cell_width, view["right"] + 0.01,
                                 "less than 30 columns of the list in view")
        else:
            self.assertLessEqual(screen["right"], window["width"], "the screen runs past the window")
        self.assertEqual((len(m["text"]), len(m["shade"])), (25, 25), "rows of text, of backgrounds")
        for r, (text, boxes) in enumerate(zip(m["text"], m["shade"])):
            where = f"row {r + 1}"
            for box in boxes:
                self.assertAlmostEqual(box["top"], screen["top"] + r * cell_height, delta=0.01,
                                       msg=f"{where}: a background box is off its row")
                self.assertAlmostEqual(box["bottom"] - box["top"], cell_height, delta=0.01)
            drift = max(abs(text["top"] - boxes[0]["top"]), abs(text["bottom"] - boxes[0]["bottom"]))
            self.assertLessEqual(drift, 1.01, f"{where}: the text lies {drift:.2f} px off its background")
            self.assertLessEqual(abs(text["left"] - boxes[0]["left"]), 1.01, f"{where}: left edge")
            self.assertLessEqual(abs(text["right"] - boxes[-1]["right"]), 1.01,
                                 f"{where}: the text ends {text['right'] - boxes[-1]['right']:.2f} px "
                                 "beside its background")
        if phone:
            self.assertIsNotNone(m["pad"], "no on-screen keys on the phone")
            self.assertLessEqual(m["pad"]["right"], window["width"])
            self.assertLessEqual(m["pad"]["bottom"], window["height"], "the keys are below the window")

    def check_frame(self, m, rows, image):
        """The list's frame, as painted: every line of it runs unbroken through the joins
        between its cells, from corner to corner, as far as the view shows it."""
        screen, view = m["screen"], m["view"]
        cell_width, cell_height = float(m["cellWidth"][:-2]), float(m["cellHeight"][:-2])
        x0, y0 = screen["left"], screen["top"]
        top = next(r for r, row in enumerate(rows) if "\u2554" in row)
        bottom = next(r for r, row in enumerate(rows) if "\u255a" in row)
        columns = [rows[top].index(c) for c in "\u2554\u2564\u2557"]  # ╔ ╤ ╗

        def strokes(pixels):
            """The runs of lit pixels along a line across a cell: their middles."""
            runs, start = [], None
            for i, on in enumerate(pixels + [False]):
                if on and start is None:
                    start = i
                elif not on and start is not None:
                    runs.append((start + i - 1) // 2)
                    start = None
            return runs

        def pixel(x, y):
            return image.getpixel((int(x), int(y)))

        def near(x, y, dx, dy):
            """A line drawn a pixel to the side in one glyph (as hinting does) still joins."""
            return any(lit(pixel(x + dx * d, y + dy * d)) for d in (-1, 0, 1))

        for column in columns:
            left = x0 + column * cell_width
            if left < view["left"] or left + cell_width > view["right"]:
                continue
            across = [lit(pixel(left + i, y0 + (top + 1.5) * cell_height)) for i in range(int(cell_width))]
            found = strokes(across)
            self.assertTrue(found, f"no vertical line in column {column + 1}")
            for stroke in found:
                x = left + stroke
                ys = range(int(y0 + (top + 1) * cell_height) - 1, int(y0 + bottom * cell_height) + 2)
                gaps = [y for y in ys if not near(x, y, 1, 0)]
                self.assertEqual(gaps, [], f"the frame's line in column {column + 1} is broken "
                                 f"at y {gaps[:5]} (x {x})")
        for row in (top, bottom):
            upper = y0 + row * cell_height
            middle = x0 + (columns[0] + 10.5) * cell_width
            found = strokes([lit(pixel(middle, upper + i)) for i in range(int(cell_height))])
            self.assertTrue(found, f"no horizontal line in row {row + 1}")
            for stroke in found:
                y = upper + stroke
                xs = range(max(int(x0 + (columns[0] + 1) * cell_width) - 1, int(view["left"]) + 1),
                           min(int(x0 + columns[2] * cell_width) + 2, int(view["right"]) - 1))
                gaps = [x for x in xs if not near(x, y, 0, 1)]
                self.assertEqual(gaps, [], f"the frame's line in row {row + 1} is broken at "
                                 f"x {gaps[:5]} (y {y})")


def main():
    global PAGE, SCENARIO_TOOL, ENGINE
    arguments = sys.argv[1:]
    if len(arguments) >= 2 and arguments[0] == "--engine":
        ENGINE = arguments[1]
        arguments = arguments[2:]
    if len(arguments) < 2 or ENGINE not in engines.ENGINES:
        sys.exit(__doc__)
    PAGE, SCENARIO_TOOL = os.path.abspath(arguments[0]), arguments[1]
    try:
        if not os.path.exists(PAGE):
            raise browser.Unavailable(f"{PAGE} was not built (it needs clang, lld and binaryen)")
        engines.ENGINES[ENGINE].check()
    except browser.Unavailable as e:
        print(f"SKIPPED: {e}")
        sys.exit(1 if os.environ.get("VESKOR_REQUIRE_WEB") else browser.SKIPPED)
    unittest.main(argv=[sys.argv[0]] + arguments[2:], verbosity=2)


if __name__ == "__main__":
    main()
