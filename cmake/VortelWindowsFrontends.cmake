# The front ends in the cross build for Windows, compiled but not linked.
#
# Debian has no Qt for MinGW-w64, so the front ends cannot be built for
# Windows here. What can be proven is that every source the Windows build of
# a front end compiles does compile for Windows: each is compiled with the
# cross compiler, syntax only, against the host's Qt 6 headers, with its
# target's definitions, include paths and warnings. Qt's own CMake package
# does not load in a cross build, so the Qt targets here are stand-ins that
# carry the headers and definitions; moc is the host's, for the generated
# sources that are checked alike.
#
# vortel_check_windows_syntax(<target>) adds the check of a front-end target
# to the build and takes the target itself out of it.
find_path(VORTEL_HOST_QT_INCLUDE_DIR QtCore/qglobal.h
  PATHS /usr/include/x86_64-linux-gnu/qt6 /usr/include/qt6
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(VORTEL_HOST_MOC moc PATHS /usr/lib/qt6/libexec /usr/lib/qt6/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VORTEL_HOST_QT_INCLUDE_DIR OR NOT VORTEL_HOST_MOC)
  message(STATUS "No Qt 6 headers on the host: the front ends are not checked for Windows (scripts/deps.sh installs them)")
  set(VORTEL_WINDOWS_FRONTENDS OFF)
  return()
endif()
set(VORTEL_WINDOWS_FRONTENDS ON)

set(qt ${VORTEL_HOST_QT_INCLUDE_DIR})
add_library(Qt6::Core INTERFACE IMPORTED)
set_target_properties(Qt6::Core PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${qt};${qt}/QtCore"
  INTERFACE_COMPILE_DEFINITIONS QT_CORE_LIB
  INTERFACE_QT_MAJOR_VERSION 6)
add_library(Qt6::Gui INTERFACE IMPORTED)
set_target_properties(Qt6::Gui PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${qt}/QtGui"
  INTERFACE_COMPILE_DEFINITIONS QT_GUI_LIB
  INTERFACE_LINK_LIBRARIES Qt6::Core)
add_library(Qt6::Widgets INTERFACE IMPORTED)
set_target_properties(Qt6::Widgets PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${qt}/QtWidgets"
  INTERFACE_COMPILE_DEFINITIONS QT_WIDGETS_LIB
  INTERFACE_LINK_LIBRARIES Qt6::Gui)
add_executable(Qt6::moc IMPORTED)
set_target_properties(Qt6::moc PROPERTIES IMPORTED_LOCATION ${VORTEL_HOST_MOC})
set(Qt6Core_VERSION_MAJOR 6)
set(Qt6Core_VERSION_MINOR 0)

# Resources are compiled into a linked program only.
function(qt_add_resources)
endfunction()

function(vortel_check_windows_syntax target)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(TRANSFORM sources PREPEND ${source_dir}/ REGEX "^[^/]")
  set(depends)
  get_target_property(automoc ${target} AUTOMOC)
  if(automoc)
    # What moc makes of the target's headers, by the host's moc.
    list(APPEND sources ${binary_dir}/${target}_autogen/mocs_compilation.cpp)
    list(APPEND depends ${target}_autogen)
  endif()
  set(definitions "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  set(includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  set(flags
    -std=c++20 -fsyntax-only
    "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},$<SEMICOLON>-D>>"
    # Qt's headers as system headers: our warnings are for our code.
    -isystem ${qt} -isystem ${qt}/QtCore -isystem ${qt}/QtGui -isystem ${qt}/QtWidgets
    "$<$<BOOL:${includes}>:-I$<JOIN:${includes},$<SEMICOLON>-I>>"
    "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>")
  set(stamps)
  foreach(source IN LISTS sources)
    cmake_path(GET source FILENAME name)
    set(stamp ${binary_dir}/${target}_windows_syntax_${name}.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${CMAKE_CXX_COMPILER} ${flags} -MD -MF ${stamp}.d -MT ${stamp} ${source}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${source} ${depends}
      DEPFILE ${stamp}.d
      COMMAND_EXPAND_LISTS
      COMMENT "Checking ${target}: ${name} for Windows (syntax only)"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${target}_windows_syntax ALL DEPENDS ${stamps})
endfunction()
