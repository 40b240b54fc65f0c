"""Driving ostrel-bridge from a bench script: one bridge over its stdio, with a data folder of its
own, its replies matched to their calls and its events queued as they arrive."""

import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time


class BridgeError(RuntimeError):
    """The bridge did not answer in time, or ended."""


class Bridge:
    """One ostrel-bridge, read on a thread.

    data_dir: the data folder to use; by default a fresh one, removed again by close().
    keep_events: queue every event for wait_event(); a long run that never reads them says False.
    """

    def __init__(self, path, data_dir=None, keep_events=True):
        self.own_dir = tempfile.mkdtemp(prefix="ostrel-bench-") if data_dir is None else None
        data_dir = data_dir or os.path.join(self.own_dir, "data")
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=dict(os.environ, OSTREL_DATA_DIR=data_dir))
        self.next_id = 0
        self.replies = {}
        self.ended = False
        self.cond = threading.Condition()
        self.events = queue.Queue() if keep_events else None
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            now = time.monotonic()
            message = json.loads(raw)
            if "event" in message:
                if self.events is not None:
                    self.events.put((now, message["event"], message["payload"]))
                continue
            with self.cond:
                self.replies[message["id"]] = message
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def request(self, cmd, args=None, timeout=60):
        """The whole reply to one call: {"id", "ok"} or {"id", "err"}."""
        self.next_id += 1
        call_id = self.next_id
        line = json.dumps({"id": call_id, "cmd": cmd, "args": args or {}}) + "\n"
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        with self.cond:
            while call_id not in self.replies:
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    raise BridgeError(f"no reply to {cmd} (bridge status {self.proc.poll()})")
                self.cond.wait(left)
            return self.replies.pop(call_id)

    def call(self, cmd, args=None, timeout=60):
        """The result of one call; an error reply raises RuntimeError with its message."""
        reply = self.request(cmd, args, timeout)
        if "err" in reply:
            raise RuntimeError(f"{cmd}: {reply['err']}")
        return reply["ok"]

    def wait_event(self, match, timeout=60):
        """(arrival time, payload) of the first queued event for which match(name, payload)."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no such event")
            at, name, payload = self.events.get(timeout=left)
            if match(name, payload):
                return at, payload

    def drain_events(self):
        while not self.events.empty():
            self.events.get_nowait()

    def close(self, timeout=15):
        """Ends the bridge as at the end of its input (killed after timeout); its exit status."""
        try:
            self.proc.stdin.close()
            status = self.proc.wait(timeout=timeout)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            status = self.proc.wait()
        if self.own_dir:
            shutil.rmtree(self.own_dir, ignore_errors=True)
        return status
