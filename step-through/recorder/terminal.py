"""The program's terminal, as a real one is: one pseudo-terminal, which the
program has for its controlling terminal (/dev/tty), its standard input,
output and error, in the modes a terminal starts in: a line is delivered at
Enter, and what is typed is echoed unless the program turns echo off. Each
line of the input is typed when the program waits for input, and a thread
drains what the terminal shows, so that the program never waits on a full
terminal. What the terminal showed is kept, the lines typed included where
the program first read them and as far as it echoed them; a carriage return
the terminal writes before each line feed is left out. It is kept as the
program wrote it, control characters and all, and every offset into it (the
steps' `terminal`, what each `output` wrote, what was `typed`) counts in
that: the page's terminal panel shows what a terminal's screen shows of it,
a carriage return going back to the line's start and a backspace back one.
"""

import codecs
import fcntl
import os
import select
import struct
import termios
import threading
import time

import values
from debugger import start_thread

# How much of what the terminal showed is kept.
TERMINAL_BYTES = 200_000
# How long the terminal may take to take in what is typed, in seconds.
TAKING = 1.0
# The characters a terminal in its line mode acts on rather than delivers,
# which are typed after Ctrl-V (VLNEXT) so that the program reads them.
SPECIAL = ("VINTR", "VQUIT", "VSUSP", "VEOF", "VEOL", "VEOL2", "VERASE", "VKILL", "VWERASE", "VREPRINT")


def typed_lines(typed):
    """The lines of what is typed, each with its Enter: broken at a line feed
    alone, with the carriage return of a CRLF line left out, since Enter
    types one line feed. A last line without one is typed as it is."""
    lines = typed.split(b"\n")
    last = lines.pop()
    found = [(line[:-1] if line.endswith(b"\r") else line) + b"\n" for line in lines]
    return found + ([last] if last else [])


class Terminal:
    """A terminal of the program's own: one pseudo-terminal, whose slave is
    the program's controlling terminal and its standard input, output and
    error, and whose master this class types into and reads from."""

    def __init__(self, typed):
        self.lines = typed_lines(typed)
        self.text = bytearray()
        self.typed_ranges = []  # [start, end) of each line echoed, in bytes of text
        self.lines_typed = 0
        self.dropped = 0
        self.ended = 0  # how many times the end of the input was signalled
        self.pending = b""  # what the terminal could not take in yet
        self.delivered = 0  # bytes typed that the program reads
        self.deadline = None  # when the run's time is up, by time.monotonic()
        self.return_held = False  # a carriage return just read, before a line feed or not
        self.lock = threading.Lock()
        self.master, self.slave = os.openpty()
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        # Kept for callers that name the two: one device is both.
        self.stdin_path = self.stdout_path = self.path
        self.closing = False
        self.hung = False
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

    def _read(self):
        """Everything the terminal shows now, from its master."""
        chunks = []
        while True:
            try:
                data = os.read(self.master, 65536)
            except BlockingIOError:
                break
            except OSError:  # the terminal hung up, as it does when its session's leader ends
                self.hung = True
                break
            if not data:
                break
            chunks.append(data)
        # Its output turns each line feed into a carriage return and a line
        # feed, which is one line feed on the page.
        return b"".join(chunks).replace(b"\r\n", b"\n")

    def _drain(self):
        data = self._read()
        if data:
            self._append(data)

    def _drain_forever(self):
        while not self.closing:
            try:
                watched = [self.wake] if self.hung else [self.master, self.wake]
                ready, _, _ = select.select(watched, [], [])
            except (OSError, ValueError):
                return
            if self.master in ready:
                with self.lock:
                    self._drain()

    def position(self):
        """How much the terminal shows now, with the program stopped."""
        with self.lock:
            self._drain()
            return len(self.text)

    def is_terminal(self, link):
        """Whether a file descriptor whose /proc link is `link` is this
        terminal: by its own name, or as the program's controlling terminal."""
        return link in (self.path, "/dev/tty")

    def reading(self):
        """The program waits for input from the terminal: if what was typed
        has all been read, type the next line, or signal the end of the
        input once no line is left, as Ctrl-D does in the terminal's line
        mode. Gives "typed" or "ended" for what was done, or None if what
        was typed before is still to be read, or nothing can be typed."""
        with self.lock:
            self._drain()
            if self._waiting():
                return None
            if self.pending:
                self._type(self.pending)
                return None
            try:
                attributes = termios.tcgetattr(self.slave)
            except termios.error:
                return None
            modes = attributes[3]
            if self.lines_typed < len(self.lines):
                line = self.lines[self.lines_typed]
                self.lines_typed += 1
                # What the terminal echoes, as the program has set it: the
                # line, or with echo off nothing, or the line feed alone.
                if modes & termios.ECHO:
                    shown = _echo(line)
                elif modes & termios.ECHONL and modes & termios.ICANON and line.endswith(b"\n"):
                    shown = b"\n"
                else:
                    shown = b""
                start = len(self.text)
                self._append(shown)
                if len(self.text) > start:
                    self.typed_ranges.append([start, len(self.text)])
                self._type(_keys(line, attributes), _echo_end(line) if shown else b"")
                return "typed"
            if not modes & termios.ICANON:
                return None  # a terminal out of its line mode has no end of input
            self._type(_control(attributes, termios.VEOF))
            self.ended += 1
            return "ended"

    def unread(self):
        """How many bytes typed the program has not read from the terminal."""
        return self._waiting()

    def _waiting(self):
        try:
            return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4))[0]
        except OSError:
            return 0

    def _type(self, keys, echo_end=b""):
        """Types `keys` and waits until the terminal has taken them in, so
        that what it holds says what the program has not read yet, and has
        echoed them: its own echo is not shown, for this class wrote what it
        shows already. What the terminal cannot hold waits for the next read."""
        before = self._waiting()
        written, echo = 0, b""
        deadline = time.monotonic() + TAKING
        while True:
            if written < len(keys):
                try:
                    written += os.write(self.master, keys[written:])
                    # As long as the terminal takes in more, it is given
                    # the time to: a line may be long.
                    deadline = time.monotonic() + TAKING
                except BlockingIOError:
                    pass
            # Asking whether the program could read makes the terminal take
            # in what waits for it; reading the master, what it echoed.
            taken = bool(select.select([self.slave], [], [], 0)[0])
            echo += self._read()
            done = written == len(keys) and taken and echo.endswith(echo_end)
            now = time.monotonic()
            if done or now > deadline or self.hung or (self.deadline is not None and now > self.deadline):
                break
            time.sleep(0.0005)
        self.pending = keys[written:]
        self.delivered += max(self._waiting() - before, 0)

    def close(self):
        self.closing = True
        os.write(self.woken, b"x")
        self.thread.join(timeout=1)
        for fd in (self.master, self.slave, self.wake, self.woken):
            try:
                os.close(fd)
            except OSError:
                pass


def _control(attributes, index):
    """The character a terminal's setting `index` (termios.VEOF, ...) names,
    or b"" where it is turned off."""
    value = attributes[6][index]
    value = bytes([value]) if isinstance(value, int) else value
    return b"" if value == b"\0" else value


def _echo_end(line):
    """How the terminal's echo of a line ends, where that can be told: with
    the line feed, or the last character if it is printed as it is."""
    last = line[-1:]
    return last if last == b"\n" or last >= b" " and last != b"\x7f" else b""


def _keys(line, attributes):
    """What is pressed to type a line at a terminal in the modes
    `attributes` give, so that the program reads the line as it is: in the
    line mode, each character the terminal would act on after Ctrl-V, and a
    last line without Enter ended by Ctrl-D, which delivers it."""
    iflag, lflag = attributes[0], attributes[3]
    if not lflag & termios.ICANON:
        return line
    literal = _control(attributes, termios.VLNEXT) if lflag & termios.IEXTEN else b""
    special = {_control(attributes, getattr(termios, name)) for name in SPECIAL}
    if lflag & termios.IEXTEN:
        special.add(literal)
    if iflag & termios.IXON:
        special |= {_control(attributes, termios.VSTART), _control(attributes, termios.VSTOP)}
    if iflag & (termios.ICRNL | termios.IGNCR):
        special.add(b"\r")
    special.discard(b"")
    body, end = (line[:-1], b"\n") if line.endswith(b"\n") else (line, b"")
    if literal:
        # Each is one character: Ctrl-V itself is put before first, so that
        # none put before another is doubled.
        for character in sorted(special, key=lambda c: c != literal):
            body = body.replace(character, literal + character)
    return body + (end or _control(attributes, termios.VEOF))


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
