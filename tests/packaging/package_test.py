"""The install tree, the Debian package and the bundle as a user gets them.

Run by scripts/test.sh after scripts/package.sh, with OSTREL_BUILD (the build folder the packages
were made from) and OSTREL_DIST (where they are). Each tree's own ostrel-bridge runs a command,
which only works when it finds its own job helper; the package, installed with dpkg into a
throw-away root, answers an update check with the package manager's message."""

import glob
import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

BUILD = os.environ["OSTREL_BUILD"]
DIST = os.environ["OSTREL_DIST"]
VERSION = "0.4.0"
PACKAGED = "ostrel was installed by the package manager; it is updated with it"


class Bridge:
    """An ostrel-bridge of one tree, with a data folder of its own."""

    def __init__(self, program, data):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True,
                                     env=dict(os.environ, OSTREL_DATA_DIR=data))
        self.next_id = 0
        self.events = []

    def call(self, cmd, args=None):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}})
                              + "\n")
        self.proc.stdin.flush()
        return self.reply(self.next_id)

    def reply(self, wanted):
        for line in self.proc.stdout:
            message = json.loads(line)
            if message.get("id") == wanted:
                return message
            self.events.append(message)
        raise AssertionError(f"no reply {wanted}: {self.proc.stderr.read()}")

    def output_of(self, command_id, text):
        """Waits until the command's log holds `text`; answers the lines seen."""
        seen = []
        for _ in range(200):
            logs = self.call("get_logs")["ok"]
            seen = [entry["text"] for entry in logs.get(command_id, [])]
            if text in seen or any(s.startswith("Failed to start") for s in seen):
                break
            subprocess.run(["sleep", "0.05"])
        return seen

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()
        self.proc.stderr.close()


def run_a_command(test, bridge_program):
    data = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, data, True)
    bridge = Bridge(bridge_program, data)
    test.addCleanup(bridge.close)
    definition = {"id": "hello", "name": "hello", "command": "echo hello from the tree",
                  "cwd": data, "shell": "cmd", "group": "", "color": "", "env": "", "notes": "",
                  "autoRestart": False, "runOnStartup": False, "inTerminal": False}
    test.assertIn("ok", bridge.call("save_command", {"def": definition}))
    test.assertEqual(bridge.call("start_command", {"id": "hello"}), {"id": 2, "ok": None})
    test.assertIn("hello from the tree", bridge.output_of("hello", "hello from the tree"))
    return bridge


class InstallTreeTest(unittest.TestCase):
    def test_a_relocated_install_finds_its_helper_off_the_path(self):
        prefix = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, prefix, True)
        subprocess.run(["cmake", "--install", BUILD, "--prefix", os.path.join(prefix, "first")],
                       check=True, capture_output=True)
        # Moved after installing: nothing in it may point at where it was installed.
        tree = os.path.join(prefix, "moved")
        os.rename(os.path.join(prefix, "first"), tree)
        self.assertEqual(sorted(os.listdir(os.path.join(tree, "bin"))), ["ostrel", "ostrel-bridge"])
        self.assertTrue(os.access(os.path.join(tree, "libexec", "ostrel", "ostrel-job"), os.X_OK))
        run_a_command(self, os.path.join(tree, "bin", "ostrel-bridge"))

    def test_the_metainfo_validates(self):
        result = subprocess.run(["appstreamcli", "validate", "--no-net", os.path.join(
            os.path.dirname(__file__), "..", "..", "packaging", "com.talvena.ostrel.metainfo.xml")],
            capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class DebianPackageTest(unittest.TestCase):
    def setUp(self):
        debs = glob.glob(os.path.join(DIST, f"ostrel_{VERSION}_*.deb"))
        self.assertEqual(len(debs), 1, debs)
        self.deb = debs[0]

    def test_lintian_finds_no_error(self):
        result = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True,
                                text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_it_holds_the_layout_and_names_its_libraries(self):
        contents = subprocess.run(["dpkg-deb", "--contents", self.deb], check=True,
                                  capture_output=True, text=True).stdout
        paths = {line.split()[-1] for line in contents.splitlines()}
        for path in ["./usr/bin/ostrel", "./usr/bin/ostrel-bridge",
                     "./usr/libexec/ostrel/ostrel-job",
                     "./usr/share/applications/com.talvena.ostrel.desktop",
                     "./usr/share/metainfo/com.talvena.ostrel.metainfo.xml",
                     "./usr/share/icons/hicolor/scalable/apps/com.talvena.ostrel.svg",
                     "./usr/share/icons/hicolor/512x512/apps/com.talvena.ostrel.png",
                     "./usr/share/man/man1/ostrel.1.gz"]:
            self.assertIn(path, paths)
        self.assertNotIn("./usr/bin/ostrel-job", paths)
        self.assertFalse([p for p in paths if p.endswith(".ostrel-bundle")])
        depends = subprocess.run(["dpkg-deb", "--field", self.deb, "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        for library in ["libwebkit2gtk-4.1-0", "libsoup-3.0-0", "libsodium23", "libarchive13"]:
            self.assertIn(library, depends)

    def test_installed_it_runs_commands_and_leaves_updates_to_the_package_manager(self):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root, True)
        for folder in ["var/lib/dpkg/info", "var/lib/dpkg/updates", "var/log"]:
            os.makedirs(os.path.join(root, folder))
        open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
        # A root without the libraries it depends on, nor the maintainer tools.
        subprocess.run(["dpkg", "--root", root, "--force-depends", "--force-not-root",
                        "--force-script-chrootless", "--log", "/dev/null", "-i", self.deb],
                       check=True, capture_output=True)
        bridge = run_a_command(self, os.path.join(root, "usr", "bin", "ostrel-bridge"))
        self.assertEqual(bridge.call("check_update").get("err"), PACKAGED)


class BundleTest(unittest.TestCase):
    def test_unpacked_anywhere_it_runs_commands_and_updates_itself(self):
        bundle = os.path.join(DIST, f"ostrel-{VERSION}-linux-x86_64.tar.xz")
        opt = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, opt, True)
        with tarfile.open(bundle) as archive:
            names = archive.getnames()
            archive.extractall(opt)
        top = f"ostrel-{VERSION}"
        for name in [".ostrel-bundle", "bin/ostrel", "libexec/ostrel/ostrel-job"]:
            self.assertIn(f"{top}/{name}", names)
        self.assertTrue(all(n == top or n.startswith(top + "/") for n in names))
        with open(os.path.join(opt, top, ".ostrel-bundle")) as f:
            self.assertEqual(f.read(), f"ostrel {VERSION} linux-x86_64\n")
        tree = os.path.join(opt, "ostrel")
        os.rename(os.path.join(opt, top), tree)
        bridge = run_a_command(self, os.path.join(tree, "bin", "ostrel-bridge"))
        self.assertNotEqual(bridge.call("check_update").get("err"), PACKAGED)


if __name__ == "__main__":
    unittest.main(verbosity=2)
