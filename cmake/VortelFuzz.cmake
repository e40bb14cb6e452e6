# libFuzzer builds (VORTEL_FUZZ): every target of ours gets the coverage
# instrumentation and AddressSanitizer with UndefinedBehaviorSanitizer; the
# fuzz targets in tests/fuzz link the fuzzer's main on top.
if(VORTEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VORTEL_FUZZ needs Clang (libFuzzer), e.g. -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(VORTEL_TSAN)
    message(FATAL_ERROR "VORTEL_FUZZ and VORTEL_TSAN cannot be combined")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
