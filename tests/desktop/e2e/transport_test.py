"""The page's transport in the real app, through WebKitWebDriver: bridge calls and their
rejections, the window services, and events delivered to window.__ostrelEvent."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from webdriver import Session, TempUser, wait_until  # noqa: E402

BIN = os.environ["OSTREL_BIN"]
VERSION = os.environ["OSTREL_VERSION"]  # project(VERSION), which the shell reports
XTOOL = os.path.join(os.path.dirname(BIN), "desktop_xtool")


def xtool(*args):
    subprocess.run([XTOOL, *args], check=True, timeout=60)


class TransportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = TempUser()
        # A stand-in file manager, the user's default for folders, that records what it was
        # asked to open.
        cls.opened = os.path.join(cls.user.root, "opened.txt")
        script = os.path.join(cls.user.root, "fake-files")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{cls.opened}'\n")
        os.chmod(script, 0o755)
        apps = os.path.join(cls.user.env["HOME"], ".local", "share", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "fake-files.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Files\n"
                    f"Exec={script} %f\nMimeType=inode/directory;\n")
        os.makedirs(cls.user.env["XDG_CONFIG_HOME"])
        with open(os.path.join(cls.user.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w",
                  encoding="utf-8") as f:
            f.write("[Default Applications]\ninode/directory=fake-files.desktop\n")
        cls.s = Session(BIN, ["--automation"], cls.user.env)
        if not cls.s.url().startswith("ostrel://app/"):
            cls.s.navigate("ostrel://app/index.html")
        wait_until(lambda: cls.s.run("return document.readyState === 'complete' && "
                                     "!!window.__ostrelEvent"), what="the page")

    @classmethod
    def tearDownClass(cls):
        cls.s.close()
        cls.user.remove()

    def bridge(self, cmd, args=None):
        return self.s.run("return await window.webkit.messageHandlers.ostrel.postMessage("
                          "arguments[0]);", {"cmd": cmd, "args": args or {}})

    def test_calls_resolve_with_json_values(self):
        self.assertEqual(self.bridge("get_commands"), [])

    def test_rejections_carry_the_core_message_unchanged(self):
        cases = [
            ("Start_Command", {}, "Command Start_Command not found"),
            ("delete_command", {},
             "invalid args `id` for command `delete_command`: command delete_command missing "
             "required key id"),
            ("save_command", {"def": {"command": "x"}}, "The command has no id"),
        ]
        for cmd, args, message in cases:
            with self.subTest(cmd=cmd):
                got = self.s.run(
                    "try { await window.webkit.messageHandlers.ostrel.postMessage(arguments[0]);"
                    " return 'resolved'; } catch (e) {"
                    " return [e instanceof Error, e.message]; }", {"cmd": cmd, "args": args})
                self.assertEqual(got, [True, message])

    def test_window_services(self):
        shell = "return await window.webkit.messageHandlers.shell.postMessage(arguments[0]);"
        self.assertEqual(self.s.run(shell, {"op": "platform"}), "linux")
        self.assertEqual(self.s.run(shell, {"op": "version"}), VERSION)
        self.assertEqual(self.s.run(shell, {"op": "autostart", "action": "query"}), False)
        self.assertIsNone(self.s.run(shell, {"op": "autostart", "action": "enable"}))
        self.assertEqual(self.s.run(shell, {"op": "autostart", "action": "query"}), True)
        entry = os.path.join(self.user.env["XDG_CONFIG_HOME"], "autostart",
                             "com.talvena.ostrel.desktop")
        with open(entry, encoding="utf-8") as f:
            self.assertIn(f'Exec="{os.path.realpath(BIN)}" --autostart', f.read())
        self.assertIsNone(self.s.run(shell, {"op": "autostart", "action": "disable"}))
        self.assertFalse(os.path.exists(entry))
        with self.assertRaisesRegex(Exception, "Unknown shell operation fly"):
            self.s.run(shell, {"op": "fly"})

    def test_a_change_reaches_the_page_as_an_event_before_its_reply(self):
        got = self.s.run("""
            const seen = [];
            const previous = window.__ostrelEvent;
            window.__ostrelEvent = (name, payload) => { seen.push([name, payload]);
                                                        previous(name, payload); };
            const def = {id: 'e1', name: 'echo', command: 'echo hi', cwd: '', shell: 'cmd',
                         group: '', color: '', env: '', notes: '', autoRestart: false,
                         runOnStartup: false, inTerminal: false};
            const reply = await window.webkit.messageHandlers.ostrel.postMessage(
                {cmd: 'save_command', args: {def}});
            const atReply = seen.filter(e => e[0] === 'commands').length;
            await window.webkit.messageHandlers.ostrel.postMessage(
                {cmd: 'delete_command', args: {id: 'e1'}});
            for (let i = 0; i < 100 && seen.filter(e => e[0] === 'commands').length < 2; i++)
              await new Promise(r => setTimeout(r, 50));
            window.__ostrelEvent = previous;
            return {reply, seen: seen.filter(e => e[0] === 'commands'), atReply};
        """)
        self.assertEqual([d["id"] for d in got["reply"]], ["e1"])
        self.assertEqual(got["atReply"], 1, "the event came after the reply")
        self.assertEqual(len(got["seen"]), 2)
        self.assertEqual([d["id"] for d in got["seen"][0][1]], ["e1"])
        self.assertEqual(got["seen"][1][1], [])
        self.assertEqual(self.user.catalogue()["commands"], [])

    def native(self, message, keys, window_type):
        """Opens a native menu or dialog from the page, answers it with keys, returns the answer."""
        self.s.run("window.__pending = window.webkit.messageHandlers.shell.postMessage("
                   "arguments[0]); window.__pending.catch(() => {});", message)
        xtool("wait-window", window_type)
        xtool("keys", *keys)
        return self.s.run("return await window.__pending;")

    def test_popup_menu_answers_the_chosen_id_or_null(self):
        items = [{"id": "1", "text": "Run", "enabled": True},
                 {"id": "2", "text": "Disabled", "enabled": False},
                 {"separator": True},
                 {"text": "More", "items": [{"id": "3", "text": "Inside", "enabled": True}]},
                 {"id": "4", "text": "Keep alive", "enabled": True, "checked": True}]
        menu = {"op": "popupMenu", "items": items}
        cases = [(["Down", "Return"], "1"),
                 (["Up", "Return"], "4"),          # from the bottom: the check item
                 (["Up", "Up", "Right", "Return"], "3"),
                 (["Escape"], None)]
        for keys, want in cases:
            with self.subTest(keys=keys):
                self.assertEqual(self.native(menu, keys, "popup_menu"), want)

    def test_confirm_answers_true_only_for_the_ok_label(self):
        ask = {"op": "confirm", "message": "Delete \u201cx\u201d?", "okLabel": "Delete"}
        # Enter takes the safe default; the OK label is one Tab away.
        for keys, answer in ((["Return"], False), (["Tab", "Return"], True), (["Escape"], False)):
            with self.subTest(keys=keys):
                self.assertEqual(self.native(ask, keys, "dialog"), answer)

    def test_open_data_dir_creates_the_folder_and_opens_it(self):
        import shutil
        shutil.rmtree(self.user.data, ignore_errors=True)
        self.assertIsNone(self.bridge("open_data_dir"))
        self.assertTrue(os.path.isdir(self.user.data))
        self.assertFalse(os.path.exists(os.path.join(self.user.data, "commands.json")))
        wait_until(lambda: os.path.exists(self.opened) and open(self.opened).read(),
                   what="the file manager")
        with open(self.opened, encoding="utf-8") as f:
            self.assertEqual(f.read(), self.user.data + "\n")

    def test_pick_folder_answers_a_path_or_null(self):
        home = self.user.env["HOME"]
        os.makedirs(home, exist_ok=True)
        ask = {"op": "pickFolder", "current": home}
        self.assertIsNone(self.native(ask, ["Escape"], "dialog"))
        self.assertEqual(self.native(ask, ["Return"], "dialog"), home)

    def test_copy_text_fills_the_clipboard(self):
        text = "ssh -NT -L 8080:localhost:80 user@host \u00b7 \u2715"
        self.assertIsNone(self.s.run(
            "return await window.webkit.messageHandlers.shell.postMessage(arguments[0]);",
            {"op": "copyText", "text": text}))
        got = subprocess.run([XTOOL, "clipboard"], capture_output=True, timeout=60)
        self.assertEqual(got.stdout.decode(), text)

    def test_focus_changes_reach_the_page(self):
        self.s.run("""
            window.__focus = [];
            const previous = window.__ostrelEvent;
            window.__ostrelEvent = (name, payload) => {
              if (name === 'focus') window.__focus.push(payload);
              previous(name, payload);
            };""")
        # A dialog takes the focus from the window; closing it gives it back.
        ask = {"op": "confirm", "message": "Focus?", "okLabel": "OK"}
        self.assertEqual(self.native(ask, ["Escape"], "dialog"), False)
        wait_until(lambda: self.s.run("return window.__focus.slice(-2).join(',') === "
                                      "'false,true';"), what="focus false, then true")

    def test_navigation_away_is_blocked(self):
        self.s.run("window.location.href = 'https://example.com/'; "
                   "await new Promise(r => setTimeout(r, 500));")
        self.assertTrue(self.s.url().startswith("ostrel://app/"))


if __name__ == "__main__":
    unittest.main()
