#!/usr/bin/python3
"""The feedback service behind nginx, run with the configuration README.md documents
(nginx-zd9-feedback.conf, its placeholders filled in), unprivileged on loopback ports.

  /usr/bin/python3 feedback-service/test_zd9_feedback_nginx.py
"""

import http.client
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_zd9_feedback_service as base  # noqa: E402  (its Service, PKI and helpers)

from test_zd9_feedback_service import ENDPOINT, can_bind, check_reply, feedback, write_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NGINX = shutil.which("nginx") or ("/usr/sbin/nginx" if os.path.exists("/usr/sbin/nginx") else None)


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as s:
        return s.getsockname()[1]


class Nginx:
    """nginx in a directory of its own, with the documented site configuration in its http block."""

    def __init__(self, service_port):
        self.dir = tempfile.mkdtemp(prefix="zd9-nginx-")
        os.chmod(self.dir, 0o755)  # nginx's workers run as nobody when it is started as root
        self.port = free_port()
        with open(os.path.join(HERE, "nginx-zd9-feedback.conf"), encoding="utf-8") as f:
            site = f.read()
        for name, value in {"SERVER_NAME": "localhost", "LISTEN": f"127.0.0.1:{self.port}",
                            "CERTIFICATE": os.path.join(base.pki, "server.pem"),
                            "PRIVATE_KEY": os.path.join(base.pki, "server.key"),
                            "SERVICE": f"127.0.0.1:{service_port}"}.items():
            site = site.replace(f"@{name}@", value)
        assert "@" not in site.split("#")[0], "a placeholder left unfilled"
        self.write("zd9-feedback.conf", site)
        temporary = "\n".join(f"    {kind}_temp_path {self.dir}/{kind};"
                              for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        self.conf = self.write("nginx.conf", f"""
daemon off;
worker_processes 1;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log info;
events {{ worker_connections 64; }}
http {{
{temporary}
    include {self.dir}/zd9-feedback.conf;
}}
""")
        self.process = None

    def write(self, name, text):
        return write_file(self.dir, name, text)

    def start(self):
        self.process = subprocess.Popen([NGINX, "-p", self.dir, "-c", self.conf,
                                         "-e", os.path.join(self.dir, "error.log")],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while True:
            if self.process.poll() is not None:
                raise AssertionError(f"nginx did not start: {self.process.stderr.read()!r} {self.log()}")
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError(f"nginx did not listen: {self.log()}") from None
                time.sleep(0.1)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGQUIT)  # a graceful stop
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        try:
            with open(os.path.join(self.dir, "error.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def request(self, source, headers=None, body=None, path=ENDPOINT):
        """A request through nginx from the address `source`: (code, headers, body)."""
        connection = http.client.HTTPSConnection("localhost", self.port, context=base.client_tls,
                                                 timeout=20, source_address=(source, 0))
        try:
            connection.request("POST", path, body=feedback() if body is None else body,
                               headers={"Content-Type": "application/json", **(headers or {})})
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()


@unittest.skipUnless(NGINX, "nginx is not installed (scripts/install-deps.sh installs nginx-light)")
class BehindNginxTests(base.ServiceTestCase):
    def setUp(self):
        if not can_bind("127.0.0.3"):
            self.skipTest("this system lets no socket bind 127.0.0.2 and 127.0.0.3, needed for clients")
        self.service = self.start_service(rate_limit={"messages": 1, "per_seconds": 600},
                                          trusted_proxies=["127.0.0.1"])
        self.nginx = Nginx(self.service.port).start()
        self.addCleanup(self.nginx.stop)

    def test_messages_go_through_counted_per_real_client(self):
        steps = [  # (client, headers, code): one message per client address in the window
            ("127.0.0.2", {}, 200),
            ("127.0.0.2", {}, 429),
            ("127.0.0.2", {"X-Real-IP": "127.0.0.9"}, 429),  # nginx sets the header, not the client
            ("127.0.0.3", {}, 200),
        ]
        for step, (client, headers, code) in enumerate(steps):
            with self.subTest(step=step, client=client):
                status, reply_headers, body = self.nginx.request(client, headers)
                self.assertEqual(status, code, body)
                check_reply(status, reply_headers["Content-Type"], body)  # signed by the service
        self.assertEqual(len(self.service.rows()), 2)
        self.assertNotIn("127.0.0", self.service.log())

    def test_nginx_refuses_oversized_requests_itself(self):
        cases = [  # (name, headers, body, code from nginx)
            ("a header line over 4 KB", {"X-Note": "n" * 5000}, None, 400),
            ("headers over 16 KB in all", {f"X-Note-{i}": "n" * 3000 for i in range(8)}, None, 400),
            ("a body over 64 KB", {}, feedback(message="x" * 4000) + b" " * 70000, 413),
        ]
        for name, headers, body, code in cases:
            with self.subTest(name):
                status, reply_headers, _ = self.nginx.request("127.0.0.2", headers, body)
                self.assertEqual(status, code)
                self.assertEqual(reply_headers["Server"], "nginx")  # not passed on to the service
        self.assertEqual(self.service.rows(), [])
        self.assertNotIn(ENDPOINT, self.service.log())


if __name__ == "__main__":
    unittest.main()
