# Fails the build when a folder of convert/ includes a header of a folder it
# may not: each folder reads only those below it. Run with -DROOT=<source dir>.
#   commands  the command stream's names and reader
#   chips     the FM chip and the PSG, turned into events
#   analysis  the passes that learn from the log: drums, tempo, noise
#   scan      the conversion, its scan, the scan in pieces
#   input     reading a file's bytes
#   formats   GYM, VGM and VGZ decoded into the command stream
#   bank      the song's sound bank, its sounds played by a chip model
#   passes    the parts options turn on, each called at its phases of a run
# The options, errors, song tags and the request at the top are read by all
# of them, and so is the catalogue of the chips' registers, chips/registers.h,
# which depends on nothing.
cmake_policy(VERSION 3.25)
set(allowed_commands "")
set(allowed_chips commands)
set(allowed_analysis commands chips)
set(allowed_scan commands chips analysis)
set(allowed_input "")
set(allowed_formats commands input)
set(allowed_bank commands chips analysis)
set(allowed_passes commands chips analysis scan input formats bank)
set(shared options.h error.h song_tags.h request.h)
set(catalogue chips/registers.h)

set(faults "")
foreach(layer commands chips analysis scan input formats bank passes)
  file(GLOB sources "${ROOT}/convert/${layer}/*.h" "${ROOT}/convert/${layer}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" includes REGEX "^#include \"convert/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"convert/([^\"]*)\".*" "\\1" header "${line}")
      if(header IN_LIST catalogue)
        continue()
      endif()
      if(header MATCHES "^([a-z_]+)/")
        set(folder "${CMAKE_MATCH_1}")
        if(folder STREQUAL layer OR folder IN_LIST allowed_${layer})
          continue()
        endif()
      elseif(header IN_LIST shared)
        continue()
      endif()
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      list(APPEND faults "${shown} includes convert/${header}, above its layer")
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "convert/ layers broken:\n  ${text}")
endif()
