# The web preset's toolchain: emscripten's own CMake platform file, found beside the emcc
# on the PATH (Debian's package links it from /usr/bin; an SDK has it in its root).
find_program(ORNU_EMCC emcc)
if(NOT ORNU_EMCC)
  message(FATAL_ERROR "the web preset needs emscripten's emcc on the PATH (Debian package emscripten)")
endif()
get_filename_component(ornu_emcc_real "${ORNU_EMCC}" REALPATH)
get_filename_component(EMSCRIPTEN_ROOT_PATH "${ornu_emcc_real}" DIRECTORY)
include("${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake")
