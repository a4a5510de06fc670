#!/usr/bin/python3
"""KeePass files in and out of a vault, proven with the KeePass family's own
tools: databases made by keepassxc-cli come in whole, and what we export
opens in keepassxc-cli and pykeepass with every entry, folder and code.

Usage: keepass_test.py VANTORO COMPATPROBE
"""
import json
import os
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree

import cli_harness as harness
from cli_harness import PASSWORD, VaultTestCase, read_file

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "keepass_sample.xml")
OTHER = "other pw"
PEER = shutil.which("keepassxc-cli")


def peer(*args, stdin=OTHER + "\n"):
    done = subprocess.run([PEER, *args], input=stdin.encode(), capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"keepassxc-cli {args}: {done.stderr.decode()}")
    return done.stdout.decode()


@unittest.skipUnless(PEER, "keepassxc-cli is not installed (Debian's keepassxc)")
class KeePass(VaultTestCase):
    def sample_database(self):
        """The sample XML as keepassxc-cli imports it into a KDBX 4 file (its
        entry custom data needs KDBX 4)."""
        path = os.path.join(self.dir, "sample.kdbx")
        peer("import", "-q", "-p", SAMPLE, path, stdin=f"{OTHER}\n{OTHER}\n")
        return path

    def entries(self, *args):
        """Every entry by title, whole: `show --json` of each listed one."""
        shown = {}
        for entry_id in self.ids(*args):
            entry = json.loads(self.ok("show", self.vault, entry_id, "--show-protected", "--json"))
            shown[entry["title"]] = entry
        return shown

    def test_a_keepass_database_comes_in_whole(self):
        for source, stdin in ((self.sample_database(), f"{PASSWORD}\n{OTHER}\n"), (SAMPLE, PASSWORD + "\n")):
            with self.subTest(source=os.path.basename(source)):
                if os.path.exists(self.vault):
                    os.remove(self.vault)
                self.create()
                self.ok("import", self.vault, source, stdin=stdin)
                live = self.entries()
                self.assertEqual(sorted(live), ["Mail", "Mail: hello.txt", "Router"])
                mail = live["Mail"]
                self.assertEqual(mail["entry_type"], "Password")
                self.assertEqual((mail["data"]["username"], mail["data"]["password"], mail["data"]["url"]),
                                 ("ann@example.org", "s3cret-now", "https://mail.example.org"))
                self.assertIn("first line\nsecond line", mail["data"]["notes"])
                self.assertIn("4321", mail["data"]["notes"])  # a custom field has no field of its own
                self.assertEqual(sorted(mail["tags"]), ["mail", "work"])
                self.assertEqual(mail["created_at"], "2024-01-02T03:04:05Z")
                self.assertIn("JBSWY3DPEHPK3PXP", mail["data"]["totp_secret"])
                document = live["Mail: hello.txt"]
                self.assertEqual(document["entry_type"], "Document")
                content = subprocess.run([harness.VANTORO, "show", self.vault, document["id"], "--field", "content"],
                                         input=(PASSWORD + "\n").encode(), capture_output=True, env=self.env)
                self.assertEqual(content.stdout, b"hello, attachment\n")

                history = json.loads(self.ok("history", self.vault, "Mail", "--json"))
                self.assertEqual([version["change"] for version in history], ["Create", "Update"])
                self.assertTrue(history[0]["note"].startswith("imported from"), history[0]["note"])
                then = json.loads(self.ok("history", self.vault, "Mail", "--version", history[0]["version_id"],
                                          "--show-protected", "--json"))
                self.assertEqual(then["data"]["password"], "s3cret-then")

                code = self.ok("totp", self.vault, "Router").split()[0]
                self.assertEqual(len(code), 8)
                self.assertEqual(list(self.entries("--trash")), ["Old"])
                self.assertEqual(self.ids("--folder", "Servers"), [live["Router"]["id"]])
                status, report = self.check()
                self.assertEqual(status, 0, report)
                for title in ("Mail", "Router", "Mail: hello.txt"):
                    self.assertIn(f": {title}\n", report)

    def test_our_kdbx_opens_in_the_peers_and_comes_back_the_same(self):
        self.create()
        attachment = os.path.join(self.dir, "scan.bin")
        with open(attachment, "wb") as out:
            out.write(bytes(range(256)) * 3)
        self.add("Mail", "--set", "username=ann", "--set", "password=pw-mail", "--set", "url=https://m.example",
                 "--set", "totp_secret=JBSWY3DPEHPK3PXP", "--set", "notes=two\nlines")
        self.add("Visa", "--kind", "CreditCard", "--set", "cardholder=Ann", "--set", "number=4111111111111111",
                 "--set", "expiry=12/2030", "--set", "cvv=123")
        self.add("Scan", "--kind", "Document", "--set", "filename=scan.bin", "--set", "mime_type=x/y",
                 "--set", f"content=@{attachment}")
        self.add("Gone", "--kind", "Note", "--set", "content=bye")
        self.ok("rm", self.vault, "Gone")
        before = self.entries()
        before_trash = self.entries("--trash")
        kdbx = os.path.join(self.dir, "out.kdbx")
        self.ok("export", self.vault, "--to", "kdbx", "-o", kdbx, "--trash", stdin=f"{PASSWORD}\n{OTHER}\n")
        self.assertEqual(os.stat(kdbx).st_mode & 0o777, 0o600)

        listed = peer("ls", "-q", "-R", "-f", kdbx).split()
        for title in ("Mail", "Visa", "Scan"):
            self.assertIn(title, listed)
        document = ElementTree.fromstring(peer("export", "-q", "-f", "xml", kdbx))
        strings = {}
        for entry in document.iter("Entry"):
            values = {s.findtext("Key"): s.findtext("Value") or "" for s in entry.findall("String")}
            strings.setdefault(values.get("Title"), values)
        self.assertEqual((strings["Mail"]["UserName"], strings["Mail"]["Password"]), ("ann", "pw-mail"))
        self.assertIn("JBSWY3DPEHPK3PXP", strings["Mail"]["otp"])
        self.assertIn("4111111111111111", strings["Visa"].values())
        self.assertIn("Gone", strings)
        code = peer("show", "-q", "-t", kdbx, "Mail").strip()
        self.assertEqual(len(code), 6)
        pykeepass = subprocess.run(
            ["/usr/bin/python3", "-c",
             "import sys, pykeepass; db = pykeepass.PyKeePass(sys.argv[1], password=sys.argv[2]);"
             "print('\\n'.join(f'{e.title}={e.password}' for e in db.entries))", kdbx, OTHER],
            capture_output=True, timeout=120)
        if pykeepass.returncode == 0:
            self.assertIn("Mail=pw-mail", pykeepass.stdout.decode().split("\n"))
        else:
            self.assertIn("No module named", pykeepass.stderr.decode())

        os.remove(self.vault)
        self.create()
        self.ok("import", self.vault, kdbx, stdin=f"{PASSWORD}\n{OTHER}\n")
        after = self.entries()
        self.assertEqual(sorted(after), sorted(before))
        for title, entry in before.items():
            with self.subTest(title=title):
                for name in ("id", "entry_type", "data", "tags"):
                    self.assertEqual(after[title][name], entry[name], name)
                self.assertEqual(after[title]["created_at"], entry["created_at"][:19] + "Z")  # KDBX keeps seconds
        self.assertEqual(list(self.entries("--trash")), list(before_trash))

    def test_bad_files_are_refused_and_change_nothing(self):
        database = read_file(self.sample_database())
        version_3 = bytearray(database)
        version_3[8:12] = bytes([1, 0, 3, 0])  # minor 1, major 3
        cases = [
            ("wrong.kdbx", database, "not the password", "wrong password"),
            ("short.kdbx", database[:len(database) // 2], OTHER, ""),
            ("old.kdbx", bytes(version_3), OTHER, "(read as the KDBX 3.1 its version names)"),
            ("dtd.xml", b'<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "x">]><KeePassFile/>', OTHER, "DTD"),
            ("unknown.csv", b"site,login,secret\na,b,c\n", OTHER, "Firefox"),
        ]
        self.create()
        for name, content, other, message in cases:
            with self.subTest(name=name):
                source = os.path.join(self.dir, name)
                with open(source, "wb") as out:
                    out.write(content)
                before = self.files()
                status, _, err = self.run_cli("import", self.vault, source, stdin=f"{PASSWORD}\n{other}\n")
                self.assertEqual(status, 1, err)
                self.assertIn(message, err)
                self.assertEqual(self.files(), before)
                os.remove(source)


if __name__ == "__main__":
    harness.VANTORO, harness.COMPATPROBE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
