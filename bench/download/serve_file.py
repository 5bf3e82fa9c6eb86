#!/usr/bin/env python3
"""Serves one file of SIZE bytes at /big (and its first KiB at /small) over HTTP/1.1 on
127.0.0.1, with sendfile so that the server is never what limits the measurement. Prints
"PORT <n>" and serves until its parent goes away. Usage: serve_file.py SIZE FOLDER"""
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def make_file(path, size):
    block = bytes((i * 7) % 251 for i in range(1 << 20))
    with open(path, "wb") as out:
        whole, rest = divmod(size, len(block))
        for _ in range(whole):
            out.write(block)
        out.write(block[:rest])


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    path_on_disk = ""

    def log_message(self, *args):
        pass

    def do_GET(self):
        size = 1024 if self.path == "/small" else os.path.getsize(self.path_on_disk)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        with open(self.path_on_disk, "rb") as source:
            self.connection.sendfile(source, 0, size)


def main():
    size, folder = int(sys.argv[1]), sys.argv[2]
    Handler.path_on_disk = os.path.join(folder, "big.bin")
    make_file(Handler.path_on_disk, size)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
