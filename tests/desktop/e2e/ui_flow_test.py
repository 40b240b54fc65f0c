"""The whole app through WebKitWebDriver: a command is created in the editor, run, watched in
the detail panel, stopped and deleted, and at each step the catalogue file and the processes
agree with what the page shows. Native menus and dialogs are answered with keys (desktop_xtool)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import Session, TempUser, wait_until  # noqa: E402

BIN = os.environ["OSTREL_BIN"]
XTOOL = os.path.join(os.path.dirname(BIN), "desktop_xtool")

# Finds elements through every shadow root of the page; "host >>> sel" looks for `sel` only
# inside the elements `host` (and their shadow roots).
DEEP = """
const deepFrom = (sel, root, out = []) => {
  root.querySelectorAll(sel).forEach((e) => out.push(e));
  root.querySelectorAll('*').forEach((e) => { if (e.shadowRoot) deepFrom(sel, e.shadowRoot, out); });
  return out;
};
const deepAll = (sel) => {
  const [host, inner] = sel.split(' >>> ');
  if (inner === undefined) return deepFrom(host, document);
  return deepFrom(host, document).flatMap((h) => deepFrom(inner, h.shadowRoot ?? h));
};
const deep = (sel) => deepAll(sel)[0] ?? null;
const deepText = () => {
  const parts = [];
  const walk = (root) => {
    parts.push(root.textContent ?? '');
    root.querySelectorAll('*').forEach((e) => { if (e.shadowRoot) walk(e.shadowRoot); });
  };
  walk(document);
  return parts.join('\\n');
};
"""


def process_alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class PageTestCase(unittest.TestCase):
    """The app with its page loaded, for a fresh user whose commands.json holds `catalogue`."""

    catalogue = None

    def setUp(self):
        self.user = TempUser()
        self.pidfile = os.path.join(self.user.root, "run.pid")
        if self.catalogue is not None:
            with open(os.path.join(self.user.data, "commands.json"), "w", encoding="utf-8") as f:
                f.write(self.catalogue)
        self.s = Session(BIN, ["--automation"], self.user.env)
        self.load_page()

    def load_page(self):
        if not self.s.url().startswith("ostrel://app/"):
            self.s.navigate("ostrel://app/index.html")
        wait_until(lambda: self.page("return !!deep('app-root') && !!window.__ostrelEvent;"),
                   what="the page")

    def tearDown(self):
        self.s.close()
        self.user.remove()

    def page(self, script, *args):
        return self.s.run(DEEP + script, *args)

    def click(self, selector):
        wait_until(lambda: self.page("const e = deep(arguments[0]);"
                                     "if (!e || e.disabled) return false; e.click(); return true;",
                                     selector), what=f"a clickable {selector}")

    def shows(self, text):
        return self.page("return deepText().includes(arguments[0]);", text)

    def stored(self):
        doc = self.user.catalogue()
        return [] if doc is None else doc["commands"]


class UiFlowTest(PageTestCase):

    def test_create_run_watch_stop_delete(self):
        # Create it in the editor.
        self.click('button[aria-label="New command (Ctrl+N)"]')
        command = f"echo $$ > '{self.pidfile}'; echo hello-from-e2e; exec sleep 600"
        wait_until(lambda: self.page("return !!deep('app-command-editor >>> textarea#command');"),
                   what="the editor")
        self.page("""
            const set = (el, value) => {
              el.value = value;
              el.dispatchEvent(new InputEvent('input', {bubbles: true, composed: true}));
            };
            set(deep('app-command-editor >>> textarea#command'), arguments[0]);
            set(deep('app-command-editor >>> input#name'), 'e2e sleeper');
        """, command)
        self.click('app-command-editor >>> button[type="submit"]')
        wait_until(lambda: [d["name"] for d in self.stored()] == ["e2e sleeper"],
                   what="the saved command in commands.json")
        self.assertEqual(self.stored()[0]["command"], command)
        wait_until(lambda: self.page("return deepAll('app-command-card').length === 1;"),
                   what="the command's card")

        # Run it from its card.
        self.click("app-command-card >>> button.run")
        pid = wait_until(lambda: os.path.exists(self.pidfile) and
                         open(self.pidfile, encoding="utf-8").read().strip(), what="the run")
        pid = int(pid)
        self.assertTrue(process_alive(pid))
        wait_until(lambda: self.page(
            "return deep('app-command-card >>> button.run')?.getAttribute('aria-label') === 'Stop';"),
            what="the card showing it running")

        # Its output in the detail panel.
        self.click("app-command-card >>> .preview")
        wait_until(lambda: self.page("return !!deep('app-command-detail');"), what="the detail")
        wait_until(lambda: self.shows("hello-from-e2e"), what="the output in the log view")
        self.assertTrue(self.shows(f"pid {pid}"))

        # Stop it.
        self.click("app-command-detail >>> button.pill.danger")
        wait_until(lambda: not process_alive(pid), what="the process to end")
        wait_until(lambda: self.page("return !!deep('app-command-detail >>> button.pill.primary');"),
                   what="the detail offering Run again")
        self.assertEqual(len(self.stored()), 1)

        # Delete it: the detail's menu, its last item, then the confirmation, where Enter is the
        # safe answer and the delete button is one step away.
        for keys in (["Return"], ["Tab", "Return"]):
            self.click('app-command-detail >>> button[aria-label="More"]')
            subprocess.run([XTOOL, "wait-window", "popup_menu"], check=True, timeout=60)
            subprocess.run([XTOOL, "keys", "Up", "Return"], check=True, timeout=60)
            subprocess.run([XTOOL, "wait-window", "dialog"], check=True, timeout=60)
            subprocess.run([XTOOL, "keys", *keys], check=True, timeout=60)
            if keys == ["Return"]:
                subprocess.run([XTOOL, "wait-gone", "dialog"], check=True, timeout=60)
                self.assertEqual(len(self.stored()), 1, "Enter deleted the command")
        wait_until(lambda: self.stored() == [], what="the command gone from commands.json")
        wait_until(lambda: self.page("return deepAll('app-command-card').length === 0;"),
                   what="the card gone")
        self.assertFalse(process_alive(pid))


if __name__ == "__main__":
    unittest.main()
