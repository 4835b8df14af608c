"""Takes the README's picture of the page: veskor.html in the real headless Chromium with
a sample driver's list on the screen and the highlight moved down once.

  screenshot.py PAGE DRIVER OUTPUT.png
"""
import os
import shutil
import sys

# No __pycache__ in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    page, driver_file, output = (os.path.abspath(a) for a in sys.argv[1:])
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    driver, profile, _ = browser.open_browser(1000, 800)
    try:
        driver.get("file://" + page)
        driver.find_element(By.ID, "file").send_keys(driver_file)
        browser.wait_for(lambda: browser.page_state(driver) == "waiting")
        ActionChains(driver).send_keys(Keys.ARROW_DOWN).perform()
        browser.wait_settled(driver)
        driver.save_screenshot(output)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
