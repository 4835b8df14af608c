"""A real headless Chromium for the web suite and the web benchmark, driven by selenium.

Chromium and chromedriver come from PATH, or from VESKOR_CHROMIUM / VESKOR_CHROMEDRIVER.
Each browser gets a fresh profile and a download folder of its own, and logs every
network request (the DevTools performance log) so that a test can show that none left.
"""
import json
import os
import shutil
import tempfile
import time

# Exit code that CTest takes as "skipped" (SKIP_RETURN_CODE) where the browser is optional.
SKIPPED = 77


class Unavailable(Exception):
    pass


def find_program(setting, names):
    path = os.environ.get(setting)
    if path:
        if not os.access(path, os.X_OK):
            raise Unavailable(f"{setting}={path} is not a program")
        return path
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise Unavailable(f"none of {', '.join(names)} is on PATH (set {setting})")


def check_available():
    """The browser, its driver and selenium: (chromium, chromedriver), or Unavailable."""
    try:
        import selenium  # noqa: F401
    except ImportError as e:
        raise Unavailable(f"selenium is missing (Debian package python3-selenium): {e}")
    return (find_program("VESKOR_CHROMIUM", ["chromium", "chromium-browser", "google-chrome"]),
            find_program("VESKOR_CHROMEDRIVER", ["chromedriver"]))


def open_browser(width=1280, height=900, extra_prefs=None):
    """Starts Chromium; returns (driver, profile folder, download folder)."""
    chromium, chromedriver = check_available()
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    profile = tempfile.mkdtemp(prefix="veskor-chromium-")
    downloads = os.path.join(profile, "downloads")
    os.mkdir(downloads)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}/user-data",
                 f"--window-size={width},{height}"]:
        options.add_argument(flag)
    # Chromium's sandbox cannot start as root; anyone else keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "download.directory_upgrade": True,
        "safebrowsing.enabled": False,
        **(extra_prefs or {}),
    })
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service(chromedriver), options=options)
    except Exception:
        shutil.rmtree(profile, ignore_errors=True)
        raise
    return driver, profile, downloads


def requested_urls(driver):
    """Every URL the browser asked for since the last call, from the performance log."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


def page_state(driver):
    return driver.execute_script("return document.body.dataset.state")


# Generous: a loaded machine may take long, and a page that works never waits this out.
def wait_for(predicate, timeout=60, what="the page"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


def wait_settled(driver, timeout=60):
    """Until the run waits for a key or has ended."""
    def settled():
        state = page_state(driver)
        return state if state in ("waiting", "ended") else None

    return wait_for(settled, timeout, "the run to wait for a key or end")


def wait_download(folder, name, timeout=60):
    path = os.path.join(folder, name)

    def done():
        partial = [f for f in os.listdir(folder) if f.endswith(".crdownload")]
        return os.path.exists(path) and not partial

    wait_for(done, timeout, f"the download of {name}")
    with open(path, "rb") as f:
        return f.read()
