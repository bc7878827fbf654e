# One library per source folder, and each library sees only its own folders and those of the
# libraries it depends on. Every include names its folder from src/ ("commands/engine/manifest.h");
# a library's include root in the build tree holds links to its own folders only, and its
# dependencies are linked PUBLIC, so an include against the direction is not found at compile
# time rather than failing later at link time.
set(KA_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/include)

function(ka_link_once target link)
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(current STREQUAL target)
      return()
    endif()
  endif()
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${target} ${link} SYMBOLIC)
endfunction()

# ka_include_root(ROOT FOLDER...): ${KA_INCLUDE_ROOT}/ROOT/FOLDER links to src/FOLDER. A folder
# that also holds other libraries' folders (src/commands) gets links to its own headers only.
function(ka_include_root root)
  foreach(folder ${ARGN})
    set(source ${CMAKE_SOURCE_DIR}/src/${folder})
    set(link ${KA_INCLUDE_ROOT}/${root}/${folder})
    file(GLOB children LIST_DIRECTORIES true ${source}/*)
    set(has_subfolders FALSE)
    foreach(child ${children})
      if(IS_DIRECTORY ${child})
        set(has_subfolders TRUE)
      endif()
    endforeach()
    if(has_subfolders)
      file(GLOB headers CONFIGURE_DEPENDS ${source}/*.h)
      foreach(header ${headers})
        get_filename_component(name ${header} NAME)
        ka_link_once(${header} ${link}/${name})
      endforeach()
    else()
      ka_link_once(${source} ${link})
    endif()
  endforeach()
endfunction()

# ka_library(NAME FOLDERS folder... DEPS target...): a static library of src/<folder>/*.cpp.
function(ka_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(sources)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  ka_include_root(${name} ${ARG_FOLDERS})
  target_include_directories(${name} PUBLIC ${KA_INCLUDE_ROOT}/${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()
