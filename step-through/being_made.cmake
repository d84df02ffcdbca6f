# Puts the notice that the step-through page is being made in place of the
# page and the filmstrip, and removes the trace, in the first step of a build
# that makes the page again (see CMakeLists.txt here): CMake starts in a few
# milliseconds, where Python may take hundreds. Each file it replaces is
# kept first, with its time stamps to the nanosecond, in HOLD, from where
# `notice.py --stamps-of HOLD` gives them to the notice: ninja, when Ctrl-C
# stops a command, removes each of its outputs whose time stamp changed since
# the build began.
#
#     cmake -DNOTICES=being-made -DOUT=step-through -DHOLD=held -DTRACE=trace.json -P being_made.cmake
file(REMOVE_RECURSE "${HOLD}")
set(names scope-lesson.html two-streets.svg)
foreach(name IN LISTS names)
  file(COPY "${NOTICES}/${name}" DESTINATION "${HOLD}/new")
endforeach()
# A hard link keeps the file replaced, time stamps and all; the rename puts
# the notice in its place at once, so that there is a page or a notice at
# every moment.
foreach(name IN LISTS names)
  if(EXISTS "${OUT}/${name}")
    file(CREATE_LINK "${OUT}/${name}" "${HOLD}/${name}" COPY_ON_ERROR)
  endif()
  file(RENAME "${HOLD}/new/${name}" "${OUT}/${name}")
endforeach()
file(REMOVE "${TRACE}")
