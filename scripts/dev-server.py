#!/usr/bin/env python3
"""Serves the development page (dev/) on loopback for ./run.sh, and takes what the page posts
to /report (JSON; with #demo, the demos' outcome) as one line each in a file, for run.sh to
wait on. Standard library only.

  dev-server.py <port> <folder to serve> <file for the reports>"""

import functools
import http.server
import json
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    reports_file = None

    def end_headers(self):
        # Always the files as they are now: a developer edits them while the app runs.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def do_POST(self):
        if self.path != "/report":
            self.send_error(404)
            return
        length = int(self.headers.get("Content-Length", "0"))
        if not 0 <= length <= 1 << 20:
            self.send_error(413)
            return
        try:
            body = json.loads(self.rfile.read(length).decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError):
            self.send_error(400)
            return
        with open(self.reports_file, "a", encoding="utf-8") as reports:
            reports.write(json.dumps(body, ensure_ascii=False) + "\n")
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    port, folder, reports = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    Handler.reports_file = reports
    Handler.extensions_map = dict(Handler.extensions_map, **{".js": "text/javascript"})
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
    server.serve_forever()


if __name__ == "__main__":
    main()
