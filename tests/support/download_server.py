#!/usr/bin/env python3
"""Loopback HTTP server for the download tests.

Listens on two ports of 127.0.0.1 (two origins) and, with --tls when openssl is at hand, on
a third with TLS and a self-signed certificate. Prints "PORTS <a> <b> <tls or 0>" on its first line
and serves until its parent goes away.

Routes (same on every port):
  /file?size=N[&seed=S]        N bytes of a fixed pattern
  /text?body=T                 T as the body
  /hops/K                      302 to the relative "K-1" while K > 0, then "arrived"
  /redirect?status=S[&to=U]    status S with Location U (none without "to"); may set a cookie
  /location-bytes              302 whose Location holds non-ASCII bytes
  /status?code=C               status C with a short body
  /echo                        the request's headers as JSON
  /drop?size=N&send=M          announces N bytes, sends M, then drops the connection
  /short?size=N&send=M         announces N bytes and "Connection: close", sends M, then
                               closes the connection as at the end of a whole answer
  /hold?key=K&size=N&send=M[&then=drop]
                               sends M of N bytes, waits for /release?key=K, sends the rest
                               (or, with then=drop, drops the connection)
  /stall?key=K&size=N          answers nothing until /release?key=K, then N bytes
  /release?key=K               lets /hold?key=K and /stall?key=K go on
  /barrier?key=K&n=N&size=S    answers (like /file) once N requests with key K have come
  /encoded?coding=C&size=N[&send=M]
                               the bytes of /file?size=N sent with Content-Encoding C (gzip,
                               deflate, br or zstd) and the encoded length; with send=M, only M
                               encoded bytes, and the connection closed as at the end of an
                               answer. 404 when this server cannot encode C
  /archive?size=N              the bytes of /file?size=N as a gzip file (application/gzip),
                               sent with no content encoding
  /page?html=H                 H as an HTML page
  /log                         every earlier request as JSON: [path, headers, client port]
An absolute-form request target ("GET http://host/x") is answered as a proxy would:
"proxied http://host/x".
"""
import ctypes
import gzip
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

STATE_LOCK = threading.Condition()
RELEASED = set()
ARRIVED = {}
LOG = []


def pattern(size, seed=0):
    block = bytes((i * 7 + seed) % 251 for i in range(65536))
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


def native_compress(library, data):
    """`data` compressed by the system's brotli or zstd library (those the HTTP clients decode
    with), or None where it is not there."""
    try:
        lib = ctypes.CDLL(library)
    except OSError:
        return None
    if "brotli" in library:
        lib.BrotliEncoderMaxCompressedSize.restype = ctypes.c_size_t
        size = ctypes.c_size_t(lib.BrotliEncoderMaxCompressedSize(ctypes.c_size_t(len(data))))
        out = ctypes.create_string_buffer(size.value)
        done = lib.BrotliEncoderCompress(5, 22, 0, ctypes.c_size_t(len(data)), data, ctypes.byref(size), out)
        return out.raw[:size.value] if done else None
    lib.ZSTD_compressBound.restype = lib.ZSTD_compress.restype = ctypes.c_size_t
    bound = lib.ZSTD_compressBound(ctypes.c_size_t(len(data)))
    out = ctypes.create_string_buffer(bound)
    size = lib.ZSTD_compress(out, ctypes.c_size_t(bound), data, ctypes.c_size_t(len(data)), 3)
    return None if lib.ZSTD_isError(ctypes.c_size_t(size)) else out.raw[:size]


def encode(coding, data):
    if coding == "gzip":
        return gzip.compress(data, mtime=0)
    if coding == "deflate":
        return zlib.compress(data)
    if coding in ("br", "zstd"):
        return native_compress("libbrotlienc.so.1" if coding == "br" else "libzstd.so.1", data)
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/octet-stream", headers=()):
        if status in (204, 304):
            body = b""  # these answers have no body; bytes sent anyway would corrupt the next one
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("http://"):
            self.send_body(200, ("proxied " + self.path).encode(), "text/plain")
            return
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        if url.path != "/log":
            with STATE_LOCK:
                LOG.append([self.path, [[k.lower(), v] for k, v in self.headers.items()], self.client_address[1]])
        route = getattr(self, "route_" + url.path.strip("/").split("/")[0].replace("-", "_"), None)
        if route is None:
            self.send_body(404, b"no such route", "text/plain")
        else:
            route(url, query)

    def route_file(self, url, q):
        self.send_body(200, pattern(int(q["size"]), int(q.get("seed", "0"))))

    def route_text(self, url, q):
        self.send_body(200, q["body"].encode(), "text/plain")

    def route_page(self, url, q):
        self.send_body(200, q["html"].encode(), "text/html; charset=utf-8")

    def route_hops(self, url, q):
        left = int(url.path.rsplit("/", 1)[1])
        if left == 0:
            self.send_body(200, b"arrived", "text/plain")
        else:
            self.send_body(302, b"", headers=[("Location", str(left - 1))])

    def route_redirect(self, url, q):
        headers = [("Set-Cookie", "from_server=1; Path=/")]
        if "to" in q:
            headers.append(("Location", q["to"]))
        self.send_body(int(q["status"]), b"redirect body", "text/plain", headers)

    def route_location_bytes(self, url, q):
        # Written by hand: send_header would encode the value as Latin-1.
        self.wfile.write(b"HTTP/1.1 302 Found\r\nLocation: /caf\xc3\xa9\r\nContent-Length: 0\r\n\r\n")

    def route_status(self, url, q):
        self.send_body(int(q["code"]), b"status body", "text/plain")

    def route_echo(self, url, q):
        body = json.dumps({k.lower(): v for k, v in self.headers.items()}).encode()
        self.send_body(200, body, "application/json")

    def route_drop(self, url, q):
        body = pattern(int(q["size"]))
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[: int(q["send"])])
        self.wfile.flush()
        self.connection.shutdown(socket.SHUT_RDWR)
        self.close_connection = True

    def route_short(self, url, q):
        body = pattern(int(q["size"]))
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body[: int(q["send"])])
        self.close_connection = True

    def route_encoded(self, url, q):
        body = encode(q["coding"], pattern(int(q["size"])))
        if body is None:
            self.send_body(404, b"cannot encode", "text/plain")
            return
        send = int(q.get("send", len(body)))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Encoding", q["coding"])
        self.send_header("Content-Length", str(len(body)))
        if send < len(body):
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body[:send])

    def route_archive(self, url, q):
        self.send_body(200, gzip.compress(pattern(int(q["size"])), mtime=0), "application/gzip")

    def route_hold(self, url, q):
        body = pattern(int(q["size"]))
        send = int(q["send"])
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:send])
        self.wfile.flush()
        with STATE_LOCK:
            STATE_LOCK.wait_for(lambda: q["key"] in RELEASED)
        if q.get("then") == "drop":
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
            return
        self.wfile.write(body[send:])

    def route_stall(self, url, q):
        with STATE_LOCK:
            STATE_LOCK.wait_for(lambda: q["key"] in RELEASED)
        self.send_body(200, pattern(int(q["size"])))

    def route_release(self, url, q):
        with STATE_LOCK:
            RELEASED.add(q["key"])
            STATE_LOCK.notify_all()
        self.send_body(200, b"released", "text/plain")

    def route_barrier(self, url, q):
        key, wanted = q["key"], int(q["n"])
        with STATE_LOCK:
            ARRIVED[key] = ARRIVED.get(key, 0) + 1
            STATE_LOCK.notify_all()
            STATE_LOCK.wait_for(lambda: ARRIVED[key] >= wanted)
        self.send_body(200, pattern(int(q["size"]), ARRIVED[key]))

    def route_log(self, url, q):
        with STATE_LOCK:
            body = json.dumps(LOG).encode()
        self.send_body(200, body, "application/json")


def self_signed_context(folder):
    if not shutil.which("openssl"):
        return None
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256  # many downloads connect at once

    def handle_error(self, request, client_address):
        # Clients drop connections on purpose (a redirect released unread); that is no error.
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError)):
            super().handle_error(request, client_address)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    servers = [Server(("127.0.0.1", 0), Handler) for _ in range(2)]
    for server in servers:
        serve(server)
    tls_port = 0
    with tempfile.TemporaryDirectory() as folder:
        context = self_signed_context(folder) if "--tls" in sys.argv else None
        if context:
            tls = Server(("127.0.0.1", 0), Handler)
            tls.socket = context.wrap_socket(tls.socket, server_side=True)
            serve(tls)
            tls_port = tls.server_address[1]
    print("PORTS %d %d %d" % (servers[0].server_address[1], servers[1].server_address[1], tls_port), flush=True)
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)


if __name__ == "__main__":
    main()
