# Writes a C++ source that holds every file below SOURCE, so that a program
# built from it can write those files without the source tree.
# Usage: cmake -DSOURCE=DIR -DOUTPUT=FILE.cpp -P embed_files.cmake
file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*")
list(SORT files)
set(body "")
foreach(name IN LISTS files)
  file(READ "${SOURCE}/${name}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  # Every byte as an escape; a new literal after each line feed of the file.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${bytes}")
  string(REPLACE "\\x0a" "\\x0a\"\n    \"" escaped "${escaped}")
  string(APPEND body "    {\"${name}\", std::string_view(\n    \"${escaped}\", ${size})},\n")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Generated from the files below ${SOURCE}; do not edit.\n#include \"init/embedded.h\"\n\nnamespace {\nconst EmbeddedFile files[] = {\n${body}};\n}  // namespace\n\nstd::span<const EmbeddedFile> starterFiles() { return files; }\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
