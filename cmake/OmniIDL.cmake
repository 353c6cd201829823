# Compiles IDL files with omniidl's C++ back end (stubs, skeletons, TypeCodes
# and Any operators) into a static library. All generated files land in one
# flat directory, so that the includes omniidl writes (the IDL file's own
# include names with .hh) resolve among each other.
find_program(OMNIIDL_EXECUTABLE omniidl REQUIRED)
set(OMNIIDL_OUTPUT_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${OMNIIDL_OUTPUT_DIR}")

# The IDL files `idl` includes, directly or through others, looked up in its
# own directory and then in `dirs` as omniidl does. They are dependencies of
# what omniidl writes for `idl`: a type changed in an included file changes
# the generated header. The files are read again whenever one of them changes.
function(omniidl_included out idl dirs)
  set(found)
  set(pending "${idl}")
  while(pending)
    list(POP_FRONT pending current)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${current}")
    get_filename_component(here "${current}" DIRECTORY)
    file(STRINGS "${current}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" name "${line}")
      foreach(dir IN LISTS here dirs)
        if(EXISTS "${dir}/${name}")
          get_filename_component(path "${dir}/${name}" ABSOLUTE)
          if(NOT path IN_LIST found)
            list(APPEND found "${path}")
            list(APPEND pending "${path}")
          endif()
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# omniidl_library(<target> IDLS <files...> [INCLUDE_DIRS <dirs...>] [LINK <targets...>])
function(omniidl_library target)
  cmake_parse_arguments(ARG "" "" "IDLS;INCLUDE_DIRS;LINK" ${ARGN})
  set(include_flags)
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    list(APPEND include_flags "-I${dir}")
  endforeach()
  set(sources)
  foreach(idl IN LISTS ARG_IDLS)
    get_filename_component(idl_abs "${idl}" ABSOLUTE)
    get_filename_component(stem "${idl}" NAME_WE)
    omniidl_included(included "${idl_abs}" "${ARG_INCLUDE_DIRS}")
    set(outs
      "${OMNIIDL_OUTPUT_DIR}/${stem}.hh"
      "${OMNIIDL_OUTPUT_DIR}/${stem}SK.cc"
      "${OMNIIDL_OUTPUT_DIR}/${stem}DynSK.cc")
    add_custom_command(
      OUTPUT ${outs}
      COMMAND "${OMNIIDL_EXECUTABLE}" -bcxx -Wba -Wbh=.hh -Wbs=SK.cc -Wbd=DynSK.cc
              ${include_flags} -C "${OMNIIDL_OUTPUT_DIR}" "${idl_abs}"
      DEPENDS "${idl_abs}" ${included}
      COMMENT "omniidl ${stem}.idl"
      VERBATIM)
    list(APPEND sources "${OMNIIDL_OUTPUT_DIR}/${stem}SK.cc" "${OMNIIDL_OUTPUT_DIR}/${stem}DynSK.cc")
  endforeach()
  add_library(${target} STATIC ${sources})
  # Generated code is not ours to keep warning-free; our own sources see it
  # as a system include so that its warnings do not drown ours.
  target_compile_options(${target} PRIVATE -w)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${target} SYSTEM PUBLIC "${OMNIIDL_OUTPUT_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_LINK} PkgConfig::OMNIORB)
endfunction()
