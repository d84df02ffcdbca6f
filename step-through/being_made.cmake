# Puts the notice that the step-through page is being made in place of the
# page and the filmstrip, and removes the trace, in the first step of a build
# that makes the page again (see CMakeLists.txt here): CMake starts in a few
# milliseconds, where Python may take hundreds. Each file it replaces is
# moved first, which keeps its time stamps to the nanosecond, into HOLD,
# from where
# `notice.py --stamps-of HOLD` gives them to the notice: ninja, when Ctrl-C
# stops a command, removes each of its outputs whose time stamp changed since
# the build began.
#
#     cmake -DNOTICES=being-made -DOUT=step-through -DHOLD=held -DTRACE=trace.json -P being_made.cmake
file(REMOVE_RECURSE "${HOLD}")
file(MAKE_DIRECTORY "${HOLD}")
set(names scope-lesson.html two-streets.svg)
foreach(name IN LISTS names)
  if(EXISTS "${OUT}/${name}")
    file(RENAME "${OUT}/${name}" "${HOLD}/${name}")
  endif()
endforeach()
foreach(name IN LISTS names)
  file(COPY "${NOTICES}/${name}" DESTINATION "${OUT}")
endforeach()
file(REMOVE "${TRACE}")
