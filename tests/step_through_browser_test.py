"""The step-through page in a real browser: headless Chromium, driven through
Selenium and chromedriver with real clicks and key presses, on the pages
that step_through_test.py made from this build's lesson and kept in PAGES.

    python3 step_through_browser_test.py PAGES CHROMIUM CHROMEDRIVER [unittest arguments]
"""

import json
import os
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

PAGES = CHROMIUM = CHROMEDRIVER = None


class Browser:
    """One headless Chromium, with a profile of its own, that logs the
    console and the network."""

    def __init__(self, width, height):
        self.profile = tempfile.TemporaryDirectory()
        options = Options()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync",
                         f"--user-data-dir={self.profile.name}", f"--window-size={width},{height}"):
            options.add_argument(argument)
        # Chromium will not start as root with its sandbox on.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)

    def close(self):
        self.driver.quit()
        self.profile.cleanup()


class PageInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Typed there: "Elm St", and '</script><b>"x\'.
        cls.pages = {name: "file://" + os.path.join(PAGES, name, "scope-lesson.html")
                     for name in ("elm", "markup")}
        cls.browser = Browser(1280, 800)
        cls.driver = cls.browser.driver

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open(self, url):
        self.driver.get(url)
        self.driver.get_log("performance")  # what loading the page itself fetched
        self.driver.get_log("browser")

    def text(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector).text

    def boxes(self):
        """Each box's name and its streets' lines, outermost first."""
        return [(box.find_element(By.CSS_SELECTOR, ".block-name").text,
                 [s.text for s in box.find_elements(By.CSS_SELECTOR, ":scope > .street")])
                for box in self.driver.find_elements(By.CSS_SELECTOR, "#blocks .block")]

    def assert_quiet(self):
        """No error in the console, and no request but for the page's file."""
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                self.assertTrue(message["params"]["request"]["url"].startswith("file://"),
                                message["params"]["request"]["url"])

    def test_next_clicked_to_the_read_shows_the_inner_street_holding_the_word_in_its_own_box(self):
        self.open(self.pages["elm"])
        self.assertTrue(self.text("#says").startswith("Step 1: "))
        next_button = self.driver.find_element(By.ID, "next")
        for _ in range(6):
            next_button.click()
        self.assertTrue(self.driver.current_url.endswith("#step=7"), self.driver.current_url)
        self.assertEqual(self.text("#counter"), "Step 7 of 11, before line 18")
        self.assertEqual(self.boxes(), [
            ("main", []),
            ("outer block", ["street = \u201cSurprise Ave\u201d (hidden by the inner street)"]),
            ("inner block", ["street = \u201cElm\u201d"]),
        ])
        # The inner box sits inside the outer one.
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, ".block .block .block")), 1)
        self.assertEqual(self.text("li.now code").strip(),
                         "} // The inner street ends here, and the word typed goes with it.")
        self.assertIn("Please enter the name of a street: Elm St", self.text("#terminal"))
        self.assertIn("\u201cElm\u201d", self.text("#says"))
        self.assert_quiet()

    def test_the_keys_step_through_and_a_link_to_a_step_opens_at_it(self):
        self.open(self.pages["elm"])
        keys = ActionChains(self.driver)
        keys.send_keys(Keys.END).perform()
        self.assertEqual(self.text("#counter"), "Step 11 of 11, before line 25")
        self.assertFalse(self.driver.find_element(By.ID, "next").is_enabled())
        keys = ActionChains(self.driver)
        keys.send_keys(Keys.ARROW_LEFT).perform()
        self.assertTrue(self.text("#counter").startswith("Step 10 of 11"))
        keys = ActionChains(self.driver)
        keys.send_keys(Keys.HOME).perform()
        self.assertTrue(self.text("#counter").startswith("Step 1 of 11"))
        self.assertFalse(self.driver.find_element(By.ID, "back").is_enabled())
        keys = ActionChains(self.driver)
        keys.send_keys(Keys.ARROW_RIGHT).send_keys(Keys.ARROW_RIGHT).perform()
        self.assertTrue(self.driver.current_url.endswith("#step=3"), self.driver.current_url)
        self.assertEqual(self.boxes(), [("main", []), ("outer block", ["street = \u201cRedwood Blvd\u201d"])])
        ActionChains(self.driver).send_keys(Keys.ARROW_RIGHT).perform()
        self.assertEqual(self.boxes(), [
            ("main", []),
            ("outer block", ["street = \u201cSurprise Ave\u201d"]),
            ("inner block", ["street = declared, not yet made"]),
        ])

        self.open(self.pages["elm"] + "#step=7")
        self.assertEqual(self.text("#counter"), "Step 7 of 11, before line 18")
        self.assertEqual(len(self.boxes()), 3)
        self.assert_quiet()

    def test_the_buttons_have_names_and_each_step_is_announced(self):
        self.open(self.pages["elm"])
        self.assertEqual(self.driver.find_element(By.ID, "back").accessible_name, "Back")
        self.assertEqual(self.driver.find_element(By.ID, "next").accessible_name, "Next")
        says = self.driver.find_element(By.ID, "says")
        self.assertEqual(says.get_attribute("aria-live"), "polite")
        self.assertEqual(self.text("li.now code").strip(),
                         'std::cout << "Introduction to Scope: Duplicate Variables\\n";')

    def test_a_word_that_looks_like_markup_is_shown_as_text(self):
        self.open(self.pages["markup"] + "#step=7")
        self.assertEqual(self.boxes()[-1], ("inner block", ["street = \u201c</script><b>\"x\\\u201d"]))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "#blocks b, #terminal b"), [])
        self.assertEqual(self.driver.title, "The two streets of main.cpp, step by step")
        self.assert_quiet()

    def test_no_code_line_overflows_its_panel_wide_or_narrow(self):
        for width, height in ((1280, 800), (390, 844)):
            with self.subTest(width=width):
                self.driver.set_window_size(width, height)
                self.open(self.pages["elm"] + "#step=7")
                overflowing = self.driver.execute_script("""
                    const wide = (e) => e.scrollWidth > e.clientWidth + 1;
                    return [...document.querySelectorAll("#source code, #source, .block, #terminal")]
                        .filter(wide).map((e) => e.textContent.slice(0, 40))
                        .concat(document.documentElement.scrollWidth > window.innerWidth ? ["the page"] : []);
                """)
                self.assertEqual(overflowing, [])
        self.driver.set_window_size(1280, 800)


if __name__ == "__main__":
    PAGES, CHROMIUM, CHROMEDRIVER = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
