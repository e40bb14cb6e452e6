# Sanitizers apply to the whole build, so that the libraries and the tests
# that link them are instrumented alike.
if(VORTEL_ASAN AND VORTEL_TSAN)
  message(FATAL_ERROR "VORTEL_ASAN and VORTEL_TSAN cannot be combined")
endif()

if(VORTEL_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VORTEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
