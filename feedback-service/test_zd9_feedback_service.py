#!/usr/bin/python3
"""Tests of the feedback service. Each runs the service as its own process on an ephemeral port
and talks HTTPS to it, trusting only a certificate authority made with openssl for the run.

  /usr/bin/python3 -m unittest discover -s feedback-service -p 'test_*.py'
"""

import contextlib
import hashlib
import hmac
import http.client
import importlib.util
import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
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
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def command(self, *args):
        return [sys.executable, SERVICE, *args, "--config", self.config]

    def start(self):
        with open(os.path.join(self.dir, "stderr"), "wb") as stderr:
            self.process = subprocess.Popen(self.command("serve", "--port-file", self.port_file),
                                            stdout=subprocess.PIPE, stderr=stderr, text=True)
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

    def request(self, method="POST", path=ENDPOINT, body=None, content_type="application/json"):
        """Sends one request; returns (HTTP code, checked reply or None for HEAD, headers)."""
        connection = http.client.HTTPSConnection("localhost", self.port, context=client_tls, timeout=10)
        try:
            headers = {"Content-Type": content_type} if content_type else {}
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


class ServiceTestCase(unittest.TestCase):
    def start_service(self, **settings):
        service = Service(**settings)
        self.addCleanup(service.remove)
        service.start()
        self.addCleanup(lambda: self.assertEqual(service.stop(), 0, service.log()))
        return service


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
            ("chunked", 411,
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
