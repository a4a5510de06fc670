"""What the command-line tests share: the programs under test, and a
temporary directory with a vault path, its own device id and no display.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

# Set by the test program from its arguments.
VANTORO = COMPATPROBE = None
PASSWORD = "correct horse battery"


def read_file(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


class VaultTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vantoro-cli-")
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(self.dir, "data"), TMPDIR=self.dir)
        for name in ("WAYLAND_DISPLAY", "DISPLAY"):
            self.env.pop(name, None)
        self.vault = os.path.join(self.dir, "v.qolty")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_cli(self, *args, stdin=PASSWORD + "\n", env=None):
        done = subprocess.run([VANTORO, *args], input=stdin.encode(), capture_output=True,
                              env=env or self.env, timeout=120)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def ok(self, *args, **kwargs):
        status, out, err = self.run_cli(*args, **kwargs)
        self.assertEqual(status, 0, f"{args}: {err}")
        return out

    def create(self):
        self.ok("create", self.vault)

    def add(self, title, *args):
        return self.ok("add", self.vault, "--title", title, *args).strip()

    def ids(self, *args):
        return [item["id"] for item in json.loads(self.ok("ls", self.vault, "--json", *args))]

    def files(self):
        return {name: read_file(os.path.join(self.dir, name))
                for name in sorted(os.listdir(self.dir)) if os.path.isfile(os.path.join(self.dir, name))}

    def check(self, password=PASSWORD):
        """The checker's status and report, on a copy: the checker rewrites it."""
        copy = os.path.join(self.dir, "check", "c.qolty")
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        shutil.copy(self.vault, copy)
        done = subprocess.run([COMPATPROBE, copy, password], capture_output=True, env=self.env, timeout=120)
        shutil.rmtree(os.path.dirname(copy))
        return done.returncode, done.stdout.decode()

