#!/usr/bin/env python3
"""Sends commands to a running Audacity through its scripting pipe (mod-script-pipe), one at a
time, prints each answer and fails if one fails or none comes within the time allowed.

    audacity-pipe.py COMMAND...
"""
import os
import select
import sys
import time

ANSWER_SECONDS = 120

uid = os.getuid()
to_pipe = open(f"/tmp/audacity_script_pipe.to.{uid}", "w")
from_fd = os.open(f"/tmp/audacity_script_pipe.from.{uid}", os.O_RDONLY | os.O_NONBLOCK)


def answer():
    """Lines up to "BatchCommand finished: ..." (and the empty line after it)."""
    text = b""
    deadline = time.monotonic() + ANSWER_SECONDS
    while b"BatchCommand finished" not in text or not text.endswith(b"\n\n"):
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([from_fd], [], [], left)
        if ready:
            text += os.read(from_fd, 65536)
    return text.decode(errors="replace")


for command in sys.argv[1:]:
    to_pipe.write(command + "\n")
    to_pipe.flush()
    reply = answer()
    print(f"> {command}")
    if reply is None:
        print(f"FAIL: no answer within {ANSWER_SECONDS} s")
        sys.exit(1)
    print(reply.strip())
    if "BatchCommand finished: OK" not in reply:
        print("FAIL: the command failed")
        sys.exit(1)
