# The per-input entry points of the fuzzers, as libraries: the fuzzers link them, and so does
# the hostile-input test, which replays the seed corpus and the regression files through them.
if(NOT TARGET tessarin_fuzz_entries)
  set(_entries ${PROJECT_SOURCE_DIR}/fuzz/entries)
  add_library(tessarin_fuzz_entries STATIC
    ${_entries}/FuzzScratch.cpp ${_entries}/FrameText.cpp ${_entries}/EmitFrameBmpEntry.cpp ${_entries}/RunConversionEntry.cpp)
  target_link_libraries(tessarin_fuzz_entries PUBLIC tessarin_engine PRIVATE tessarin_warnings)
  if(TARGET tessarin_picker)
    add_library(tessarin_fuzz_preview_entry STATIC ${_entries}/PreviewLoadEntry.cpp)
    target_link_libraries(tessarin_fuzz_preview_entry PUBLIC tessarin_fuzz_entries tessarin_picker
                          PRIVATE tessarin_warnings)
  endif()
endif()
