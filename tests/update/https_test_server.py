#!/usr/bin/python3
"""HTTPS test server on 127.0.0.1 for the update download tests and benchmarks.

Usage: https_test_server.py FOLDER [--host ADDRESS] [--plain]

Makes a throw-away certificate authority in FOLDER (ca.pem) and a server certificate for
127.0.0.1, 127.0.0.2 and localhost signed by it, listens on ADDRESS (127.0.0.1 unless given)
at a port the system picks and prints "port N". With --plain it speaks plain http instead. Routes are read from FOLDER/routes.json at every request, so the caller can change
them at any time: {"/path": {"status": 200, "body": "file in FOLDER", "behaviour": "...",
"announce": bytes, "rate": bytes per second, "location": "..."}}. Unknown paths get a 404.

Behaviours: complete; stallAfterHeaders and stallMidBody (silence with the connection open);
closeEarly (half the body, then the connection closes); trickle (the body at "rate");
redirect ("status", 302 unless given, to "location"); redirectLoop (302 for ever, each time to
the path with one more "x/" folder before its file name).
"""
import http.server
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import threading
import time

folder = sys.argv[1]
host = sys.argv[sys.argv.index("--host") + 1] if "--host" in sys.argv else "127.0.0.1"
plain = "--plain" in sys.argv
stopping = threading.Event()


def openssl(*args):
    subprocess.run(["openssl", *args], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates():
    if os.path.exists(os.path.join(folder, "server.pem")):
        return
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Ruvo test authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                  "extendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def routes():
    try:
        with open(os.path.join(folder, "routes.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        table = routes()
        path = self.path
        route = table.get(path)
        unlooped = re.sub(r"/(x/)+", "/", path)
        if route is None and unlooped in table and table[unlooped].get("behaviour") == "redirectLoop":
            route = table[unlooped]
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "9")
            self.end_headers()
            self.wfile.write(b"not found")
            return

        behaviour = route.get("behaviour", "complete")
        if behaviour in ("redirect", "redirectLoop"):
            folder_part, name = path.rsplit("/", 1)
            self.send_response(route.get("status", 302) if behaviour == "redirect" else 302)
            self.send_header("Location", route.get("location", "") if behaviour == "redirect"
                             else folder_part + "/x/" + name)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return

        body_name = route.get("body")
        size = os.path.getsize(os.path.join(folder, body_name)) if body_name else 0
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(route.get("announce", size)))
        self.end_headers()
        self.wfile.flush()

        if behaviour == "stallAfterHeaders":
            return self.stall()

        with open(os.path.join(folder, body_name), "rb") if body_name else open(os.devnull, "rb") as body:
            if behaviour in ("stallMidBody", "closeEarly"):
                self.wfile.write(body.read(size // 2))
                self.wfile.flush()
                if behaviour == "stallMidBody":
                    return self.stall()
                self.close_connection = True
                return
            if behaviour == "trickle":
                rate = max(1, int(route.get("rate", 10)))
                step = max(1, rate // 10)
                while not stopping.is_set():
                    data = body.read(step)
                    if not data:
                        break
                    self.wfile.write(data)
                    self.wfile.flush()
                    time.sleep(step / rate)
                return
            while True:
                data = body.read(1 << 20)
                if not data:
                    break
                self.wfile.write(data)

    def stall(self):
        # Silence with the connection open, until the client goes or the server stops.
        self.close_connection = True
        stopping.wait(120)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__((host, 0), Handler)
        self.context = context

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, never in the accept loop.
        if self.context is None:
            return super().finish_request(request, client_address)
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


def main():
    make_certificates()
    context = None
    if not plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server = Server(context)
    server.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    print("port", server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        stopping.set()


if __name__ == "__main__":
    main()
