#!/usr/bin/python3
"""ZD-9 feedback service.

Receives the messages sent from the plug-in's feedback dialog over HTTPS, stores each one in a
SQLite database and answers with a JSON reply signed with HMAC-SHA-256, which the plug-in checks.

  zd9_feedback_service.py serve --config FILE [--port-file FILE]
  zd9_feedback_service.py list --config FILE [--json]
  zd9_feedback_service.py new-key

Python standard library only: one asyncio event loop serves every connection, so idle and slow
ones cost a little memory each rather than a thread. See README.md next to this file.
"""

import argparse
import asyncio
import collections
import concurrent.futures
import contextlib
import dataclasses
import datetime
import email.utils
import hashlib
import hmac
import http
import ipaddress
import json
import logging
import os
import re
import secrets
import signal
import sqlite3
import ssl
import sys
import threading
import time

ENDPOINT = "/v1/zd9/feedback"
CATEGORIES = ("feature", "bug", "other")
FIELDS = ("category", "message", "plugin_name", "plugin_version", "os_name", "daw_name")
MAX_MESSAGE_CHARS = 4000  # Unicode code points, as the dialog counts them
MAX_FIELD_CHARS = 200  # every other member
KEY_CHARS = 64
# Deadlines from the connection's acceptance, however steadily the bytes trickle in: the TLS
# handshake, request line and headers (the plug-in sends them in one go) within the first; the
# body too within the second. Past one the connection is closed without a reply.
HEAD_DEADLINE_SECONDS = 10.0
REQUEST_DEADLINE_SECONDS = 30.0
REPLY_SECONDS = 10.0  # to send the reply and close, for a client that does not read it
# Open at once, whatever they are doing; more are closed at once. Each costs about 0.3 MB
# (most of it asyncio's TLS read buffer).
MAX_CONNECTIONS = 256
MAX_CONNECTIONS_PER_ADDRESS = 8  # so that one address cannot take many (trusted proxies excepted)
# Connections still in their TLS handshake, headers or body, or being drained after an early
# reply. A new one past this is let in and an old one dropped (see ConnectionTable), so slow
# clients cannot shut a quick one out.
MAX_RECEIVING = 128
MAX_REQUEST_LINE_BYTES = 1024  # the plug-in's is under 40; longer ones are refused unread
MAX_HEAD_BYTES = 16384  # request line and headers; the plug-in's are under 400 bytes
MAX_HEADER_LINES = 64
LOG_PIECE_CHARS = 64  # of the method or path in a log line; longer ones are cut and marked
# Anything but a POST to the endpoint (other methods and paths, malformed requests) counts
# against this limit per client address; past it the reply is 429.
STRAY_REQUESTS = 30
STRAY_SECONDS = 60.0
# Every line a client can cause (access lines, TLS and protocol errors, timeouts, dropped
# connections) is written only within these, per client address and overall, each a burst that
# refills over LOG_SECONDS; the lines left out are counted in a line every LOG_DROPPED_SECONDS.
LOG_LINES_PER_ADDRESS = 40
LOG_LINES_OVERALL = 200
LOG_SECONDS = 60.0
LOG_DROPPED_SECONDS = 10.0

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
    "trusted_proxies": [],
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
    trusted_proxies: frozenset = frozenset()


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
    proxies = settings["trusted_proxies"]
    if not isinstance(proxies, list) or not all(isinstance(p, str) for p in proxies):
        raise ConfigError('"trusted_proxies" must be a list of addresses such as ["127.0.0.1"]')
    try:
        proxies = frozenset(plain_address(p) for p in proxies)
    except ValueError as e:
        raise ConfigError(f'"trusted_proxies": {e}') from None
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
        trusted_proxies=proxies,
    )


def plain_address(text):
    """An IP address in one spelling, an IPv4 one mapped into IPv6 as plain IPv4, so that the
    same client is counted as one however its address is written. Raises ValueError."""
    address = ipaddress.ip_address(text.strip())
    if address.version == 6 and address.ipv4_mapped:
        address = address.ipv4_mapped
    return str(address)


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


# --- limits --------------------------------------------------------------------------------------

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


class LogLimiter:
    """Lines per client address and overall: each a bucket of `per_address` (`overall`) lines
    that refills evenly over `seconds`, a line taking one from both. Addresses whose bucket has
    refilled are forgotten a few at a time, as in RateLimiter, so the table follows the active ones."""

    SWEEP = 4

    def __init__(self, per_address, overall, seconds, clock=time.monotonic):
        self.per_address = per_address
        self.overall = overall
        self.seconds = seconds
        self._clock = clock
        self._lock = threading.Lock()
        self._addresses = collections.OrderedDict()  # address -> [lines left, when counted]
        self._all = [overall, clock()]
        self.dropped = 0  # lines refused since take_dropped()

    def __len__(self):
        return len(self._addresses)

    def _refill(self, bucket, size, now):
        bucket[0] = min(size, bucket[0] + (now - bucket[1]) * size / self.seconds)
        bucket[1] = now

    def admit(self, address):
        now = self._clock()
        with self._lock:
            for _ in range(self.SWEEP):
                oldest = next(iter(self._addresses), None)
                if oldest is None or now - self._addresses[oldest][1] < self.seconds:
                    break
                del self._addresses[oldest]
            bucket = self._addresses.get(address)
            if bucket is None:
                bucket = self._addresses[address] = [self.per_address, now]
            self._refill(bucket, self.per_address, now)
            self._refill(self._all, self.overall, now)
            self._addresses.move_to_end(address)
            if bucket[0] < 1 or self._all[0] < 1:
                self.dropped += 1
                return False
            bucket[0] -= 1
            self._all[0] -= 1
            return True

    def take_dropped(self):
        with self._lock:
            dropped, self.dropped = self.dropped, 0
            return dropped


class ConnectionTable:
    """The open connections: at most `total` at once and `per_address` from one address (but
    from the addresses in `exempt`, trusted proxies), and of them at most `receiving` still
    receiving (TLS handshake, headers, body, or what is drained after an early reply).

    Past that last bound a new connection is still let in, and one of the receiving is dropped
    instead: the oldest of the address with the most of them. A client that sends its request at
    once is only ever young and alone on its address, so slow ones from many addresses, each
    reopened as soon as it is dropped, cannot shut it out."""

    def __init__(self, total, per_address, receiving, exempt=frozenset()):
        self.total = total
        self.per_address = per_address
        self.receiving_limit = receiving
        self.exempt = exempt
        self._open = 0
        self._by_address = {}  # address -> connections open; only addresses with some
        self._receiving = {}  # connection -> its address, oldest first
        self._receiving_by_address = {}

    def __len__(self):
        return self._open

    def receiving(self):
        return len(self._receiving)

    def open(self, address, connection):
        """(refusal, dropped): why the connection may not open (None if it may; close() it
        later), and the connection to drop to make room (None if there is room)."""
        held = self._by_address.get(address, 0)
        if self._open >= self.total:
            return "too many connections at once", None
        if held >= self.per_address and address not in self.exempt:
            return "too many connections from one address", None
        self._open += 1
        self._by_address[address] = held + 1
        self._receiving[connection] = address
        self._receiving_by_address[address] = self._receiving_by_address.get(address, 0) + 1
        victim = None
        if len(self._receiving) > self.receiving_limit:
            most = max(self._receiving_by_address.values())
            victim = next(c for c, a in self._receiving.items() if self._receiving_by_address[a] == most)
            self.received(victim)
        return None, victim

    def received(self, connection):
        """The connection has its request, or its reply is on its way: it is no longer receiving."""
        address = self._receiving.pop(connection, None)
        if address is not None:
            left = self._receiving_by_address.pop(address) - 1
            if left:
                self._receiving_by_address[address] = left

    def close(self, address, connection):
        self.received(connection)
        held = self._by_address.pop(address) - 1
        if held:
            self._by_address[address] = held
        self._open -= 1


# --- requests ------------------------------------------------------------------------------------

TOKEN = re.compile(rb"[!#$%&'*+.^_`|~0-9A-Za-z-]+")
ORIGIN_FORM = re.compile(rb"/[\x21-\x7e]*")
FIELD_VALUE = re.compile(rb"[\t\x20-\x7e\x80-\xff]*")  # no control characters but the tab
# A line feed without its carriage return before it, or a carriage return with anything but a
# line feed after it: lines must end in CRLF, as some readers take a bare LF for an end and some
# do not, which is how one request can be smuggled inside another.
BARE_CR_OR_LF = re.compile(rb"(?<!\r)\n|\r(?=[^\n])")


class BadRequest(Exception):
    """A request that is not plain HTTP/1.1 of the one shape this service takes: answered 400."""


@dataclasses.dataclass
class Request:
    method: str = None  # None until the request line is read; then as received, Latin-1
    target: str = "-"
    headers: dict = dataclasses.field(default_factory=dict)  # lower-case name -> [values]
    version: str = ""

    def header(self, name):
        values = self.headers.get(name, [])
        return values[0] if values else None

    @property
    def route(self):
        return self.target.partition("?")[0]


def head_end(data, checked=0):
    """Where the request's head (request line and headers) ends in the bytes received so far:
    the offset after its blank line, or None if more is needed. Raises BadRequest as soon as the
    bytes cannot begin an acceptable head, so that no more than MAX_HEAD_BYTES are ever held.
    `checked` is how far an earlier call got, so a head that trickles in is not scanned again."""
    end = data.find(b"\r\n\r\n", max(0, checked - 3))
    # The body may hold anything, so only the head is looked at.
    if BARE_CR_OR_LF.search(data, max(0, checked - 1), len(data) if end < 0 else end + 4):
        raise BadRequest("line not ended by CRLF")
    if data.find(b"\r\n", 0, MAX_REQUEST_LINE_BYTES + 2) < 0 and len(data) > MAX_REQUEST_LINE_BYTES:
        raise BadRequest("request line too long")
    if end >= 0 and end + 4 <= MAX_HEAD_BYTES:
        return end + 4
    if len(data) >= MAX_HEAD_BYTES or data.count(b"\r\n", 0, MAX_HEAD_BYTES) > MAX_HEADER_LINES + 1:
        raise BadRequest("headers too large")
    return None


def parse_head(head, request):
    """Fills `request` from a whole head (as head_end found it); raises BadRequest for anything
    but an origin-form request line and plain `Name: value` header lines."""
    lines = head[:-4].split(b"\r\n")
    if len(lines) > MAX_HEADER_LINES + 1:
        raise BadRequest("too many header lines")
    if len(lines[0]) > MAX_REQUEST_LINE_BYTES:
        raise BadRequest("request line too long")  # nothing of it is looked at or logged
    parts = lines[0].split(b" ")
    if len(parts) != 3:
        raise BadRequest("not a request line")
    method, target, version = parts
    request.method, request.target = method.decode("latin-1"), target.decode("latin-1")
    if not TOKEN.fullmatch(method):
        raise BadRequest("method not a token")
    if not ORIGIN_FORM.fullmatch(target):  # absolute-form, asterisk-form, controls, ...
        raise BadRequest("target not a path")
    if version not in (b"HTTP/1.1", b"HTTP/1.0"):
        raise BadRequest("HTTP version")
    request.version = version.decode()
    for line in lines[1:]:
        name, colon, value = line.partition(b":")
        # No colon, white space before it (including a folded value's next line), a name that
        # is no token: each read differently by different servers, so none is read at all.
        if not colon or not TOKEN.fullmatch(name):
            raise BadRequest("header line")
        value = value.strip(b" \t")
        if not FIELD_VALUE.fullmatch(value):
            raise BadRequest("control character in a header value")
        request.headers.setdefault(name.decode().lower(), []).append(value.decode("latin-1"))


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


def describe(error):
    """An exception as a log line gives it: its type and text, cut short."""
    text = f"{type(error).__name__}: {error}" if str(error) else type(error).__name__
    return text if len(text) <= 200 else text[:200] + "...(cut)"


class Connection(asyncio.Protocol):
    """One client connection from acceptance to close: the TLS handshake, one request, its reply.

    The bytes received are kept in a buffer of at most the head's or the body's size (reading is
    paused past that), so a client cannot make the service hold more, whatever it sends."""

    def __init__(self, server):
        self.server = server
        self.loop = server.loop
        self.transport = None  # the TCP transport, then the TLS one over it
        self.tcp = None
        self.peer = "-"
        self.address = "-"  # the client's: the peer's, or as a trusted proxy names it
        self.task = None
        self.phase = "handshake"  # then "head", "body", "reply"
        self.dropped = False
        self.buffer = bytearray()
        self.limit = MAX_HEAD_BYTES
        self.eof = False
        self.error = None
        self.discarded = None  # bytes thrown away once draining, else None
        self.closed = self.loop.create_future()
        self._wakeup = None

    # asyncio.Protocol: called by the transport.

    def connection_made(self, transport):
        self.transport = self.tcp = transport
        self.accepted = self.loop.time()
        try:
            self.peer = self.address = plain_address(transport.get_extra_info("peername")[0])
        except (TypeError, ValueError):
            transport.abort()
            return
        # No reading is paused here: the task's first step, which puts the TLS layer in place,
        # runs before any bytes can be read (and asyncio 3.11 would read on regardless).
        if not self.server.admit(self):
            transport.abort()
            return
        self.task = self.loop.create_task(self.run())

    def data_received(self, data):
        if self.discarded is not None:
            self.discarded += len(data)
        else:
            self.buffer += data
            # Bytes sent right after the handshake arrive before start_tls has returned the TLS
            # transport; pausing the TCP one under it would stall TLS itself, so serve() pauses.
            if len(self.buffer) > self.limit and self.phase != "handshake":
                self.transport.pause_reading()
        self._wake()

    def eof_received(self):
        self.eof = True
        self._wake()
        return False

    def connection_lost(self, error):
        self.eof = True
        self.error = self.error or error
        if not self.closed.done():
            self.closed.set_result(None)
        self._wake()

    def _wake(self):
        if self._wakeup is not None and not self._wakeup.done():
            self._wakeup.set_result(None)

    async def _more(self):
        """Waits for more bytes, the end of them, or the connection's loss (raised)."""
        if self.error is not None:
            raise self.error
        if self.eof:
            return False
        self._wakeup = self.loop.create_future()
        try:
            await self._wakeup
        finally:
            self._wakeup = None
        if self.error is not None:
            raise self.error
        return True

    # The connection's task.

    def drop(self):
        """Ends the connection at once, whatever it is doing (see ConnectionTable)."""
        self.dropped = True
        if self.task is not None:
            self.task.cancel()

    async def run(self):
        try:
            await self.serve()
        except asyncio.CancelledError:
            if not self.dropped:
                raise
        except Exception as e:  # a fault here should end this connection only
            self.server.note(self.address, f"a request failed: {describe(e)}")
        finally:
            self.transport.abort()
            self.server.closed(self)

    async def serve(self):
        server = self.server
        head_deadline = self.accepted + server.head_deadline
        try:
            async with asyncio.timeout_at(head_deadline):
                self.transport = await self.loop.start_tls(
                    self.transport, self, server.tls, server_side=True,
                    # A backstop: the head deadline, counted from acceptance, comes first.
                    ssl_handshake_timeout=server.head_deadline + 1)
        except TimeoutError:
            return server.note(self.address, "TLS handshake not finished in time")
        except OSError as e:  # ssl.SSLError among them
            return server.note(self.address, f"TLS handshake failed: {describe(e)}")

        self.phase = "head"
        if len(self.buffer) > self.limit:
            self.transport.pause_reading()
        request = Request()
        try:
            async with asyncio.timeout_at(head_deadline):
                head = await self.read_head()
            if head is None:
                return  # closed before a whole request: nothing to answer
            parse_head(head, request)
        except TimeoutError:
            return server.note(self.address, "request headers not received in time")
        except BadRequest:
            return await self.finish_stray(request, 400, "invalid_request", unread=True)
        except OSError as e:
            return server.note(self.address, f"connection failed: {describe(e)}")

        if self.peer in server.config.trusted_proxies:
            with_address = request.header("x-real-ip")
            try:
                self.address = plain_address(with_address) if with_address else self.peer
            except ValueError:
                self.address = self.peer
        length = request.header("content-length")
        unread = (request.header("transfer-encoding") is not None
                  or len(self.buffer) > len(head) or (length or "0").strip() != "0")
        self.buffer = self.buffer[len(head):]

        if request.route != ENDPOINT:
            return await self.finish_stray(request, 404, "not_found", unread)
        if request.method != "POST":
            return await self.finish_stray(request, 405, "method_not_allowed", unread)
        # Every POST to the endpoint counts, whether or not it turns out to be a valid message.
        admitted, first_refusal = server.limiter.check(self.address)
        if not admitted:
            return await self.finish(request, 429, "rate_limited", quiet=not first_refusal, unread=unread)
        if "transfer-encoding" in request.headers:  # bodies are taken by Content-Length only
            return await self.finish(request, 400, "invalid_request", unread=unread)
        lengths = request.headers.get("content-length", [])
        if not lengths:
            return await self.finish(request, 411, "length_required", unread=unread)
        if len(set(lengths)) != 1 or not re.fullmatch(r"[0-9]{1,15}", lengths[0]):
            return await self.finish(request, 400, "invalid_request", unread=unread)
        length = int(lengths[0])
        if length > server.config.max_body_bytes:
            return await self.finish(request, 413, "payload_too_large", unread=unread)
        if not is_json_media_type(request.header("content-type") or ""):
            return await self.finish(request, 415, "unsupported_media_type", unread=unread)

        # "100 Continue" only now that the headers are acceptable, so a refused client is spared
        # from sending its body at all.
        expect = request.header("expect")
        if expect and expect.lower() == "100-continue" and request.version == "HTTP/1.1":
            self.transport.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        self.phase = "body"
        self.limit = length
        if len(self.buffer) <= length:
            self.transport.resume_reading()
        try:
            async with asyncio.timeout_at(self.accepted + server.request_deadline):
                while len(self.buffer) < length and await self._more():
                    pass
        except TimeoutError:
            return server.note(self.address, "request body not received in time")
        except OSError as e:
            return server.note(self.address, f"connection failed: {describe(e)}")
        if len(self.buffer) < length:
            return  # the client gave up
        self.transport.pause_reading()
        server.connections.received(self)
        fields = parse_feedback(bytes(self.buffer[:length]))
        self.buffer = bytearray()
        if fields is None:
            return await self.finish(request, 400, "invalid_request")
        receipt = secrets.token_hex(8)
        try:
            # In a thread: the commit waits for the disk, and other connections must not.
            await self.loop.run_in_executor(server.storage, server.store.add, fields, receipt)
        except sqlite3.Error as e:
            # The error text names tables and constraints, never the values being inserted.
            server.note(self.address, f"storing a message failed: {describe(e)}")
            return await self.finish(request, 500, "db_error")
        await self.finish(request, 200, "stored", receipt)

    async def read_head(self):
        """The request's head, or None if the client closed before sending it whole."""
        checked = 0
        while True:
            end = head_end(self.buffer, checked)
            if end is not None:
                return bytes(self.buffer[:end])
            checked = len(self.buffer)
            if not await self._more():
                return None

    async def finish_stray(self, request, code, message, unread):
        """Answers anything but a POST to the endpoint, within its own rate limit."""
        admitted, first_refusal = self.server.stray_limiter.check(self.address)
        if not admitted:
            return await self.finish(request, 429, "rate_limited", quiet=not first_refusal, unread=unread)
        await self.finish(request, code, message, unread=unread)

    async def finish(self, request, code, message, user="", quiet=False, unread=False):
        """Sends the signed JSON reply, logs it and closes. Every answer, success or not, takes
        this shape. With `unread`, what the client may still be sending is read and thrown away
        first: closing a socket with unread data in it makes the kernel send a reset, which can
        destroy the reply before the client reads it."""
        server = self.server
        self.phase = "reply"
        status = "ok" if code == 200 else "error"
        body = json.dumps({"status": status, "message": message, "user": user,
                           "signature": sign(server.signing_key, status, message, user)}).encode()
        lines = [f"HTTP/1.1 {code} {http.HTTPStatus(code).phrase}",
                 "Server: zd9-feedback",  # no version numbers for strangers
                 f"Date: {email.utils.formatdate(usegmt=True)}",
                 "Content-Type: application/json",
                 f"Content-Length: {len(body)}",
                 "Cache-Control: no-store"]
        if code == 405:
            lines.append("Allow: POST")
        lines.append("Connection: close")  # one request per connection
        head = ("\r\n".join(lines) + "\r\n\r\n").encode()
        # The access log: one line per request without the client's address (the dialog tells
        # users that only their OS and host names are sent) and never with the body. Written
        # before the reply, so that a client that has its reply finds the line there.
        if not quiet:
            server.note(self.address, f"{loggable(request.method)} {loggable(request.target)} {code} {message}")
        self.transport.write(head if request.method == "HEAD" else head + body)
        if unread:
            self.buffer = bytearray()
            self.discarded = 0
            self.transport.resume_reading()
            drained = self.loop.time() + LINGER_SECONDS
            try:
                async with asyncio.timeout_at(drained):
                    while self.discarded < LINGER_BYTES and await self._more():
                        pass
            except (TimeoutError, OSError):
                pass
        server.connections.received(self)  # until now it could still be dropped for a newcomer
        # The reply is encrypted and handed to the TCP transport by now. Closing that one sends
        # it and closes, without TLS's close_notify, which the reply's length makes needless:
        # waiting for the client's would let it go on sending after its reply.
        self.tcp.close()
        try:
            async with asyncio.timeout(REPLY_SECONDS):
                await asyncio.shield(self.closed)
        except TimeoutError:
            pass


class FeedbackServer:
    """The listening socket and what its connections share. start() and stop() run in the
    event loop's thread; the limits are attributes, so that a test can shorten them."""

    head_deadline = HEAD_DEADLINE_SECONDS
    request_deadline = REQUEST_DEADLINE_SECONDS
    max_connections = MAX_CONNECTIONS
    max_per_address = MAX_CONNECTIONS_PER_ADDRESS
    max_receiving = MAX_RECEIVING

    def __init__(self, config, signing_key, tls, store, limiter):
        self.config = config
        self.signing_key = signing_key
        self.tls = tls
        self.store = store
        self.limiter = limiter
        self.stray_limiter = RateLimiter(STRAY_REQUESTS, STRAY_SECONDS)
        self.log_limiter = LogLimiter(LOG_LINES_PER_ADDRESS, LOG_LINES_OVERALL, LOG_SECONDS)
        self.loop = None
        self.listener = None
        self.connections = None
        self.open = set()
        # One writer: SQLite takes one write at a time anyway, so more threads would only wait.
        self.storage = concurrent.futures.ThreadPoolExecutor(max_workers=1, thread_name_prefix="store")
        self._dropped_report = None
        self._log_handler = _LimitedLogHandler(self)

    async def start(self):
        self.loop = asyncio.get_running_loop()
        self.loop.set_exception_handler(self._loop_exception)
        logging.getLogger("asyncio").addHandler(self._log_handler)
        logging.getLogger("asyncio").propagate = False  # Python's last-resort handler prints it all
        self.connections = ConnectionTable(self.max_connections, self.max_per_address,
                                           self.max_receiving, self.config.trusted_proxies)
        self.listener = await self.loop.create_server(
            lambda: Connection(self), self.config.bind, self.config.port,
            backlog=128, reuse_address=True)
        self._dropped_report = self.loop.call_later(LOG_DROPPED_SECONDS, self._report_dropped)
        return self.listener.sockets[0].getsockname()[:2]

    async def stop(self):
        """Stops listening, drops the connections that have not sent their request's head yet
        (their clients may try again) and waits for the others, each within its deadlines."""
        self.listener.close()
        for connection in list(self.open):
            if connection.phase in ("handshake", "head"):
                connection.drop()
        tasks = [c.task for c in self.open if c.task is not None]
        if tasks:
            await asyncio.wait(tasks)
        with contextlib.suppress(TimeoutError):  # the transports' last callbacks
            async with asyncio.timeout(REPLY_SECONDS):
                await self.listener.wait_closed()
        logging.getLogger("asyncio").removeHandler(self._log_handler)
        self._dropped_report.cancel()
        self._report_dropped(again=False)
        self.storage.shutdown(wait=True)

    def admit(self, connection):
        refusal, victim = self.connections.open(connection.peer, connection)
        if refusal:
            self.note(connection.peer, f"{refusal}: one dropped")
            return False
        self.open.add(connection)
        if victim is not None:
            self.note(victim.address, f"{self.connections.receiving_limit} connections receiving "
                                      f"at once: the oldest of the busiest address dropped")
            victim.drop()
        return True

    def closed(self, connection):
        if connection in self.open:
            self.open.discard(connection)
            self.connections.close(connection.peer, connection)

    def note(self, address, text):
        """Logs a line caused by a client, within the log's limits."""
        if self.log_limiter.admit(address):
            log(text)

    def _report_dropped(self, again=True):
        dropped = self.log_limiter.take_dropped()
        if dropped:
            log(f"({dropped} similar lines dropped)")
        if again:
            self._dropped_report = self.loop.call_later(LOG_DROPPED_SECONDS, self._report_dropped)

    def _loop_exception(self, loop, context):
        # asyncio's own would print a traceback per failed connection, outside every limit.
        error = context.get("exception")
        self.note("-", f"event loop: {context.get('message')}" + (f": {describe(error)}" if error else ""))


class _LimitedLogHandler(logging.Handler):
    """asyncio's log (warnings such as writes to a closed socket) into the limited log."""

    def __init__(self, server):
        super().__init__(logging.WARNING)
        self.server = server

    def emit(self, record):
        self.server.note("-", f"asyncio: {record.getMessage()}")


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
    server = FeedbackServer(config, signing_key, tls, store,
                            RateLimiter(config.rate_messages, config.rate_seconds))
    asyncio.run(run_server(server, port_file))
    log("stopped")


async def run_server(server, port_file):
    try:
        host, port = await server.start()
    except OSError as e:
        raise ConfigError(f"cannot listen on {server.config.bind} port {server.config.port}: "
                          f"{e.strerror}") from None
    stopping = asyncio.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        server.loop.add_signal_handler(signum, stopping.set)
    if port_file:
        write_port_file(port_file, port)
    print(f"listening on https://{f'[{host}]' if ':' in host else host}:{port}", flush=True)
    await stopping.wait()
    await server.stop()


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
