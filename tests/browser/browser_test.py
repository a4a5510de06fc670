#!/usr/bin/env python3
"""Runs quorvel-native under a real headless Chromium.

A test extension (extension/) talks to the host through sendNativeMessage
and connectNative; the host relays to a stand-in desktop application that
this script serves on a Unix socket. The extension reports what it saw to a
loopback HTTP endpoint of this script, which checks it. Everything lives in
a temporary folder: the browser profile (with its NativeMessagingHosts
manifest), the extension copy, the application socket and the browser log.

usage: browser_test.py HOST_PROGRAM [CHROMIUM]
"""

import contextlib
import fcntl
import http.server
import json
import os
import shutil
import signal
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HOST_NAME = "com.vantoro.quorvel_native"
EXTENSION_ID = "knfgickmookecfapolgeinnoodajeiga"  # fixed by the manifest's key
LIMIT = 1048576
FALLBACK_SOCKET = "/tmp/quorvel-native.sock"
FALLBACK_LOCK = "/tmp/quorvel-native.sock.test-lock"  # shared with the C++ host tests
REPORT_WAIT_SECONDS = 600  # generous: a busy machine is slow, not wrong
# The browser's texts for a host that went away; which one it gives depends on
# whether it noticed the exit or a failed write first.
HOST_GONE = ("Native host has exited.", "Error when communicating with the native messaging host.")
CANNOT_REACH = "Cannot reach Vantoro (IPC socket). Start Vantoro and check the vault. Detail: "


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode()


def read_exact(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise EOFError("connection closed")
        data += chunk
    return data


class Application(socketserver.UnixStreamServer):
    """The stand-in desktop application: one frame in, one frame out per
    connection, connections served one at a time. Ops (member "op"):
    echo -> {"connection": n, "echo": request}; measure -> the request's size
    and whether its data is uniform; largest -> an answer of exactly LIMIT
    bytes; hangup -> close without answering."""

    def __init__(self, path):
        self.connections = 0
        self.received_sizes = []
        super().__init__(str(path), ApplicationHandler)


class ApplicationHandler(socketserver.BaseRequestHandler):
    def handle(self):
        app = self.server
        index = app.connections
        app.connections += 1
        (length,) = struct.unpack("<I", read_exact(self.request, 4))
        body = read_exact(self.request, length)
        app.received_sizes.append(length)
        request = json.loads(body)
        op = request.get("op") if isinstance(request, dict) else None
        if op == "hangup":
            return
        if op == "measure":
            answer = {"id": request["id"], "length": length, "uniform": set(request["data"]) == {"q"}}
        elif op == "largest":
            answer = largest_answer(request["id"])
        else:
            answer = {"connection": index, "echo": request}
        body = compact(answer)
        self.request.sendall(struct.pack("<I", len(body)) + body)


def largest_answer(id_):
    padding = LIMIT - len(compact({"data": "", "id": id_}))
    return {"data": "x" * padding, "id": id_}


class ReportServer(http.server.ThreadingHTTPServer):
    """The loopback endpoint the extension talks to: POST /app/stop stops
    the application, POST /report hands in the extension's report."""

    def __init__(self, app):
        self.app = app
        self.report = None
        self.reported = threading.Event()
        super().__init__(("127.0.0.1", 0), ReportHandler)


class ReportHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/app/stop":
            stop_application(self.server.app)
        elif self.path == "/report":
            self.server.report = json.loads(body)
            self.server.reported.set()
        else:
            self.send_error(404)
            return
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def stop_application(app):
    app.shutdown()
    app.server_close()
    with contextlib.suppress(FileNotFoundError):
        os.unlink(app.server_address)


def serve_in_background(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return thread


def write_profile(work, host_program):
    hosts = work / "profile" / "NativeMessagingHosts"
    hosts.mkdir(parents=True)
    manifest = {
        "name": HOST_NAME,
        "description": "Vantoro native messaging host",
        "path": str(Path(host_program).resolve()),
        "type": "stdio",
        "allowed_origins": [f"chrome-extension://{EXTENSION_ID}/"],
    }
    (hosts / f"{HOST_NAME}.json").write_text(json.dumps(manifest, indent=2))
    return work / "profile"


def write_extension(work, report_port):
    extension = work / "extension"
    shutil.copytree(Path(__file__).parent / "extension", extension)
    (extension / "config.js").write_text(f'const REPORT_URL = "http://127.0.0.1:{report_port}";\n')
    return extension


def start_browser(chromium, work, profile, extension, socket_path):
    arguments = [
        chromium, "--headless=new", f"--user-data-dir={profile}",
        f"--load-extension={extension}", f"--disable-extensions-except={extension}",
        "--no-first-run", "--disable-gpu", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--no-default-browser-check",
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
    ]
    if os.geteuid() == 0:
        arguments.append("--no-sandbox")
    arguments.append("about:blank")
    home = work / "home"
    home.mkdir()
    environment = {k: v for k, v in os.environ.items() if k != "QUORVEL_APP_GROUP_CONTAINER"}
    environment.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                       XDG_CACHE_HOME=str(home / ".cache"), QV_IPC_SOCKET_PATH=str(socket_path))
    log = open(work / "browser.log", "wb")
    return subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                            env=environment, start_new_session=True)


def wait_for_report(reports, browser):
    """Whether the report came before the browser ended or the wait ran out."""
    deadline = time.monotonic() + REPORT_WAIT_SECONDS
    while not reports.reported.wait(1):
        if browser.poll() is not None or time.monotonic() > deadline:
            return False
    return True


def stop_browser(browser):
    with contextlib.suppress(ProcessLookupError):
        os.killpg(browser.pid, signal.SIGTERM)
    try:
        browser.wait(timeout=30)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            os.killpg(browser.pid, signal.SIGKILL)
        browser.wait()


def unreachable_detail(socket_path):
    return (f'IPC: "{socket_path}": No such file or directory ; '
            f'"{FALLBACK_SOCKET}": No such file or directory')


def expected_report(socket_path):
    unreachable = CANNOT_REACH + unreachable_detail(socket_path)
    return {
        "single": {"answer": {"connection": 0, "echo": {"id": 1, "op": "echo", "text": "h\u00e9llo \U0001F511"}}},
        "port": {"answers": [{"connection": n + 1, "echo": {"id": 10 + n, "op": "echo"}} for n in range(3)]},
        "largest_request": {"answer": {"id": 7, "length": LIMIT, "uniform": True}},
        "largest_answer": {"answer": largest_answer(8)},
        "oversized_request": {"answers": [], "disconnected": HOST_GONE},
        "hangup": {"answer": {"error": "Vantoro IPC error: unexpected end of file", "id": 13}},
        "down": {"answers": [{"error": unreachable, "id": 42}, {"error": unreachable, "id": None},
                             {"error": unreachable, "id": None}]},
        "down_single": {"answer": {"error": unreachable, "id": 43}},
    }


def shorten(value):
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) < 400 else text[:200] + f"... ({len(text)} characters)"


def verdict(ok, name, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {name}" + (f"\n  {detail}" if detail and not ok else ""))
    return ok


def check_report(report, app, socket_path):
    if "failure" in report:
        return verdict(False, "extension", report["failure"])
    passed = True
    for name, expected in expected_report(socket_path).items():
        actual = report.get(name)
        if name == "oversized_request" and actual and actual.get("disconnected") in HOST_GONE:
            actual = dict(actual, disconnected=HOST_GONE)
        passed &= verdict(actual == expected, name, f"got:      {shorten(actual)}\n  expected: {shorten(expected)}")
    # The largest request reached the application; the oversized one stopped at the host.
    sizes = app.received_sizes
    return verdict(LIMIT in sizes and max(sizes) == LIMIT, "largest request relayed, oversized one not",
                   f"request sizes seen: {sizes}") and passed


def check_host_diagnostics(log, socket_path):
    """The host's standard error reaches the browser's: its lines must be
    exactly those of the failures above, and no sanitizer may have spoken."""
    expected = (["IPC error after connect: unexpected end of file"] +
                [f"cannot open socket: {unreachable_detail(socket_path)}"] * 4)
    actual = [line.removeprefix("[quorvel-native] ") for line in log.splitlines()
              if line.startswith("[quorvel-native] ")]
    sanitizers = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error:")
    return (verdict(actual == expected, "host diagnostics", f"got: {actual}") &
            verdict(not any(marker in log for marker in sanitizers), "no sanitizer report"))


def run(host_program, chromium):
    with tempfile.TemporaryDirectory(prefix="quorvel-browser-") as temporary, \
            open(FALLBACK_LOCK, "a") as lock:
        # Nothing may listen on the fallback socket while the application is down.
        fcntl.flock(lock, fcntl.LOCK_EX)
        with contextlib.suppress(FileNotFoundError):
            os.unlink(FALLBACK_SOCKET)
        work = Path(temporary)
        socket_path = work / "app.sock"
        app = Application(socket_path)
        serve_in_background(app)
        reports = ReportServer(app)
        serve_in_background(reports)
        profile = write_profile(work, host_program)
        extension = write_extension(work, reports.server_address[1])
        browser = start_browser(chromium, work, profile, extension, socket_path)
        try:
            reported = wait_for_report(reports, browser)
        finally:
            stop_browser(browser)
            reports.shutdown()
        if not reported:
            print("FAIL no report from the extension before the browser ended or the wait ran out; browser log:")
            print((work / "browser.log").read_text(errors="replace"))
            return False
        log = (work / "browser.log").read_text(errors="replace")
        passed = check_report(reports.report, app, socket_path) & check_host_diagnostics(log, socket_path)
        if not passed:
            print("browser log:\n" + log)
        return passed


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    chromium = sys.argv[2] if len(sys.argv) == 3 else "/usr/lib/chromium/chromium"
    if not os.access(chromium, os.X_OK):
        sys.exit(f"FAIL {chromium} not found: scripts/bootstrap installs Debian's chromium")
    sys.exit(0 if run(sys.argv[1], chromium) else 1)


if __name__ == "__main__":
    main()
