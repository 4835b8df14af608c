"""Takes the README's picture of the page: veskor.html in the real headless Chromium with
a sample driver's list on the screen and the highlight moved down once.

  screenshot.py PAGE DRIVER OUTPUT.png
"""
import os
import sys

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import engines  # noqa: E402


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    page, driver_file, output = (os.path.abspath(a) for a in sys.argv[1:])
    engine = engines.Chromium(1000, 800)
    state = lambda: engine.script("return document.body.dataset.state")  # noqa: E731
    try:
        engine.set_viewport(1000, 700)
        engine.open("file://" + page)
        browser.wait_for(lambda: state() == "idle")
        engine.upload(driver_file)
        browser.wait_for(lambda: state() == "waiting")
        engine.keys(["Down"])
        browser.wait_for(lambda: state() == "waiting" and engine.script(
            "return document.querySelectorAll('#screen .row')[9].textContent.includes('[')"))
        engine.screenshot(output)
    finally:
        engine.quit()


if __name__ == "__main__":
    main()
