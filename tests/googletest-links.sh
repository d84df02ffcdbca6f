#!/bin/sh
# Runs the link command it is given after the log's path, for
# googletest_links.cpp. If the link fails, it says why in a few lines
# rather than with the linker's thousand errors, which stay in the log.
log=$1
shift
"$@" >"$log" 2>&1 && exit 0
if grep 'undefined reference' "$log" | grep -q 'std::__1::'; then
  echo "The tests cannot be built: the GoogleTest found was built for another C++ standard library than this build's libc++ (the libcxx preset builds GoogleTest for it)." >&2
elif grep 'undefined reference' "$log" | grep -q 'std::__cxx11::'; then
  echo "The tests cannot be built: the GoogleTest found was built for another C++ standard library than this build's libstdc++." >&2
else
  echo "The tests cannot be built: a program that only calls GoogleTest does not link. The linker's last lines:" >&2
  tail -n 5 "$log" >&2
fi
echo "The linker's whole output is in $log" >&2
exit 1
