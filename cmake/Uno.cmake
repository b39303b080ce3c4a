# The C++ UNO SDK, through which the program speaks to the running office
# (LibreOffice Writer): zindo_uno is an interface target that gives its users
# the SDK's headers, the C++ headers of the office's types and the URE libraries.
#
# The headers of the types are not part of the SDK's package: cppumaker writes
# them from the office's type libraries (the URE's types.rdb and the office's
# types/offapi.rdb) into the build tree, once, when the program is built.
#
# The URE libraries live in the office's program folder; the copies of their
# names in the system's library folder are links, and the libraries find their
# own private neighbours relative to the folder they were loaded from. So the
# programs are linked with that folder on their run path, and the linker is
# told where the neighbours are.
set(ZINDO_OFFICE_PROGRAM_DIR /usr/lib/libreoffice/program CACHE PATH
  "The office's program folder: the URE libraries and the type libraries")
set(ZINDO_OFFICE_SDK_DIR /usr/lib/libreoffice/sdk CACHE PATH "The LibreOffice SDK")

set(zindo_office_types ${ZINDO_OFFICE_PROGRAM_DIR}/types.rdb ${ZINDO_OFFICE_PROGRAM_DIR}/types/offapi.rdb)
foreach(file IN LISTS zindo_office_types)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: run scripts/setup (LibreOffice Writer and its SDK)")
  endif()
endforeach()
find_program(ZINDO_CPPUMAKER cppumaker PATHS ${ZINDO_OFFICE_SDK_DIR}/bin NO_DEFAULT_PATH)
find_path(ZINDO_UNO_INCLUDE_DIR sal/config.h PATHS ${ZINDO_OFFICE_SDK_DIR}/include NO_DEFAULT_PATH)
set(zindo_uno_libraries)
foreach(name uno_cppuhelpergcc3 uno_cppu uno_sal)
  find_library(ZINDO_LIB_${name} ${name} PATHS ${ZINDO_OFFICE_SDK_DIR}/lib NO_DEFAULT_PATH)
  list(APPEND zindo_uno_libraries ${ZINDO_LIB_${name}})
  if(NOT ZINDO_LIB_${name})
    message(FATAL_ERROR "lib${name}.so of the LibreOffice SDK is missing: run scripts/setup")
  endif()
endforeach()
if(NOT ZINDO_CPPUMAKER OR NOT ZINDO_UNO_INCLUDE_DIR)
  message(FATAL_ERROR "The LibreOffice SDK (cppumaker, its headers) is missing: run scripts/setup")
endif()

# Every type of both libraries: a second or so, and no list to keep up to date.
set(zindo_uno_headers ${CMAKE_BINARY_DIR}/generated/uno)
set(zindo_uno_stamp ${zindo_uno_headers}.stamp)
add_custom_command(OUTPUT ${zindo_uno_stamp}
  COMMAND ${ZINDO_CPPUMAKER} -Gc -O${zindo_uno_headers} ${zindo_office_types}
  COMMAND ${CMAKE_COMMAND} -E touch ${zindo_uno_stamp}
  DEPENDS ${zindo_office_types}
  COMMENT "Writing the C++ headers of the office's UNO types (cppumaker)")
add_custom_target(zindo_uno_headers DEPENDS ${zindo_uno_stamp})

add_library(zindo_uno INTERFACE)
add_dependencies(zindo_uno zindo_uno_headers)
# Outside code: its warnings are not ours to mend.
target_include_directories(zindo_uno SYSTEM INTERFACE ${zindo_uno_headers} ${ZINDO_UNO_INCLUDE_DIR})
target_compile_definitions(zindo_uno INTERFACE LINUX UNX GCC CPPU_ENV=gcc3
  ZINDO_OFFICE_PROGRAM_DIR="${ZINDO_OFFICE_PROGRAM_DIR}")
target_link_libraries(zindo_uno INTERFACE ${zindo_uno_libraries})
target_link_options(zindo_uno INTERFACE -Wl,-rpath-link,${ZINDO_OFFICE_PROGRAM_DIR}
  -Wl,-rpath,${ZINDO_OFFICE_PROGRAM_DIR})

# zindo_uno_sources(FILE...): the sources, of the calling folder's targets,
# that call the office's objects. The C++ proxies of those objects get their
# vtables from the bridge at run time, without the type information that
# UndefinedBehaviorSanitizer's vptr check reads; there the check is off.
function(zindo_uno_sources)
  if(ZINDO_SANITIZE)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
  endif()
endfunction()
