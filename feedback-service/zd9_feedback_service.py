#!/usr/bin/python3
"""ZD-9 feedback service.

Receives the messages sent from the plug-in's feedback dialog over HTTPS, stores each one in a
SQLite database and answers with a JSON reply signed with HMAC-SHA-256, which the plug-in checks.

  zd9_feedback_service.py serve --config FILE [--port-file FILE]
  zd9_feedback_service.py list --config FILE [--json]
  zd9_feedback_service.py new-key

Python standard library only. See README.md next to this file.
"""

import argparse
import collections
import dataclasses
import datetime
import hashlib
import hmac
import io
import json
import os
import re
import secrets
import signal
import socket
import socketserver
import sqlite3
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

ENDPOINT = "/v1/zd9/feedback"
CATEGORIES = ("feature", "bug", "other")
FIELDS = ("category", "message", "plugin_name", "plugin_version", "os_name", "daw_name")
MAX_MESSAGE_CHARS = 4000  # Unicode code points, as the dialog counts them
MAX_FIELD_CHARS = 200  # every other member
KEY_CHARS = 64
SOCKET_TIMEOUT_SECONDS = 10.0  # per blocking read or write, TLS handshake included
# The TLS handshake, request line, headers and body must all arrive within this, however steadily
# they trickle in; otherwise a few slow clients could keep every connection slot busy.
REQUEST_DEADLINE_SECONDS = 30.0
MAX_CONNECTIONS = 64  # handled at once; more are dropped rather than given a thread each
MAX_CONNECTIONS_PER_ADDRESS = 8  # so that one address cannot take all of them
MAX_REQUEST_LINE_BYTES = 1024  # the plug-in's is under 40; longer ones are refused unread
LOG_PIECE_CHARS = 64  # of the method or path in a log line; longer ones are cut and marked
# Anything but a POST to the endpoint (other methods and paths, malformed requests, failed TLS
# handshakes) counts against this limit per client address, so none of it can flood the log.
STRAY_REQUESTS = 30
STRAY_SECONDS = 60.0

# An error reply can go out before the request body has been read (413, 429, ...). Closing the
# socket with unread data in it makes the kernel send a reset, which can destroy the reply before
# the client reads it, so up to this much of the body is still read and thrown away first.
LINGER_BYTES = 1 << 20
LINGER_SECONDS = 2.0

CONFIG_DEFAULTS = {
    "bind": "127.0.0.1",
    "port": 8443,
    "database": "feedback.db",
    "rate_limit": {"messages": 5, "per_seconds": 600},
    "max_body_bytes": 65536,
}
CONFIG_REQUIRED = ("certificate", "private_key", "signing_key_file")


class ConfigError(Exception):
    """A configuration the service cannot start with; the text says what to fix."""


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def escaped(c):
    code = ord(c)
    return f"\\u{code:04x}" if code <= 0xFFFF else f"\\U{code:08x}"


def escape_controls(text, keep=""):
    """Text with every unprintable character (C0, DEL, C1, bidi and other format controls, any
    separator but the space) but those in `keep` written as an escape, so that it can neither
    drive a terminal nor reorder what is shown around it."""
    return "".join(c if c.isprintable() or c in keep else escaped(c) for c in text)


def loggable(piece):
    """A piece of a request (method, path) as it goes into the log: printable ASCII but the space
    and backslash, everything else escaped, cut to LOG_PIECE_CHARS so a request cannot fill the log."""
    if not piece:
        return "-"
    text = "".join(c if " " < c <= "~" and c != "\\" else escaped(c) for c in piece[:LOG_PIECE_CHARS])
    return text + "...(cut)" if len(piece) > LOG_PIECE_CHARS else text


_log_lock = threading.Lock()


def log(text):
    # Built whole and written in one go under the lock: lines from different threads never mix.
    line = f"{utc_now()} {escape_controls(text)}\n"
    with _log_lock:
        sys.stderr.write(line)
        sys.stderr.flush()


def sign(key, status, message, user):
    """The reply signature the plug-in checks: HMAC-SHA-256 over "status|message|user", as hex."""
    data = f"{status}|{message}|{user}".encode("utf-8")
    return hmac.new(key.encode("utf-8"), data, hashlib.sha256).hexdigest()


# --- configuration -------------------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Config:
    bind: str
    port: int
    certificate: str
    private_key: str
    signing_key_file: str
    database: str
    rate_messages: int
    rate_seconds: float
    max_body_bytes: int


def load_config(path):
    """Reads the JSON configuration; relative paths in it are taken from the file's directory."""
    try:
        with open(path, encoding="utf-8") as f:
            raw = json.load(f)
    except OSError as e:
        raise ConfigError(f"cannot read the configuration {path}: {e.strerror}") from None
    except ValueError as e:
        raise ConfigError(f"the configuration {path} is not valid JSON: {e}") from None
    if not isinstance(raw, dict):
        raise ConfigError(f"the configuration {path} must be a JSON object")
    unknown = sorted(set(raw) - set(CONFIG_DEFAULTS) - set(CONFIG_REQUIRED))
    if unknown:  # most likely a misspelt setting, which would otherwise be silently ignored
        raise ConfigError(f"unknown setting(s) in {path}: {', '.join(unknown)}")
    missing = [name for name in CONFIG_REQUIRED if name not in raw]
    if missing:
        raise ConfigError(f"{path} lacks the setting(s): {', '.join(missing)}")
    settings = {**CONFIG_DEFAULTS, **raw}
    base = os.path.dirname(os.path.abspath(path))

    def file_setting(name):
        value = settings[name]
        if not isinstance(value, str) or not value:
            raise ConfigError(f'"{name}" must be a file name')
        return os.path.join(base, value)  # an absolute value stays as it is

    def number_setting(name, value, lowest, highest, kinds=(int,)):
        if isinstance(value, bool) or not isinstance(value, kinds) or not lowest <= value <= highest:
            raise ConfigError(f'"{name}" must be a number from {lowest} to {highest}')
        return value

    bind = settings["bind"]
    if not isinstance(bind, str) or not bind:
        raise ConfigError('"bind" must be an address such as "0.0.0.0" or "127.0.0.1"')
    limit = settings["rate_limit"]
    if not isinstance(limit, dict) or set(limit) != {"messages", "per_seconds"}:
        raise ConfigError('"rate_limit" must be {"messages": N, "per_seconds": S}')
    return Config(
        bind=bind,
        port=number_setting("port", settings["port"], 0, 65535),
        certificate=file_setting("certificate"),
        private_key=file_setting("private_key"),
        signing_key_file=file_setting("signing_key_file"),
        database=file_setting("database"),
        rate_messages=number_setting("rate_limit.messages", limit["messages"], 1, 1_000_000),
        rate_seconds=number_setting("rate_limit.per_seconds", limit["per_seconds"], 0.001,
                                    31_536_000, (int, float)),
        max_body_bytes=number_setting("max_body_bytes", settings["max_body_bytes"], 1, 1 << 30),
    )


def load_signing_key(path):
    try:
        with open(path, encoding="utf-8") as f:
            key = f.read().strip()
    except (OSError, UnicodeDecodeError) as e:
        raise ConfigError(f"cannot read the signing key file {path}: {e}") from None
    if len(key) != KEY_CHARS or any(c.isspace() for c in key):
        # Never print the key itself, even a wrong one.
        raise ConfigError(f"the signing key file {path} must hold one key of exactly {KEY_CHARS} "
                          f"characters (found {len(key)} characters); make one with new-key")
    return key


def make_tls_context(config):
    for name, path in (("certificate", config.certificate), ("private_key", config.private_key)):
        if not os.path.isfile(path):
            raise ConfigError(f'the "{name}" file {path} does not exist')
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    # TLS 1.2 only with forward secrecy and AEAD (no CBC suites); TLS 1.3's suites are all fine.
    context.set_ciphers("ECDHE+AESGCM:ECDHE+CHACHA20")
    context.set_alpn_protocols(["http/1.1"])
    try:
        context.load_cert_chain(config.certificate, config.private_key)
    except (OSError, ssl.SSLError) as e:
        raise ConfigError(f"cannot use the certificate {config.certificate} with the key "
                          f"{config.private_key}: {e}") from None
    return context


# --- storage -------------------------------------------------------------------------------------

SCHEMA = """
CREATE TABLE IF NOT EXISTS feedback (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    received_at    TEXT NOT NULL,          -- UTC, ISO 8601
    category       TEXT NOT NULL,
    message        TEXT NOT NULL,
    plugin_name    TEXT NOT NULL,
    plugin_version TEXT NOT NULL,
    os_name        TEXT NOT NULL,
    daw_name       TEXT NOT NULL,
    receipt        TEXT NOT NULL UNIQUE    -- the "user" id given back to the sender
)"""
COLUMNS = ("id", "received_at") + FIELDS + ("receipt",)


class Store:
    """The messages database. A connection per call keeps threads apart; there is little traffic."""

    def __init__(self, path):
        self.path = path

    def _connect(self):
        conn = sqlite3.connect(self.path, timeout=10)
        conn.execute("PRAGMA synchronous=FULL")
        return conn

    def create(self):
        try:
            conn = self._connect()
            try:
                mode = conn.execute("PRAGMA journal_mode=WAL").fetchone()[0]
                conn.execute(SCHEMA)
                conn.commit()
            finally:
                conn.close()
        except sqlite3.Error as e:
            raise ConfigError(f"cannot open the database {self.path}: {e}") from None
        if mode.lower() != "wal":
            raise ConfigError(f"the database {self.path} cannot use a write-ahead log "
                              f"(journal mode stays {mode})")

    def add(self, fields, receipt):
        """Stores one message; it is on disk when this returns. Raises sqlite3.Error on failure."""
        conn = self._connect()
        try:
            with conn:  # one transaction, committed here
                conn.execute(
                    f"INSERT INTO feedback ({', '.join(COLUMNS[1:])}) "
                    f"VALUES ({', '.join('?' * (len(COLUMNS) - 1))})",
                    (utc_now(), *(fields[name] for name in FIELDS), receipt))
        finally:
            conn.close()

    def all(self):
        conn = self._connect()
        try:
            rows = conn.execute(f"SELECT {', '.join(COLUMNS)} FROM feedback ORDER BY id").fetchall()
        finally:
            conn.close()
        return [dict(zip(COLUMNS, row)) for row in rows]


# --- requests ------------------------------------------------------------------------------------

class _Admissions(collections.deque):
    """One address's admission times, oldest first."""
    __slots__ = ("refused",)  # refusals since the last admission

    def __init__(self):
        super().__init__()
        self.refused = 0


class RateLimiter:
    """At most `messages` admitted requests per client address in any `per_seconds` window.

    Refused requests are not counted, so a client is admitted again as soon as its oldest admitted
    request leaves the window, and the memory kept per address never exceeds `messages` times.
    Addresses are kept in the order of their latest admission, so the ones that have gone quiet
    are at the front; each call forgets up to SWEEP of those, which keeps the table to about the
    addresses seen in the last window at a constant cost per call."""

    SWEEP = 4  # more than the one address a call can add, so quiet ones cannot pile up

    def __init__(self, messages, per_seconds, clock=time.monotonic):
        self.messages = messages
        self.per_seconds = per_seconds
        self._clock = clock
        self._lock = threading.Lock()
        self._addresses = collections.OrderedDict()  # address -> _Admissions

    def __len__(self):
        return len(self._addresses)

    def check(self, address):
        """(admitted, first refusal): the second is True only for the first refusal since the
        address was last admitted, the one worth logging."""
        now = self._clock()
        with self._lock:
            for _ in range(self.SWEEP):
                oldest = next(iter(self._addresses), None)
                if oldest is None or now - self._addresses[oldest][-1] < self.per_seconds:
                    break
                del self._addresses[oldest]
            times = self._addresses.get(address)
            if times is None:
                times = self._addresses[address] = _Admissions()
            while times and now - times[0] >= self.per_seconds:
                times.popleft()
            if len(times) >= self.messages:
                times.refused += 1
                return False, times.refused == 1
            times.append(now)
            times.refused = 0
            self._addresses.move_to_end(address)
            return True, False

    def admit(self, address):
        return self.check(address)[0]


class ConnectionSlots:
    """Connections being handled: at most `total` at once and `per_address` from one address."""

    def __init__(self, total, per_address):
        self.total = total
        self.per_address = per_address
        self._lock = threading.Lock()
        self._in_use = 0
        self._by_address = {}  # only addresses with a connection open, so it stays small

    def acquire(self, address):
        """None if the connection may go ahead (release it later), else why it may not."""
        with self._lock:
            if self._in_use >= self.total:
                return "too many connections at once"
            held = self._by_address.get(address, 0)
            if held >= self.per_address:
                return "too many connections from one address"
            self._in_use += 1
            self._by_address[address] = held + 1
            return None

    def release(self, address):
        with self._lock:
            self._in_use -= 1
            held = self._by_address.pop(address) - 1
            if held:
                self._by_address[address] = held


class DeadlineReader(io.RawIOBase):
    """The request's side of a connection, read under the per-read timeout and the deadline."""

    def __init__(self, connection, deadline):
        super().__init__()
        self.connection = connection
        self.deadline = deadline

    def readable(self):
        return True

    def readinto(self, buffer):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the request took longer than its deadline")
        self.connection.settimeout(min(SOCKET_TIMEOUT_SECONDS, left))
        return self.connection.recv_into(buffer)


HEADER_NAME = re.compile(r"[!#$%&'*+.^_`|~0-9A-Za-z-]+")


def headers_acceptable(headers):
    """False for headers that could be read two ways: a line that is no header (such as a name
    with white space before the colon), a name that is no token, a value folded over lines, or a
    Transfer-Encoding at all, since bodies are taken by Content-Length only."""
    if headers.defects or "Transfer-Encoding" in headers:
        return False
    return all(HEADER_NAME.fullmatch(name) and "\r" not in value and "\n" not in value
               for name, value in headers.items())


def is_json_media_type(value):
    media_type, *parameters = value.split(";")
    if media_type.strip().lower() != "application/json":
        return False
    for parameter in parameters:
        name, _, charset = parameter.partition("=")
        if name.strip().lower() == "charset" and charset.strip().strip('"').lower() not in ("utf-8", "utf8"):
            return False
    return True


def parse_feedback(body):
    """The fields to store from a request body, or None if it is not an acceptable message."""
    try:
        document = json.loads(body.decode("utf-8"))
    except (ValueError, RecursionError):  # not UTF-8, not JSON, or nested absurdly deep
        return None
    if not isinstance(document, dict):
        return None
    fields = {}
    for name in FIELDS:  # other members are ignored: newer plug-ins may send more
        value = document.get(name)
        if not isinstance(value, str):
            return None
        try:
            value.encode("utf-8")  # JSON can spell a lone surrogate ("\ud800"), which is no text
        except UnicodeEncodeError:
            return None
        if len(value) > (MAX_MESSAGE_CHARS if name == "message" else MAX_FIELD_CHARS):
            return None
        fields[name] = value
    if fields["category"] not in CATEGORIES or not fields["message"].strip():
        return None
    return fields


class FeedbackHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = SOCKET_TIMEOUT_SECONDS
    command = None  # until the request line has been read
    path = "-"
    body_read = False
    replied = False
    quiet = False  # a repeated refusal by a rate limit: answered, not logged

    # Only POST has a do_ method. For any other method http.server calls send_error(501), which
    # answers 405 on the endpoint and 404 elsewhere (see send_error).

    def __init__(self, request, client_address, server, deadline):
        self.deadline = deadline
        super().__init__(request, client_address, server)

    def setup(self):
        super().setup()
        self.rfile.close()  # the socket's own reader knows no deadline; this one does
        self.rfile = io.BufferedReader(DeadlineReader(self.connection, self.deadline))

    def parse_request(self):
        if len(self.raw_requestline) > MAX_REQUEST_LINE_BYTES:
            self.command = None  # nothing of it is looked at or logged
            self.send_error(400)
            return False
        return super().parse_request()

    def do_POST(self):
        if self.route() != ENDPOINT:
            return self.reply_to_stray(404, "not_found")
        # Every POST to the endpoint counts, whether or not it turns out to be a valid message.
        admitted, first_refusal = self.server.limiter.check(self.client_address[0])
        if not admitted:
            self.quiet = not first_refusal
            return self.reply(429, "rate_limited")
        if not headers_acceptable(self.headers):
            return self.reply(400, "invalid_request")
        lengths = self.headers.get_all("Content-Length") or []
        if not lengths:
            return self.reply(411, "length_required")
        if len(set(lengths)) != 1 or not re.fullmatch(r"[0-9]{1,15}", lengths[0].strip()):
            return self.reply(400, "invalid_request")
        length = int(lengths[0])
        if length > self.server.config.max_body_bytes:
            return self.reply(413, "payload_too_large")
        if not is_json_media_type(self.headers.get("Content-Type", "")):
            return self.reply(415, "unsupported_media_type")

        if self.headers.get("Expect", "").strip().lower() == "100-continue":
            self.send_response_only(100)
            self.end_headers()
        try:
            body = self.rfile.read(length)
        except OSError:
            log("request body not received in time")
            self.close_connection = True
            return
        self.body_read = True
        if len(body) != length:
            return self.reply(400, "invalid_request")

        fields = parse_feedback(body)
        if fields is None:
            return self.reply(400, "invalid_request")
        receipt = secrets.token_hex(8)
        try:
            self.server.store.add(fields, receipt)
        except sqlite3.Error as e:
            # The error text names tables and constraints, never the values being inserted.
            log(f"storing a message failed: {type(e).__name__}: {e}")
            return self.reply(500, "db_error")
        self.reply(200, "stored", receipt)

    def version_string(self):  # the Server header; no version numbers for strangers
        return "zd9-feedback"

    def handle_expect_100(self):
        # http.server would send "100 Continue" straight away; do_POST sends it only once the
        # headers are acceptable, so a refused client is spared from sending its body at all.
        return True

    def send_error(self, code, message=None, explain=None):
        if code == 501 and self.command:  # a method without a do_ handler
            if self.route() == ENDPOINT:
                self.reply_to_stray(405, "method_not_allowed")
            else:
                self.reply_to_stray(404, "not_found")
        else:  # a malformed request (http.server says 400, 414, 431 or 505): all the same here
            self.reply_to_stray(400, "invalid_request")

    def reply_to_stray(self, code, message):
        """Answers anything but a POST to the endpoint, within its own rate limit."""
        admitted, first_refusal = self.server.stray_limiter.check(self.client_address[0])
        if not admitted:
            self.quiet = not first_refusal
            return self.reply(429, "rate_limited")
        self.reply(code, message)

    def route(self):
        return urlsplit(self.path).path

    def reply(self, code, message, user=""):
        """Sends the signed JSON reply; every answer, success or not, takes this shape."""
        status = "ok" if code == 200 else "error"
        body = json.dumps({"status": status, "message": message, "user": user,
                           "signature": sign(self.server.signing_key, status, message, user)}).encode()
        self.reply_message = message
        self.replied = True
        # The deadline is for receiving the request; the reply gets the usual time per write.
        self.connection.settimeout(SOCKET_TIMEOUT_SECONDS)
        # http.server takes a request line it could not read for HTTP/0.9 and would then send the
        # body alone; the status line and headers always go out here.
        self.request_version = self.protocol_version
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        if code == 405:
            self.send_header("Allow", "POST")
        self.send_header("Connection", "close")  # one request per connection keeps threads short-lived
        self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def left_body_unread(self):
        # Only a reply is worth protecting from a reset; a request cut off gets none.
        headers = getattr(self, "headers", None)
        if self.body_read or not self.replied or headers is None:
            return False
        return "Transfer-Encoding" in headers or headers.get("Content-Length", "0").strip() not in ("", "0")

    # The access log: one line per request without the client's address (the dialog tells users
    # that only their OS and host names are sent) and never with the body.
    def log_request(self, code="-", size="-"):
        if not self.quiet:
            log(f"{loggable(self.command)} {loggable(self.path)} {int(code)} "
                f"{getattr(self, 'reply_message', '')}")

    def log_message(self, format, *args):  # http.server's own notes, such as timeouts
        log(format % args)


class FeedbackServer(ThreadingHTTPServer):
    # On shutdown, wait for the requests in progress; each is bounded by the request deadline.
    daemon_threads = False
    request_deadline = REQUEST_DEADLINE_SECONDS

    def __init__(self, config, signing_key, tls, store, limiter):
        self.config = config
        self.signing_key = signing_key
        self.tls = tls
        self.store = store
        self.limiter = limiter
        self.stray_limiter = RateLimiter(STRAY_REQUESTS, STRAY_SECONDS)
        self.slots = ConnectionSlots(MAX_CONNECTIONS, MAX_CONNECTIONS_PER_ADDRESS)
        self.address_family = socket.AF_INET6 if ":" in config.bind else socket.AF_INET
        super().__init__((config.bind, config.port), FeedbackHandler)

    def server_bind(self):
        # HTTPServer's own would look up the host's DNS name, which nothing here uses.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        # socketserver's own prints a traceback naming the client's address.
        log(f"a request failed: {sys.exc_info()[1]!r}")

    def log_stray(self, client_address, text):
        """Logs what a client caused outside a request, within the client's stray request limit."""
        admitted, first_refusal = self.stray_limiter.check(client_address[0])
        if admitted or first_refusal:
            log(text)

    def process_request(self, request, client_address):
        refusal = self.slots.acquire(client_address[0])
        if refusal:
            self.log_stray(client_address, f"{refusal}: one dropped")
            self.shutdown_request(request)
            return
        try:
            super().process_request(request, client_address)
        except BaseException:
            self.slots.release(client_address[0])
            raise

    def process_request_thread(self, request, client_address):
        try:
            super().process_request_thread(request, client_address)
        finally:
            self.slots.release(client_address[0])

    def finish_request(self, request, client_address):
        # The TLS handshake happens here, in the connection's own thread, so that a client that
        # connects and stalls cannot hold up the accepting thread. The handshake's timeout covers
        # the whole handshake, not each read in it.
        deadline = time.monotonic() + self.request_deadline
        request.settimeout(min(SOCKET_TIMEOUT_SECONDS, self.request_deadline))
        try:
            connection = self.tls.wrap_socket(request, server_side=True)
        except OSError as e:
            self.log_stray(client_address, f"TLS handshake failed: {e}")
            return
        try:
            handler = self.RequestHandlerClass(connection, client_address, self, deadline)
            if handler.left_body_unread():
                drain(connection)
        finally:
            connection.close()


def drain(connection):
    deadline = time.monotonic() + LINGER_SECONDS
    received = 0
    try:
        while received < LINGER_BYTES and (left := deadline - time.monotonic()) > 0:
            connection.settimeout(left)
            data = connection.recv(65536)
            if not data:
                break
            received += len(data)
    except OSError:
        pass


# --- commands ------------------------------------------------------------------------------------

def write_port_file(path, port):
    # Written whole under another name, then renamed, so a reader never sees it half written.
    temporary = f"{path}.{os.getpid()}.tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(temporary, path)


def serve(config_path, port_file):
    config = load_config(config_path)
    signing_key = load_signing_key(config.signing_key_file)
    tls = make_tls_context(config)
    store = Store(config.database)
    store.create()
    try:
        server = FeedbackServer(config, signing_key, tls, store,
                                RateLimiter(config.rate_messages, config.rate_seconds))
    except OSError as e:
        raise ConfigError(f"cannot listen on {config.bind} port {config.port}: {e.strerror}") from None

    def stop(signum, frame):
        # shutdown() waits for serve_forever() to return, so it cannot run in this (its) thread.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    host, port = server.server_address[:2]
    if port_file:
        write_port_file(port_file, port)
    print(f"listening on https://{f'[{host}]' if ':' in host else host}:{port}", flush=True)
    try:
        server.serve_forever()
    finally:
        server.server_close()
    log("stopped")


def printable(text):
    """Text from senders with control characters escaped, so it cannot drive the terminal."""
    return escape_controls(text, keep="\n\t")


def json_escaped(c):
    code = ord(c)
    if code > 0xFFFF:  # JSON spells these as a surrogate pair
        code -= 0x10000
        return f"\\u{0xD800 + (code >> 10):04x}\\u{0xDC00 + (code & 0x3FF):04x}"
    return f"\\u{code:04x}"


def readable_json(document):
    """JSON in readable UTF-8 (not \\u escapes) but for unprintable characters: json.dumps leaves
    DEL, C1 and format controls such as U+202E raw. Outside its strings the text has only spaces
    and newlines, so escaping the rest changes nothing it decodes to."""
    text = json.dumps(document, indent=2, ensure_ascii=False)
    return "".join(c if c.isprintable() or c == "\n" else json_escaped(c) for c in text)


def list_messages(config_path, as_json):
    config = load_config(config_path)
    if not os.path.isfile(config.database):
        raise ConfigError(f"there is no database at {config.database} yet")
    try:
        rows = Store(config.database).all()
    except sqlite3.Error as e:
        raise ConfigError(f"cannot read the database {config.database}: {e}") from None
    if as_json:
        print(readable_json(rows))
        return
    for row in rows:
        print(printable(f"#{row['id']}  {row['received_at']}  {row['category']}  "
                        f"{row['plugin_name']} {row['plugin_version']}  {row['os_name']}  "
                        f"{row['daw_name']}  receipt {row['receipt']}"))
        for line in printable(row["message"]).splitlines() or [""]:
            print(f"    {line}")
        print()


def main(argv=None):
    parser = argparse.ArgumentParser(prog="zd9_feedback_service.py",
                                     description="The ZD-9 feedback service.")
    commands = parser.add_subparsers(dest="command", required=True)
    serve_parser = commands.add_parser("serve", help="receive and store messages over HTTPS")
    serve_parser.add_argument("--config", required=True, help="the JSON configuration file")
    serve_parser.add_argument("--port-file", help="write the port listened on to this file")
    list_parser = commands.add_parser("list", help="print the stored messages, oldest first")
    list_parser.add_argument("--config", required=True, help="the JSON configuration file")
    list_parser.add_argument("--json", action="store_true", help="print them as a JSON array")
    commands.add_parser("new-key", help="print a new random signing key")
    args = parser.parse_args(argv)

    try:
        if args.command == "serve":
            serve(args.config, args.port_file)
        elif args.command == "list":
            list_messages(args.config, args.json)
        else:
            print(secrets.token_hex(KEY_CHARS // 2))
    except ConfigError as e:
        print(f"zd9_feedback_service: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
