#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzers into tests/fuzz/corpus/<fuzzer>/.

The seeds are spelt in each fuzzer's op encoding (see the comment at the top
of its source): real frames with the box's layout and checksum, cut at odd
places, answers to the greeting with dollar signs in various places, and the
simulator's command words. Run it again after changing an encoding.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

# Frame offset of each input's pair, by input number.
OFFSET = [14, 10, 6, 2, 16, 12, 8, 4]


def frame(status=0x00, pairs=None, bad_sum=False):
    """A 19-byte frame; pairs maps input -> (V, L)."""
    f = bytearray(19)
    f[0] = status
    for i, (v, l) in (pairs or {}).items():
        f[OFFSET[i]] = v
        f[OFFSET[i] + 1] = l
    f[18] = (0xFF - sum(f[:18])) & 0xFF
    if bad_sum:
        f[18] = (f[18] + 1) & 0xFF
    return bytes(f)


def moving(n, status=0x00):
    """n frames of a box whose even inputs turn up and odd ones down, with a
    reading on every input, so that no window across two frames is one."""
    return [frame(status, {i: (0x11 * (i + 1) + k, (k % 4) << 6 | (0 if i % 2 else 4) | (i + k) % 4)
                           for i in range(8)})
            for k in range(n)]


# --- fuzz_receive -----------------------------------------------------------

TICK = b"\x80"
IDLE = b"\xc0"
FAILED = b"\xc1"
KEEPALIVE = b"\xc2"
DISCONNECT = b"\xc3"
RECONNECT = b"\xc4"
REPEAT_LAST = b"\xc6"


def chunk(data):
    out = b""
    for i in range(0, len(data), 64):
        part = data[i:i + 64]
        out += bytes([len(part) - 1]) + part
    return out


def step(ms):
    if ms < 32:
        return bytes([0x40 + ms])
    if ms == 1000:
        return b"\x62"
    if ms == 1001:
        return b"\x63"
    if ms < 65536:
        return b"\x60" + struct.pack("<H", ms)
    return b"\x61" + struct.pack("<I", ms)


def receive(start=0, *ops):
    return struct.pack("<I", start) + b"".join(ops)


def fed_in(data, sizes, ms=2):
    """The bytes in chunks of the given sizes (cycled), a tick after each."""
    out, i, k = b"", 0, 0
    while i < len(data):
        n = sizes[k % len(sizes)]
        out += chunk(data[i:i + n]) + step(ms) + TICK
        i, k = i + n, k + 1
    return out


def receive_seeds():
    frames = moving(6)
    yield "frames_whole", receive(0, *(chunk(f) + step(20) + TICK for f in frames))
    yield "frames_odd_chunks", receive(0, fed_in(b"".join(frames), [1, 5, 7, 13, 2, 19, 3]))
    yield "frames_three_per_chunk", receive(0, chunk(b"".join(frames[:3])), TICK, TICK, TICK,
                                            step(10), TICK)
    yield "mid_frame_start", receive(0, fed_in(frames[0][8:] + b"".join(frames[1:4]), [4, 9]))
    yield "repeat_frame", receive(0, chunk(frames[0]), TICK, chunk(frames[0]), TICK,
                                  REPEAT_LAST, TICK, chunk(frames[1]), TICK)
    yield "stop_bit", receive(0, *(chunk(f) + TICK for f in
                                   [frame(0x10), frame(0x10, {2: (1, 1)}), frame(0x00)]))
    yield "checksum_error", receive(0, chunk(frame(0, {3: (9, 9)}, bad_sum=True)), TICK,
                                    chunk(frame(0, {3: (9, 9)})), TICK)
    yield "framing_bytes", receive(0, fed_in(b"\x20\x00\x10\x05\x00" + frame(0x10) + b"\x01",
                                             [3, 19]))
    yield "full_scale", receive(0, chunk(frame(0, {0: (0xFF, 0xC7), 7: (0xFF, 0xC3)})), TICK,
                                chunk(frame(0, {0: (0x2E, 0x04), 7: (0x00, 0x38)})), TICK)
    yield "silence_1000_then_1001", receive(0, chunk(frames[0]), TICK, step(1000), TICK, step(1),
                                            TICK, RECONNECT, chunk(frames[1]), TICK)
    yield "silence_between_bytes", receive(0, chunk(frames[0][:10]), TICK, step(999), TICK,
                                           chunk(frames[0][10:]), step(1000), TICK, step(1), TICK)
    yield "clock_wrap", receive(0xFFFFFF00, *(chunk(f) + step(90) + TICK for f in frames))
    yield "clock_jump", receive(0x7FFFFFFF, chunk(frames[0]), TICK, step(0xFFFFFFFF), TICK,
                                step(0x80000000), TICK)
    yield "idle_and_failed_reads", receive(0, IDLE, chunk(frames[0][:7]), FAILED,
                                           chunk(frames[0][7:]), TICK, TICK, TICK, TICK)
    yield "owner_disconnect", receive(0, chunk(frames[0]), KEEPALIVE, TICK, DISCONNECT, TICK,
                                      KEEPALIVE, RECONNECT, chunk(frames[0]), TICK)
    good = b"\xc5\x01" + bytes(range(0x30, 0x40))
    yield "synthesised_frames", receive(0, good, TICK, b"\xc5\x00" + bytes(16), TICK, good, TICK)


# --- fuzz_greeting ----------------------------------------------------------

def greeting(ops, failure=0, short_writes=0, start=0, dry_step=1):
    return bytes([failure, short_writes]) + struct.pack("<I", start) + bytes([dry_step]) + ops


def g_chunk(data):
    return chunk(data)


def g_step(ms):
    return b"\x41" + bytes([ms]) if ms < 256 else b"\x42" + struct.pack("<H", ms)


def g_fill(byte, count):
    return b"\x40" + bytes([byte]) + struct.pack("<H", count)


def g_idle(n):
    out = b""
    while n > 0:
        k = min(n, 256)
        out += b"\x43" + bytes([k - 1])
        n -= k
    return out


DOLLAR = b"\x45"
BOX_ANSWER = b"###Knock knock, box is awake!$$$"


def greeting_seeds():
    yield "box_answer", greeting(g_chunk(BOX_ANSWER))
    yield "box_answer_then_frames", greeting(g_chunk(BOX_ANSWER + b"".join(moving(3))))
    yield "scattered_dollars", greeting(g_step(7) + g_chunk(b"$ab$\x00\x00cd$ef"))
    yield "adjacent_dollars_alone", greeting(g_chunk(b"$$$"))
    yield "two_dollars", greeting(g_step(3) + g_chunk(b"###Knock knock, box is awake!$$"))
    yield "dollars_too_slow", greeting(g_step(100) + DOLLAR + DOLLAR + DOLLAR, dry_step=5)
    yield "dollars_just_in_time", greeting(g_step(99) + DOLLAR + DOLLAR + DOLLAR)
    yield "answer_split_across_attempts", greeting(g_chunk(b"$$") + g_step(1) + g_idle(250) +
                                                   g_step(0) + g_chunk(b"$x$y$"))
    yield "late_answer", greeting(g_step(1) + g_idle(600) + g_step(0) + g_chunk(BOX_ANSWER))
    yield "over_256_then_dollars", greeting(g_fill(ord("x"), 300) + g_chunk(b"$$$"))
    yield "over_256_dollars_far_apart", greeting(g_fill(0x41, 600) + DOLLAR + g_fill(0, 300) +
                                                 DOLLAR + g_fill(0x24 ^ 0xFF, 1000) + DOLLAR)
    yield "over_256_of_dollars", greeting(g_fill(ord("$"), 700))
    yield "short_31_bytes", greeting(g_chunk(b"\x00" * 28 + b"$$$"))
    yield "short_writes", greeting(g_step(50) + g_idle(12) + g_step(0) + g_chunk(BOX_ANSWER),
                                   short_writes=0x1F)
    yield "failed_reads", greeting(b"\x44" * 5 + g_chunk(b"$") + b"\x44" + g_chunk(b"$$"))
    yield "open_fails", greeting(g_chunk(BOX_ANSWER), failure=1)
    yield "settings_unreadable", greeting(g_chunk(BOX_ANSWER), failure=2)
    yield "settings_refused", greeting(g_chunk(BOX_ANSWER), failure=3)
    yield "clock_wrap", greeting(g_step(30) + g_chunk(b"a$b$c$"), start=0xFFFFFF90)
    yield "silent_box", greeting(b"", dry_step=1)


# --- fuzz_sim_commands -------------------------------------------------------

BOX_GREETING = b"p\x00###Do you byte, when I knock?$$$"


def sim_seeds():
    words = ["silent", "dollars 3", "dollars 2", "dollars 0", "dollars 99", "pause", "resume",
             "garbage 16", "garbage 65536", "badsum", "stopbit", "unplug", "plug", "quit"]
    for w in words:
        yield "word_" + w.replace(" ", "_"), (w + "\n").encode()
    yield "words_odd", b"  pause  \n\tdollars\t07\ndollars 100\ngarbage 65537\npausex\n" \
                       b"dollars -1\ndollars 3 4\nDOLLARS 3\n\n   \n"
    commands = (b"\x91\x1f\xb4\x04\x93\x01\x94\x02\x40\x47\x48\x4f\x02\xb7\xff\xb0\x01"
                b"\x90\xff")
    yield "host_greeting", BOX_GREETING
    yield "host_greeting_and_commands", BOX_GREETING + commands
    yield "host_broken_greeting", BOX_GREETING[:20] + b"p" + BOX_GREETING + b"\x90"
    yield "host_commands_asleep", commands + BOX_GREETING
    yield "session", b"badsum\n" + BOX_GREETING + b"\n" + commands + b"\nstopbit\n" \
                     b"garbage 40\npause\nresume\n\x02\n"
    yield "session_two_dollars", b"dollars 2\n" + BOX_GREETING + b"\nsilent\n" + \
                                 BOX_GREETING + b"\ndollars 3\n" + BOX_GREETING + b"\n"
    yield "arguments", b"--port\nCOM7\n--fast\n--quiet\n--watchdog\n100\n--dollars=2\n" \
                       b"--garbage\n5\n--silent\n--pause\n--badsum\n--stopbit"
    yield "arguments_bad", b"--port=a/b\n--watchdog=0\n--help=1"


def write(fuzzer, seeds):
    # Other files there (inputs that once found a fault) stay.
    directory = os.path.join(CORPUS, fuzzer)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds:
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("fuzz_receive", receive_seeds())
    write("fuzz_greeting", greeting_seeds())
    write("fuzz_sim_commands", sim_seeds())
