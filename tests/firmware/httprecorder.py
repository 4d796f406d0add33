#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A device's web server for the upload tests: records every request it gets and answers as
the mode asks. Listens on 127.0.0.1 on a free port, which it prints as "PORT <n>".

Usage: httprecorder.py <record file> <mode> [<expected file>]
Modes: ok (200 with a text body and a cookie), 401, 500, redirect (302), close (the
connection is closed in the middle of the request body), verify (as ok when the body is a
well-formed form whose one file part holds exactly the expected file, else 400, as a device
that checks what it got), closeafter (the whole body is read, then the connection is closed
without a reply), silent (the whole body is read, then nothing is answered), stall (nothing of
the body is read), big and big500 (200 or 500 with a body of 1 MiB), refuse and refusereset
(400 after the first KiB of the body, as a device that refuses an upload early, then the
connection is closed, or reset, while the client still sends), trickle (the whole body is read,
then a 200 reply's head and its body one byte every 0.1 s), sip (the body is read 1 KiB every
0.1 s, never answered), controls (200 with a body that holds escape sequences and other
control characters between its lines) and controls500 (500 with such characters in its reason
phrase).
Each request is one JSON line in the record file: request line, headers in order, body in
Base64, whether the body arrived whole and, in verify mode, whether it passed the check.
Requests are served each in a thread of its own: a connection kept open, or one stalled in the
middle of a body, does not hold up the next.
"""
import base64
import http.server
import json
import re
import socket
import struct
import sys
import threading
import time

RECORD, MODE = sys.argv[1], sys.argv[2]
EXPECTED = open(sys.argv[3], "rb").read() if len(sys.argv) > 3 else None
RECORD_LOCK = threading.Lock()
REPLY_BODY = "Upload erfolgreich: Gerät startet neu\r\n".encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def record(self, body, complete, verified=False):
        with RECORD_LOCK, open(RECORD, "a", encoding="utf-8") as f:
            f.write(json.dumps({
                "requestline": self.requestline,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode("ascii"),
                "complete": complete,
                "verified": verified,
            }) + "\n")

    def verified(self, body):
        match = re.fullmatch(r'multipart/form-data; boundary=([0-9A-Za-z]+)',
                             self.headers.get("Content-Type", ""))
        if not match or EXPECTED is None:
            return False
        delimiter = b"--" + match.group(1).encode("ascii")
        if not body.startswith(delimiter + b"\r\n") \
                or not body.endswith(b"\r\n" + delimiter + b"--\r\n"):
            return False
        part = body[len(delimiter) + 2:-(len(delimiter) + 6)]
        head, separator, content = part.partition(b"\r\n\r\n")
        return bool(separator) and b'name="i"' in head and content == EXPECTED

    def reply(self, status, headers, body):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        if MODE == "stall":
            self.record(b"", False)
            time.sleep(120)
            self.close_connection = True
            return
        if MODE in ("refuse", "refusereset"):
            body = self.rfile.read(min(length, 1024))
            self.record(body, False)
            self.reply(400, [("Content-Type", "text/plain")], b"Upload fehlerhaft\r\n")
            self.wfile.flush()
            if MODE == "refusereset":
                self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                           struct.pack("ii", 1, 0))
            self.close_connection = True
            return
        if MODE == "sip":
            self.record(b"", False)
            left = length
            while left > 0:
                piece = self.rfile.read(min(1024, left))
                if not piece:
                    break
                left -= len(piece)
                time.sleep(0.1)
            self.close_connection = True
            return
        if MODE == "close":
            body = self.rfile.read(length // 2)
            self.record(body, False)
            self.close_connection = True
            return
        body = self.rfile.read(length)
        complete = len(body) == length
        if not complete:
            # The client went away in the middle of the body: nobody to answer
            self.record(body, False)
            self.close_connection = True
            return
        if MODE == "verify":
            good = self.verified(body)
            self.record(body, True, good)
            if good:
                self.reply(200, [("Content-Type", "text/plain; charset=utf-8")], REPLY_BODY)
            else:
                self.reply(400, [("Content-Type", "text/plain")], b"Upload fehlerhaft\r\n")
            return
        self.record(body, True)
        if MODE == "closeafter":
            self.close_connection = True
            return
        if MODE == "silent":
            time.sleep(120)
            self.close_connection = True
            return
        if MODE == "trickle":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.flush()
            try:
                for _ in range(100000):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass
            self.close_connection = True
            return
        if MODE in ("big", "big500"):
            self.reply(200 if MODE == "big" else 500, [("Content-Type", "text/plain")],
                       b"x" * (1 << 20))
            return
        if MODE == "ok":
            self.reply(200, [("Content-Type", "text/plain; charset=utf-8"),
                             ("Set-Cookie", "session=abc123; Path=/")], REPLY_BODY)
        elif MODE == "controls":
            self.reply(200, [("Content-Type", "text/plain; charset=utf-8")],
                       b"Zeile 1\r\nZeile 2\x1b[2J\x1b]0;owned\x07\rZeile 3\x9b\t\x7f\n")
        elif MODE == "controls500":
            self.send_response(500, "Fehler\x1b[2J\x1b]0;owned\x07")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif MODE == "401":
            self.reply(401, [("WWW-Authenticate", 'Basic realm="device"'),
                             ("Content-Type", "text/html")], b"<html>401</html>")
        elif MODE == "500":
            self.reply(500, [("Content-Type", "text/html")], b"<html>500</html>")
        elif MODE == "redirect":
            self.reply(302, [("Location", "/elsewhere.htm"), ("Content-Type", "text/html")],
                       b"<html>moved</html>")

    def do_GET(self):
        self.record(b"", True)
        self.reply(200, [("Content-Type", "text/html")], b"<html>elsewhere</html>")

    def log_message(self, format, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
