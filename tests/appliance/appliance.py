#!/usr/bin/env python3
"""Test appliance for PelkAgent: a real rsync daemon (module "agent") on port
873 and an HTTP server on port 80, both on one loopback address.

The HTTP side answers the agent's notices (/mkpc.php, /slog.php), serves the
rsync executable (/files/rsync) and the licence page (/GPL.html), and records
every request line in ROOT/requests.log.

Prints "READY" once both listeners accept connections. Stops after --lifetime
seconds, on end of file on standard input, or on SIGTERM/SIGINT; the rsync
daemon and its children are killed on the way out.
"""

import argparse
import ctypes
import errno
import http.server
import ipaddress
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

RSYNC_PORT = 873
HTTP_PORT = 80
RSYNC_BINARY = "/usr/bin/rsync"
READY_TIMEOUT = 10.0

EXIT_USAGE = 2
EXIT_PORT_BUSY = 3  # the C++ handle retries on another address for this one
EXIT_RSYNC_FAILED = 4

GPL_PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>GNU General Public License</title></head>
<body><h1>GNU General Public License</h1>
<p>rsync is free software, distributed under the terms of the GNU General Public License.</p>
</body></html>
"""


class Failure(Exception):
    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def fail(message, status=1):
    raise Failure(message, status)


def loopback_address(text):
    try:
        address = ipaddress.IPv4Address(text)
    except ValueError:
        fail(f"--address {text!r} is not an IPv4 address; use one in 127.0.0.0/8", EXIT_USAGE)
    if address not in ipaddress.IPv4Network("127.0.0.0/8"):
        fail(f"--address {text} is not a loopback address; only 127.0.0.0/8 is allowed", EXIT_USAGE)
    return str(address)


def host_folder_name(query):
    """The PC value of a /mkpc.php query when it is a safe single folder name."""
    values = urllib.parse.parse_qs(query, keep_blank_values=True,
                                   encoding="utf-8", errors="surrogateescape").get("PC")
    if not values:
        return None
    name = values[0]
    if name in ("", ".", "..") or "/" in name or "\0" in name:
        return None
    return name


# ---------------------------------------------------------------- HTTP side

class ApplianceHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PelkTestAppliance/1.0"

    def parse_request(self):
        ok = super().parse_request()
        if self.requestline:
            self.server.record(self.requestline)
        return ok

    def log_message(self, format, *args):
        self.server.access_log(self.address_string(), format % args)

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 0:
            self.rfile.read(length)
        self.answer(send_body=True)

    def answer(self, send_body):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/files/rsync":
            self.send_file(self.server.rsync_file, "application/octet-stream", send_body)
            return
        if url.path == "/GPL.html":
            self.send_bytes(GPL_PAGE, "text/html; charset=utf-8", send_body)
            return
        if url.path == "/mkpc.php":
            self.server.make_host_folder(url.query)
        self.send_bytes(b"OK\n", "text/plain; charset=utf-8", send_body)

    def send_bytes(self, body, content_type, send_body):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def send_file(self, path, content_type, send_body):
        with open(path, "rb") as source:
            size = os.fstat(source.fileno()).st_size
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            if send_body:
                shutil.copyfileobj(source, self.wfile)


class ApplianceHttpServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, root, rsync_file):
        self.module_dir = os.path.join(root, "agent")
        self.rsync_file = rsync_file
        self.lock = threading.Lock()
        # Append, line-buffered by hand: readers poll this file while we run.
        self.requests = open(os.path.join(root, "requests.log"), "a", encoding="utf-8",
                             errors="backslashreplace")
        self.access = open(os.path.join(root, "http.log"), "a", encoding="utf-8",
                           errors="backslashreplace")
        super().__init__((address, HTTP_PORT), ApplianceHandler)

    def record(self, line):
        with self.lock:
            self.requests.write(line + "\n")
            self.requests.flush()

    def access_log(self, client, message):
        with self.lock:
            self.access.write(f"{time.strftime('%Y-%m-%d %H:%M:%S')} {client} {message}\n")
            self.access.flush()

    def make_host_folder(self, query):
        # rsync makes only the last folder of a destination, so the appliance
        # makes "<host>" here and rsync can then make "<host>/<weekday>".
        name = host_folder_name(query)
        if name is None:
            return
        try:
            os.makedirs(os.path.join(self.module_dir, name), exist_ok=True)
        except OSError as error:
            self.access_log("-", f"mkpc: cannot make folder {name!r}: {error}")

    def server_close(self):
        super().server_close()
        self.requests.close()
        self.access.close()


def fail_bind(error, address, port):
    if error.errno == errno.EADDRINUSE:
        fail(f"port {port} on {address} is already in use", EXIT_PORT_BUSY)
    if error.errno == errno.EACCES:
        fail(f"cannot bind port {port} on {address}: permission denied (run as root)")
    fail(f"cannot bind port {port} on {address}: {error}")


def start_http(address, root, rsync_file):
    try:
        return ApplianceHttpServer(address, root, rsync_file)
    except OSError as error:
        fail_bind(error, address, HTTP_PORT)


# --------------------------------------------------------------- rsync side

def write_rsync_config(root, user, password):
    module_dir = os.path.join(root, "agent")
    os.makedirs(module_dir, exist_ok=True)
    secrets = os.path.join(root, "rsyncd.secrets")
    descriptor = os.open(secrets, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w", encoding="utf-8") as file:
        os.fchmod(file.fileno(), 0o600)
        file.write(f"{user}:{password}\n")
    config = os.path.join(root, "rsyncd.conf")
    with open(config, "w", encoding="utf-8") as file:
        file.write(
            f"log file = {os.path.join(root, 'rsyncd.log')}\n"
            "reverse lookup = no\n"
            "\n"
            "[agent]\n"
            f"path = {module_dir}\n"
            "comment = PelkAgent backups\n"
            "read only = no\n"
            "use chroot = no\n"
            "uid = 0\n"
            "gid = 0\n"
            f"auth users = {user}\n"
            f"secrets file = {secrets}\n"
            "strict modes = yes\n"
            "transfer logging = yes\n")
    return config


def check_port_free(address, port):
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        probe.bind((address, port))
    except OSError as error:
        fail_bind(error, address, port)
    finally:
        probe.close()


def detach_and_die_with_parent():
    # Own process group, so stopping kills the daemon's connection children
    # too; and the kernel kills the daemon should this script be killed.
    os.setsid()
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def start_rsync(address, config):
    return subprocess.Popen(
        [RSYNC_BINARY, "--daemon", "--no-detach", f"--config={config}",
         f"--address={address}", f"--port={RSYNC_PORT}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        preexec_fn=detach_and_die_with_parent)


def rsync_answers(address):
    """True when an rsync daemon greets us on address:873 (then we say goodbye)."""
    try:
        with socket.create_connection((address, RSYNC_PORT), timeout=2) as connection:
            reader = connection.makefile("rb")
            greeting = reader.readline()
            if not greeting.startswith(b"@RSYNCD:"):
                return False
            # Ask for the module list and read it to the end, so the daemon's
            # child finishes cleanly instead of logging a broken pipe.
            connection.sendall(b"@RSYNCD: 30.0\n#list\n")
            for line in reader:
                if line.startswith(b"@RSYNCD: EXIT"):
                    break
            return True
    except OSError:
        return False


def stop_rsync(daemon):
    # SIGKILL to the whole group: the daemon and its connection children hold
    # nothing worth saving, and rsync lingers ~0.4 s on SIGTERM, which every
    # test would pay.
    if daemon is None:
        return
    try:
        os.killpg(daemon.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    daemon.wait()


def rsync_log_tail(root):
    try:
        with open(os.path.join(root, "rsyncd.log"), encoding="utf-8", errors="replace") as log:
            return "".join(log.readlines()[-5:]).strip()
    except OSError:
        return ""


# ------------------------------------------------------------------- main

def parse_arguments():
    parser = argparse.ArgumentParser(description="PelkAgent test appliance (rsync daemon + HTTP).")
    parser.add_argument("--address", required=True, help="loopback address, 127.0.0.0/8")
    parser.add_argument("--root", required=True, help="data folder (config, module, logs)")
    parser.add_argument("--lifetime", type=float, default=900, help="seconds before stopping")
    parser.add_argument("--user", default="pelkagent")
    parser.add_argument("--password", default="segreto-di-prova")
    parser.add_argument("--rsync-file", default=RSYNC_BINARY, help="file served as /files/rsync")
    parser.add_argument("--ignore-stdin", action="store_true",
                        help="do not stop at end of file on standard input (hand use)")
    return parser.parse_args()


def validate(args):
    args.address = loopback_address(args.address)
    if not re.fullmatch(r"[A-Za-z0-9._-]+", args.user):
        fail("--user may hold only letters, digits, '.', '_' and '-'", EXIT_USAGE)
    if not args.password or any(c in args.password for c in "\r\n\0"):
        fail("--password must be one non-empty line", EXIT_USAGE)
    args.root = os.path.abspath(args.root)
    if any(c in args.root for c in "\r\n\0%"):
        fail("--root must not contain line breaks or '%'", EXIT_USAGE)
    if not os.path.isfile(args.rsync_file):
        fail(f"--rsync-file {args.rsync_file}: no such file", EXIT_USAGE)
    if args.lifetime <= 0:
        fail("--lifetime must be positive", EXIT_USAGE)


def watch_stdin(stop):
    try:
        while os.read(0, 4096):
            pass
    except OSError:
        pass
    stop.set()


def run(args, stop):
    validate(args)
    os.makedirs(args.root, exist_ok=True)
    config = write_rsync_config(args.root, args.user, args.password)

    http_server = start_http(args.address, args.root, args.rsync_file)
    daemon = None
    serving = False
    try:
        check_port_free(args.address, RSYNC_PORT)
        # Started before any thread of ours exists: preexec_fn is not thread safe.
        daemon = start_rsync(args.address, config)
        threading.Thread(target=http_server.serve_forever, kwargs={"poll_interval": 0.1},
                         name="http", daemon=True).start()
        serving = True
        if not args.ignore_stdin:
            threading.Thread(target=watch_stdin, args=(stop,), name="stdin", daemon=True).start()

        deadline = time.monotonic() + READY_TIMEOUT
        while not rsync_answers(args.address):
            if daemon.poll() is not None:
                log = rsync_log_tail(args.root)
                if "Address already in use" in log:
                    fail(f"port {RSYNC_PORT} on {args.address} is already in use", EXIT_PORT_BUSY)
                fail(f"rsync daemon on {args.address}:{RSYNC_PORT} exited with status "
                     f"{daemon.returncode}: {log}", EXIT_RSYNC_FAILED)
            if stop.is_set():
                fail("stopped before ready: signal, or end of file on standard input "
                     "(--ignore-stdin runs it with standard input closed)")
            if time.monotonic() > deadline:
                fail(f"rsync daemon on {args.address}:{RSYNC_PORT} did not answer within "
                     f"{READY_TIMEOUT:.0f} s", EXIT_RSYNC_FAILED)
            time.sleep(0.05)
        # Someone else's daemon could have answered if the port was taken
        # between our check and rsync's bind; ours would have exited by now.
        time.sleep(0.1)
        if daemon.poll() is not None:
            fail(f"port {RSYNC_PORT} on {args.address} is already in use", EXIT_PORT_BUSY)

        print("READY", flush=True)

        deadline = time.monotonic() + args.lifetime
        while not stop.wait(timeout=0.5):
            if daemon.poll() is not None:
                fail(f"rsync daemon exited unexpectedly with status {daemon.returncode}: "
                     f"{rsync_log_tail(args.root)}", EXIT_RSYNC_FAILED)
            if time.monotonic() >= deadline:
                break
        return 0
    finally:
        stop_rsync(daemon)
        if serving:
            http_server.shutdown()
        http_server.server_close()


def main():
    stop = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda *_: stop.set())
    args = parse_arguments()
    try:
        return run(args, stop)
    except Failure as failure:
        print(f"appliance: {failure}", file=sys.stderr, flush=True)
        return failure.status


if __name__ == "__main__":
    sys.exit(main())
