# The helpers tests, benchmarks and fuzzers share: fixture writers, the recording host, the
# process runner, temporary disks. No GoogleTest in them, so the benchmark and fuzz builds
# link them too; included by each of those folders, made once.
if(NOT TARGET tessarin_test_support)
  set(_support ${PROJECT_SOURCE_DIR}/tests/support)
  add_library(tessarin_test_support STATIC
    ${_support}/TestSupport.cpp ${_support}/BmpFixture.cpp ${_support}/CCompile.cpp
    ${_support}/RecordingHost.cpp ${_support}/Process.cpp ${_support}/SmallDisk.cpp
    ${_support}/CodecAnimations.cpp)
  target_include_directories(tessarin_test_support PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tessarin_test_support PUBLIC tessarin_engine tessarin_gifwriter
                        PRIVATE tessarin_warnings)
  target_compile_definitions(tessarin_test_support PRIVATE
    TESSARIN_CONVERT="$<TARGET_FILE:tessarin-convert>")

  if(TARGET tessarin_picker)
    add_library(tessarin_test_support_widgets STATIC ${_support}/Widgets.cpp)
    target_link_libraries(tessarin_test_support_widgets PUBLIC tessarin_test_support tessarin_picker
                          PRIVATE tessarin_warnings)
  endif()
endif()
