# One library per folder of src, with its declared dependencies.
#
# zol_folder_library(NAME DEPENDS folder...) makes the static library zolke_NAME of the current
# folder, linked to zolke_<folder> for each folder it depends on, and records the dependencies.
# Folders that make their libraries (or programs) themselves record theirs with
# zol_folder_dependencies(NAME folder...). zol_write_folder_dependencies() writes what was recorded
# to folder-dependencies.txt in the build folder, one line per folder ("name: dep dep"), which the
# layer check of the tests holds every #include of src against.
function(zol_folder_dependencies name)
  string(REPLACE ";" " " deps "${ARGN}")
  set_property(GLOBAL APPEND PROPERTY ZOL_FOLDER_DEPENDENCIES "${name}: ${deps}")
endfunction()

# Folders this configuration does not build (the windows without ZOL_BUILD_GUI): the layer check
# passes over them, and the configurations that build them check them.
function(zol_folders_not_built)
  foreach(name IN LISTS ARGN)
    set_property(GLOBAL APPEND PROPERTY ZOL_FOLDER_DEPENDENCIES "${name}: (not built)")
  endforeach()
endfunction()

function(zol_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  add_library(zolke_${name} STATIC)
  target_include_directories(zolke_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPENDS)
    target_link_libraries(zolke_${name} PUBLIC zolke_${dep})
  endforeach()
  zol_set_warnings(zolke_${name})
  zol_folder_dependencies(${name} ${ARG_DEPENDS})
endfunction()

function(zol_write_folder_dependencies)
  get_property(lines GLOBAL PROPERTY ZOL_FOLDER_DEPENDENCIES)
  string(REPLACE ";" "\n" text "${lines}")
  file(WRITE ${CMAKE_BINARY_DIR}/folder-dependencies.txt "${text}\n")
endfunction()
