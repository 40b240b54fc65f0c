"""The page's first load in the real app, through WebKitWebDriver: a catalogue that cannot be
read is told in a toast, once."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from ui_flow_test import PageTestCase  # noqa: E402
from webdriver import wait_until  # noqa: E402


class StartupNoticeTest(PageTestCase):
    catalogue = '{"commands": [{"id": "a", "cwd": null}]}'

    def test_an_unreadable_catalogue_is_told_once(self):
        notice = ("commands.json could not be read and was kept as commands.json.broken: "
                  "invalid type: null, expected a string at line 1 column 37")
        wait_until(lambda: self.shows(notice), what="the notice")
        with open(os.path.join(self.user.data, "commands.json.broken"), encoding="utf-8") as f:
            self.assertEqual(f.read(), self.catalogue)
        # A reload shows the empty list again, without the notice.
        self.s.navigate("ostrel://app/index.html")
        self.load_page()
        wait_until(lambda: self.shows("No commands yet"), what="the empty list")
        self.assertFalse(self.shows("could not be read"))


if __name__ == "__main__":
    unittest.main()
