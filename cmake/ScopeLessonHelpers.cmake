# Functions the build's directories share: scope_lesson_write_if_changed,
# which writes a file only when its text changes; scope_lesson_link_launcher,
# which runs a target's link through a command; scope_lesson_page_not_offered,
# which records and says why the build offers no step-through page; and
# scope_lesson_tests_not_built, which puts one failing test, saying why, in
# place of the tests.
include_guard(GLOBAL)

# Writes `text` into the file `path` only when it differs from what the file
# holds, so that whatever is made from the file is made again then and only
# then.
function(scope_lesson_write_if_changed path text)
  set(written "")
  if(EXISTS "${path}")
    file(READ "${path}" written)
  endif()
  if(NOT written STREQUAL "${text}")
    file(WRITE "${path}" "${text}")
  endif()
endfunction()

# Runs the link of `target` through the command given after it, as the
# compiler launcher runs its compiles: the command is followed by the link's
# own. CMake before 3.21 has no property for that but one it meant for
# ctest, whose value is text put before the link's command line.
function(scope_lesson_link_launcher target)
  if(CMAKE_VERSION VERSION_LESS 3.21)
    set(text "")
    foreach(word IN LISTS ARGN)
      string(APPEND text " \"${word}\"")
    endforeach()
    string(STRIP "${text}" text)
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK "${text}")
  else()
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER ${ARGN})
  endif()
endfunction()

# Says that the step-through target is not offered, and why. The reason is
# kept in the global property SCOPE_LESSON_PAGE_NOT_OFFERED, where the tests
# that need the page read it to say why they are not run.
function(scope_lesson_page_not_offered why)
  set_property(GLOBAL PROPERTY SCOPE_LESSON_PAGE_NOT_OFFERED "${why}")
  message(STATUS "The step-through target is not offered: ${why}")
endfunction()

# When the tests cannot be built, the lesson still builds and runs, and the
# test run fails with one test, tests-not-built, that says why: `why`. It
# runs at the top of the build, whichever directory found the reason.
function(scope_lesson_tests_not_built why)
  message(WARNING "The tests will not be built: ${why}")
  add_test(NAME tests-not-built
    COMMAND sh -c "echo \"The tests were not built: $0\" >&2; exit 1" "${why}"
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
endfunction()
