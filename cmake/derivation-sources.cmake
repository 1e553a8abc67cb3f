cmake_minimum_required(VERSION 3.25)
# Writes OUTPUT, a source file defining core::derivationSourcesHash(): the
# SHA-256 of every file of the modules that make derived pictures and movies.
# The derived-file cache keys its entries with it, so a build with changed
# picture or movie code never takes the outputs of an older one.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -P derivation-sources.cmake
file(GLOB files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/app/*.cpp ${SOURCE_DIR}/src/app/*.h
  ${SOURCE_DIR}/src/ffmpeg/*.cpp ${SOURCE_DIR}/src/ffmpeg/*.h
  ${SOURCE_DIR}/src/imaging/*.cpp ${SOURCE_DIR}/src/imaging/*.h
  ${SOURCE_DIR}/src/convert/*.cpp ${SOURCE_DIR}/src/convert/*.h)
list(SORT files)
set(summary "")
foreach(file ${files})
  file(SHA256 ${SOURCE_DIR}/${file} digest)
  string(APPEND summary "${file} ${digest}\n")
endforeach()
string(SHA256 hash "${summary}")
set(text "// Made by cmake/derivation-sources.cmake; do not edit.\n#include \"gallery/derivation_recipe.h\"\n\nnamespace core {\n\nconst char* derivationSourcesHash() { return \"${hash}\"; }\n\n}  // namespace core\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
