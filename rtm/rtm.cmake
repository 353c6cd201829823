# The host layer proper: the middleware's remote interfaces, its C++ API
# (rtm/include) and the tests of both. Included by rtm/CMakeLists.txt, which
# sets RTM_IDL_DIR and defines rtm_datatypes_idl.

pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

# The middleware's interfaces. Their repository IDs must match real peers,
# so the files keep the middleware's prefix placement (see the files).
omniidl_library(rtm_idl
  IDLS
    ${RTM_IDL_DIR}/SDOPackage.idl
    ${RTM_IDL_DIR}/RTC.idl
    ${RTM_IDL_DIR}/OpenRTM.idl
    ${RTM_IDL_DIR}/DataPort.idl
  INCLUDE_DIRS ${RTM_IDL_DIR}
  LINK rtm_datatypes_idl)

file(GLOB RTM_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
add_library(rtm STATIC ${RTM_SOURCES})
target_include_directories(rtm PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(rtm PRIVATE atlasmind_warnings)
set_target_properties(rtm PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(rtm PUBLIC rtm_idl PkgConfig::OMNIORB Threads::Threads PkgConfig::UUID)

if(BUILD_TESTING)
  include(GoogleTest)

  set(RTM_TEST_BIN_DIR "${CMAKE_BINARY_DIR}/rtm/test-bin")

  # Shared helpers of the host layer's tests (free ports, omniNames, a small
  # test component).
  file(GLOB RTM_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  add_library(rtm_test_support STATIC ${RTM_TEST_SUPPORT_SOURCES})
  target_link_libraries(rtm_test_support PRIVATE atlasmind_warnings)
  target_include_directories(rtm_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/support)
  target_link_libraries(rtm_test_support PUBLIC rtm GTest::gtest)
  target_compile_definitions(rtm_test_support PRIVATE RTM_TEST_BIN_DIR="${RTM_TEST_BIN_DIR}")

  # Helper programs the tests start as child processes: every
  # rtm/tests/*_main.cpp becomes an executable rtm_<stem> in RTM_TEST_BIN_DIR.
  file(GLOB RTM_TEST_MAINS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_main.cpp)
  set(RTM_TEST_MAIN_TARGETS)
  foreach(src IN LISTS RTM_TEST_MAINS)
    get_filename_component(stem "${src}" NAME_WE)
    add_executable(rtm_${stem} "${src}")
    target_link_libraries(rtm_${stem} PRIVATE atlasmind_warnings)
    target_link_libraries(rtm_${stem} PRIVATE rtm rtm_test_support)
    set_target_properties(rtm_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${RTM_TEST_BIN_DIR}")
    list(APPEND RTM_TEST_MAIN_TARGETS rtm_${stem})
  endforeach()
  # The peer port is a client's, not the host layer's: it stands for the
  # other end of the wire.
  target_link_libraries(rtm_port_peer_main PRIVATE atlasmind_client)

  # Every rtm/tests/*_test.cpp is its own gtest executable; its tests are
  # registered as "<stem>.<Suite>.<Test>" so that ctest -R <stem> selects them.
  file(GLOB RTM_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src IN LISTS RTM_TESTS)
    get_filename_component(stem "${src}" NAME_WE)
    add_executable(rtm_${stem} "${src}")
    target_link_libraries(rtm_${stem} PRIVATE atlasmind_warnings)
    target_compile_definitions(rtm_${stem} PRIVATE
      RTM_TEST_BIN_DIR="${RTM_TEST_BIN_DIR}"
      RTM_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(rtm_${stem} PRIVATE rtm rtm_test_support
      GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    if(RTM_TEST_MAIN_TARGETS)
      add_dependencies(rtm_${stem} ${RTM_TEST_MAIN_TARGETS})
    endif()
    gtest_discover_tests(rtm_${stem} TEST_PREFIX "${stem}." DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT 300)
  endforeach()
endif()
