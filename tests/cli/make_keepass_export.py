#!/usr/bin/python3
"""Makes a KeePass database with the real tools and exports it as XML.

usage: make_keepass_export.py DIR
keepassxc-cli makes the database (a folder, entries with a generated and an
explicit password, notes, an attachment, an entry moved to the recycle bin);
pykeepass adds custom fields, tags, TOTP in both its forms and history.
Writes DIR/export.xml (keepassxc-cli export -f xml), or, when a tool is
missing, DIR/skipped with the reason.
"""
import os
import shutil
import subprocess
import sys

directory = sys.argv[1]
database = os.path.join(directory, "test.kdbx")
password = "test password"


def skip(reason):
    with open(os.path.join(directory, "skipped"), "w") as out:
        out.write(reason)
    sys.exit(0)


if shutil.which("keepassxc-cli") is None:
    skip("keepassxc-cli is not installed (Debian package keepassxc)")
try:
    from pykeepass import PyKeePass
except ImportError:
    skip("pykeepass is not installed (Debian package python3-pykeepass)")


def cli(*args, lines=()):
    stdin = "".join(line + "\n" for line in (password, *lines))
    return subprocess.run(["keepassxc-cli", *args], input=stdin, capture_output=True, text=True, check=True).stdout


cli("db-create", "-p", database, lines=[password])
cli("mkdir", database, "Work")
cli("add", "-u", "alice", "--url", "https://mail.example", "--notes", "line1\nline2", "-p", database, "Work/Mail",
    lines=["secret & <1>"])
cli("add", "-u", "bob", "-g", "-L", "24", database, "Old")
with open(os.path.join(directory, "notes.txt"), "w") as out:
    out.write("hello\n")
cli("attachment-import", database, "Work/Mail", "notes.txt", os.path.join(directory, "notes.txt"))
cli("rm", database, "Old")

kp = PyKeePass(database, password=password)
home = kp.add_group(kp.root_group, "Home")
bank = kp.add_entry(home, "Bank", "sam", "old pass", url="https://bank.example", notes="first", tags=["money", "home"],
                    otp="otpauth://totp/Bank:sam?secret=JBSWY3DPEHPK3PXP&period=30&digits=6&issuer=Bank")
bank.set_custom_property("PIN", "4321")
bank.set_custom_property("Branch", "Main St")
bank.save_history()
bank.password = "new pass"
legacy = kp.add_entry(kp.root_group, "Legacy", "old", "pw3")
legacy.set_custom_property("TOTP Seed", "GEZDGNBVGY3TQOJQ")
legacy.set_custom_property("TOTP Settings", "60;8")
steam = kp.add_entry(kp.root_group, "Steam", "gamer", "pw2")
steam.set_custom_property("TOTP Seed", "JBSWY3DPEHPK3PXP")
steam.set_custom_property("TOTP Settings", "30;S")
kp.save()

with open(os.path.join(directory, "export.xml"), "w") as out:
    out.write(cli("export", "-f", "xml", database))
