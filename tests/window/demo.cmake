# The demo page (demo/) in the real shell: its art decodes, its panel changes the window, its Quit
# button ends the shell; the page fits the default and the smallest window (screenshots of both in
# <build>/demo-shots/). Uses port 3001 like the other page tests, so it shares their lock.
if(TARGET tavro-desktop)
  add_test(NAME window.demo
           COMMAND ${Python3_EXECUTABLE} -m unittest -v test_demo
           WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  set_tests_properties(window.demo PROPERTIES
    LABELS window
    TIMEOUT 240
    RESOURCE_LOCK "port-3001;port-3002"
    ENVIRONMENT "TAVRO_DESKTOP_BIN=$<TARGET_FILE:tavro-desktop>;TAVRO_DEMO_SHOTS=${CMAKE_BINARY_DIR}/demo-shots;PYTHONDONTWRITEBYTECODE=1;PYTHONUNBUFFERED=1")
endif()
