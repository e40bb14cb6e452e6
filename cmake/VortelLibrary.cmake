# Adds one subsystem's static library vortel_<name> with its alias
# vortel::<name>, the repository root as public include path (includes name their subsystem: "link/uRS232.h"), and our warnings.
#   vortel_add_library(<name> SOURCES ... [POSIX ...] [WIN32 ...] [LIBS ...])
# POSIX and WIN32 list the sources of the platform seam that only one of the
# two builds compiles.
function(vortel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;POSIX;WIN32;LIBS" ${ARGN})
  set(target vortel_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  if(WIN32)
    target_sources(${target} PRIVATE ${ARG_WIN32})
  else()
    target_sources(${target} PRIVATE ${ARG_POSIX})
  endif()
  add_library(vortel::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  vortel_set_warnings(${target})
endfunction()
