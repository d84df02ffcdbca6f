"""What the C library holds in the buffers of the program's standard
streams: how much of what was typed it has read in but not taken yet, and
how much of what it wrote waits to go out. The GNU C library's FILE is
read; with another C library, nothing is told.
"""

import struct

# The GNU C library's FILE: an int of flags, then its buffer's pointers.
_READ_PTR, _READ_END, _WRITE_BASE, _WRITE_PTR = 8, 16, 32, 40


class Stdio:
    def __init__(self, part, read):
        self.read = read
        self.stdin = min(part.symbol_addresses("_IO_2_1_stdin_"), default=None)
        self.stdout = min(part.symbol_addresses("_IO_2_1_stdout_"), default=None)

    def _pointers(self, stream, *offsets):
        if stream is None:
            return None
        data = self.read(stream, max(offsets) + 8)
        if data is None:
            return None
        return [struct.unpack_from("<Q", data, offset)[0] for offset in offsets]

    def unconsumed(self):
        """Bytes standard input's buffer holds that the program has not taken,
        or None if that cannot be told."""
        pointers = self._pointers(self.stdin, _READ_PTR, _READ_END)
        if pointers is None:
            return None
        taken, end = pointers
        return end - taken if 0 < taken <= end else 0

    def buffered(self):
        """Bytes standard output's buffer holds, not yet written, or None if
        that cannot be told."""
        pointers = self._pointers(self.stdout, _WRITE_BASE, _WRITE_PTR)
        if pointers is None:
            return None
        base, end = pointers
        return end - base if 0 < base <= end else 0
