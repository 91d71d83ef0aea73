# Integration tests of the libftdi1 cable backend against a USB device emulated by umockdev.
# The folder loop has already made a core test of each test_libftdi*.cpp; these also need the
# backend and libumockdev. Each such binary starts itself again under umockdev-wrapper (the
# preload library must be first in the process), so ctest and a direct run behave the same; they
# carry the "plain-only" label because the sanitizer runtimes also insist on coming first.
pkg_check_modules(UMOCKDEV REQUIRED IMPORTED_TARGET umockdev-1.0)
find_program(UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
file(GLOB libftdi_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/programming/test_libftdi*.cpp)
foreach(src ${libftdi_tests})
  get_filename_component(name ${src} NAME_WE)
  target_link_libraries(programming_${name} PRIVATE q7ftdi PkgConfig::UMOCKDEV)
  target_compile_definitions(programming_${name} PRIVATE Q7_UMOCKDEV_WRAPPER="${UMOCKDEV_WRAPPER}")
endforeach()
