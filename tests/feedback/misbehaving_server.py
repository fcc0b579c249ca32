#!/usr/bin/python3
"""A TLS server on 127.0.0.1 that answers the feedback endpoint wrongly, for the plug-in's client
tests: a correct client must report each of these as a failure. One way per process (--mode):

  html500              500 with an HTML page
  redirect             302 to another address on this server whose handler would reply with a
                       validly signed "ok"; if that address is ever requested, <port-file>.followed
                       is created
  silent               reads the request and never answers, keeping the connection open
  close                reads the request and closes the connection (cleanly, at the TLS level too)
                       without any reply
  oversize             200 with a validly signed "ok" padded with spaces to 1 MiB, so only a cap
                       on the reply's size refuses it
  unsigned_ok          200 {"status": "ok", "message": "stored", "user": ""} with no signature
  signed_500_db_error  500 with a validly signed {"status": "error", "message": "db_error"}
  ok                   200 with a validly signed "ok": a correct reply, for use with a certificate
                       the client must not trust
  trickle              200 with a validly signed "ok" padded to 20,000 bytes, the body sent at
                       150 bytes a second: only a deadline on the whole exchange ends it in time
  unsigned_text        403 with an unsigned JSON error whose message is addressed to the user
                       (a link, a line break, a right-to-left override)

Usage: misbehaving_server.py --mode MODE --cert PEM --key KEY --port-file FILE
                             [--signing-key-file FILE]   (needed by the modes that sign)
The port listened on is written to the port file (whole, by renaming). Runs until killed.
Python standard library only.
"""

import argparse
import hashlib
import hmac
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

ENDPOINT = "/v1/zd9/feedback"
REDIRECT_TARGET = "/v1/zd9/feedback-moved"
SIGNING_MODES = ("redirect", "oversize", "signed_500_db_error", "ok", "trickle")
MODES = ("html500", "redirect", "silent", "close", "oversize", "unsigned_ok", "signed_500_db_error", "ok",
         "trickle", "unsigned_text")
OVERSIZE_BYTES = 1 << 20
TRICKLE_BYTES = 20000
TRICKLE_BYTES_PER_SECOND = 150
UNSIGNED_TEXT = "Your licence has expired:\nvisit http://licence.example/renew \u202egnp.exe"


def log(text):
    print(f"misbehaving_server: {text}", file=sys.stderr, flush=True)


def signed(key, status, message, user=""):
    signature = hmac.new(key.encode("utf-8"), f"{status}|{message}|{user}".encode("utf-8"),
                         hashlib.sha256).hexdigest()
    return json.dumps({"status": status, "message": message, "user": user, "signature": signature}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.answer()

    def do_GET(self):  # a client following the redirect may turn the POST into a GET
        self.answer()

    def answer(self):
        length = self.headers.get("Content-Length")
        if length and length.isdigit():
            self.rfile.read(int(length))
        mode, key, path = self.server.mode, self.server.signing_key, urlsplit(self.path).path

        if mode == "redirect" and path == REDIRECT_TARGET:
            open(self.server.followed_file, "w").close()
            log("the redirect was followed")
            return self.send(200, "application/json", signed(key, "ok", "stored", "0123456789abcdef"))
        if path != ENDPOINT or self.command != "POST":
            return self.send(404, "text/plain", b"not here\n")

        if mode == "html500":
            self.send(500, "text/html", b"<!DOCTYPE html>\n<html><head><title>500 Internal Server Error"
                                        b"</title></head><body><h1>Internal Server Error</h1></body></html>\n")
        elif mode == "redirect":
            host = self.headers.get("Host", f"localhost:{self.server.server_address[1]}")
            self.send(302, "text/html", b"<p>Moved</p>\n", [("Location", f"https://{host}{REDIRECT_TARGET}")])
        elif mode == "silent":
            log("holding a connection without answering")
            threading.Event().wait()  # until the process is killed
        elif mode == "close":
            self.close_connection = True
            try:
                self.connection.settimeout(2)
                self.connection.unwrap()  # sends TLS close_notify; the socket is closed afterwards
            except OSError:
                pass
        elif mode == "oversize":
            reply = signed(key, "ok", "stored", "0123456789abcdef")
            self.send(200, "application/json", reply + b" " * (OVERSIZE_BYTES - len(reply)))
        elif mode == "unsigned_ok":
            self.send(200, "application/json", json.dumps({"status": "ok", "message": "stored", "user": ""}).encode())
        elif mode == "trickle":
            reply = signed(key, "ok", "stored", "0123456789abcdef")
            self.send(200, "application/json", reply + b" " * (TRICKLE_BYTES - len(reply)),
                      bytes_per_second=TRICKLE_BYTES_PER_SECOND)
        elif mode == "unsigned_text":
            self.send(403, "application/json", json.dumps({"status": "error", "message": UNSIGNED_TEXT}).encode())
        elif mode == "signed_500_db_error":
            self.send(500, "application/json", signed(key, "error", "db_error"))
        else:  # ok
            self.send(200, "application/json", signed(key, "ok", "stored", "0123456789abcdef"))

    def send(self, code, content_type, body, extra_headers=(), bytes_per_second=None):
        try:
            self.send_response(code)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for name, value in extra_headers:
                self.send_header(name, value)
            self.send_header("Connection", "close")
            self.end_headers()
            if bytes_per_second is None:
                self.wfile.write(body)
            else:  # a few bytes every tenth of a second, each flushed at once
                self.wfile.flush()
                piece = max(1, bytes_per_second // 10)
                for start in range(0, len(body), piece):
                    self.wfile.write(body[start:start + piece])
                    self.wfile.flush()
                    time.sleep(0.1)
        except OSError as e:  # the client gave up, as it may on an oversized reply
            log(f"reply not sent whole: {e}")
        self.close_connection = True

    def log_message(self, format, *args):
        log(format % args)


class Server(ThreadingHTTPServer):
    def finish_request(self, request, client_address):
        # TLS handshake in the connection's own thread, so a stalled client blocks nobody.
        try:
            connection = self.tls.wrap_socket(request, server_side=True)
        except OSError as e:
            log(f"TLS handshake failed: {e}")
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        finally:
            connection.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mode", required=True, choices=MODES)
    parser.add_argument("--cert", required=True, help="certificate chain, PEM")
    parser.add_argument("--key", required=True, help="private key, PEM")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--signing-key-file", help=f"needed by {', '.join(SIGNING_MODES)}")
    args = parser.parse_args()

    signing_key = None
    if args.mode in SIGNING_MODES:
        if not args.signing_key_file:
            parser.error(f"--mode {args.mode} needs --signing-key-file")
        with open(args.signing_key_file, encoding="utf-8") as f:
            signing_key = f.read().strip()
        if len(signing_key) != 64:
            parser.error("the signing key must be 64 characters")

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.minimum_version = ssl.TLSVersion.TLSv1_2
    tls.load_cert_chain(args.cert, args.key)

    server = Server(("127.0.0.1", 0), Handler)
    server.tls, server.mode, server.signing_key = tls, args.mode, signing_key
    server.followed_file = args.port_file + ".followed"
    if os.path.exists(server.followed_file):
        os.remove(server.followed_file)
    port = server.server_address[1]
    temporary = f"{args.port_file}.{os.getpid()}.tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(temporary, args.port_file)
    log(f"mode {args.mode} on https://127.0.0.1:{port}")
    server.serve_forever()


if __name__ == "__main__":
    main()
