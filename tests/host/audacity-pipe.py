#!/usr/bin/env python3
"""Sends commands to a running Audacity through its scripting pipe (mod-script-pipe), one at a
time, prints each answer and fails if one fails or none comes within the time allowed.

Audacity opens its pipe before it has made its project, and until then answers every command with
an empty line and runs none of them. So a harmless command is sent first, again and again, until
Audacity runs it; only then come the commands given.

    audacity-pipe.py COMMAND...
"""
import os
import select
import sys
import time

ANSWER_SECONDS = 120
READY_PROBE = "Message: Text=ready"

uid = os.getuid()
to_pipe = open(f"/tmp/audacity_script_pipe.to.{uid}", "w")
from_fd = os.open(f"/tmp/audacity_script_pipe.from.{uid}", os.O_RDONLY | os.O_NONBLOCK)


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def ask(command):
    """Audacity's answer: the lines up to "BatchCommand finished: ..." and the empty line after
    them, or "" when it ran nothing (it has no project yet). An answer goes out through a buffered
    stream flushed once, so a lone line end as the first read is that empty answer, not the start
    of a longer one."""
    to_pipe.write(command + "\n")
    to_pipe.flush()
    text = b""
    deadline = time.monotonic() + ANSWER_SECONDS
    while b"BatchCommand finished" not in text or not text.endswith(b"\n\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            fail(f"no answer to {command!r} within {ANSWER_SECONDS} s; it had sent {text!r}")
        ready, _, _ = select.select([from_fd], [], [], left)
        if ready:
            chunk = os.read(from_fd, 65536)
            if not chunk:
                fail(f"Audacity closed its pipe after {command!r}; it had sent {text!r}")
            text += chunk
            if text == b"\n":
                return ""
    return text.decode(errors="replace")


def wait_for_project():
    """Sends the harmless command until Audacity runs it, and returns its answer."""
    start = time.monotonic()
    empty_answers = 0
    while not (reply := ask(READY_PROBE)):
        empty_answers += 1
        if time.monotonic() - start > ANSWER_SECONDS:
            fail(f"Audacity made no project to run commands on within {ANSWER_SECONDS} s")
        time.sleep(0.2)
    print(f"> {READY_PROBE} (after {empty_answers} empty answers, {time.monotonic() - start:.1f} s)")
    return reply


def check(reply):
    print(reply.strip())
    if "BatchCommand finished: OK" not in reply:
        fail("the command failed")


check(wait_for_project())
for command in sys.argv[1:]:
    print(f"> {command}")
    reply = ask(command)
    if not reply:
        fail("Audacity ran nothing: it has no project")
    check(reply)
