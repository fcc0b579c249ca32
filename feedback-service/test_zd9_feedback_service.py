#!/usr/bin/python3
"""Tests of the feedback service. Each runs the service as its own process on an ephemeral port
and talks HTTPS to it, trusting only a certificate authority made with openssl for the run.

  /usr/bin/python3 -m unittest discover -s feedback-service -p 'test_*.py'
"""

import asyncio
import contextlib
import hashlib
import hmac
import http.client
import importlib.util
import io
import json
import os
import re
import resource
import shutil
import signal
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "zd9_feedback_service.py")
ENDPOINT = "/v1/zd9/feedback"
KEY = "3f9c2a7e5b1d8064c3a9e2f7b5d1086a4c2e9f7b3d5a1c8e6f0b2d4a9c7e5f13"
MESSAGE_FOR_CODE = {
    200: "stored", 400: "invalid_request", 404: "not_found", 405: "method_not_allowed",
    411: "length_required", 413: "payload_too_large", 415: "unsupported_media_type",
    429: "rate_limited", 500: "db_error",
}
VALID = {
    "category": "bug",
    "message": "The knob jumps\nwhen I drag it \U0001F3B5",
    "plugin_name": "ZD-9",
    "plugin_version": "1.0.3",
    "os_name": "Linux",
    "daw_name": "Ardour",
}
FIELDS = tuple(VALID)

module_location = importlib.util.spec_from_file_location("zd9_feedback_service", SERVICE)
service_module = importlib.util.module_from_spec(module_location)
module_location.loader.exec_module(service_module)

pki = None  # the directory with ca.pem, server.pem and server.key
client_tls = None


def setUpModule():
    global pki, client_tls
    pki = tempfile.mkdtemp(prefix="zd9-feedback-pki-")
    with open(os.path.join(pki, "openssl.cnf"), "w") as f:
        f.write("[req]\ndistinguished_name = dn\n[dn]\n"
                "[ca]\nbasicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign\n"
                "[server]\nbasicConstraints = critical, CA:FALSE\n"
                "keyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\n"
                "subjectAltName = DNS:localhost, IP:127.0.0.1\n")

    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=pki, check=True, capture_output=True)

    for name in ("ca", "server"):
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-out", f"{name}.key")
    openssl("req", "-x509", "-new", "-config", "openssl.cnf", "-extensions", "ca", "-key", "ca.key",
            "-subj", "/CN=feedback test CA", "-days", "2", "-out", "ca.pem")
    openssl("req", "-new", "-config", "openssl.cnf", "-key", "server.key", "-subj", "/CN=localhost",
            "-out", "server.csr")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-set_serial", "1", "-days", "2", "-extfile", "openssl.cnf", "-extensions", "server",
            "-out", "server.pem")
    client_tls = ssl.create_default_context(cafile=os.path.join(pki, "ca.pem"))


def tearDownModule():
    shutil.rmtree(pki, ignore_errors=True)


def feedback(**changes):
    """A request body as the dialog lays it out (indented, non-ASCII as \\u escapes); a member
    changed to None is left out."""
    document = {name: value for name, value in {**VALID, **changes}.items() if value is not None}
    return json.dumps(document, indent=2).encode()


def expected_signature(status, message, user):
    return hmac.new(KEY.encode(), f"{status}|{message}|{user}".encode(), hashlib.sha256).hexdigest()


def check_reply(code, content_type, body):
    """The reply document, after checking that it has the agreed shape and a valid signature."""
    assert content_type == "application/json", content_type
    reply = json.loads(body)
    assert set(reply) == {"status", "message", "user", "signature"}, reply
    assert reply["status"] == ("ok" if code == 200 else "error"), (code, reply)
    assert reply["message"] == MESSAGE_FOR_CODE[code], (code, reply)
    assert (re.fullmatch("[0-9a-f]{16}", reply["user"]) if code == 200 else reply["user"] == ""), reply
    assert reply["signature"] == expected_signature(reply["status"], reply["message"], reply["user"]), reply
    return reply


def write_file(folder, name, text):
    """Writes `text` to folder/name in UTF-8; returns the path."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class Service:
    """The service running in a directory of its own, with its own configuration and database."""

    def __init__(self, key=KEY, **settings):
        self.dir = tempfile.mkdtemp(prefix="zd9-feedback-")
        for name in ("server.pem", "server.key"):
            shutil.copy(os.path.join(pki, name), self.dir)
        self.write("signing.key", key + "\n")
        self.config = self.write("config.json", json.dumps({
            "bind": "127.0.0.1", "port": 0, "certificate": "server.pem", "private_key": "server.key",
            "signing_key_file": "signing.key", "database": "feedback.db",
            "rate_limit": {"messages": 1000, "per_seconds": 60}, "max_body_bytes": 65536,
            **settings}))
        self.port_file = os.path.join(self.dir, "port")
        self.process = None

    def write(self, name, text):
        return write_file(self.dir, name, text)

    def command(self, *args):
        return [sys.executable, SERVICE, *args, "--config", self.config]

    def start(self, preexec_fn=None):
        with open(os.path.join(self.dir, "stderr"), "wb") as stderr:
            self.process = subprocess.Popen(self.command("serve", "--port-file", self.port_file),
                                            stdout=subprocess.PIPE, stderr=stderr, text=True,
                                            preexec_fn=preexec_fn)
        line = self.process.stdout.readline()  # printed once listening
        if not line.startswith("listening on https://127.0.0.1:"):
            raise AssertionError(f"the service did not start: {line!r} {self.log()}")
        with open(self.port_file) as f:
            self.port = int(f.read())
        assert line.strip().endswith(f":{self.port}"), line
        return self

    def stop(self, signum=signal.SIGTERM):
        """Stops the service as an init system would and returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signum)
        try:
            return self.process.wait(timeout=15)
        finally:
            self.process.stdout.close()

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        with open(os.path.join(self.dir, "stderr"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def rows(self):
        with contextlib.closing(sqlite3.connect(os.path.join(self.dir, "feedback.db"))) as db:
            db.row_factory = sqlite3.Row
            return [dict(row) for row in db.execute("SELECT * FROM feedback ORDER BY id")]

    def request(self, method="POST", path=ENDPOINT, body=None, content_type="application/json",
                source=None, headers=None):
        """Sends one request, from the address `source` if given; returns (HTTP code, checked reply
        or None for HEAD, headers)."""
        connection = http.client.HTTPSConnection("localhost", self.port, context=client_tls, timeout=10,
                                                 source_address=source and (source, 0))
        try:
            headers = {**({"Content-Type": content_type} if content_type else {}), **(headers or {})}
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            body = response.read()
            if method == "HEAD":
                return response.status, None, response.headers
            return (response.status, check_reply(response.status, response.getheader("Content-Type"), body),
                    response.headers)
        finally:
            connection.close()

    def post(self, body, **kwargs):
        code, reply, _ = self.request(body=body, **kwargs)
        return code, reply

    def raw(self, data):
        """Sends bytes as they are and returns (HTTP code, checked reply)."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as plain:
            with client_tls.wrap_socket(plain, server_hostname="localhost") as connection:
                connection.sendall(data)
                response = http.client.HTTPResponse(connection)
                response.begin()
                return response.status, check_reply(response.status, response.getheader("Content-Type"),
                                                    response.read())


def client_hello():
    """The first bytes of a TLS handshake, as a client sends them."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    handshake = client_tls.wrap_bio(incoming, outgoing, server_hostname="localhost")
    with contextlib.suppress(ssl.SSLWantReadError):
        handshake.do_handshake()
    return outgoing.read()


def trickle(connection, data, interval):
    """Sends data a byte at a time, one each `interval` seconds (well within the service's timeout
    for a read); returns the seconds until the service closed the connection, None if it did not."""
    started = time.monotonic()
    connection.settimeout(interval)
    for i in range(len(data)):
        try:
            connection.sendall(data[i:i + 1])
            if not connection.recv(1024):
                return time.monotonic() - started
            raise AssertionError("the service answered a request it has not had yet")
        except TimeoutError:
            continue  # still open
        except OSError:  # reset, or TLS ended
            return time.monotonic() - started
    return None


def can_bind(address):
    try:
        with socket.create_server((address, 0)):
            return True
    except OSError:
        return False


class ServiceTestCase(unittest.TestCase):
    def start_service(self, **settings):
        service = Service(**settings)
        self.addCleanup(service.remove)
        service.start()
        self.addCleanup(lambda: self.assertEqual(service.stop(), 0, service.log()))
        return service

    def serve_in_process(self, **attributes):
        """The service's server in this process, on an event loop in a thread of its own, its
        attributes changed (a short deadline, say) where a test cannot wait for the real ones;
        returns the Service and its log."""
        service = Service()
        self.addCleanup(service.remove)
        log = io.StringIO()
        redirect = contextlib.redirect_stderr(log)
        redirect.__enter__()
        self.addCleanup(redirect.__exit__, None, None, None)
        config = service_module.load_config(service.config)
        store = service_module.Store(config.database)
        store.create()
        server = service_module.FeedbackServer(
            config, KEY, service_module.make_tls_context(config), store,
            service_module.RateLimiter(config.rate_messages, config.rate_seconds))
        for name, value in attributes.items():
            setattr(server, name, value)
        loop = asyncio.new_event_loop()
        thread = threading.Thread(target=loop.run_forever)
        thread.start()
        self.addCleanup(loop.close)
        self.addCleanup(thread.join)
        self.addCleanup(loop.call_soon_threadsafe, loop.stop)
        service.port = asyncio.run_coroutine_threadsafe(server.start(), loop).result(10)[1]
        # Waits for the connections still being handled, each within its deadlines.
        self.addCleanup(lambda: asyncio.run_coroutine_threadsafe(server.stop(), loop).result(60))
        return service, log


class RequestTests(ServiceTestCase):
    def setUp(self):
        self.service = self.start_service()

    def test_a_message_is_stored_signed_and_listed(self):
        body = json.loads(feedback())
        body["screenshot"] = {"from": "a later version"}  # unknown members are ignored
        code, reply = self.service.post(json.dumps(body, indent=2).encode())
        self.assertEqual(code, 200)
        first, = self.service.rows()
        self.assertEqual(set(first), {"id", "received_at", "receipt", *FIELDS})  # nothing else, no address
        self.assertEqual({name: first[name] for name in FIELDS}, VALID)
        self.assertEqual(first["receipt"], reply["user"])
        self.assertRegex(first["received_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

        code, second_reply = self.service.post(feedback(message="Second", category="feature"))
        self.assertEqual(code, 200)
        self.assertNotEqual(second_reply["user"], reply["user"])

        listed = subprocess.run(self.service.command("list", "--json"), capture_output=True,
                                text=True, check=True).stdout
        self.assertEqual([(row["message"], row["receipt"]) for row in json.loads(listed)],
                         [(VALID["message"], reply["user"]), ("Second", second_reply["user"])])
        listed = subprocess.run(self.service.command("list"), capture_output=True, text=True,
                                check=True).stdout
        self.assertLess(listed.index("The knob jumps"), listed.index("Second"))
        self.assertIn("when I drag it \U0001F3B5", listed)
        self.assertIn("ZD-9 1.0.3  Linux  Ardour", listed)

    def test_acceptable_messages(self):
        astral = "\U0001F3B5" * 4000  # sent as 4000 surrogate pairs, still 4000 code points
        cases = [
            ("4000 astral code points", feedback(message=astral), "application/json"),
            ("4000 ASCII characters", feedback(message="x" * 4000), "application/json"),
            ("one character", feedback(message="?", category="other"), "application/json"),
            ("200-character host name", feedback(daw_name="D" * 200), "application/json"),
            ("charset given", feedback(), "application/json; charset=UTF-8"),
            ("raw UTF-8, no escapes", json.dumps(VALID, ensure_ascii=False).encode(), "application/json"),
        ]
        for name, body, content_type in cases:
            with self.subTest(name):
                code, reply = self.service.post(body, content_type=content_type)
                self.assertEqual(code, 200)
                stored = next(r for r in self.service.rows() if r["receipt"] == reply["user"])
                self.assertEqual({n: stored[n] for n in FIELDS}, json.loads(body))

    def test_invalid_requests_are_refused_and_not_stored(self):
        cases = [
            ("not JSON", b"category=bug&message=hello"),
            ("truncated JSON", feedback()[:-3]),
            ("JSON array", json.dumps([VALID]).encode()),
            ("JSON string", b'"hello"'),
            ("unknown category", feedback(category="Bug")),
            ("blank message", feedback(message=" \n\t ")),
            ("4001 ASCII characters", feedback(message="x" * 4001)),
            ("4001 astral code points", feedback(message="\U0001F3B5" * 4001)),
            ("201-character OS name", feedback(os_name="L" * 201)),
            ("not UTF-8", feedback(message="caf\u00e9").replace(b"\\u00e9", b"\xe9")),
            ("lone surrogate", feedback(message="x").replace(b'"x"', b'"x\\ud800"')),
            ("nested too deep", b"[" * 30000 + b"]" * 30000),
            ("empty body", b""),
        ]
        for name in FIELDS:
            cases += [(f"{name} missing", feedback(**{name: None})),
                      (f"{name} a number", json.dumps({**VALID, name: 7}).encode()),
                      (f"{name} null", json.dumps({**VALID, name: None}).encode())]
        for name, body in cases:
            with self.subTest(name):
                self.assertEqual(self.service.post(body)[0], 400)
        self.assertEqual(self.service.rows(), [])

    def test_refused_before_the_body_is_read(self):
        cases = [
            ("body one byte over the limit", 413,
             b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
             b"Content-Length: 65537\r\n\r\n" % ENDPOINT.encode() + b" " * 65537),
            # Nothing follows the headers: a service that waited for the body would time out.
            ("gigabyte announced", 413,
             b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
             b"Content-Length: 1000000000\r\n\r\n" % ENDPOINT.encode()),
            ("no Content-Length", 411,
             b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
             b"Connection: close\r\n\r\n" % ENDPOINT.encode()),
            ("chunked", 400,
             b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
             b"Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n" % ENDPOINT.encode()),
            ("unknown HTTP version", 400,
             b"POST %s HTTP/9.9\r\nHost: localhost\r\nContent-Length: 2\r\n\r\n{}" % ENDPOINT.encode()),
            ("Content-Length not a number", 400,
             b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
             b"Content-Length: -1\r\n\r\n" % ENDPOINT.encode()),
        ]
        for name, expected, request in cases:
            with self.subTest(name):
                started = time.monotonic()
                self.assertEqual(self.service.raw(request)[0], expected)
                self.assertLess(time.monotonic() - started, 5)
        # A client that writes the whole body before reading (as http.client does) still gets
        # the reply rather than a reset connection.
        self.assertEqual(self.service.post(feedback(message="x" * 70000))[0], 413)

    def test_expect_100_continue(self):
        body = feedback()
        cases = [  # (Content-Length, the first status line, whether the body is then sent)
            (len(body), b"HTTP/1.1 100", True),
            (10_000_000, b"HTTP/1.1 413", False),  # refused without asking for the body
        ]
        for length, first, sends_body in cases:
            with self.subTest(length=length):
                with socket.create_connection(("127.0.0.1", self.service.port), timeout=10) as plain, \
                        client_tls.wrap_socket(plain, server_hostname="localhost") as connection:
                    connection.sendall(b"POST %s HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\n"
                                       b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                                       % (ENDPOINT.encode(), length))
                    head = b""
                    while not head.endswith(b"\r\n\r\n") and (byte := connection.recv(1)):
                        head += byte
                    self.assertTrue(head.startswith(first), head)
                    if sends_body:
                        connection.sendall(body)
                        response = http.client.HTTPResponse(connection)
                        response.begin()
                        self.assertEqual(response.status, 200)
                        check_reply(200, response.getheader("Content-Type"), response.read())

    def test_other_media_types_are_refused(self):
        for content_type in ("text/plain", "application/x-www-form-urlencoded",
                             "application/json; charset=latin-1", None):
            with self.subTest(content_type):
                self.assertEqual(self.service.post(feedback(), content_type=content_type)[0], 415)
        self.assertEqual(self.service.rows(), [])

    def test_other_paths_and_methods(self):
        cases = [
            ("POST", "/v1/zd9/other", 404),
            ("POST", ENDPOINT + "/", 404),
            ("GET", "/", 404),
            ("GET", "/favicon.ico", 404),
            ("GET", ENDPOINT, 405),
            ("PUT", ENDPOINT, 405),
            ("DELETE", ENDPOINT, 405),
            ("OPTIONS", ENDPOINT, 405),
            ("HEAD", ENDPOINT, 405),
            ("BREW", ENDPOINT, 405),
        ]
        for method, path, expected in cases:
            with self.subTest(f"{method} {path}"):
                code, _, headers = self.service.request(method, path, body=feedback())
                self.assertEqual(code, expected)
                self.assertEqual(headers["Content-Type"], "application/json")
                if expected == 405:
                    self.assertEqual(headers["Allow"], "POST")
        self.assertEqual(self.service.rows(), [])

    def test_access_log_keeps_no_address_text_or_key(self):
        self.service.post(feedback(message="Secret plans for the EQ"))
        self.service.request("GET", "/nothing")
        log = self.service.log()
        self.assertRegex(log, rf"POST {ENDPOINT} 200 stored\n")
        self.assertRegex(log, r"GET /nothing 404 not_found\n")
        for private in ("Secret plans", "127.0.0.1", KEY):
            self.assertNotIn(private, log)

    def test_only_https_is_spoken(self):
        connection = http.client.HTTPConnection("127.0.0.1", self.service.port, timeout=10)
        with self.assertRaises((http.client.HTTPException, OSError)):
            connection.request("POST", ENDPOINT, body=feedback(),
                               headers={"Content-Type": "application/json"})
            connection.getresponse()
        connection.close()
        self.assertEqual(self.service.rows(), [])

    def test_a_stalled_client_does_not_hold_up_others(self):
        with socket.create_connection(("127.0.0.1", self.service.port)):  # never starts TLS
            started = time.monotonic()
            self.assertEqual(self.service.post(feedback())[0], 200)
            self.assertLess(time.monotonic() - started, 5)

    def test_listing_escapes_control_characters(self):
        hostile = "Fine\u009b2J\x1b]0;x\x07 \u202eevil\u2066 \x7f\U000e0001 \\u009b caf\u00e9 \U0001F3B5\nnext"
        code, _ = self.service.post(feedback(message=hostile, daw_name="Host\u202e"))
        self.assertEqual(code, 200)
        for arguments in (["list"], ["list", "--json"]):
            with self.subTest(" ".join(arguments)):
                listed = subprocess.run(self.service.command(*arguments), capture_output=True,
                                        text=True, check=True).stdout
                self.assertEqual([c for c in listed if not (c.isprintable() or c == "\n")], [])
                self.assertIn("caf\u00e9 \U0001F3B5", listed)  # readable text stays readable
                if "--json" in arguments:
                    row, = json.loads(listed)
                    self.assertEqual((row["message"], row["daw_name"]), (hostile, "Host\u202e"))
                else:
                    self.assertIn(r"Fine\u009b2J\u001b]0;x\u0007 \u202eevil\u2066", listed)

    def test_headers_that_could_be_read_two_ways_are_refused(self):
        body = feedback()
        start = b"POST %s HTTP/1.1\r\nHost: localhost\r\n" % ENDPOINT.encode()
        end = b"Content-Type: application/json\r\nContent-Length: %d\r\n" % len(body)
        cases = [  # (name, header lines in between, header lines after)
            ("space before the colon", b"Transfer-Encoding : chunked\r\n", b""),
            ("tab before the colon", b"Transfer-Encoding\t: chunked\r\n", b""),
            ("space before the colon, last", b"", b"Transfer-Encoding : chunked\r\n"),
            ("a name not a token", b"Transfer(Encoding): chunked\r\n", b""),
            ("no colon", b"", b"Transfer-Encoding chunked\r\n"),
            ("folded value", b"X-Note: a\r\n Transfer-Encoding: chunked\r\n", b""),
            ("Transfer-Encoding identity", b"transfer-encoding: identity\r\n", b""),
            ("Transfer-Encoding beside Content-Length", b"Transfer-Encoding: chunked\r\n", b""),
        ]
        for name, between, after in cases:
            with self.subTest(name):
                self.assertEqual(self.service.raw(start + between + end + after + b"\r\n" + body)[0], 400)
        self.assertEqual(self.service.rows(), [])
        self.assertEqual(self.service.raw(start + end + b"\r\n" + body)[0], 200)  # the same, well formed

    def test_only_plain_http_1_1_of_one_shape_is_read(self):
        body = feedback()
        line = b"POST %s HTTP/1.1\r\n" % ENDPOINT.encode()
        end = b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body)
        cap = service_module.MAX_HEADER_LINES
        cases = [  # (name, the request's head)
            ("bare LF after the request line", line[:-2] + b"\nHost: localhost\r\n" + end),
            ("bare LF after a header", line + b"Host: localhost\n" + end),
            ("bare LFs throughout", (line + b"Host: localhost\r\n" + end).replace(b"\r\n", b"\n")),
            ("bare CR in a value", line + b"X-Note: a\rb\r\n" + end),
            ("NUL in a value", line + b"Host: local\x00host\r\n" + end),
            ("escape in a value", line + b"X-Note: \x1b[2J\r\n" + end),
            ("DEL in a value", line + b"X-Note: a\x7fb\r\n" + end),
            ("absolute-form target", b"POST http://localhost%s HTTP/1.1\r\n" % ENDPOINT.encode() + end),
            ("absolute-form target, https", b"POST https://localhost%s HTTP/1.1\r\n" % ENDPOINT.encode() + end),
            ("asterisk-form target", b"POST * HTTP/1.1\r\n" + end),
            ("authority-form target", b"POST localhost:443 HTTP/1.1\r\n" + end),
            ("two spaces in the request line", line.replace(b" ", b"  ", 1) + end),
            ("a header line too many", line + b"X-Note: n\r\n" * (cap - 1) + end),
            ("head over 16 KB", line + b"X-Note: %s\r\n" % (b"n" * 16384) + end),
        ]
        for name, head in cases:
            with self.subTest(name):
                self.assertEqual(self.service.raw(head + body)[0], 400)
        self.assertEqual(self.service.rows(), [])
        accepted = [  # the edges of what is read
            ("as many header lines as allowed", line + b"X-Note: n\r\n" * (cap - 2) + end),
            ("tab and bytes over 127 in a value", line + b"X-Note: a\tb \xe9\r\n" + end),
            ("a query", line.replace(ENDPOINT.encode(), ENDPOINT.encode() + b"?from=dialog") + end),
        ]
        for name, head in accepted:
            with self.subTest(name):
                self.assertEqual(self.service.raw(head + body)[0], 200)

    def test_tls_1_2_only_with_forward_secrecy_and_aead(self):
        cases = [  # (cipher suite offered by a TLS 1.2 client, accepted)
            ("ECDHE-ECDSA-AES128-SHA", False),
            ("ECDHE-ECDSA-AES256-SHA384", False),
            ("ECDHE-ECDSA-AES128-GCM-SHA256", True),
            ("ECDHE-ECDSA-AES256-GCM-SHA384", True),
            ("ECDHE-ECDSA-CHACHA20-POLY1305", True),
        ]
        for suite, accepted in cases:
            with self.subTest(suite):
                context = ssl.create_default_context(cafile=os.path.join(pki, "ca.pem"))
                context.maximum_version = ssl.TLSVersion.TLSv1_2
                context.set_ciphers(suite)
                with socket.create_connection(("127.0.0.1", self.service.port), timeout=10) as plain:
                    if accepted:
                        with context.wrap_socket(plain, server_hostname="localhost") as connection:
                            self.assertEqual(connection.cipher()[:2], (suite, "TLSv1.2"))
                    else:
                        with self.assertRaises(ssl.SSLError):
                            context.wrap_socket(plain, server_hostname="localhost")
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=10) as plain, \
                client_tls.wrap_socket(plain, server_hostname="localhost") as connection:
            self.assertEqual(connection.version(), "TLSv1.3")


class ConnectionLimitTests(ServiceTestCase):
    def test_a_trickling_request_is_cut_off_at_its_deadline(self):
        head_deadline, request_deadline = 1.0, 2.0
        service, log = self.serve_in_process(head_deadline=head_deadline, request_deadline=request_deadline)
        head = (b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                % ENDPOINT.encode())
        cases = [  # (name, what is sent once TLS is up (None: no TLS), what then trickles in, deadline)
            ("during the TLS handshake", None, client_hello(), head_deadline),
            ("in the headers", b"", head, head_deadline),
            ("in the body", head + b"Content-Length: 300\r\n\r\n", feedback(message="y" * 300),
             request_deadline),
        ]
        for name, sent, trickled, deadline in cases:
            with self.subTest(name), contextlib.ExitStack() as opened:
                connection = opened.enter_context(socket.create_connection(("127.0.0.1", service.port)))
                if sent is not None:
                    connection = opened.enter_context(
                        client_tls.wrap_socket(connection, server_hostname="localhost"))
                    connection.sendall(sent)
                # A byte each 0.1 s, well within the timeout for a read; 50 outlast the deadline.
                cut_after = trickle(connection, trickled[:50], 0.1)
                self.assertIsNotNone(cut_after, "never cut off")
                self.assertGreater(cut_after, deadline / 2)  # cut off by the deadline, not refused
                self.assertLess(cut_after, deadline + 3)
        self.assertEqual(service.rows(), [])
        for line in ("TLS handshake not finished in time", "request headers not received in time",
                     "request body not received in time"):
            self.assertIn(line, log.getvalue())
        # A request sent at once is well within the deadline.
        self.assertEqual(service.post(feedback())[0], 200)

    def test_one_address_cannot_take_every_connection(self):
        service = self.start_service()
        other_address = can_bind("127.0.0.2")
        with contextlib.ExitStack() as held:
            for _ in range(service_module.MAX_CONNECTIONS_PER_ADDRESS):  # no TLS: each waits
                held.enter_context(socket.create_connection(("127.0.0.1", service.port)))
            with self.assertRaises(OSError):  # dropped before the handshake
                service.request(body=feedback())
            if other_address:
                self.assertEqual(service.post(feedback(), source="127.0.0.2")[0], 200)
        # Once those have gone, the address is served again.
        for _ in range(50):
            with contextlib.suppress(OSError):
                self.assertEqual(service.post(feedback())[0], 200)
                break
            time.sleep(0.1)
        else:
            self.fail("connections from 127.0.0.1 were still refused")
        self.assertEqual(len(service.rows()), 2 if other_address else 1)

    def test_connection_table(self):
        table = service_module.ConnectionTable(total=5, per_address=2, receiving=3, exempt={"proxy"})
        steps = [  # (operation, connection: address and number, refusal (words of it) or dropped)
            ("open", "a1", None), ("open", "a2", None),
            ("open", "a3", "from one address"),
            ("open", "b1", None),  # counted per address
            ("open", "c1", "dropped a1"),  # one receiving too many: the busiest address's oldest
            ("close", "a1", None),
            ("open", "d1", "dropped a2"),  # all alike: the oldest of all
            ("received", "c1", None),  # has its request: no longer receiving
            ("open", "e1", None),
            ("open", "f1", "at once"),  # the total is reached
            ("close", "b1", None), ("close", "c1", None), ("close", "d1", None),
            ("open", "a3", None),  # a2 is still open, but only one from "a" now
            ("close", "a2", None), ("close", "e1", None),
            ("open", "proxy1", None), ("open", "proxy2", None),
            ("open", "proxy3", "dropped proxy1"),  # no cap per address, but the receiving bound
            ("close", "proxy1", None), ("close", "a3", None), ("close", "proxy2", None),
            ("close", "proxy3", None),
            ("open", "a4", None), ("open", "a5", None),  # all closed: a full share again
        ]
        for step, (operation, connection, outcome) in enumerate(steps):
            address = connection.rstrip("0123456789")
            with self.subTest(step=step, operation=operation, connection=connection):
                if operation == "close":
                    table.close(address, connection)
                elif operation == "received":
                    table.received(connection)
                else:
                    refusal, dropped = table.open(address, connection)
                    if outcome is None or outcome.startswith("dropped"):
                        self.assertIsNone(refusal)
                        self.assertEqual(dropped, outcome and outcome.split()[1])
                    else:
                        self.assertIn(outcome, refusal)
                        self.assertIsNone(dropped)
        self.assertEqual((len(table), table.receiving()), (2, 2))


class LogTests(ServiceTestCase):
    def test_logged_request_pieces_are_escaped_and_cut(self):
        cut = service_module.LOG_PIECE_CHARS
        cases = [  # (name, method or path as received, as logged)
            ("escape sequence", "\x1b[2J\x1b]0;owned\x07", r"\u001b[2J\u001b]0;owned\u0007"),
            ("C1 control sequence introducer", "\x9b31mGET", r"\u009b31mGET"),
            ("right-to-left override", "\u202eTEG", r"\u202eTEG"),
            ("isolates and marks", "\u2066\u200f\u061c", r"\u2066\u200f\u061c"),
            ("DEL", "GE\x7fT", r"GE\u007fT"),
            ("line breaks", "A\r\nB\u2028", r"A\u000d\u000aB\u2028"),
            ("backslash, so no text can pose as an escape", r"\u202e", r"\u005cu202e"),
            ("space", "a b", r"a\u0020b"),
            ("just short enough", "M" * cut, "M" * cut),
            ("too long", "M" * 65536, "M" * cut + "...(cut)"),
            ("escapes count as one", "\x1b" * (cut + 1), r"\u001b" * cut + "...(cut)"),
            ("nothing", "", "-"),
            ("not read", None, "-"),
        ]
        for name, piece, logged in cases:
            with self.subTest(name):
                self.assertEqual(service_module.loggable(piece), logged)

    def test_log_lines_are_whole_and_inert(self):
        # Whatever a log line is given (an exception's text, say) it stays one printable line.
        stream = io.StringIO()
        with contextlib.redirect_stderr(stream):
            service_module.log("first\nsecond \x1b[2J \x9b \u202e caf\u00e9 \U0001F3B5")
        self.assertRegex(stream.getvalue(),
                         r"^\S+Z first\\u000asecond \\u001b\[2J \\u009b \\u202e caf\u00e9 \U0001F3B5\n$")

    def test_lines_logged_at_once_stay_whole(self):
        script = textwrap.dedent("""
            import runpy, sys, threading
            log = runpy.run_path(sys.argv[1])["log"]
            sys.setswitchinterval(1e-6)  # switch threads as often as possible

            def write(name):
                for i in range(3000):
                    log(f"{name} {i} " + name * (i % 300))

            threads = [threading.Thread(target=write, args=(name,)) for name in "abcd"]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            """)
        result = subprocess.run([sys.executable, "-c", script, SERVICE], capture_output=True,
                                text=True, timeout=120, check=True)
        lines = result.stderr.split("\n")
        self.assertEqual(lines.pop(), "")
        self.assertEqual(len(lines), 4 * 3000)
        self.assertEqual([line for line in lines if not re.fullmatch(r"\S+Z ([a-d]) \d+ \1*", line)], [])

    def test_requests_cannot_drive_or_fill_the_log(self):
        service = self.start_service()
        line_cap = service_module.MAX_REQUEST_LINE_BYTES
        cases = [  # (name, request line, code)
            ("controls in the method", b"\x1b[2J\x9b31m\xe2\x80\xaeBREW %s HTTP/1.1" % ENDPOINT.encode(), 400),
            ("controls in the path", b"GET /\x1b[2J\x9b31m\xe2\x80\xae HTTP/1.1", 400),
            ("long method", b"M" * (line_cap - 100) + b" / HTTP/1.1", 404),
            ("request line too long", b"M" * line_cap + b" %s HTTP/1.1" % ENDPOINT.encode(), 400),
            ("request line far too long", b"M" * 60000 + b" / HTTP/1.1", 400),
        ]
        for name, request_line, code in cases:
            with self.subTest(name):
                self.assertEqual(service.raw(request_line + b"\r\nHost: localhost\r\n\r\n")[0], code)
        log = service.log()
        self.assertTrue(all(c.isprintable() or c == "\n" for c in log), ascii(log))
        self.assertIn(r"\u001b[2J\u009b31m\u00e2\u0080\u00aeBREW ", log)
        self.assertIn(r"GET /\u001b[2J\u009b31m\u00e2\u0080\u00ae 400", log)
        self.assertIn("M" * service_module.LOG_PIECE_CHARS + "...(cut) / 404", log)
        self.assertEqual(len(re.findall(r"^\S+Z - - 400 invalid_request$", log, re.M)), 2)
        self.assertLess(max(len(line) for line in log.splitlines()), 400)

    def test_stray_requests_have_their_own_limit_and_repeated_refusals_are_logged_once(self):
        service = self.start_service(rate_limit={"messages": 1, "per_seconds": 600})
        strays = service_module.STRAY_REQUESTS
        self.assertEqual([service.post(feedback())[0] for _ in range(3)], [200, 429, 429])
        codes = [service.request("BREW", ENDPOINT)[0] for _ in range(strays + 2)]
        self.assertEqual(codes, [405] * strays + [429] * 2)
        self.assertEqual(service.raw(b"\x1b\r\n\r\n")[0], 429)  # malformed ones count too
        other_address = can_bind("127.0.0.2")
        if other_address:  # counted per address
            self.assertEqual(service.request("BREW", ENDPOINT, source="127.0.0.2")[0], 405)
        log = service.log()
        self.assertEqual(len(re.findall(r" BREW /\S+ 405 ", log)), strays + other_address)
        self.assertEqual(len(re.findall(" 429 rate_limited", log)), 2, log)  # one per limit


class RateLimitTests(ServiceTestCase):
    def test_fourth_post_in_the_window_is_refused(self):
        service = self.start_service(rate_limit={"messages": 3, "per_seconds": 60})
        # Every POST to the endpoint counts, a refused one too; other paths do not.
        codes = [service.post(feedback())[0], service.post(b"not json")[0],
                 service.post(feedback(), content_type="text/plain")[0],
                 service.request("POST", "/elsewhere", body=feedback())[0],
                 service.post(feedback())[0]]
        self.assertEqual(codes, [200, 400, 415, 404, 429])
        self.assertEqual(len(service.rows()), 1)

    def test_window_slides(self):
        now = [0.0]
        limiter = service_module.RateLimiter(3, 60, clock=lambda: now[0])
        steps = [  # (time, address, admitted)
            (0, "a", True), (10, "a", True), (20, "a", True), (30, "a", False),
            (30, "b", True),  # counted per address
            (59.9, "a", False), (60, "a", True),  # the first has left the window
            (61, "a", False), (70, "a", True), (80, "a", True), (81, "a", False),
        ]
        for at, address, admitted in steps:
            with self.subTest(at=at, address=address):
                now[0] = at
                self.assertEqual(limiter.admit(address), admitted)

    def test_quiet_addresses_are_forgotten_and_start_afresh(self):
        now = [0.0]
        limiter = service_module.RateLimiter(2, 60, clock=lambda: now[0])
        quiet = [f"10.0.{i // 256}.{i % 256}" for i in range(1000)]
        for address in quiet:
            self.assertTrue(limiter.admit(address))
        now[0] = 30
        self.assertEqual([limiter.admit("busy") for _ in range(3)], [True, True, False])
        self.assertEqual(len(limiter), 1001)  # nothing has left the window yet

        now[0] = 60  # the thousand have gone quiet, "busy" has not
        for _ in range(1000):
            limiter.admit("newcomer")
            if len(limiter) == 2:
                break
        self.assertEqual(len(limiter), 2)
        self.assertFalse(limiter.admit("busy"))  # its admissions are still kept
        self.assertEqual([limiter.admit(quiet[0]) for _ in range(3)], [True, True, False])
        now[0] = 90
        self.assertEqual([limiter.admit("busy") for _ in range(3)], [True, True, False])

    def test_the_table_follows_the_active_addresses(self):
        # One new address a second, each sending once: only the last minute's are remembered.
        now = [0.0]
        limiter = service_module.RateLimiter(5, 60, clock=lambda: now[0])
        most = 0
        for second in range(5000):
            now[0] = second
            self.assertTrue(limiter.admit(f"address {second}"))
            most = max(most, len(limiter))
        self.assertLessEqual(most, 61)

    def test_only_the_first_refusal_in_a_row_is_worth_logging(self):
        now = [0.0]
        limiter = service_module.RateLimiter(1, 60, clock=lambda: now[0])
        steps = [  # (time, address, (admitted, first refusal))
            (0, "a", (True, False)), (1, "a", (False, True)), (2, "a", (False, False)),
            (3, "b", (True, False)), (4, "b", (False, True)), (5, "a", (False, False)),
            (60, "a", (True, False)), (61, "a", (False, True)),
            (200, "a", (True, False)), (201, "a", (False, True)),  # after being forgotten
        ]
        for at, address, expected in steps:
            with self.subTest(at=at, address=address):
                now[0] = at
                self.assertEqual(limiter.check(address), expected)


class ProxyTests(ServiceTestCase):
    def test_the_client_address_is_taken_from_trusted_proxies_only(self):
        if not can_bind("127.0.0.2"):
            self.skipTest("this system lets no socket bind 127.0.0.2, needed for an untrusted peer")
        service = self.start_service(rate_limit={"messages": 1, "per_seconds": 600},
                                     trusted_proxies=["127.0.0.1"])
        steps = [  # (connecting from, headers, code): one message per client address
            ("127.0.0.1", {"X-Real-IP": "192.0.2.1"}, 200),
            ("127.0.0.1", {"X-Real-IP": "192.0.2.1"}, 429),  # the same client, through the proxy
            ("127.0.0.1", {"X-Real-IP": "192.0.2.2"}, 200),  # another one
            ("127.0.0.1", {"X-Real-IP": "::ffff:192.0.2.2"}, 429),  # the same, spelt otherwise
            ("127.0.0.2", {"X-Real-IP": "192.0.2.3"}, 200),  # not a proxy: its own address counts
            ("127.0.0.2", {"X-Real-IP": "192.0.2.4"}, 429),
            ("127.0.0.1", {"X-Real-IP": "no address"}, 200),  # unreadable: the proxy's own counts
            ("127.0.0.1", {"X-Forwarded-For": "192.0.2.5"}, 429),  # only X-Real-IP is read
            ("127.0.0.1", {}, 429),
        ]
        for step, (source, headers, code) in enumerate(steps):
            with self.subTest(step=step, source=source, headers=headers):
                self.assertEqual(service.post(feedback(), source=source, headers=headers)[0], code)
        self.assertNotIn("192.0.2", service.log())  # the access log keeps no address


class StorageFailureTests(ServiceTestCase):
    def test_failed_insert_is_reported_and_logged_without_the_text(self):
        service = self.start_service()
        with contextlib.closing(sqlite3.connect(os.path.join(service.dir, "feedback.db"))) as db:
            db.execute("CREATE TRIGGER refuse BEFORE INSERT ON feedback "
                       "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END")
            db.commit()
            self.assertEqual(service.post(feedback(message="Lost words"))[0], 500)
            self.assertIn("disk on fire", service.log())
            self.assertNotIn("Lost words", service.log())
            db.execute("DROP TRIGGER refuse")
            db.commit()
        self.assertEqual(service.post(feedback())[0], 200)  # and it recovers
        self.assertEqual(len(service.rows()), 1)


class DurabilityTests(unittest.TestCase):
    def test_every_acknowledged_message_survives_sigkill(self):
        service = Service()
        self.addCleanup(service.remove)
        service.start()
        acknowledged, stop = [], threading.Event()

        def send():
            while not stop.is_set() and len(acknowledged) < 500:
                try:
                    code, reply = service.post(feedback(message=f"number {len(acknowledged)}"))
                except OSError:
                    return  # killed
                if code == 200:
                    acknowledged.append(reply["user"])

        senders = [threading.Thread(target=send) for _ in range(3)]
        for sender in senders:
            sender.start()
        while len(acknowledged) < 20 and all(s.is_alive() for s in senders):
            time.sleep(0.01)
        service.process.kill()  # SIGKILL, with requests in flight
        stop.set()
        for sender in senders:
            sender.join(30)
        service.stop()
        self.assertGreaterEqual(len(acknowledged), 20)
        self.assertLessEqual(set(acknowledged), {row["receipt"] for row in service.rows()})

    def test_a_full_disk_is_answered_500_and_loses_nothing(self):
        # A file size limit on the service stands for a full disk: writes past it fail (EFBIG)
        # as they would with no space left, and SIGXFSZ is ignored as the service would not be
        # killed by a full disk either.
        service = Service()
        self.addCleanup(service.remove)
        service.start(preexec_fn=lambda: signal.signal(signal.SIGXFSZ, signal.SIG_IGN))
        self.addCleanup(lambda: service.stop())
        self.assertEqual(service.post(feedback())[0], 200)
        files = [os.path.join(service.dir, name) for name in ("feedback.db", "feedback.db-wal")]
        limit = max(os.path.getsize(f) for f in files if os.path.exists(f))
        resource.prlimit(service.process.pid, resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))
        codes, acknowledged = [], []
        for i in range(200):  # until the files must grow
            code, reply = service.post(feedback(message=f"{i} " + "x" * 3990))
            codes.append(code)
            if code == 200:
                acknowledged.append(reply["user"])
            elif codes.count(500) >= 3:
                break
        self.assertEqual(set(codes), {200, 500} if acknowledged else {500}, codes)
        self.assertIn("storing a message failed", service.log())
        resource.prlimit(service.process.pid, resource.RLIMIT_FSIZE,
                         (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        self.assertEqual(service.post(feedback(message="after"))[0], 200)  # and it recovers
        self.assertEqual(service.stop(), 0)
        receipts = {row["receipt"] for row in service.rows()}
        self.assertLessEqual(set(acknowledged), receipts)
        self.assertEqual(len(receipts), 2 + len(acknowledged))  # nothing refused was stored


class CommandLineTests(unittest.TestCase):
    def test_bad_configurations_are_refused(self):
        def remove(name):
            return lambda service: os.remove(os.path.join(service.dir, name))

        def write(name, text):
            return lambda service: service.write(name, text)

        cases = [  # (name, change to a working setup, words the error must contain)
            ("short key", write("signing.key", KEY[:63]), "64 characters"),
            ("long key", write("signing.key", KEY + "0"), "64 characters"),
            ("two keys", write("signing.key", KEY[:32] + " " + KEY[32:63]), "64 characters"),
            ("no key file", remove("signing.key"), "signing.key"),
            ("no certificate", remove("server.pem"), "server.pem"),
            ("no private key", remove("server.key"), "server.key"),
            ("key not matching", lambda service: shutil.copy(os.path.join(pki, "ca.key"),
                                                              os.path.join(service.dir, "server.key")),
             "certificate"),
            ("config not JSON", write("config.json", "port = 8443"), "not valid JSON"),
            ("misspelt setting", write("config.json", json.dumps({"prot": 1})), "prot"),
            ("trusted proxies not a list", write("config.json", json.dumps({
                "trusted_proxies": "127.0.0.1", "certificate": "server.pem",
                "private_key": "server.key", "signing_key_file": "signing.key"})), "trusted_proxies"),
            ("trusted proxy not an address", write("config.json", json.dumps({
                "trusted_proxies": ["proxy.example"], "certificate": "server.pem",
                "private_key": "server.key", "signing_key_file": "signing.key"})), "proxy.example"),
            ("port out of range", write("config.json", json.dumps({
                "port": 70000, "certificate": "server.pem", "private_key": "server.key",
                "signing_key_file": "signing.key"})), "port"),
        ]
        for name, change, words in cases:
            with self.subTest(name):
                service = Service()
                try:
                    change(service)
                    result = subprocess.run(service.command("serve", "--port-file", service.port_file),
                                            capture_output=True, text=True, timeout=30)
                    self.assertEqual(result.returncode, 2)
                    self.assertIn(words, result.stderr)
                    self.assertNotIn(KEY[:32], result.stderr)
                    self.assertFalse(os.path.exists(service.port_file))
                finally:
                    service.remove()

    def test_stops_cleanly_on_sigterm_and_sigint(self):
        for signum in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signum.name):
                service = Service()
                try:
                    service.start()
                    self.assertEqual(service.stop(signum), 0)
                    self.assertIn("stopped", service.log())
                finally:
                    service.remove()

    def test_new_key(self):
        keys = [subprocess.run([sys.executable, SERVICE, "new-key"], capture_output=True, text=True,
                               check=True).stdout.strip() for _ in range(2)]
        for key in keys:
            self.assertRegex(key, "^[0-9a-f]{64}$")
        self.assertNotEqual(keys[0], keys[1])

    def test_list_without_a_database(self):
        service = Service()
        try:
            result = subprocess.run(service.command("list"), capture_output=True, text=True)
            self.assertEqual(result.returncode, 2)
            self.assertIn("no database", result.stderr)
        finally:
            service.remove()


if __name__ == "__main__":
    unittest.main()
