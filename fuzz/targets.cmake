# libFuzzer targets over every file format the game reads. Built with clang by scripts/fuzz, which compiles
# the whole tree with -fsanitize=fuzzer-no-link,address,undefined; each target adds the fuzzer's main.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz targets need clang (scripts/fuzz configures it)")
endif()

add_library(tf_fuzz_support STATIC "${CMAKE_CURRENT_LIST_DIR}/support.cpp")
target_link_libraries(tf_fuzz_support PUBLIC tf_app)
target_compile_definitions(tf_fuzz_support PRIVATE TF_FUZZ_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")

foreach(_target json scene input tree texture report record)
  add_executable(fuzz_${_target} "${CMAKE_CURRENT_LIST_DIR}/${_target}.cpp")
  set_target_properties(fuzz_${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  target_link_libraries(fuzz_${_target} PRIVATE tf_fuzz_support)
  target_compile_options(fuzz_${_target} PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_${_target} PRIVATE -fsanitize=fuzzer)
endforeach()
target_sources(fuzz_texture PRIVATE "${CMAKE_CURRENT_LIST_DIR}/stb_image.cpp")
target_compile_options(fuzz_texture PRIVATE -Wno-unused-function)
# The decoder copies zero bytes from a null pointer for an empty chunk (harmless, but UB by the letter);
# that one check is off for its code only, so that the search goes on past the first empty IDAT.
set_source_files_properties("${CMAKE_CURRENT_LIST_DIR}/stb_image.cpp" PROPERTIES COMPILE_OPTIONS "-fno-sanitize=nonnull-attribute")
