"""A window that is not on screen, in the real app through WebKitWebDriver: the page is told it is
hidden, output waits in the shell instead of waking the page every time, state changes still
reach it at once, and once the window is shown the page has every line the core has."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from ui_flow_test import BIN, PageTestCase  # noqa: E402
from webdriver import wait_until  # noqa: E402


def command(cid, text):
    return {"id": cid, "name": cid, "command": text, "cwd": "", "shell": "cmd", "group": "",
            "color": "", "env": "", "notes": "", "autoRestart": False, "runOnStartup": True,
            "inTerminal": False}


# Every delivered event as [name, document.hidden at delivery, the [id, seq] of its lines].
RECORD = """
if (!window.__seen) {
  window.__seen = [];
  const deliver = window.__ostrelEvent;
  window.__ostrelEvent = (name, payload) => {
    const seqs = name === 'logs' ? payload.flatMap((b) => b.lines.map((l) => [b.id, l.seq])) : [];
    window.__seen.push([name, document.hidden, seqs]);
    deliver(name, payload);
  };
}
"""


class HiddenWindowTest(PageTestCase):
    catalogue = json.dumps({"version": 1, "commands": [
        command("tick", "i=0; while true; do i=$((i+1)); echo \"tick $i\"; sleep 0.1; done"),
        command("quiet", "exec sleep 600"),
    ]})

    def setUp(self):
        # Minimizing takes a window off screen only under a window manager.
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        super().setUp()
        self.page(RECORD)

    def tearDown(self):
        super().tearDown()
        self.wm.terminate()
        self.wm.wait(10)

    def seen(self, since=0):
        return self.page("return window.__seen.slice(arguments[0]);", since)

    def shell(self, op):
        self.page("await window.webkit.messageHandlers.shell.postMessage({op: arguments[0]});", op)

    def bridge(self, cmd, args):
        return self.page("return await window.webkit.messageHandlers.ostrel.postMessage("
                         "{cmd: arguments[0], args: arguments[1]});", cmd, args)

    def logs_while_hidden(self, since):
        return [e for e in self.seen(since) if e[0] == "logs" and e[1]]

    def test_output_waits_while_hidden_and_arrives_whole_when_shown(self):
        wait_until(lambda: any(e[0] == "logs" and e[2] for e in self.seen()), what="output")
        # Becoming ready is a state change too; let both be ready before the window goes.
        wait_until(lambda: all(s.get("ready") for s in self.bridge("get_status", {})),
                   what="both runs ready")
        time.sleep(HELD_LIVE_S)
        # The window manager may still be starting: ask until the window is off screen.
        wait_until(lambda: self.shell("minimize") or self.page("return document.hidden;"),
                   what="the page told that it is hidden")
        time.sleep(1.0)  # what was already on its way (a loaded machine may be slow to run it)

        mark = len(self.seen())
        time.sleep(1.5)
        self.assertEqual(self.logs_while_hidden(mark), [])

        # A state change is not held back: the page (and its notices) learn it at once.
        self.bridge("stop_command", {"id": "quiet"})
        wait_until(lambda: any(e[0] == "status" and e[1] for e in self.seen(mark)),
                   what="the status while hidden")
        time.sleep(HELD_LIVE_S + 0.3)
        mark = len(self.seen())
        time.sleep(1.5)
        self.assertEqual(self.logs_while_hidden(mark), [])

        # A second start brings the window back.
        subprocess.run([BIN], env=self.user.env, check=True, timeout=60)
        wait_until(lambda: not self.page("return document.hidden;"), what="the page shown")
        wait_until(lambda: any(e[0] == "logs" and e[2] for e in self.seen(mark)),
                   what="the held output")

        self.bridge("stop_command", {"id": "tick"})
        time.sleep(1.5)  # the run's last lines
        delivered = [tuple(line) for e in self.seen() for line in e[2]]
        for cid in ("tick", "quiet"):
            seqs = [seq for i, seq in delivered if i == cid]
            self.assertEqual(seqs, sorted(set(seqs)), f"each line of {cid} once, in order")
        # Every line the core has from the first one recorded on (a seq counts across commands).
        first = min(seq for _, seq in delivered)
        core = {(cid, line["seq"]) for cid, lines in self.bridge("get_logs", {}).items()
                for line in lines if line["seq"] >= first}
        self.assertEqual(set(delivered), core)


HELD_LIVE_S = 1.0  # HeldEvents::kLiveMs: output passes for this long after a state change


if __name__ == "__main__":
    unittest.main()
