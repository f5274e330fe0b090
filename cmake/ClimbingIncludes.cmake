# Include names that climb out of a layer's include root. A quoted include is first looked
# up beside the including file, past every root, and a root's folders are links, so both
# "../im/X.h" and "engine/../im/X.h" would reach a folder the layer may not see.
# Included by the top-level CMakeLists.txt; also a script for the layer test:
#   cmake -DFILES="a.cpp;b.h" -P ClimbingIncludes.cmake

# valdor_refuse_climbing_includes(FILES...): stops CMake on the first file with such an include.
function(valdor_refuse_climbing_includes)
  foreach(file ${ARGN})
    file(STRINGS ${file} climbs REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*/)?\\.\\./")
    if(climbs)
      message(FATAL_ERROR "${file}: include through \"..\"; name the header from its layer's root")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED FILES)
  valdor_refuse_climbing_includes(${FILES})
endif()
