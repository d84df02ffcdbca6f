# scope_lesson_tracer: the arguments step_through.py needs to trace a program
# through gdb or lldb, or the reason it cannot, for the step-through page and
# for its tests. It reads what the top of the build found: SCOPE_LESSON_GDB,
# SCOPE_LESSON_LLDB, SCOPE_LESSON_PYTHON and SCOPE_LESSON_CLANG.
include_guard(GLOBAL)

# Sets `args` to what step_through.py needs to trace through `debugger`, or
# `why` to the reason it cannot. What was found is kept in the cache, since
# loading lldb's Python module to see whether it loads takes a second.
function(scope_lesson_tracer debugger args why)
  set(${args} "" PARENT_SCOPE)
  set(${why} "" PARENT_SCOPE)
  if(NOT SCOPE_LESSON_PYTHON)
    set(${why} "Python 3 was not found" PARENT_SCOPE)
    return()
  endif()
  if(debugger STREQUAL "gdb")
    if(NOT SCOPE_LESSON_GDB)
      set(${why} "gdb was not found" PARENT_SCOPE)
      return()
    endif()
    set(found --debugger gdb --debugger-path "${SCOPE_LESSON_GDB}")
    if(SCOPE_LESSON_CLANG)
      list(APPEND found --clang "${SCOPE_LESSON_CLANG}")
    endif()
    set(${args} ${found} PARENT_SCOPE)
    return()
  endif()
  if(NOT SCOPE_LESSON_LLDB)
    set(${why} "lldb was not found" PARENT_SCOPE)
    return()
  endif()
  set(key "${SCOPE_LESSON_LLDB};${SCOPE_LESSON_PYTHON}")
  if(NOT SCOPE_LESSON_LLDB_FOUND_FOR STREQUAL key)
    execute_process(
      COMMAND "${SCOPE_LESSON_PYTHON}" "${PROJECT_SOURCE_DIR}/step-through/debuggers/lldb_part.py" --locate
        "${SCOPE_LESSON_LLDB}" "${PROJECT_BINARY_DIR}/step-through/lldb-python"
      RESULT_VARIABLE failed OUTPUT_VARIABLE found ERROR_VARIABLE said
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE TIMEOUT 120)
    if(failed)
      set(${why} "${said}" PARENT_SCOPE)
      return()
    endif()
    string(REPLACE "\n" ";" found "${found}")
    list(GET found 0 module)
    list(GET found 1 server)
    list(GET found 2 interpreter)
    set(SCOPE_LESSON_LLDB_MODULE "${module}" CACHE INTERNAL "Where lldb's Python module loads from")
    set(SCOPE_LESSON_LLDB_SERVER "${server}" CACHE INTERNAL "The lldb-server lldb launches with")
    set(SCOPE_LESSON_LLDB_INTERPRETER "${interpreter}" CACHE INTERNAL
      "The interpreter SCOPE_LESSON_PYTHON starts, which imports it")
    set(SCOPE_LESSON_LLDB_FOUND_FOR "${key}" CACHE INTERNAL "The lldb and Python those were found for")
  endif()
  set(found --debugger lldb --python "${SCOPE_LESSON_LLDB_INTERPRETER}" --lldb-python "${SCOPE_LESSON_LLDB_MODULE}")
  if(SCOPE_LESSON_LLDB_SERVER)
    list(APPEND found --lldb-server "${SCOPE_LESSON_LLDB_SERVER}")
  endif()
  if(SCOPE_LESSON_CLANG)
    list(APPEND found --clang "${SCOPE_LESSON_CLANG}")
  endif()
  set(${args} ${found} PARENT_SCOPE)
endfunction()
