# Compiles IDL files with omniidl's C++ back end (stubs, skeletons, TypeCodes
# and Any operators) into a static library. All generated files land in one
# flat directory, so that the includes omniidl writes (the IDL file's own
# include names with .hh) resolve among each other.
find_program(OMNIIDL_EXECUTABLE omniidl REQUIRED)
set(OMNIIDL_OUTPUT_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${OMNIIDL_OUTPUT_DIR}")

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
    set(outs
      "${OMNIIDL_OUTPUT_DIR}/${stem}.hh"
      "${OMNIIDL_OUTPUT_DIR}/${stem}SK.cc"
      "${OMNIIDL_OUTPUT_DIR}/${stem}DynSK.cc")
    add_custom_command(
      OUTPUT ${outs}
      COMMAND "${OMNIIDL_EXECUTABLE}" -bcxx -Wba -Wbh=.hh -Wbs=SK.cc -Wbd=DynSK.cc
              ${include_flags} -C "${OMNIIDL_OUTPUT_DIR}" "${idl_abs}"
      DEPENDS "${idl_abs}" ${ARG_IDLS}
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
