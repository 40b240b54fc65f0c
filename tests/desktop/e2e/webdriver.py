"""A small WebDriver client (W3C protocol over HTTP) for driving the real app through
WebKitWebDriver, and the temporary user it runs as. Standard library only."""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=40.0, what="condition"):
    """Polls `predicate` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.1)


class WebDriverError(Exception):
    pass


class Session:
    """One WebKitWebDriver process and one session of the app under it."""

    def __init__(self, binary, args, env):
        self.port = free_port()
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.base = f"http://127.0.0.1:{self.port}"
        wait_until(self._driver_ready, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        self.id = self._request("POST", "/session", caps)["sessionId"]

    def _driver_ready(self):
        try:
            self._request("GET", "/status")
            return True
        except (OSError, WebDriverError):
            return False

    def _request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise WebDriverError(e.read().decode(errors="replace")) from None

    def cmd(self, method, path, body=None):
        return self._request(method, f"/session/{self.id}{path}", body)

    def navigate(self, url):
        self.cmd("POST", "/url", {"url": url})

    def url(self):
        return self.cmd("GET", "/url")

    def run(self, script, *args):
        """Runs an async function body; `await` is allowed; its return value comes back."""
        wrapped = ("const done = arguments[arguments.length - 1];"
                   "(async (...a) => {" + script + "})(...Array.from(arguments).slice(0, -1))"
                   ".then(v => done({ok: v === undefined ? null : v}),"
                   " e => done({err: String(e && e.message !== undefined ? e.message : e)}));")
        out = self.cmd("POST", "/execute/async", {"script": wrapped, "args": list(args)})
        if "err" in out:
            raise WebDriverError(out["err"])
        return out["ok"]

    def close(self):
        try:
            self.cmd("DELETE", "")
        except (OSError, WebDriverError):
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()


class TempUser:
    """HOME, XDG folders and the data folder in one temporary folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="ostrel-e2e-")
        self.data = os.path.join(self.root, "data")
        os.makedirs(self.data)
        os.makedirs(os.path.join(self.root, "home"))  # commands without a folder run here
        os.makedirs(os.path.join(self.root, "runtime"), mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": os.path.join(self.root, "home"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),  # the instance lock
            "OSTREL_DATA_DIR": self.data,
            "ASAN_OPTIONS": "detect_leaks=0",
            "NO_AT_BRIDGE": "1",
        })
        self.env.pop("XDG_DATA_HOME", None)

    def catalogue(self):
        path = os.path.join(self.data, "commands.json")
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as f:
            return json.load(f)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)
