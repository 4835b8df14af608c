"""Figures for veskor.html in real Chromium, Firefox and WebKit (engines.py); asserts
nothing, but stops where a timed run did not do its work.

  bench_web.py PAGE SAMPLE DRIVER IMAGE [RUNS [ENGINE...]]

SAMPLE and DRIVER are driver files (the 480-byte sample and one of real size), IMAGE a
disk image holding DRIVER as NET\\IPX.COM. Prints, per engine, the page's load to the
module being ready, the time from choosing each file to its drawn list (the page's own
performance marks, so the driver's latency is not in them; the three files take turns,
each first in one round out of three), Enter on the list to the run's end, and a whole
reconfigure with the number given, until its download has landed.
"""
import os
import re
import statistics
import sys

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import engines  # noqa: E402

MEASURE = """
const at = (name) => { const m = performance.getEntriesByName(name); return m.length ? m[m.length - 1].startTime : null; };
return { chosen: at('veskor-file-chosen'), drawn: at('veskor-list-drawn'), ended: at('veskor-ended'),
         key: at('veskor-key'), ready: at('veskor-ready'),
         screen: document.getElementById('screen').textContent };
"""


def figures(label, values, unit="ms"):
    values = sorted(values)
    print(f"  {label:50s} median {statistics.median(values):8.2f}  min {values[0]:8.2f}  "
          f"max {values[-1]:8.2f} {unit}  N {len(values)}")


class Bench:
    def __init__(self, engine, page, downloads):
        self.engine, self.page, self.downloads = engine, page, downloads

    def state(self):
        return self.engine.script("return document.body.dataset.state")

    def wait_state(self, *states):
        return browser.wait_for(lambda: self.state() if self.state() in states else None,
                                what=f"the page to be {' or '.join(states)}")

    def choose(self, path, choice=""):
        """Gives the page the file as a user picks it; returns once its run has started."""
        self.engine.type_choice(choice)
        self.engine.script("document.body.dataset.state = 'choosing'")
        self.engine.upload(path)
        browser.wait_for(lambda: self.state() != "choosing", what="the run to start")

    def landed(self, original):
        """The download, under whatever name the browser gave it, checked to be the
        original with one byte changed."""
        folder, partial = self.downloads, self.engine.partial_suffixes

        def one():
            names = os.listdir(folder)
            done = [n for n in names if not n.endswith(partial)]
            return done[0] if len(done) == 1 and len(names) == 1 and \
                os.path.getsize(os.path.join(folder, done[0])) == len(original) else None

        try:
            name = browser.wait_for(one, timeout=60, what="the download")
        except AssertionError:
            status = self.engine.script("return document.getElementById('status').textContent")
            sys.exit(f"bench-web: in {self.engine.name}, no download came (the folder holds "
                     f"{os.listdir(folder)}); the page said: {status}")
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        os.remove(os.path.join(folder, name))
        changed = sum(a != b for a, b in zip(data, original))
        if changed != 1:
            sys.exit(f"bench-web: the download {name} is not the driver reconfigured "
                     f"({len(data)} bytes, {changed} changed)")

    def list_drawn(self, path, seen):
        """File chosen to the list drawn, then Esc; the list must be the one seen before."""
        self.choose(path)
        if self.wait_state("waiting", "ended") != "waiting":
            sys.exit(f"bench-web: {path} drew no list")
        m = self.engine.script(MEASURE)
        if seen.setdefault(path, m["screen"]) != m["screen"]:
            sys.exit(f"bench-web: {path} drew another screen")
        self.engine.keys(["Esc"])
        self.wait_state("ended")
        return m["drawn"] - m["chosen"]


def run_engine(name, page, files, runs):
    if name == "chromium":
        # Chromium lets a page download once without a click in between, and asks about
        # the next ones (the runs given their number start from the file input alone).
        prefs = {"profile.default_content_setting_values.automatic_downloads": 1}
        engine = engines.Chromium(extra_prefs=prefs)
        # And it holds a .COM download for the user to keep where no key or click came just
        # before it (a loaded machine can take that long); the benchmark keeps every one.
        engine.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                      {"behavior": "allow", "downloadPath": engine.downloads})
    else:
        engine = engines.ENGINES[name]()
    bench = Bench(engine, page, engine.downloads)
    url = "file://" + page
    try:
        ready = []
        for _ in range(runs):
            engine.open(url)
            browser.wait_for(lambda: engine.script(MEASURE)["ready"] is not None)
            ready.append(engine.script(MEASURE)["ready"])

        engine.open(url)
        bench.wait_state("idle")
        kinds = list(files)
        drawn = {kind: [] for kind in kinds}
        seen = {}
        for round_ in range(runs + 1):
            k = round_ % len(kinds)
            for kind in kinds[k:] + kinds[:k]:
                took = bench.list_drawn(files[kind], seen)
                if round_ > 0:  # the first round warms the engine up
                    drawn[kind].append(took)

        # Enter on the list, and the whole run with the number given, for the two drivers
        # (an image's save would download the whole image).
        enter, whole = {}, {}
        for kind in kinds[:2]:
            path = files[kind]
            with open(path, "rb") as f:
                original = f.read()
            enter[kind], whole[kind] = [], []
            for _ in range(runs):
                # Down first, so that the save changes the byte. The page is loaded afresh
                # before each save: Chromium blocks a page's later downloads now and then,
                # whatever its settings say.
                engine.open(url)
                bench.wait_state("idle")
                bench.choose(path)
                bench.wait_state("waiting")
                engine.keys(["Down"])
                bench.wait_state("waiting")
                engine.keys(["Enter"])
                bench.wait_state("ended")
                m = engine.script(MEASURE)
                enter[kind].append(m["ended"] - m["key"])
                bench.landed(original)

                engine.open(url)
                bench.wait_state("idle")
                bench.choose(path, "3")
                bench.wait_state("ended")
                m = engine.script(MEASURE)
                whole[kind].append(m["ended"] - m["chosen"])
                bench.landed(original)

        version = getattr(engine, "version", "") or engine.script("return navigator.userAgent")
        print(f"{name} ({version})")
        figures("page load to module ready", ready)
        for kind in kinds:
            figures(f"file chosen to list drawn: {kind}", drawn[kind])
        sample = statistics.median(drawn[kinds[0]])
        for kind in kinds[1:]:
            print(f"  {'  ratio of the medians to the sample':50s} {kind}: "
                  f"{statistics.median(drawn[kind]) / sample:.2f}")
        for kind in kinds[:2]:
            figures(f"Enter on the list to the run's end: {kind}", enter[kind])
            figures(f"reconfigure with the number, chosen to end: {kind}", whole[kind])
    finally:
        engine.quit()


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    page, sample, driver, image = (os.path.abspath(a) for a in sys.argv[1:5])
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 20
    names = sys.argv[6:] or list(engines.ENGINES)
    with open(page, "rb") as f:
        html = f.read()
    module = re.search(rb'id="veskor-wasm">([^<]*)<', html).group(1)
    print(f"{'veskor.html':52s} {len(html):8d} bytes")
    print(f"{'  of which the module in base64':52s} {len(module.strip()):8d} bytes")
    sizes = {os.path.getsize(p) for p in (sample, driver)}
    files = {f"{os.path.getsize(sample)}-byte sample": sample,
             f"{os.path.getsize(driver)}-byte driver": driver,
             f"{os.path.getsize(image) >> 20} MiB image": image}
    if len(sizes) != 2:
        sys.exit("bench-web: the sample and the driver must differ in size")
    for name in names:
        try:
            engines.ENGINES[name].check()
        except browser.Unavailable as e:
            print(f"{name}: not timed: {e}")
            continue
        run_engine(name, page, files, runs)


if __name__ == "__main__":
    main()
