# Window tests of the shell drive the widgets with QTest (keys and mouse clicks).
find_package(Qt6 REQUIRED COMPONENTS Test)
foreach(target shell_test_main_window)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE Qt6::Test)
  endif()
endforeach()
