# The front end's files compiled into a program: `embed-assets` (tools/embed-assets) makes the
# asset table of a folder at build time, and the target gets its source and the `.incbin` file
# that carries the Brotli streams.
#
#   mivor_embed_assets(<target> NAME <identifier> FOLDER <folder> [DEPENDS <target-or-file>...])
#
# The target can then call `assets::embedded::<identifier>()` (header "<identifier>.h"). FOLDER may
# be made by the build itself: name the target that makes it in DEPENDS. The table is made again
# when a file of the folder changes (the tool writes the list it read as a depfile).
enable_language(ASM)

function(mivor_embed_assets target)
  cmake_parse_arguments(EMBED "" "NAME;FOLDER" "DEPENDS" ${ARGN})
  if(NOT EMBED_NAME OR NOT EMBED_FOLDER)
    message(FATAL_ERROR "mivor_embed_assets(${target}) needs NAME and FOLDER")
  endif()
  set(out ${CMAKE_BINARY_DIR}/embedded-assets/${EMBED_NAME})
  set(base ${out}/${EMBED_NAME})
  set(inputs ${EMBED_DEPENDS})
  if(NOT EMBED_DEPENDS)
    # A committed folder: its files are known when configuring. (A folder the build makes changes
    # its file names from build to build; its depfile says what the last run read.)
    file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS ${EMBED_FOLDER}/*)
    list(APPEND inputs ${folder_files})
  endif()
  add_custom_command(
    OUTPUT ${base}.cpp ${base}.S ${base}.h ${base}.streams
    COMMAND embed-assets --name ${EMBED_NAME} --out ${out} --depfile ${base}.d ${EMBED_FOLDER}
    DEPENDS embed-assets ${inputs}
    DEPFILE ${base}.d
    COMMENT "Embedding ${EMBED_FOLDER} as the asset table ${EMBED_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${base}.cpp ${base}.S)
  # The assembler finds the blob beside the .S file; the object depends on the blob's bytes.
  set_source_files_properties(${base}.S TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "-Wa,-I${out}" OBJECT_DEPENDS ${base}.streams)
  target_include_directories(${target} PRIVATE ${out})
endfunction()

# The program's own front end, as the library `mivor_front_end` (accessor
# `assets::embedded::front_end()`): the web build's output `${MIVOR_WEB_DIST}` when the target
# `mivor_web` exists, otherwise the small stand-in page in src/assets/stand_in. Called at the end
# of the top folder, so the web target is known whatever order the folders are read in.
function(mivor_add_front_end_table)
  add_library(mivor_front_end STATIC)
  target_link_libraries(mivor_front_end PUBLIC mivor_core)
  if(TARGET mivor_web)
    if(NOT MIVOR_WEB_DIST)
      set(MIVOR_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
    endif()
    # The build stamp as a file, not only the target: a target alone orders the steps, but the
    # table would then be made again only on the build after the pages changed.
    mivor_embed_assets(mivor_front_end NAME front_end FOLDER ${MIVOR_WEB_DIST} DEPENDS mivor_web ${web_build_stamp})
  else()
    mivor_embed_assets(mivor_front_end NAME front_end FOLDER ${PROJECT_SOURCE_DIR}/src/assets/stand_in)
  endif()
  target_include_directories(mivor_front_end PUBLIC ${CMAKE_BINARY_DIR}/embedded-assets/front_end)
  foreach(program mivor mivor-test-release-0.0.673 mivor-test-release-0.0.700 front-end-window integration_tests)
    if(TARGET ${program})
      target_link_libraries(${program} PRIVATE mivor_front_end)
    endif()
  endforeach()
endfunction()
