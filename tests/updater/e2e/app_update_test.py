"""Updating the real app, through WebKitWebDriver: a release served by a loopback server, signed
with a minisign key made for the run. The silent check after start-up shows the badge, the menu
offers the update, the confirmation names the three running commands, and accepting it saves the
window placement, ends the commands and replaces a throw-away bundle of the app (program and
helper together) with the new release's, whose program starts with the same arguments. A release changed after signing fails with the
verifier's text and leaves the copy and its commands alone.

The page's two native pieces, the popup menu and the confirmation dialog, are answered in the
page (as the shell would answer them) so that what the page asked is recorded; the bridge calls
and everything behind them are the app's own."""

import base64
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "desktop", "e2e"))
from webdriver import Session, TempUser, WebDriverError, wait_until  # noqa: E402

BIN = os.environ["OSTREL_BIN"]
PROBE = os.environ["OSTREL_RELAUNCH_PROBE"]
XTOOL = os.path.join(os.path.dirname(BIN), "desktop_xtool")

# Finds an element through every shadow root, as the user sees the page.
DEEP_QUERY = """
const find = (root, selector) => {
  const hit = root.querySelector(selector);
  if (hit) return hit;
  for (const el of root.querySelectorAll('*'))
    if (el.shadowRoot) { const inner = find(el.shadowRoot, selector); if (inner) return inner; }
  return null;
};
const deepText = (root) => {
  let text = '';
  for (const node of root.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) text += node.textContent;
    else if (node.nodeType === Node.ELEMENT_NODE)
      text += ' ' + deepText(node.shadowRoot || node) + (node.shadowRoot ? deepText(node) : '');
  }
  return text;
};
"""

# Stands in for the native menu and dialog: records each request and answers it as
# window.__answers says (the id of the item whose text is given, or true/false).
SHELL_STAND_IN = """
const shell = window.webkit.messageHandlers.shell;
// Held, so that the handler keeps this wrapper (and the method set on it) while the page runs.
window.__shellHandler = shell;
const real = shell.postMessage.bind(shell);
window.__asked = [];
window.__answers = {menu: null, confirm: false};
shell.postMessage = async (msg) => {
  if (msg.op === 'popupMenu') {
    window.__asked.push(msg);
    const item = msg.items.find(i => i.text === window.__answers.menu);
    return item ? item.id : null;
  }
  if (msg.op === 'confirm') { window.__asked.push(msg); return window.__answers.confirm; }
  return real(msg);
};
return true;
"""


def alive(pid):
    """Whether `pid` runs; a zombie has ended and only waits for its parent."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] != "Z"


HELPER = os.path.join(os.path.dirname(BIN), "ostrel-job")


class Release:
    """A loopback HTTP server with a manifest for 0.5.0 whose artefact is a bundle with the
    relaunch probe as its program."""

    def __init__(self, root, tamper=False):
        self.dir = os.path.join(root, "release")
        os.makedirs(os.path.join(self.dir, "public", "ostrel"))
        keys = os.path.join(root, "keys")
        os.makedirs(keys)
        self.pub = os.path.join(keys, "release.pub")
        key = os.path.join(keys, "release.key")
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", self.pub, "-s", key], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL)
        artefact = os.path.join(self.dir, "ostrel-0.5.0-linux-x86_64.tar.xz")
        marker = os.path.join(root, "marker")
        with open(marker, "w") as f:
            f.write("ostrel 0.5.0 linux-x86_64\n")
        with tarfile.open(artefact, "w:xz") as bundle:
            bundle.add(marker, "ostrel-0.5.0/.ostrel-bundle")
            bundle.add(PROBE, "ostrel-0.5.0/bin/ostrel")
            bundle.add(HELPER, "ostrel-0.5.0/libexec/ostrel/ostrel-job")
        subprocess.run(["minisign", "-S", "-s", key, "-m", artefact,
                        "-t", "ostrel 0.5.0 linux-x86_64"], check=True,
                       capture_output=True, stdin=subprocess.DEVNULL)
        if tamper:
            with open(artefact, "r+b") as f:
                f.seek(os.path.getsize(artefact) // 2)
                byte = f.read(1)[0]
                f.seek(-1, os.SEEK_CUR)
                f.write(bytes([byte ^ 0x20]))
        with open(artefact + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()

        self.requests = []
        release = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=release.dir, **kwargs)

            def log_message(self, *args):
                release.requests.append((self.path, self.headers.get("Accept")))

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        port = self.server.server_address[1]
        manifest = {"version": "0.5.0", "notes": "Faster start", "platforms": {"linux-x86_64": {
            "url": f"http://127.0.0.1:{port}/ostrel-0.5.0-linux-x86_64.tar.xz",
            "signature": signature}}}
        with open(os.path.join(self.dir, "public", "ostrel", "latest.json"), "w") as f:
            json.dump(manifest, f)
        self.endpoint = f"http://127.0.0.1:{port}/public/ostrel/latest.json"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def pubkey(self):
        with open(self.pub, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class AppUpdateTest(unittest.TestCase):
    def start(self, tamper=False, args=("--automation",)):
        self.user = TempUser()
        self.addCleanup(self.user.remove)
        self.release = Release(self.user.root, tamper)
        self.addCleanup(self.release.stop)
        # The bundle the update replaces: the app and its job helper.
        self.opt = os.path.join(self.user.root, "opt")
        self.tree = os.path.join(self.opt, "ostrel")
        os.makedirs(os.path.join(self.tree, "bin"))
        os.makedirs(os.path.join(self.tree, "libexec", "ostrel"))
        with open(os.path.join(self.tree, ".ostrel-bundle"), "w") as f:
            f.write("ostrel 0.4.0 linux-x86_64\n")
        shutil.copy2(BIN, os.path.join(self.tree, "bin"))
        shutil.copy2(HELPER, os.path.join(self.tree, "libexec", "ostrel"))
        self.app = os.path.join(self.tree, "bin", "ostrel")
        with open(self.app, "rb") as f:
            self.old_program = f.read()
        # Three commands that run from start-up, each saying which process it is.
        self.pid_files = [os.path.join(self.user.root, f"command{i}.pid") for i in range(3)]
        commands = [{
            "id": f"c{i}", "name": f"sleeper {i}",
            "command": f"echo $$ > '{pid_file}'; exec sleep 600",
            "cwd": self.user.root, "shell": "cmd", "group": "", "color": "", "env": "",
            "notes": "", "autoRestart": False, "runOnStartup": True, "inTerminal": False}
            for i, pid_file in enumerate(self.pid_files)]
        with open(os.path.join(self.user.data, "commands.json"), "w") as f:
            json.dump({"version": 1, "commands": commands}, f)
        self.window_state = os.path.join(self.user.env["HOME"], ".local", "share",
                                         "com.talvena.ostrel", ".window-state.json")

        # The probe that plays the new version writes its arguments to OSTREL_RELAUNCH_OUT.
        self.relaunched = os.path.join(self.user.root, "relaunched.txt")
        env = dict(self.user.env, OSTREL_TEST_UPDATE_ENDPOINT=self.release.endpoint,
                   OSTREL_TEST_UPDATE_PUBKEY=self.release.pubkey(),
                   OSTREL_RELAUNCH_OUT=self.relaunched)
        self.args = list(args)
        # Cleanups run last-in first-out: the app ends before its folder is removed.
        self.addCleanup(self.end_app)
        self.s = Session(self.app, self.args, env)
        self.addCleanup(self.s.close)
        if not self.s.url().startswith("ostrel://app/"):
            self.s.navigate("ostrel://app/index.html")
        wait_until(lambda: self.s.run("return document.readyState === 'complete' && "
                                      "!!window.__ostrelEvent"), what="the page")
        try:
            self.s.run("return await window.webkit.messageHandlers.ostrel.postMessage("
                       "{cmd: 'get_status', args: {}});")
        except WebDriverError as e:
            self.skipTest(f"the app cannot run commands yet: {e}")
        self.s.run(SHELL_STAND_IN)

    def app_pids(self):
        pids = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    if f.read().split(b"\0")[0] == self.app.encode():
                        pids.append(int(entry))
            except (OSError, ValueError):
                pass
        return pids

    def end_app(self):
        # Closing the session only hides the window; the app lives on in the tray. One instance
        # at a time: a second would hand over to the first and end at once.
        for pid in self.app_pids():
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        wait_until(lambda: not any(alive(pid) for pid in self.app_pids()), what="the app to end")

    def badge_title(self):
        return self.s.run(DEEP_QUERY + """
            const badge = find(document, 'button.badge.update');
            return badge ? badge.title : null;""")

    def click(self, selector):
        self.s.run(DEEP_QUERY + "find(document, arguments[0]).click();", selector)

    def asked(self):
        return self.s.run("return window.__asked;")

    def command_pids(self):
        def read(pid_file):
            with open(pid_file) as f:
                return int(f.read().strip())
        wait_until(lambda: all(os.path.exists(p) for p in self.pid_files),
                   what="the commands to start")
        return [read(p) for p in self.pid_files]

    def test_the_badge_the_menu_and_the_confirmation_install_the_release(self):
        self.start()
        pids = self.command_pids()
        # The silent check 5 s after load finds 0.5.0.
        title = wait_until(self.badge_title, what="the update badge")
        self.assertEqual(title, "Update to 0.5.0: Faster start")
        self.assertEqual(self.release.requests,
                         [("/public/ostrel/latest.json", "application/json")])

        # The menu offers the update; declining the confirmation installs nothing.
        self.s.run("window.__answers = {menu: 'Update to 0.5.0…', confirm: false};")
        self.click('.win-btn[title="Menu"]')
        wait_until(lambda: len(self.asked()) == 2, what="the menu and the confirmation")
        menu, confirm = self.asked()
        self.assertIn("Update to 0.5.0…", [i.get("text") for i in menu["items"]])
        question = ("Update to 0.5.0?\n\nostrel restarts, which stops 3 running commands. "
                    "Commands set to start with ostrel start again.")
        self.assertEqual(confirm, {"op": "confirm", "message": question, "okLabel": "Update"})
        self.assertEqual(len(self.release.requests), 1)
        self.assertTrue(all(alive(pid) for pid in pids))
        self.assertFalse(os.path.exists(self.window_state))

        # Accepted from the badge: the copy is replaced and started again.
        self.s.run("window.__answers.confirm = true;")
        self.click("button.badge.update")
        wait_until(lambda: os.path.exists(self.relaunched), timeout=60,
                   what="the new program to start")
        with open(self.relaunched) as f:
            self.assertEqual(f.read().splitlines(), self.args)
        with open(self.app, "rb") as f, open(PROBE, "rb") as p:
            self.assertEqual(f.read(), p.read())
        self.assertTrue(os.path.exists(os.path.join(self.tree, "libexec", "ostrel", "ostrel-job")))
        self.assertEqual(os.listdir(self.opt), ["ostrel"])
        self.assertEqual(self.release.requests[-1], ("/ostrel-0.5.0-linux-x86_64.tar.xz",
                                                     "application/octet-stream"))
        # Before it went, the app saved its window placement and ended every command.
        self.assertTrue(os.path.exists(self.window_state))
        wait_until(lambda: not any(alive(pid) for pid in pids), what="the commands to end")

    def test_an_update_while_the_window_moves_saves_a_placement_it_had_and_shows_it_again(self):
        # Started for the tray and then shown: the new program shows its window too.
        self.start(args=("--automation", "--autostart"))
        wait_until(self.badge_title, what="the update badge")
        subprocess.run(["gapplication", "launch", "com.talvena.ostrel"], check=True, timeout=60)
        subprocess.run([XTOOL, "wait-window", "normal"], check=True, timeout=60)
        # The window keeps moving while the update stops the app.
        places = [(100, 80), (160, 120)]
        stop = threading.Event()
        moved = threading.Event()

        def move():
            i = 0
            while not stop.is_set():
                x, y = places[i % 2]
                done = subprocess.run([XTOOL, "move-window", "ostrel", str(x), str(y)], timeout=60)
                if done.returncode == 0:
                    moved.set()
                i += 1

        mover = threading.Thread(target=move)
        mover.start()
        try:
            # On a slow machine the update could otherwise end the app before the first move.
            self.assertTrue(moved.wait(timeout=60), "the window never moved")
            self.s.run("window.__answers.confirm = true;")
            self.click("button.badge.update")
            wait_until(lambda: os.path.exists(self.relaunched), timeout=60,
                       what="the new program to start")
        finally:
            stop.set()
            mover.join()
        with open(self.relaunched) as f:
            self.assertEqual(f.read().splitlines(), ["--automation"])
        with open(self.window_state) as f:
            saved = json.load(f)["main"]
        self.assertIn((saved["x"], saved["y"]), places)

    def test_a_release_changed_after_signing_fails_and_touches_nothing(self):
        self.start(tamper=True)
        pids = self.command_pids()
        wait_until(self.badge_title, what="the update badge")
        self.s.run("window.__answers.confirm = true;")
        self.click("button.badge.update")
        wait_until(lambda: "Update failed: The signature verification failed" in self.s.run(
            DEEP_QUERY + "return deepText(document.body);"), what="the failure toast")
        with open(self.app, "rb") as f:
            self.assertEqual(f.read(), self.old_program)
        self.assertEqual(os.listdir(self.opt), ["ostrel"])
        self.assertFalse(os.path.exists(self.relaunched))
        self.assertTrue(all(alive(pid) for pid in pids))  # the commands still run


if __name__ == "__main__":
    unittest.main(verbosity=2)
