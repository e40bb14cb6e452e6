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
