# Each folder of the source is a room with the folders it may use declared one way. A folder
# that is a library of its own is made by q7_folder_library; the application's folders, built
# into one library for Qt's code generators, are declared by q7_folder. The graph is written to
# folders.txt in the build folder, where the test of the folders reads it: a header included
# from a folder not declared, or a cycle, fails it.

# q7_folder(FOLDER [DEPENDS folders...]): FOLDER (under src/, as "core/text") may include the
# headers of the folders named, and of theirs.
function(q7_folder folder)
  cmake_parse_arguments(arg "" "" "DEPENDS" ${ARGN})
  string(JOIN "," deps ${arg_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY Q7_FOLDER_GRAPH "${folder}:${deps}")
endfunction()

# The library of a folder: "core/text" is q7core_text.
function(q7_folder_target out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} q7${name} PARENT_SCOPE)
endfunction()

# q7_folder_library(FOLDER [DEPENDS folders...] SOURCES files...): FOLDER as a static library
# that links the libraries of the folders it depends on.
function(q7_folder_library folder)
  cmake_parse_arguments(arg "" "" "DEPENDS;SOURCES" ${ARGN})
  q7_folder(${folder} DEPENDS ${arg_DEPENDS})
  q7_folder_target(target ${folder})
  add_library(${target} STATIC ${arg_SOURCES})
  foreach(dep ${arg_DEPENDS})
    q7_folder_target(dep_target ${dep})
    target_link_libraries(${target} PUBLIC ${dep_target})
  endforeach()
endfunction()

# Writes the declared graph for the test of the folders.
function(q7_write_folder_graph)
  get_property(graph GLOBAL PROPERTY Q7_FOLDER_GRAPH)
  string(JOIN "\n" text ${graph})
  file(WRITE ${CMAKE_BINARY_DIR}/folders.txt "${text}\n")
endfunction()
