#!/usr/bin/python3
"""Two devices share one vault folder through two real Syncthing instances
on loopback. Both change the vault while sharing is paused; when it
resumes, Syncthing keeps both copies (one as a conflict copy), `vantoro
merge --conflicts` on one device brings them together, and once Syncthing
has carried the result over, both devices list every change of both.

Usage: syncthing_test.py VANTORO COMPATPROBE
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest
import urllib.request

import cli_harness as harness
from cli_harness import PASSWORD, VaultTestCase

SYNCTHING = shutil.which("syncthing")
FOLDER = "vaults"
# What a vault keeps beside itself for its own process only.
IGNORED = "*.lock\n*.save-tmp.*\n*.tmp.*\n"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Device:
    """One Syncthing instance with its own home, folder and vantoro device id."""

    def __init__(self, root, name):
        self.name = name
        self.home = os.path.join(root, name, "syncthing")
        self.folder = os.path.join(root, name, "vaults")
        self.data = os.path.join(root, name, "data")  # the vantoro device id lives here
        os.makedirs(os.path.join(self.folder, ".stfolder"))
        with open(os.path.join(self.folder, ".stignore"), "w") as out:
            out.write(IGNORED)
        generated = subprocess.run([SYNCTHING, "generate", f"--home={self.home}", "--no-default-folder"],
                                   capture_output=True, text=True, timeout=60, check=True)
        self.id = re.search(r"Device ID: (\S+)", generated.stdout + generated.stderr).group(1)
        self.listen = free_port()
        self.gui = free_port()
        self.key = f"key-{name}"
        self.process = None

    def configure(self, other):
        devices = "".join(f'<device id="{d.id}" name="{d.name}"><address>tcp://127.0.0.1:{d.listen}</address>'
                          f'</device>' for d in (self, other))
        folder_devices = "".join(f'<device id="{d.id}"></device>' for d in (self, other))
        with open(os.path.join(self.home, "config.xml"), "w") as out:
            out.write(f"""<configuration version="36">
<folder id="{FOLDER}" label="{FOLDER}" path="{self.folder}" type="sendreceive" rescanIntervalS="3600"
        fsWatcherEnabled="false">{folder_devices}<maxConflicts>10</maxConflicts></folder>
{devices}
<gui enabled="true" tls="false"><address>127.0.0.1:{self.gui}</address><apikey>{self.key}</apikey></gui>
<options>
  <listenAddress>tcp://127.0.0.1:{self.listen}</listenAddress>
  <globalAnnounceEnabled>false</globalAnnounceEnabled><localAnnounceEnabled>false</localAnnounceEnabled>
  <relaysEnabled>false</relaysEnabled><natEnabled>false</natEnabled><urAccepted>-1</urAccepted>
  <crashReportingEnabled>false</crashReportingEnabled><startBrowser>false</startBrowser>
  <autoUpgradeIntervalH>0</autoUpgradeIntervalH><reconnectionIntervalS>1</reconnectionIntervalS>
</options>
</configuration>""")

    def start(self):
        env = dict(os.environ, STNOUPGRADE="1", STNODEFAULTFOLDER="1")
        self.process = subprocess.Popen(
            [SYNCTHING, "serve", f"--home={self.home}", "--no-browser", "--no-restart",
             f"--logfile={os.path.join(self.home, 'log.txt')}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait(timeout=30)

    def rest(self, path, method="GET"):
        request = urllib.request.Request(f"http://127.0.0.1:{self.gui}/rest/{path}", method=method,
                                         headers={"X-API-Key": self.key})
        with urllib.request.urlopen(request, timeout=10) as answer:
            body = answer.read()
        return json.loads(body) if body else None

    def vault(self):
        return os.path.join(self.folder, "Work.qolty")

    def files(self):
        """The files the devices share."""
        return sorted(name for name in os.listdir(self.folder)
                      if not name.startswith(".") and not name.endswith(".lock"))


def wait_for(condition, what, seconds=120):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            if condition():
                return
        except (OSError, ValueError):
            pass  # not up yet
        time.sleep(0.2)
    raise AssertionError(f"timed out waiting for {what}")


@unittest.skipUnless(SYNCTHING, "Syncthing is not installed (Debian's syncthing)")
class SharedFolder(VaultTestCase):
    def setUp(self):
        super().setUp()
        self.devices = [Device(self.dir, "laptop"), Device(self.dir, "desktop")]
        laptop, desktop = self.devices
        laptop.configure(desktop)
        desktop.configure(laptop)
        for device in self.devices:
            device.start()
        self.addCleanup(lambda: [device.stop() for device in self.devices])
        for device, other in ((laptop, desktop), (desktop, laptop)):
            wait_for(lambda d=device, o=other: d.rest("system/connections")["connections"][o.id]["connected"],
                     f"{device.name} to reach {other.name}")

    def on(self, device, *args, stdin=PASSWORD + "\n"):
        env = dict(self.env, XDG_DATA_HOME=device.data)
        done = subprocess.run([harness.VANTORO, *args], input=stdin.encode(), capture_output=True, env=env,
                              timeout=120)
        self.assertEqual(done.returncode, 0, f"{device.name} {args}: {done.stderr.decode()}")
        return done.stdout.decode()

    def titles(self, device):
        return sorted(entry["title"] for entry in json.loads(self.on(device, "ls", device.vault(), "--json")))

    def settle(self):
        """Both sides rescanned and holding what the other has."""
        for device in self.devices:
            device.rest(f"db/scan?folder={FOLDER}", method="POST")
        for device, other in zip(self.devices, reversed(self.devices)):
            wait_for(lambda d=device, o=other: d.rest(f"db/completion?folder={FOLDER}&device={o.id}")["completion"]
                     == 100 and d.rest(f"db/status?folder={FOLDER}")["needTotalItems"] == 0,
                     f"{device.name} and {other.name} to agree")
        wait_for(lambda: self.devices[0].files() == self.devices[1].files(), "the same files on both devices")

    def share(self, paused):
        for device, other in zip(self.devices, reversed(self.devices)):
            device.rest(f"system/{'pause' if paused else 'resume'}?device={other.id}", method="POST")

    def test_a_conflict_copy_merges_and_both_devices_see_every_change(self):
        laptop, desktop = self.devices
        self.on(laptop, "create", laptop.vault(), stdin=f"{PASSWORD}\n{PASSWORD}\n")
        self.on(laptop, "add", laptop.vault(), "--title", "Shared", "--set", "username=ann")
        self.settle()
        self.assertEqual(self.titles(desktop), ["Shared"])

        self.share(paused=True)
        self.on(laptop, "add", laptop.vault(), "--title", "From laptop")
        self.on(laptop, "edit", laptop.vault(), "Shared", "--set", "url=https://laptop.example")
        time.sleep(1.1)  # a later modification time: the desktop's copy wins the name
        self.on(desktop, "add", desktop.vault(), "--title", "From desktop")
        self.on(desktop, "edit", desktop.vault(), "Shared", "--set", "notes=desktop note")
        self.share(paused=False)
        self.settle()
        conflicts = [name for name in laptop.files() if ".sync-conflict-" in name]
        self.assertEqual(len(conflicts), 1, laptop.files())

        self.on(laptop, "merge", laptop.vault(), "--conflicts")
        self.settle()
        self.assertEqual(laptop.files(), ["Work.qolty"])
        for device in self.devices:
            self.assertEqual(self.titles(device), ["From desktop", "From laptop", "Shared"], device.name)
            shared = json.loads(self.on(device, "show", device.vault(), "Shared", "--json"))["data"]
            self.assertEqual((shared["url"], shared["notes"]), ("https://laptop.example", "desktop note"))
        self.vault = desktop.vault()
        status, report = self.check()
        self.assertEqual(status, 0, report)


if __name__ == "__main__":
    harness.VANTORO, harness.COMPATPROBE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
