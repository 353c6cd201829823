# Run at build time (cmake -P): writes OUT, a header naming the project's
# version and the commit it was built from, and touches it only when that
# changed, so that a build of the same commit recompiles nothing.
#   -DSOURCE=checkout -DOUT=header -DVERSION=x.y.z
execute_process(COMMAND git -C "${SOURCE}" rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit "unknown")
else()
  execute_process(COMMAND git -C "${SOURCE}" diff --quiet HEAD -- RESULT_VARIABLE dirty ERROR_QUIET)
  if(dirty)
    string(APPEND commit "-dirty")
  endif()
endif()
string(CONCAT text "// Generated at build time by cmake/BuildInfo.cmake.\n#pragma once\n\n"
         "#define ATLASMIND_VERSION \"${VERSION}\"\n#define ATLASMIND_GIT_COMMIT \"${commit}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
