# Finds the firmware files in <dir>/*.hex that are placeholders: those whose
# header holds the line "remark=placeholder..." that tools/fwgen writes.
# Sets <out> to their file names. CMake configures again when a file there
# comes, goes or changes.
#   vortel_find_placeholder_images(<dir> <out>)
function(vortel_find_placeholder_images dir out)
  file(GLOB images CONFIGURE_DEPENDS "${dir}/*.hex")
  set(found)
  foreach(image IN LISTS images)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${image}")
    file(STRINGS "${image}" marker REGEX "^remark=placeholder" LIMIT_COUNT 1)
    if(marker)
      get_filename_component(name "${image}" NAME)
      list(APPEND found "${name}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The rule for every install and package: while firmware/images/ holds
# placeholder images, the first install rule refuses to install unless
# VORTEL_ALLOW_PLACEHOLDER_IMAGES is on; then the package version ends in
# "~placeholder". Sets placeholder_images, placeholder_names,
# VORTEL_PACKAGE_VERSION and VORTEL_CHANGELOG_NOTE. Called before any other
# install rule of a package.
macro(vortel_placeholder_image_rule)
  vortel_find_placeholder_images("${PROJECT_SOURCE_DIR}/firmware/images" placeholder_images)
  set(VORTEL_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(VORTEL_CHANGELOG_NOTE "")
  if(placeholder_images)
    list(JOIN placeholder_images ", " placeholder_names)
    if(VORTEL_ALLOW_PLACEHOLDER_IMAGES)
      string(APPEND VORTEL_PACKAGE_VERSION "~placeholder")
      set(VORTEL_CHANGELOG_NOTE "\n  * Built with placeholder firmware images, not firmware: not for real\n    loggers.")
      message(STATUS "Placeholder firmware images allowed: ${placeholder_names}; package version ${VORTEL_PACKAGE_VERSION}")
    else()
      message(STATUS "firmware/images/ holds placeholder images (${placeholder_names}): install and packages refuse them")
      # The first install rule, so that nothing is installed before it.
      install(CODE "message(FATAL_ERROR [==[
Not installing: the firmware images built into the programs are placeholders, not firmware (firmware/images/: ${placeholder_names}). Such programs must never update a real logger.
To build the real images in, put the real firmware files into firmware/images/ under the same names, run scripts/gen-images.sh and configure again.
Only to try the programs out, configure with -DVORTEL_ALLOW_PLACEHOLDER_IMAGES=ON (scripts/package.sh --placeholder); the package version then ends in ~placeholder.]==])")
    endif()
  endif()
endmacro()
