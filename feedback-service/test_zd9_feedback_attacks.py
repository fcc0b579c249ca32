#!/usr/bin/python3
"""The feedback service under attack from loopback addresses: slow clients from many addresses,
header bombs, bursts of broken TLS. Each test runs the service and, on an event loop in a thread
of its own, the attacking clients; every loop in them is bounded in count and time.

  /usr/bin/python3 feedback-service/test_zd9_feedback_attacks.py
"""

import asyncio
import concurrent.futures
import contextlib
import os
import re
import socket
import ssl
import statistics
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_zd9_feedback_service as base  # noqa: E402  (its Service, PKI and helpers)

from test_zd9_feedback_service import ENDPOINT, can_bind, feedback, service_module  # noqa: E402

# The requirement is 2 s for a quick client's reply while slow ones hold connections; the test
# allows more, as CI shares its two cores with a C++ build, and still fails a service that
# leaves the quick client waiting until the slow ones' deadlines (10 s or more).
QUICK_REPLY_SECONDS = 5.0


def setUpModule():
    base.setUpModule()


def tearDownModule():
    base.tearDownModule()


def addresses(count):
    """`count` loopback addresses other than 127.0.0.1, which the quick client uses."""
    return [f"127.0.0.{2 + i}" for i in range(count)]


class Crowd:
    """Clients on an event loop in a thread of their own, so that the test's own requests are
    timed apart from them. `tally` counts what happened to them."""

    def __init__(self, port):
        self.port = port
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.thread.start()
        self.stopping = None
        self.tasks = []
        self.tally = {"open": 0, "opened": 0, "refused": 0, "cut": 0}
        self.lock = threading.Lock()

    def count(self, name, change=1):
        with self.lock:
            self.tally[name] += change

    def __getitem__(self, name):
        with self.lock:
            return self.tally[name]

    def start(self, make_coroutines):
        async def run():
            self.stopping = asyncio.Event()
            self.tasks = [asyncio.create_task(c) for c in make_coroutines()]
        asyncio.run_coroutine_threadsafe(run(), self.loop).result(10)

    def stop(self):
        async def finish():
            self.stopping.set()
            await asyncio.wait_for(asyncio.gather(*self.tasks, return_exceptions=True), 30)
        if self.loop.is_closed():
            return
        if self.stopping is not None:
            asyncio.run_coroutine_threadsafe(finish(), self.loop).result(60)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)
        self.loop.close()

    async def connect(self, address):
        return await asyncio.wait_for(asyncio.open_connection(
            "127.0.0.1", self.port, ssl=base.client_tls, server_hostname="localhost",
            local_addr=(address, 0)), 10)

    async def stopped_within(self, seconds):
        with contextlib.suppress(asyncio.TimeoutError):
            await asyncio.wait_for(self.stopping.wait(), seconds)
        return self.stopping.is_set()

    async def slow_headers(self, address, interval, pause):
        """A client that sends its headers a byte each `interval` seconds, and whenever the
        service closes the connection, opens another after `pause` seconds, until stopped."""
        head = b"POST %s HTTP/1.1\r\nHost: localhost\r\nX-Slow: " % ENDPOINT.encode() + b"z" * 200
        while not self.stopping.is_set():
            try:
                reader, writer = await self.connect(address)
            except (OSError, asyncio.TimeoutError):
                self.count("refused")
                if await self.stopped_within(pause):
                    return
                continue
            self.count("open")
            self.count("opened")
            try:
                for i in range(len(head)):
                    writer.write(head[i:i + 1])
                    await writer.drain()
                    read = asyncio.ensure_future(reader.read(1024))
                    stop = asyncio.ensure_future(self.stopping.wait())
                    done, _ = await asyncio.wait({read, stop}, timeout=interval,
                                                 return_when=asyncio.FIRST_COMPLETED)
                    read.cancel()
                    stop.cancel()
                    if read in done:
                        self.count("cut")
                        break
                    if stop in done:
                        return
            except OSError:
                self.count("cut")
            finally:
                self.count("open", -1)
                writer.transport.abort()
            if await self.stopped_within(pause):
                return

    async def header_bomb(self, address, headers, header_bytes):
        """A client that sends `headers` headers of `header_bytes` each (as fast as the service
        takes them) and then stalls, as if about to send the body, until the service closes the
        connection (counted as "cut") or the crowd is stopped."""
        try:
            reader, writer = await self.connect(address)
        except (OSError, asyncio.TimeoutError):
            self.count("refused")
            return
        self.count("opened")

        async def send():
            writer.write(b"POST %s HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                         b"Content-Length: 100\r\n" % ENDPOINT.encode())
            for i in range(headers):
                writer.write(b"X-Bomb-%d: %s\r\n" % (i, b"b" * header_bytes))
                await writer.drain()
            writer.write(b"\r\n")
            await writer.drain()
            await self.stopping.wait()

        async def receive():  # until the service closes the connection
            while await reader.read(65536):
                pass

        sending, receiving = asyncio.ensure_future(send()), asyncio.ensure_future(receive())
        try:
            await asyncio.wait({sending, receiving}, return_when=asyncio.FIRST_COMPLETED)
            if receiving.done() or (sending.done() and sending.exception()):
                self.count("cut")
        finally:
            sending.cancel()
            receiving.cancel()
            await asyncio.gather(sending, receiving, return_exceptions=True)
            writer.transport.abort()


def resident(pid):
    """(peak, now) resident memory of a process, in MB."""
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f)
    return tuple(int(status[name].split()[0]) / 1024 for name in ("VmHWM", "VmRSS"))


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class SlowClientTests(base.ServiceTestCase):
    def setUp(self):
        if not can_bind("127.0.0.2"):
            self.skipTest("this system lets no socket bind 127.0.0.2 and up, needed for many addresses")

    def quick_requests(self, service, count, spacing):
        """Sends `count` messages from 127.0.0.1, one each `spacing` seconds; returns how long each
        took to be answered."""
        took = []
        for _ in range(count):
            started = time.monotonic()
            code, _ = service.post(feedback())
            took.append(time.monotonic() - started)
            self.assertEqual(code, 200)
            time.sleep(max(0.0, spacing - took[-1]))
        return took

    def crowd(self, service):
        crowd = Crowd(service.port)
        self.addCleanup(crowd.stop)
        return crowd

    def wait_for(self, condition, seconds, what):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"not in {seconds} s: {what}")
            time.sleep(0.05)

    def test_slow_clients_from_many_addresses_leave_a_quick_one_served(self):
        # 100 connections from 50 addresses, each sending a byte a second and reopened when the
        # service closes it at the head deadline.
        service = self.start_service()
        crowd = self.crowd(service)
        before = open_descriptors(service.process.pid)
        crowd.start(lambda: [crowd.slow_headers(address, 1.0, 0.2) for address in addresses(50) * 2])
        self.wait_for(lambda: crowd["open"] == 100, 60, "100 slow connections open")
        # Spread over more than the head deadline, so that some are sent while the slow ones
        # are being cut off and reopened.
        took = self.quick_requests(service, 12, 1.0)
        self.assertGreaterEqual(crowd["cut"], 50)  # the head deadline did cut them off
        self.assertEqual(crowd["refused"], 0)
        self.assertLess(max(took), QUICK_REPLY_SECONDS, took)
        print(f"\nquick replies among 100 slow connections from 50 addresses: median "
              f"{statistics.median(took) * 1000:.0f} ms, slowest {max(took) * 1000:.0f} ms",
              file=sys.stderr)
        crowd.stop()
        # Nothing is left behind: every connection's socket is closed again.
        self.wait_for(lambda: open_descriptors(service.process.pid) <= before, 20,
                      f"descriptors back to {before}")

    def test_past_the_receiving_bound_the_busiest_address_gives_way(self):
        receiving = 16
        service, log = self.serve_in_process(max_receiving=receiving, max_connections=200)
        crowd = self.crowd(service)
        crowd.start(lambda: [crowd.slow_headers(address, 1.0, 0.5) for address in addresses(20) * 2])
        self.wait_for(lambda: crowd["opened"] >= 40, 60, "40 slow connections opened")
        took = self.quick_requests(service, 5, 0.5)
        self.assertLess(max(took), QUICK_REPLY_SECONDS, took)
        self.assertGreater(crowd["cut"], 0)
        self.assertIn(f"{receiving} connections receiving at once: the oldest of the busiest address "
                      f"dropped", log.getvalue())


class HeaderBombTests(base.ServiceTestCase):
    def test_a_header_bomb_is_refused_without_holding_it(self):
        # 64 connections from 8 addresses (8 each, the cap per address), each sending 100 header
        # lines, 97 of them of 64 KB (the threaded service read up to 100 lines of up to 64 KB
        # each), and then stalling before the body.
        senders = addresses(8) if can_bind("127.0.0.2") else ["127.0.0.1"]
        service = self.start_service()
        crowd = Crowd(service.port)
        self.addCleanup(crowd.stop)
        peak_before, _ = resident(service.process.pid)
        crowd.start(lambda: [crowd.header_bomb(address, 97, 64000) for address in senders * 8])
        deadline = time.monotonic() + 60
        while crowd["cut"] + crowd["refused"] < 8 * len(senders) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(crowd["cut"], 8 * len(senders))  # each refused before it was all sent
        self.assertEqual(service.post(feedback())[0], 200)
        crowd.stop()
        peak, now = resident(service.process.pid)
        print(f"\nheader bomb: peak resident {peak:.0f} MB (at start {peak_before:.0f} MB), "
              f"{now:.0f} MB afterwards", file=sys.stderr)
        self.assertLess(peak, 200)
        self.assertIn("- - 400 invalid_request", service.log())


class TlsGarbageTests(base.ServiceTestCase):
    """Connections that break TLS, each of which the service logs one line about, within its
    log limits."""

    @staticmethod
    def corrupt_record(address, port):
        # A proper handshake, then an application data record that cannot be decrypted.
        with socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(address, 0)) as raw:
            incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
            tls = base.client_tls.wrap_bio(incoming, outgoing, server_hostname="localhost")
            while True:
                try:
                    tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    raw.sendall(outgoing.read())
                    data = raw.recv(65536)
                    if not data:
                        raise ConnectionError("closed during the handshake")
                    incoming.write(data)
            raw.sendall(outgoing.read())
            raw.sendall(b"\x17\x03\x03\x00\x40" + os.urandom(64))
            with contextlib.suppress(OSError):
                while raw.recv(65536):
                    pass

    @staticmethod
    def not_tls(address, port):
        with socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(address, 0)) as raw:
            raw.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
            with contextlib.suppress(OSError):
                while raw.recv(65536):
                    pass

    @staticmethod
    def broken_hello(address, port):
        hello = base.client_hello()
        with socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(address, 0)) as raw:
            raw.sendall(hello[:5] + os.urandom(len(hello) - 5))
            with contextlib.suppress(OSError):
                while raw.recv(65536):
                    pass

    def burst(self, senders, per_sender):
        """Runs `per_sender` broken connections from each address in turns of the three kinds;
        returns (the service's log, seconds the burst took, connections made)."""
        service = self.start_service()
        kinds = [self.corrupt_record, self.not_tls, self.broken_hello]
        jobs = [(kinds[i % 3], address) for i in range(per_sender) for address in senders]
        started = time.monotonic()
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            for job in [pool.submit(kind, address, service.port) for kind, address in jobs]:
                job.result()
        took = time.monotonic() - started
        self.assertEqual(service.post(feedback())[0], 200)  # and the service is none the worse
        self.assertEqual(service.stop(), 0)  # stopping writes the count of lines dropped
        return service.log(), took, len(jobs)

    def check_lines(self, log, took, made, allowed):
        lines = log.splitlines()
        broken = [line for line in lines if re.search(r" (TLS handshake failed|connection failed): ", line)]
        stored = [line for line in lines if line.endswith(f" POST {ENDPOINT} 200 stored")]
        dropped = [int(n) for n in re.findall(r"\((\d+) similar lines dropped\)", log)]
        # Every broken connection, and the message after them, is either a line or counted
        # among those dropped: none is lost and none logged twice.
        self.assertEqual(len(broken) + len(stored) + sum(dropped), made + 1, log[-2000:])
        # The refill over the burst, and a count of dropped lines every LOG_DROPPED_SECONDS.
        bound = allowed * (1 + took / service_module.LOG_SECONDS) + took / service_module.LOG_DROPPED_SECONDS + 2
        self.assertLess(len(lines), bound + 3, f"{len(lines)} lines in {took:.1f} s")
        print(f"\n{made} broken TLS connections in {took:.1f} s: {len(lines)} log lines "
              f"({len(log)} bytes), {sum(dropped)} counted as dropped", file=sys.stderr)

    def test_from_one_address(self):
        log, took, made = self.burst(["127.0.0.1"], 300)
        self.check_lines(log, took, made, service_module.LOG_LINES_PER_ADDRESS)

    def test_from_many_addresses(self):
        if not can_bind("127.0.0.2"):
            self.skipTest("this system lets no socket bind 127.0.0.2 and up, needed for many addresses")
        log, took, made = self.burst(addresses(50), 12)
        self.check_lines(log, took, made, service_module.LOG_LINES_OVERALL)


if __name__ == "__main__":
    unittest.main()
