#!/usr/bin/env python3
"""A device's web server for the upload tests: records every request it gets and answers as
the mode asks. Listens on 127.0.0.1 on a free port, which it prints as "PORT <n>".

Usage: httprecorder.py <record file> <mode>
Modes: ok (200 with a text body and a cookie), 401, 500, redirect (302), close (the
connection is closed in the middle of the request body).
Each request is one JSON line in the record file: request line, headers in order, body in
Base64.
"""
import base64
import http.server
import json
import sys

RECORD, MODE = sys.argv[1], sys.argv[2]
REPLY_BODY = "Upload erfolgreich: Gerät startet neu\r\n".encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def record(self, body, complete):
        with open(RECORD, "a", encoding="utf-8") as f:
            f.write(json.dumps({
                "requestline": self.requestline,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": base64.b64encode(body).decode("ascii"),
                "complete": complete,
            }) + "\n")

    def reply(self, status, headers, body):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        if MODE == "close":
            body = self.rfile.read(length // 2)
            self.record(body, False)
            self.close_connection = True
            return
        body = self.rfile.read(length)
        self.record(body, True)
        if MODE == "ok":
            self.reply(200, [("Content-Type", "text/plain; charset=utf-8"),
                             ("Set-Cookie", "session=abc123; Path=/")], REPLY_BODY)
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


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()
