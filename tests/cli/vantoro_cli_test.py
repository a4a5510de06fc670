#!/usr/bin/python3
"""The vantoro program as a person or a script uses it: pipes for scripts, a
terminal (pexpect) for the prompts and the shell. Every vault it writes must
open in the checker with the same entries.

Usage: vantoro_cli_test.py VANTORO COMPATPROBE
"""
import base64
import fcntl
import hashlib
import hmac
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

import pexpect

import cli_harness as harness
from cli_harness import PASSWORD, VaultTestCase, read_file

def totp_at(secret, when, digits=6, period=30):
    counter = struct.pack(">Q", int(when) // period)
    mac = hmac.new(secret, counter, hashlib.sha1).digest()
    offset = mac[-1] & 0x0F
    value = struct.unpack(">I", mac[offset:offset + 4])[0] & 0x7FFFFFFF
    return str(value % 10 ** digits).zfill(digits)


class CommandLine(VaultTestCase):
    def test_a_scripted_session_writes_what_the_checker_reads(self):
        self.create()
        login = self.add("Mail", "--set", "username=ann@example.org", "--set", "url=https://mail.example.org",
                         "--generate=24")
        note = self.add("Plans", "--kind", "note", "--set", "content=buy milk", "--set", "tags=home, todo")
        document = os.path.join(self.dir, "doc.bin")
        with open(document, "wb") as out:
            out.write(bytes(range(256)) * 40)
        doc = self.add("Scan", "--kind", "Document", "--set", "filename=scan.bin",
                       "--set", "mime_type=application/octet-stream", "--set", f"content=@{document}")

        password = self.ok("show", self.vault, login[:8], "--field", "password").strip()
        self.assertEqual(len(password), 24)
        shown = json.loads(self.ok("show", self.vault, "Mail", "--json"))
        self.assertEqual(shown["data"]["username"], "ann@example.org")
        self.assertEqual(shown["data"]["password"], "********")
        self.assertEqual(json.loads(self.ok("show", self.vault, login, "--json", "--show-protected"))
                         ["data"]["password"], password)
        done = subprocess.run([harness.VANTORO, "show", self.vault, doc, "--field", "content"],
                              input=(PASSWORD + "\n").encode(), capture_output=True, env=self.env)
        self.assertEqual(done.stdout, bytes(range(256)) * 40)

        self.assertEqual(sorted(self.ids()), sorted([login, note, doc]))
        self.assertEqual(self.ids("--kind", "NOTE"), [note])
        listing = self.ok("ls", self.vault)
        self.assertIn("ann@example.org", listing)
        self.assertNotIn(password, listing)
        self.assertEqual([item["id"] for item in json.loads(self.ok("search", self.vault, "MILK", "--json"))], [note])

        self.ok("edit", self.vault, "Mail", "--set", "notes=second account", "--unset", "url")
        edited = json.loads(self.ok("show", self.vault, "Mail", "--json"))["data"]
        self.assertEqual((edited["notes"], edited["url"]), ("second account", None))
        self.ok("rm", self.vault, "Plans")
        self.assertEqual(self.ids("--trash"), [note])
        self.ok("restore", self.vault, "Plans")
        self.ok("rm", self.vault, doc, "--permanent")

        # A vault named without its extension gets it, as the checker's does.
        info = json.loads(self.ok("info", self.vault[:-len(".qolty")], "--json"))
        self.assertEqual((info["entry_count"], info["trash_count"]), (2, 0))
        versions = json.loads(self.ok("history", self.vault, "Mail", "--json"))
        self.assertEqual([v["change"] for v in versions], ["Create", "Update"])
        self.assertEqual(len({v["device_id"] for v in versions}), 1)
        first = json.loads(self.ok("history", self.vault, "Mail", "--version", versions[0]["version_id"], "--json"))
        self.assertEqual(first["data"]["url"], "https://mail.example.org")
        self.assertEqual([v["change"] for v in json.loads(self.ok("history", self.vault, "Plans", "--json"))],
                         ["Create", "Delete", "Restore"])

        status, report = self.check()
        self.assertEqual(status, 0, report)
        for text in ("Entry count: 2", ": Mail\n", "Username: ann@example.org",
                     f"Decrypted password: {password[:10]}... (length: 24)", ": Plans\n"):
            self.assertIn(text, report)
        self.assertNotIn("Scan", report)

    def test_failures_report_their_status_and_change_nothing(self):
        self.create()
        self.add("Twin")
        twin = self.add("Twin")
        with open(os.path.join(self.dir, "wrong"), "w") as out:
            out.write("not the password\n")
        before = self.files()
        cases = [
            (3, ("show", self.vault, "Twin"), "not the password\n", "wrong password"),
            (2, ("ls", self.vault), "", "no password"),
            (3, ("ls", os.path.join(self.dir, "missing")), PASSWORD + "\n", "no vault"),
            (4, ("show", self.vault, "Twin"), PASSWORD + "\n", twin),
            (4, ("rm", self.vault, "Nobody"), PASSWORD + "\n", "no entry"),
            (2, ("edit", self.vault, twin, "--set", "cvv=123"), PASSWORD + "\n", "username"),
            (2, ("add", self.vault, "--set", "username=x"), PASSWORD + "\n", "--title"),
            (2, ("ls", self.vault, "--colour"), PASSWORD + "\n", "unknown option"),
            (2, ("passwd", self.vault), PASSWORD + "\n", "new password"),
            (2, ("add", self.vault, "--title", "t", "--kind", "Note", "--generate"), PASSWORD + "\n", "password field"),
        ]
        for status, args, stdin, message in cases:
            with self.subTest(args=args):
                got, _, err = self.run_cli(*args, stdin=stdin)
                self.assertEqual(got, status, err)
                self.assertIn(message, err)
                self.assertEqual(self.files(), before)
        status, _, err = self.run_cli("ls", self.vault, "--password-file", os.path.join(self.dir, "wrong"))
        self.assertEqual(status, 3, err)

        damaged = bytearray(read_file(self.vault))
        damaged[len(damaged) // 2] ^= 0xFF
        with open(self.vault, "wb") as out:
            out.write(damaged)
        # Wherever the damage lands, it is reported: a record left out of a
        # listing fails the command after it.
        status, _, err = self.run_cli("ls", self.vault)
        self.assertIn(status, (1, 3), err)
        self.assertNotEqual(err, "")

    def test_a_new_password_replaces_the_old_one(self):
        self.create()
        self.add("Kept", "--set", "password=s3cret")
        self.ok("passwd", self.vault, stdin=f"{PASSWORD}\nnew password 2\n")
        self.assertEqual(self.run_cli("ls", self.vault)[0], 3)
        self.assertIn("Kept", self.ok("ls", self.vault, stdin="new password 2\n"))
        status, report = self.check("new password 2")
        self.assertEqual(status, 0, report)
        self.assertIn("s3cret", report)

    def test_read_commands_write_nothing(self):
        self.create()
        secret = base64.b32encode(b"12345678901234567890").decode()
        self.add("Code", "--set", f"totp_secret={secret}")
        before = self.files()
        for args in (("info",), ("ls",), ("ls", "--trash"), ("show", "Code"), ("search", "co"),
                     ("history", "Code"), ("totp", "Code"), ("show", "Code", "--field", "totp")):
            with self.subTest(args=args):
                start = time.time()
                out = self.ok(args[0], self.vault, *args[1:])
                if "totp" in args:
                    self.assertIn(out.strip(), {totp_at(b"12345678901234567890", t)
                                                for t in (start, time.time())})
                self.assertEqual(self.files(), before)

    def test_a_change_waits_for_the_vault_lock(self):
        self.create()
        with open(self.vault + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            adder = subprocess.Popen([harness.VANTORO, "add", self.vault, "--title", "Later"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env)
            adder.stdin.write((PASSWORD + "\n").encode())
            adder.stdin.close()
            time.sleep(1.5)
            self.assertIsNone(adder.poll(), "the change did not wait for the lock")
        self.assertEqual(adder.wait(timeout=120), 0)
        adder.stdout.close()
        self.assertEqual(len(self.ids()), 1)

    def test_clip_copies_and_clears_what_it_copied(self):
        self.create()
        self.add("Mail", "--set", "password=hunter2")
        tools = os.path.join(self.dir, "tools")
        os.makedirs(tools)
        board = os.path.join(self.dir, "board")
        for name, body in (("wl-copy", f'cat > "{board}"'), ("wl-paste", f'cat "{board}"')):
            with open(os.path.join(tools, name), "w") as out:
                out.write(f"#!/bin/sh\n{body}\n")
            os.chmod(os.path.join(tools, name), 0o755)
        env = dict(self.env, WAYLAND_DISPLAY="wayland-test", PATH=tools + os.pathsep + os.environ["PATH"])
        clip = subprocess.Popen([harness.VANTORO, "clip", self.vault, "Mail", "--clear-after", "2"],
                                stdin=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        clip.stdin.write((PASSWORD + "\n").encode())
        clip.stdin.close()
        deadline = time.time() + 60
        while not (os.path.exists(board) and read_file(board, "r") == "hunter2") and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(read_file(board, "r"), "hunter2")
        self.assertEqual(clip.wait(timeout=60), 0)
        clip.stderr.close()
        self.assertEqual(read_file(board, "r"), "")
        status, _, err = self.run_cli("clip", self.vault, "Mail")
        self.assertEqual(status, 1)
        self.assertIn("Clipboard error", err)

    def test_the_terminal_prompts_and_the_shell(self):
        def spawn(*args):
            child = pexpect.spawn(harness.VANTORO, list(args), env=self.env, encoding="utf-8", timeout=60)
            child.logfile_read = None
            return child

        create = spawn("create", self.vault)
        create.expect("Password: ")
        create.sendline(PASSWORD)
        create.expect("Repeat password: ")
        create.sendline(PASSWORD)
        create.expect(pexpect.EOF)
        create.close()
        self.assertEqual(create.exitstatus, 0)

        add = spawn("add", self.vault, "--title", "Bank", "--prompt", "password")
        add.expect("Password: ")
        add.sendline(PASSWORD)
        add.expect("password: ")
        add.sendline("typed secret")
        add.expect(pexpect.EOF)
        self.assertNotIn("typed secret", add.before)
        add.close()
        self.assertEqual(add.exitstatus, 0)

        shell = spawn("shell", self.vault)
        shell.expect("Password: ")
        shell.sendline(PASSWORD)
        shell.expect("vantoro> ")
        shell.sendline("add --title 'Shell entry' --set username=sam")
        shell.expect("vantoro> ")
        shell.sendline("show Bank --field password")
        shell.expect("typed secret")
        shell.expect("vantoro> ")
        shell.sendline("show Nobody")
        shell.expect("no entry")
        shell.expect("vantoro> ")
        shell.sendline("ls")
        shell.expect("sam")
        shell.expect("vantoro> ")
        self.add("From elsewhere", "--set", "username=other-process")
        shell.sendline("show 'From elsewhere'")
        shell.expect("other-process")
        shell.expect("vantoro> ")
        shell.sendline("exit")
        shell.expect(pexpect.EOF)
        shell.close()
        self.assertEqual(shell.exitstatus, 0)
        status, report = self.check()
        self.assertEqual(status, 0, report)
        self.assertIn("Shell entry", report)

    def test_an_export_imports_into_another_vault_whole(self):
        content = base64.b64encode(bytes(range(256))).decode()
        document = {"format": "vantoro", "version": 1,
                    "folders": [{"id": "f0000000-0000-4000-8000-000000000002", "name": "Child",
                                 "parent_id": "f0000000-0000-4000-8000-000000000001"},
                                {"id": "f0000000-0000-4000-8000-000000000001", "name": "Parent", "parent_id": None}],
                    "entries": [
                        {"id": "e0000000-0000-4000-8000-000000000001", "entry_type": "Password", "title": "Mail",
                         "tags": ["a"], "is_favorite": True, "folder_id": "f0000000-0000-4000-8000-000000000002",
                         "created_at": "2025-01-02T03:04:05Z", "updated_at": "2025-02-03T04:05:06Z",
                         "fields": {"username": "ann", "password": "pw1", "totp_digits": "8"}},
                        {"id": None, "entry_type": "Document", "title": "Scan",
                         "created_at": "2025-01-02T03:04:05Z", "updated_at": "2025-01-02T03:04:05Z",
                         "fields": {"filename": "a.bin", "mime_type": "x/y", "content": content}},
                        {"id": None, "entry_type": "Note", "title": "Old", "in_trash": True,
                         "created_at": "2025-01-02T03:04:05Z", "updated_at": "2025-01-02T03:04:05Z",
                         "fields": {"content": "gone"}}]}
        source = os.path.join(self.dir, "in.json")
        with open(source, "w") as out:
            json.dump(document, out)
        self.create()
        before = self.files()
        self.assertIn("would import 3 entries and 2 folders", self.ok("import", self.vault, source, "--dry-run"))
        self.assertEqual(self.files(), before)
        self.ok("import", self.vault, source, "--folder", "Imported")

        self.assertEqual(self.ids("--folder", "Child"), ["e0000000-0000-4000-8000-000000000001"])
        self.assertEqual(len(self.ids("--trash")), 1)
        history = json.loads(self.ok("history", self.vault, "Mail", "--json"))
        self.assertEqual([(v["change"], v["note"]) for v in history], [("Create", f"imported from {source} (json)")])
        exported = os.path.join(self.dir, "out.json")
        self.ok("export", self.vault, "--trash", "-o", exported)
        self.assertEqual(os.stat(exported).st_mode & 0o777, 0o600)
        again = json.loads(read_file(exported, "r"))
        by_title = {e["title"]: e for e in again["entries"]}
        self.assertEqual(by_title["Mail"]["fields"], {"username": "ann", "password": "pw1", "totp_digits": "8"})
        self.assertEqual((by_title["Mail"]["created_at"], by_title["Mail"]["tags"]), ("2025-01-02T03:04:05Z", ["a"]))
        self.assertEqual(by_title["Scan"]["fields"]["content"], content)
        self.assertTrue(by_title["Old"]["in_trash"])
        self.assertEqual(sorted(f["name"] for f in again["folders"]), ["Child", "Imported", "Parent"])

        status, _, err = self.run_cli("export", self.vault, "-o", exported)
        self.assertEqual(status, 1, err)
        broken = os.path.join(self.dir, "broken.json")
        with open(broken, "w") as out:
            json.dump(dict(document, entries=document["entries"] + [{"entry_type": "Car"}]), out)
        before = self.files()
        status, _, err = self.run_cli("import", self.vault, broken)
        self.assertEqual(status, 1, err)
        self.assertIn("no kind 'Car'", err)
        self.assertEqual(self.files(), before)
        status, report = self.check()
        self.assertEqual(status, 0, report)
        self.assertIn(": Mail\n", report)

    def test_csv_comes_in_from_a_browser_and_goes_out_and_back_as_ours(self):
        browser = os.path.join(self.dir, "chrome.csv")
        with open(browser, "w", newline="") as out:
            out.write('\ufeffname,url,username,password,note\r\n'
                      'Mail,https://mail.example.org/login,ann,"pa,ss""word",\r\n'
                      ',https://shop.example.com,bob,hunter2,"two\nlines"\r\n')
        self.create()
        self.assertIn("imported 2 entries", self.ok("import", self.vault, browser))
        listed = {e["title"]: e for e in json.loads(self.ok("ls", self.vault, "--json"))}
        self.assertEqual(sorted(listed), ["Mail", "shop.example.com"])
        self.assertEqual(self.ok("show", self.vault, "Mail", "--field", "password"), 'pa,ss"word\n')
        self.assertEqual(self.ok("show", self.vault, "shop.example.com", "--field", "notes"), "two\nlines\n")

        ours = os.path.join(self.dir, "ours.csv")
        self.ok("export", self.vault, "--to", "csv", "-o", ours)
        other = os.path.join(self.dir, "other.qolty")
        self.ok("create", other)
        self.ok("import", other, ours, "--from", "csv")
        for title in listed:
            self.assertEqual(json.loads(self.ok("show", other, title, "--json", "--show-protected"))["data"],
                             json.loads(self.ok("show", self.vault, title, "--json", "--show-protected"))["data"])
        unknown = os.path.join(self.dir, "unknown.csv")
        with open(unknown, "w") as out:
            out.write("a,b\n1,2\n")
        status, _, err = self.run_cli("import", other, unknown)
        self.assertEqual(status, 1, err)
        self.assertIn("Firefox", err)

    def test_a_bitwarden_export_comes_in_whole(self):
        export = {"encrypted": False, "folders": [{"id": "a0000000-0000-4000-8000-000000000001", "name": "Work/Mail"}],
                  "items": [{"id": "b0000000-0000-4000-8000-000000000001", "folderId": "a0000000-0000-4000-8000-000000000001",
                             "type": 1, "name": "Mail", "notes": None, "favorite": True,
                             "login": {"username": "ann", "password": "pw1", "totp": None,
                                       "uris": [{"uri": "https://mail.example.org", "match": None}]},
                             "fields": [{"name": "pin", "value": "1234", "type": 1}],
                             "creationDate": "2025-01-02T03:04:05.000Z", "revisionDate": "2025-02-03T04:05:06.000Z",
                             "deletedDate": None}]}
        source = os.path.join(self.dir, "bitwarden.json")
        with open(source, "w") as out:
            json.dump(export, out)
        self.create()
        self.ok("import", self.vault, source)
        shown = json.loads(self.ok("show", self.vault, "Mail", "--json", "--show-protected"))
        self.assertEqual((shown["data"]["username"], shown["data"]["password"], shown["data"]["url"]),
                         ("ann", "pw1", "https://mail.example.org"))
        self.assertIn("pin: 1234", shown["data"]["notes"])
        self.assertEqual(self.ids("--folder", "Mail"), ["b0000000-0000-4000-8000-000000000001"])
        with open(source, "w") as out:
            json.dump({"encrypted": True, "items": []}, out)
        status, _, err = self.run_cli("import", self.vault, source)
        self.assertEqual(status, 1, err)
        self.assertIn("encrypted", err)

    def test_merge_failures_change_nothing(self):
        self.create()
        self.add("Mail")
        other = os.path.join(self.dir, "other.qolty")
        shutil.copy(self.vault, other)
        self.ok("passwd", other, stdin=f"{PASSWORD}\nother password\n")
        stranger = os.path.join(self.dir, "stranger.qolty")
        self.ok("create", stranger)
        garbage = os.path.join(self.dir, "garbage.qolty")
        with open(garbage, "wb") as out:
            out.write(b"not a vault" * 20)
        before = self.files()
        cases = [
            (2, ("merge", self.vault), "name the copies"),
            (2, ("merge", self.vault, other, "--conflicts"), "--conflicts finds"),
            (2, ("merge", self.vault, other, "--keep"), "--keep goes with"),
            (3, ("merge", self.vault, os.path.join(self.dir, "missing.qolty")), "missing.qolty"),
            (3, ("merge", self.vault, garbage), "garbage.qolty"),
            (3, ("merge", self.vault, other), "wrong password"),
            (1, ("merge", self.vault, stranger), "not a copy of this vault"),
        ]
        for status, args, message in cases:
            with self.subTest(args=args):
                got, _, err = self.run_cli(*args)
                self.assertEqual(got, status, err)
                self.assertIn(message, err)
                self.assertEqual(self.files(), before)

        # The copy's own password: the second line, or its file. A dry run
        # writes nothing, not even the log of what it would remove.
        bank = self.ok("add", other, "--title", "Bank", stdin="other password\n").strip()
        self.ok("rm", other, "Mail", "--permanent", stdin="other password\n")
        before = self.files()
        preview = self.ok("merge", self.vault, other, "--dry-run", stdin=f"{PASSWORD}\nother password\n")
        self.assertIn("would merge", preview)
        self.assertRegex(preview, r"added +[0-9a-f]{8}  Bank\n  removed +[0-9a-f]{8}  Mail\n")
        self.assertEqual(self.files(), before)
        with open(os.path.join(self.dir, "other-password"), "w") as out:
            out.write("other password\n")
        merged = json.loads(self.ok("merge", self.vault, other, "--json", "--other-password-file",
                                    os.path.join(self.dir, "other-password")))
        self.assertEqual([item["title"] for item in merged["merged"][0]["added"]], ["Bank"])
        self.assertEqual([item["title"] for item in merged["merged"][0]["removed"]], ["Mail"])
        self.assertEqual(self.ids(), [bank])

    def test_conflict_copies_merge_in_one_save_and_are_put_aside(self):
        self.vault = os.path.join(self.dir, "Work.qolty")
        self.create()
        mail = self.add("Mail", "--set", "username=ann", "--set", "password=first")
        syncthing = os.path.join(self.dir, "Work.sync-conflict-20261213-101500-ABCDEFG.qolty")
        dropbox = os.path.join(self.dir, "Work (conflicted copy 2026-12-13).qolty")
        nextcloud = os.path.join(self.dir, "Work (conflicted copy 2026-12-13 101500).qolty")
        for copy in (syncthing, dropbox, nextcloud):
            shutil.copy(self.vault, copy)
        # The copies were changed on another device.
        phone = dict(self.env, XDG_DATA_HOME=os.path.join(self.dir, "phone"))
        self.ok("edit", self.vault, "Mail", "--set", "password=laptop", "--set", "notes=from the laptop")
        self.ok("edit", syncthing, "Mail", "--set", "password=phone", "--set", "url=https://mail.example", env=phone)
        bank = self.ok("add", dropbox, "--title", "Bank", env=phone).strip()
        self.ok("rm", nextcloud, "Mail", env=phone)
        unrelated = os.path.join(self.dir, "Work (copy).qolty")
        shutil.copy(self.vault, unrelated)

        def vaults():
            return {name: data for name, data in self.files().items() if not name.endswith(".lock")}
        before = vaults()
        preview = self.ok("merge", self.vault, "--conflicts", "--dry-run")
        self.assertEqual(vaults(), before)
        self.assertEqual(preview.count("would merge"), 3, preview)
        self.assertIn("(conflict: password)", preview)
        self.assertIn("Bank", preview)

        merged = json.loads(self.ok("merge", self.vault, "--conflicts", "--json"))
        self.assertEqual(sorted(os.path.basename(copy["path"]) for copy in merged["merged"]),
                         sorted(os.path.basename(path) for path in (syncthing, dropbox, nextcloud)))
        # The laptop kept its edit after the phone trashed the entry: it stays.
        shown = json.loads(self.ok("show", self.vault, mail, "--json", "--show-protected"))["data"]
        self.assertEqual((shown["notes"], shown["url"], shown["username"]),
                         ("from the laptop", "https://mail.example", "ann"))
        self.assertIn(shown["password"], ("laptop", "phone"))
        self.assertEqual(sorted(self.ids()), sorted([mail, bank]))
        aside = os.path.join(self.dir, ".vantoro-merged")
        self.assertEqual(sorted(os.listdir(aside)),
                         sorted(os.path.basename(path) for path in (syncthing, dropbox, nextcloud)))
        self.assertTrue(os.path.exists(unrelated))
        history = json.loads(self.ok("history", self.vault, mail, "--json"))
        self.assertIn("conflicting fields: password", history[-1]["note"])
        status, report = self.check()
        self.assertEqual(status, 0, report)
        self.assertIn(bank, report)

        # A copy that does not open is reported and left; --keep leaves the rest.
        with open(dropbox, "wb") as out:
            out.write(b"damaged" * 40)
        shutil.copy(self.vault, syncthing)
        status, out, err = self.run_cli("merge", self.vault, "--conflicts", "--keep")
        self.assertEqual(status, 1, err)
        self.assertIn("left where it is", err)
        self.assertIn("merged", out)
        self.assertTrue(os.path.exists(dropbox) and os.path.exists(syncthing))
        os.remove(dropbox)
        self.assertEqual(self.ok("merge", self.vault, "--conflicts").count("merged"), 1)
        self.assertFalse(os.path.exists(syncthing))

    def test_generators_print_their_entropy(self):
        status, out, err = self.run_cli("generate", "--length", "32", "--no-symbols", stdin="")
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"^[A-Za-z0-9]{32}\n$")
        self.assertRegex(err, r"entropy: \d+ bits")
        words = os.path.join(self.dir, "words")
        with open(words, "w") as out_file:
            out_file.write("alpha\nbravo\ncharlie\ndelta\n")
        status, out, err = self.run_cli("passphrase", "--words", "5", "--separator", ".", "--wordlist", words,
                                        stdin="")
        self.assertEqual(status, 0, err)
        self.assertEqual(len(out.strip().split(".")), 5)
        self.assertIn("entropy: 10 bits", err)


if __name__ == "__main__":
    harness.VANTORO, harness.COMPATPROBE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
