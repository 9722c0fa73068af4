# The per-input entry points of the fuzzers, as libraries: the fuzzers link them, and so does
# the hostile-input test, which replays the seed corpus and the regression files through them.
include(${PROJECT_SOURCE_DIR}/tests/support/Support.cmake)
if(NOT TARGET tessarin_fuzz_entries)
  set(_entries ${PROJECT_SOURCE_DIR}/fuzz/entries)
  add_library(tessarin_fuzz_entries STATIC
    ${_entries}/FuzzScratch.cpp ${_entries}/FrameText.cpp ${_entries}/EmitFrameBmpEntry.cpp ${_entries}/RunConversionEntry.cpp
    ${_entries}/PlayBlobEntry.cpp)
  target_link_libraries(tessarin_fuzz_entries PUBLIC tessarin_engine tessarin_test_support
                        PRIVATE tessarin_warnings)
  if(TARGET tessarin_test_support_widgets)
    add_library(tessarin_fuzz_preview_entry STATIC ${_entries}/PreviewLoadEntry.cpp)
    target_link_libraries(tessarin_fuzz_preview_entry PUBLIC tessarin_fuzz_entries
                          tessarin_test_support_widgets PRIVATE tessarin_warnings)
  endif()
endif()
