# Runs the programs of a cross build for Windows under Wine: CTest, the test
# discovery and the build steps that run a program of this build go through
# the wrapper <build>/wine-run, which keeps its Wine prefix in the build tree
# (<build>/wineprefix) and runs headless, quietly and without input. Without
# Wine the cross build builds no tests.
find_program(VORTEL_WINE NAMES wine wine64)
find_program(VORTEL_WINEBOOT NAMES wineboot)
if(NOT VORTEL_WINE OR NOT VORTEL_WINEBOOT)
  message(STATUS "No Wine: the Windows tests are not built (scripts/deps.sh test installs it)")
  return()
endif()
set(VORTEL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
# The programs built against Qt for Windows find its DLLs on Wine's search
# path (Wine's drive Z: is the Unix root).
set(VORTEL_WINE_PATH "")
if(VORTEL_QT_WINDOWS)
  string(REPLACE "/" "\\" VORTEL_WINE_PATH "Z:${VORTEL_QT_WINDOWS}/bin")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
