# How a folder of src/ becomes targets, and how a test that cannot run here
# says so.

# Every *.cpp of the folder being configured, looked for anew on each build,
# so that a new unit needs no edit of a CMakeLists.txt.
function(sitro_folder_sources out)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# A program's folder: the program NAME built from ENTRY (its main), the units
# listed in PROGRAM_ONLY and any extra SOURCES; every other unit of the folder
# goes into the library sitro_FOLDER, which tests and fuzz targets may link.
# USES names the shared libraries the folder's code calls, PROGRAM_USES what
# only the program links.
#   sitro_program(NAME ENTRY file [USES lib...] [PROGRAM_ONLY file...]
#                 [PROGRAM_USES lib...] [SOURCES file...])
function(sitro_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENTRY" "USES;PROGRAM_ONLY;PROGRAM_USES;SOURCES")
  sitro_folder_sources(units)
  list(TRANSFORM arg_PROGRAM_ONLY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(REMOVE_ITEM units ${CMAKE_CURRENT_SOURCE_DIR}/${arg_ENTRY} ${arg_PROGRAM_ONLY})
  add_executable(${name} ${arg_ENTRY} ${arg_PROGRAM_ONLY} ${arg_SOURCES})
  if(units)
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    add_library(sitro_${folder} STATIC ${units})
    target_link_libraries(sitro_${folder} PUBLIC ${arg_USES})
    target_link_libraries(${name} PRIVATE sitro_${folder})
  else()
    target_link_libraries(${name} PRIVATE ${arg_USES})
  endif()
  target_link_libraries(${name} PRIVATE ${arg_PROGRAM_USES})
endfunction()

# A test whose tool is missing on this machine: configuring goes on, and the
# test reports itself skipped with what to install (CI fails on any skip).
function(sitro_skipped_test name needs)
  add_test(NAME ${name} COMMAND sh -c "echo 'skipped: needs ${needs}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
