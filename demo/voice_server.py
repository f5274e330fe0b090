#!/usr/bin/env python3
"""The demo's voice server: keeps every voice message posted to /voice (a multipart form
with the MP3 as "file" and any text fields) and answers with the URL it is served from.

usage: voice_server.py PORT STORE_DIR
"""
import os
import sys
import threading
from email.parser import BytesParser
from email.policy import default
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    port, store = int(sys.argv[1]), sys.argv[2]
    os.makedirs(store, exist_ok=True)
    lock = threading.Lock()
    count = [0]

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, fmt, *args):
            sys.stderr.write("voice server: " + fmt % args + "\n")

        def reply(self, status, body, kind="text/plain"):
            self.send_response(status)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            if self.path != "/voice":
                return self.reply(404, b"no such place\n")
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            head = b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n"
            form = BytesParser(policy=default).parsebytes(head + body)
            voice, fields = None, {}
            for part in form.iter_parts() if form.is_multipart() else []:
                name = part.get_param("name", header="content-disposition")
                if name == "file":
                    voice = part.get_payload(decode=True)
                else:
                    fields[name] = part.get_content()
            if not voice:
                return self.reply(400, b"no voice file\n")
            with lock:
                count[0] += 1
                name = "%d.mp3" % count[0]
            with open(os.path.join(store, name), "wb") as f:
                f.write(voice)
            sys.stderr.write("voice server: kept %s (%d bytes) with %s\n" % (name, len(voice), fields))
            self.reply(200, ("http://127.0.0.1:%d/files/%s" % (port, name)).encode())

        def do_GET(self):
            name = os.path.basename(self.path)
            path = os.path.join(store, name)
            if not self.path.startswith("/files/") or not os.path.isfile(path):
                return self.reply(404, b"no such file\n")
            with open(path, "rb") as f:
                self.reply(200, f.read(), "audio/mpeg")

    ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()


if __name__ == "__main__":
    main()
