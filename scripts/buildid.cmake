# Writes the build id header: `git describe --always --dirty` of SOURCE_DIR,
# or VERSION alone where there is no git or no repository. Run at every
# build; the header is rewritten only when the id changed, so an unchanged
# tree rebuilds nothing.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P buildid.cmake
set(BUILD_ID "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE DESCRIBED OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE DESCRIBE_RESULT)
  if(DESCRIBE_RESULT EQUAL 0 AND NOT DESCRIBED STREQUAL "")
    set(BUILD_ID "${DESCRIBED}")
  endif()
endif()
# Only characters that need no escaping in a C++ string literal.
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" BUILD_ID "${BUILD_ID}")
set(CONTENT "// Generated at every build by scripts/buildid.cmake; do not edit.
#pragma once

namespace velmont::buildinfo {
inline constexpr const char* git_describe = \"${BUILD_ID}\";
}  // namespace velmont::buildinfo
")
set(EXISTING "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" EXISTING)
endif()
if(NOT EXISTING STREQUAL CONTENT)
  file(WRITE "${OUTPUT}" "${CONTENT}")
endif()
