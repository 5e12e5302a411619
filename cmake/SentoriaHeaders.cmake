# Every folder of the source tree is a target of its own, and its files name headers from the
# source root ("commands/Host.h"). A target sees only the headers of the targets it links: each
# folder's headers are laid out, as links, under an include root of their own in the build tree,
# and only the folder's target (and what links it) gets that root.

# Sets Var to the include root of Folder (relative to the source root): a tree that holds
# Folder/X.h for each header X.h of Folder, and nothing of its subfolders, which are folders of
# their own.
function(sentoria_header_root var folder)
  string(REPLACE "/" "_" key "${folder}")
  set(root "${PROJECT_BINARY_DIR}/include/${key}")
  file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${folder}/*.h")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/${folder}")
  foreach(header ${headers})
    get_filename_component(name "${header}" NAME)
    file(CREATE_LINK "${header}" "${root}/${folder}/${name}" SYMBOLIC)
  endforeach()
  set(${var} "${root}" PARENT_SCOPE)
endfunction()

# A static library of the .cpp files of the current folder, whose headers it and whatever links
# it see as "Folder/X.h".
function(sentoria_library target folder)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(${target} STATIC ${sources})
  sentoria_header_root(root "${folder}")
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
