"""Figures for veskor.html in the real headless Chromium; asserts nothing.

  bench_web.py PAGE DRIVER [RUNS]

Prints the page's size, the time from loading the page to the module being ready, from
choosing a driver to the drawn list (the page's own performance marks, so selenium's
latency is not in them), and a whole reconfigure through the page: the driver chosen
with a configuration number until the run has ended and its download has landed.
"""
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

MEASURE = """
const at = (name) => { const m = performance.getEntriesByName(name); return m.length ? m[m.length - 1].startTime : null; };
return { chosen: at('veskor-file-chosen'), drawn: at('veskor-list-drawn'), ended: at('veskor-ended'),
         key: at('veskor-key'),
         ready: at('veskor-ready') };
"""


def figures(label, values, unit="ms"):
    values = sorted(values)
    print(f"{label:52s} min {values[0]:8.2f}  median {statistics.median(values):8.2f}  "
          f"max {values[-1]:8.2f} {unit}  ({len(values)} runs)")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    page, driver_file = os.path.abspath(sys.argv[1]), sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    with open(page, "rb") as f:
        html = f.read()
    module = re.search(rb'id="veskor-wasm">([^<]*)<', html).group(1)
    print(f"{'veskor.html':52s} {len(html):8d} bytes")
    print(f"{'  of which the module in base64':52s} {len(module.strip()):8d} bytes")

    try:
        driver, profile, downloads = browser.open_browser()
    except browser.Unavailable as e:
        sys.exit(f"bench-web: {e}")
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.common.action_chains import ActionChains
    work = tempfile.mkdtemp(prefix="veskor-bench-web-")
    try:
        ready, to_list, list_enter, whole, whole_landed = [], [], [], [], []
        for _ in range(runs):
            driver.get("file://" + page)
            browser.wait_for(lambda: driver.execute_script(MEASURE)["ready"] is not None)
            ready.append(driver.execute_script(MEASURE)["ready"])

        driver.get("file://" + page)
        for i in range(runs):
            # The list: choose the driver, wait for the list, save with Enter.
            name = os.path.join(work, f"list{i}", "IPX.COM")
            os.makedirs(os.path.dirname(name))
            shutil.copy(driver_file, name)
            driver.find_element(By.ID, "choice").clear()
            driver.find_element(By.ID, "file").send_keys(name)
            browser.wait_for(lambda: browser.page_state(driver) == "waiting")
            m = driver.execute_script(MEASURE)
            to_list.append(m["drawn"] - m["chosen"])
            ActionChains(driver).send_keys(Keys.ENTER).perform()
            browser.wait_for(lambda: browser.page_state(driver) == "ended")
            m = driver.execute_script(MEASURE)
            list_enter.append(m["ended"] - m["key"])
            browser.wait_download(downloads, "IPX.COM")
            os.remove(os.path.join(downloads, "IPX.COM"))

            # The whole reconfigure with the number given: chosen to ended, and to the file
            # landing in the download folder as seen from outside the browser.
            name = os.path.join(work, f"choice{i}", "IPX.COM")
            os.makedirs(os.path.dirname(name))
            shutil.copy(driver_file, name)
            driver.find_element(By.ID, "choice").send_keys("2")
            started = time.monotonic()
            driver.find_element(By.ID, "file").send_keys(name)
            browser.wait_download(downloads, "IPX.COM", timeout=30)
            whole_landed.append((time.monotonic() - started) * 1000)
            browser.wait_for(lambda: browser.page_state(driver) == "ended")
            m = driver.execute_script(MEASURE)
            whole.append(m["ended"] - m["chosen"])
            os.remove(os.path.join(downloads, "IPX.COM"))

        figures("page load to module ready", ready)
        figures("file chosen to list drawn (DOM updated)", to_list)
        figures("Enter on the list to the run's end", list_enter)
        figures("reconfigure with the number: chosen to the end", whole)
        figures("  ... to the download on disk (seen by selenium)", whole_landed)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
