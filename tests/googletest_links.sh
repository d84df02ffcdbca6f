#!/bin/sh
# Links the program that only calls GoogleTest, with the link command it is
# given, and when the link fails says why in one line before the linker's
# own words: most often, a GoogleTest built for another C++ standard
# library than this build's.
said=$("$@" 2>&1) && exit 0
case $said in
*"undefined reference"*"std::__1::"* | *"Undefined symbols"*"std::__1::"*)
  why="the GoogleTest found was built for another C++ standard library than this build's libc++ (the libcxx preset builds GoogleTest for it)" ;;
*"undefined reference"*"std::__cxx11::"*)
  why="the GoogleTest found was built for another C++ standard library than this build's libstdc++" ;;
*)
  why="a program that only calls GoogleTest does not link" ;;
esac
printf 'The tests cannot be built: %s. The linker said:\n%s\n' "$why" "$said" >&2
exit 1
