# tessarin_add_animation(TARGET target NAME name PICTURES picture-or-folder... WIDTH w HEIGHT h
#                        [FORMAT f] [FIT mode] [BACKGROUND RRGGBB] [DITHER mode] [SWAP_BYTES]
#                        [BGR] [TIMING] [MAX_BYTES n] [THREADS n] [HEADER] [RAW]
#                        [COMPRESS mode] [KEY_EVERY n] [QUALIFIER text] [ALIGN n]
#                        [OPTIONS option...])
#
# Runs tessarin-convert at build time and adds what it writes to `target`; NAME is its --name
# (boot: BOOT_W, BOOT_FRAME_COUNT, boot_mask[], boot_decode()). Everything goes to
# <current binary dir>/tessarin/<name>/, and the folder above is on the target's include path,
# so two animations never meet: `#include "boot/logo.h"`. With HEADER, logo.c is compiled on
# its own (with the qualifier const unless QUALIFIER says otherwise) and "<name>/logo.h"
# declares it; without, "<name>/logo.c" is a file to include. TIMING adds <name>/logo_timing.h (with HEADER <name>/logo_timing.c, compiled),
# RAW <name>/logo.bin, COMPRESS the player <name>/logo_player.h.
# The keywords are the converter's options of the same names; OPTIONS passes any others as
# they stand. The animation is made again when a picture, the converter or an option changes.

include_guard(GLOBAL)

# The long options the converter at `executable` lists in its --help, probed once per
# configure; empty when it is not built yet, and then every option is taken on trust.
function(_tessarin_known_options executable out)
  get_property(known GLOBAL PROPERTY _tessarin_options_of_${executable} SET)
  if(NOT known)
    set(options "")
    if(EXISTS "${executable}")
      execute_process(COMMAND "${executable}" --help OUTPUT_VARIABLE help
                      RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0)
        string(REGEX MATCHALL "\n  (-[A-Za-z], )?--[a-z0-9-]+" lines "${help}")
        foreach(line IN LISTS lines)
          string(REGEX REPLACE ".*(--[a-z0-9-]+)$" "\\1" option "${line}")
          list(APPEND options ${option})
        endforeach()
      endif()
    endif()
    set_property(GLOBAL PROPERTY _tessarin_options_of_${executable} "${options}")
  endif()
  get_property(options GLOBAL PROPERTY _tessarin_options_of_${executable})
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

function(tessarin_add_animation)
  set(flags SWAP_BYTES BGR TIMING HEADER RAW)
  set(values TARGET NAME WIDTH HEIGHT FORMAT FIT BACKGROUND DITHER MAX_BYTES THREADS COMPRESS
             KEY_EVERY QUALIFIER ALIGN)
  cmake_parse_arguments(PARSE_ARGV 0 arg "${flags}" "${values}" "PICTURES;OPTIONS")
  foreach(required TARGET NAME WIDTH HEIGHT PICTURES)
    if(NOT DEFINED arg_${required})
      message(FATAL_ERROR "tessarin_add_animation: ${required} is required")
    endif()
  endforeach()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessarin_add_animation: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "tessarin_add_animation: NAME '${arg_NAME}' is not a C identifier")
  endif()

  set(root ${CMAKE_CURRENT_BINARY_DIR}/tessarin)
  set(dir ${root}/${arg_NAME})
  set(outputs ${dir}/logo.c)
  set(command --quiet --work-dir ${dir} --width ${arg_WIDTH} --height ${arg_HEIGHT})

  # Keyword and option spelt alike, FIT as --fit and KEY_EVERY as --key-every.
  foreach(keyword FORMAT FIT BACKGROUND DITHER MAX_BYTES THREADS COMPRESS KEY_EVERY QUALIFIER
                  ALIGN)
    if(DEFINED arg_${keyword})
      string(TOLOWER "${keyword}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND command --${option} "${arg_${keyword}}")
    endif()
  endforeach()
  foreach(keyword SWAP_BYTES BGR HEADER)
    if(arg_${keyword})
      string(TOLOWER "${keyword}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND command --${option})
    endif()
  endforeach()
  # logo.c on its own knows no __devinitconst: the qualifier is const unless one is given.
  if(arg_HEADER)
    list(APPEND outputs ${dir}/logo.h)
    if(NOT DEFINED arg_QUALIFIER)
      list(APPEND command --qualifier const)
    endif()
  endif()
  if(DEFINED arg_COMPRESS AND NOT arg_COMPRESS STREQUAL "none")
    list(APPEND outputs ${dir}/logo_player.h)
  endif()
  # Beside logo.h the delays are a definition to compile once; otherwise a file to include.
  if(arg_TIMING)
    if(arg_HEADER)
      set(timing ${dir}/logo_timing.c)
    else()
      set(timing ${dir}/logo_timing.h)
    endif()
    list(APPEND command --timing ${timing})
    list(APPEND outputs ${timing})
  endif()
  if(arg_RAW)
    list(APPEND command --raw ${dir}/logo.bin)
    list(APPEND outputs ${dir}/logo.bin)
  endif()

  list(APPEND command --name ${arg_NAME})
  list(APPEND command ${arg_OPTIONS})
  # An option this converter lacks (a typing slip, an older Tessarin) is told now, not at build.
  _tessarin_known_options("${TESSARIN_CONVERT_EXECUTABLE}" known)
  if(known)
    foreach(word IN LISTS command)
      string(REGEX REPLACE "=.*" "" word "${word}")
      if(word MATCHES "^--[a-z]" AND NOT word IN_LIST known)
        message(FATAL_ERROR "tessarin_add_animation(${arg_NAME}): ${word} is not an option of "
                            "${TESSARIN_CONVERT_EXECUTABLE} (see its --help)")
      endif()
    endforeach()
  endif()

  # A folder's pictures are its files: a picture added, changed or removed there counts.
  set(pictures "")
  set(depends "")
  foreach(picture IN LISTS arg_PICTURES)
    get_filename_component(picture "${picture}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND pictures ${picture})
    if(IS_DIRECTORY ${picture})
      file(GLOB files CONFIGURE_DEPENDS ${picture}/*)
      list(APPEND depends ${files})
    else()
      list(APPEND depends ${picture})
    endif()
  endforeach()

  # The options in a file of their own, rewritten only when they change: a changed option
  # makes the animation again, an unchanged configure makes nothing.
  set(stamp ${root}/${arg_NAME}.options)
  string(REPLACE ";" "\n" listed "${command};${pictures}")
  file(CONFIGURE OUTPUT ${stamp} CONTENT "${listed}\n" @ONLY)

  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Tessarin::tessarin-convert ${command} ${pictures}
    DEPENDS ${depends} ${stamp} Tessarin::tessarin-convert
            $<TARGET_FILE:Tessarin::tessarin-convert>
    COMMENT "Tessarin animation ${arg_NAME}: ${arg_WIDTH}x${arg_HEIGHT} from ${arg_PICTURES}"
    VERBATIM)

  target_sources(${arg_TARGET} PRIVATE ${outputs})
  target_include_directories(${arg_TARGET} PRIVATE ${root})
  # Without a header logo.c is a file to #include: it needs the includer's __devinitconst.
  if(NOT arg_HEADER)
    set_source_files_properties(${dir}/logo.c PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endfunction()
