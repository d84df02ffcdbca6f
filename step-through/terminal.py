"""The program's terminal, as two pseudo-terminals: one for its standard
input, where each line of the input is typed when the program asks for
more, and one for its standard output and error, which a thread drains so
that the program never waits on a full terminal. What the terminal showed
is kept, the lines typed included, where the program first read them.
"""

import codecs
import fcntl
import os
import select
import struct
import termios
import threading
import time
import tty

import values
from debugger import start_thread

# How much of what the terminal showed is kept.
TERMINAL_BYTES = 200_000
# What a terminal's input holds before the program reads it.
TYPED_AT_ONCE = 4000


class Terminal:
    """A terminal of the program's own, as two pseudo-terminals: one for its
    standard input, where each line of the input is typed when the program
    asks for more, and one for its standard output and error, which a
    thread drains so that the program never waits on a full terminal."""

    def __init__(self, typed):
        self.lines = typed.splitlines(keepends=True)
        self.text = bytearray()
        self.typed_ranges = []  # [start, end) of each line typed, in bytes of text
        self.dropped = 0
        self.ended = 0  # how many times the end of the input was signalled
        self.pending = b""
        self.delivered = 0  # bytes typed into the terminal's input
        self.lock = threading.Lock()
        self.in_master, self.in_slave = os.openpty()
        self.out_master, self.out_slave = os.openpty()
        # What is typed goes to the program as it is, and is shown only by
        # what this class writes into the text; what the program writes is
        # shown as it is, without a carriage return before each line feed.
        tty.setraw(self.in_slave)
        tty.setraw(self.out_slave)
        os.set_blocking(self.in_master, False)
        os.set_blocking(self.out_master, False)
        self.stdin_path = os.ttyname(self.in_slave)
        self.stdout_path = os.ttyname(self.out_slave)
        self.closing = False
        self.wake, self.woken = os.pipe()
        self.thread = start_thread(self._drain_forever)

    def _append(self, data):
        """Keeps what the terminal shows, up to TERMINAL_BYTES, and counts
        what comes after that, which is not kept. The cut falls between two
        characters of UTF-8, never inside one."""
        if self.dropped:
            self.dropped += len(data)
            return
        room = TERMINAL_BYTES - len(self.text)
        self.text += data[:room]
        if len(data) > room:
            begun = _unfinished(self.text)
            del self.text[len(self.text) - begun :]
            self.dropped = len(data) - room + begun

    def _drain(self):
        while True:
            try:
                data = os.read(self.out_master, 65536)
            except (BlockingIOError, OSError):
                return
            if not data:
                return
            self._append(data)

    def _drain_forever(self):
        while not self.closing:
            try:
                ready, _, _ = select.select([self.out_master, self.wake], [], [])
            except (OSError, ValueError):
                return
            if self.out_master in ready:
                with self.lock:
                    self._drain()

    def position(self):
        """How much the terminal shows now, with the program stopped."""
        with self.lock:
            self._drain()
            return len(self.text)

    @property
    def lines_typed(self):
        return len(self.typed_ranges)

    def reading(self):
        """The program is about to read its standard input: if what was
        typed has all been read, type the next line, or signal the end of
        the input once no line is left. Gives "typed" or "ended" for what
        was done, or None if what was typed before is still to be read."""
        with self.lock:
            self._drain()
            if self._waiting():
                return None
            if self.pending:
                self._type(self.pending)
                return None
            if self.lines_typed < len(self.lines):
                line = self.lines[self.lines_typed]
                start = len(self.text)
                self._append(_echo(line))
                self.typed_ranges.append([start, len(self.text)])
                self._type(line)
                return "typed"
            # A terminal ends the input when Ctrl-D is typed on an empty
            # line, which only a terminal in its line-by-line mode reads.
            attributes = termios.tcgetattr(self.in_slave)
            attributes[3] |= termios.ICANON
            termios.tcsetattr(self.in_slave, termios.TCSANOW, attributes)
            os.write(self.in_master, attributes[6][termios.VEOF])
            self.ended += 1
            return "ended"

    def unread(self):
        """How many bytes typed the program has not read from the terminal."""
        return self._waiting()

    def _waiting(self):
        return struct.unpack("i", fcntl.ioctl(self.in_slave, termios.FIONREAD, b"\0" * 4))[0]

    def _type(self, data):
        """Types what the terminal's input can hold, and waits until the
        terminal has taken it in, so that what it holds says what the
        program has not read yet; the rest waits for the next read."""
        chunk = data[:TYPED_AT_ONCE]
        written = os.write(self.in_master, chunk)
        self.delivered += written
        deadline = time.monotonic() + 1
        while self._waiting() < written and time.monotonic() < deadline:
            time.sleep(0.0005)
        self.pending = data[written:]

    def close(self):
        self.closing = True
        os.write(self.woken, b"x")
        self.thread.join(timeout=1)
        for fd in (self.in_master, self.in_slave, self.out_master, self.out_slave, self.wake, self.woken):
            try:
                os.close(fd)
            except OSError:
                pass


def _echo(line):
    """What a terminal shows of a line typed: the line, cut as a street is
    cut if it is long."""
    end = b"\n" if line.endswith(b"\n") else b""
    text = line[: len(line) - len(end)].decode("utf-8", errors="backslashreplace")
    if len(text) > values.SHOWN:
        text = text[: values.SHOWN] + f"\u2026 ({len(text):,} characters)"
    return text.encode() + end


def character_offsets(data, offsets):
    """Byte offsets into `data`, as offsets into its text decoded from UTF-8."""
    decoder = codecs.getincrementaldecoder("utf-8")(errors="backslashreplace")
    result, at, count = {}, 0, 0
    for offset in sorted(set(offsets)):
        count += len(decoder.decode(bytes(data[at:offset])))
        at = offset
        result[offset] = count
    return result


def _unfinished(text):
    """How many bytes at the end of `text` begin a character of UTF-8 that
    they do not finish."""
    for back in range(1, min(len(text), 4) + 1):
        byte = text[-back]
        if byte & 0xC0 == 0x80:
            continue  # a byte inside a character: its first is further back
        length = 4 if byte >= 0xF0 else 3 if byte >= 0xE0 else 2 if byte >= 0xC0 else 1
        return back if length > back else 0
    return 0
