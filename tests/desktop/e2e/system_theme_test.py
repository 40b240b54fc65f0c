"""The page's "System" theme in the real app, through WebKitWebDriver: it follows the desktop's
light or dark preference, read from a stand-in settings portal on the test's session bus and
changed while the app runs."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from ui_flow_test import PageTestCase  # noqa: E402
from webdriver import wait_until  # noqa: E402

BIN = os.environ["OSTREL_BIN"]
PORTAL = os.path.join(os.path.dirname(BIN), "desktop_fake_portal")


class SystemThemeTest(PageTestCase):
    def setUp(self):
        self.portal = subprocess.Popen([PORTAL, "light"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        self.assertEqual(self.portal.stdout.readline().strip(), "ready")
        super().setUp()

    def tearDown(self):
        super().tearDown()
        self.portal.stdin.close()
        self.portal.wait(10)
        self.portal.stdout.close()

    def theme(self):
        return self.page("return document.documentElement.dataset.theme;")

    def tell_portal(self, scheme):
        self.portal.stdin.write(scheme + "\n")
        self.portal.stdin.flush()

    def test_follows_the_desktop_preference_live(self):
        wait_until(lambda: self.theme() == "catppuccin-latte", what="the light theme")
        self.tell_portal("dark")
        wait_until(lambda: self.theme() == "vorn", what="the dark theme")
        self.tell_portal("light")
        wait_until(lambda: self.theme() == "catppuccin-latte", what="the light theme again")


if __name__ == "__main__":
    unittest.main()
