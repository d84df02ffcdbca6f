#!/bin/sh
# Runs the link command it is given for googletest_links.cpp. If that fails,
# it says why in one line rather than with the linker's errors.
"$@" >/dev/null 2>&1 && exit 0
echo "The tests cannot be built: the GoogleTest found was built for another C++ standard library than this build uses (for libc++, use the libcxx preset)." >&2
exit 1
