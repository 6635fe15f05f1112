# The appliance's code-page converters, generated at build time from ICU's
# own standard converters (sdk/encoding/codepages.txt): a .ucm mapping table
# written by tools/codepage/ucm_from_icu.cpp, compiled by ICU's makeconv.
# ICU looks for a converter file under the data folder's
# icudt<major><l|b>/ subfolder; the library adds the build's and the
# install's folder to ICU's data path (orva/codepage.h).
include(GNUInstallDirs)
find_program(ORVA_MAKECONV makeconv REQUIRED)

string(REGEX MATCH "^[0-9]+" ORVA_ICU_MAJOR "${ICU_icu-uc_VERSION}")
if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  set(ORVA_ICU_DATA_NAME "icudt${ORVA_ICU_MAJOR}b")
else()
  set(ORVA_ICU_DATA_NAME "icudt${ORVA_ICU_MAJOR}l")
endif()
# makeconv writes the byte order of the machine it runs on: a cross build
# has ICU's icupkg turn each file to the target's.
set(ORVA_ICU_SWAP)
if(CMAKE_CROSSCOMPILING)
  find_program(ORVA_ICUPKG icupkg REQUIRED)
  set(ORVA_ICU_SWAP -tl)
  if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
    set(ORVA_ICU_SWAP -tb)
  endif()
endif()
set(ORVA_CODEPAGE_BUILD_DIR "${CMAKE_BINARY_DIR}/icu")
set(ORVA_CODEPAGE_INSTALL_DIR "${CMAKE_INSTALL_FULL_DATADIR}/orva/icu")

add_executable(orva-ucm-from-icu tools/codepage/ucm_from_icu.cpp)
target_include_directories(orva-ucm-from-icu PRIVATE sdk)
target_link_libraries(orva-ucm-from-icu PRIVATE PkgConfig::ICU)

set(ORVA_CODEPAGE_LIST "${CMAKE_SOURCE_DIR}/sdk/encoding/codepages.txt")
file(STRINGS "${ORVA_CODEPAGE_LIST}" ORVA_CODEPAGE_LINES REGEX "^[a-z]")
set(ORVA_CODEPAGE_FILES)
set(out "${ORVA_CODEPAGE_BUILD_DIR}/${ORVA_ICU_DATA_NAME}")
foreach(line IN LISTS ORVA_CODEPAGE_LINES)
  string(REGEX MATCH "^([a-z0-9_]+)[ \t]+([^ \t#]+)" matched "${line}")
  set(name "${CMAKE_MATCH_1}")
  set(source "${CMAKE_MATCH_2}")
  set(swap)
  if(ORVA_ICU_SWAP)
    set(swap COMMAND ${ORVA_ICUPKG} ${ORVA_ICU_SWAP} "${out}/${name}.cnv" "${out}/${name}.swapped"
             COMMAND ${CMAKE_COMMAND} -E rename "${out}/${name}.swapped" "${out}/${name}.cnv")
  endif()
  add_custom_command(
    OUTPUT "${out}/${name}.cnv"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out}"
    COMMAND orva-ucm-from-icu "${source}" "${name}" "${out}/${name}.ucm"
    COMMAND ${ORVA_MAKECONV} -d "${out}" "${out}/${name}.ucm"
    ${swap}
    COMMAND ${CMAKE_COMMAND} -E remove "${out}/${name}.ucm"
    DEPENDS orva-ucm-from-icu "${ORVA_CODEPAGE_LIST}"
    COMMENT "Code-page converter ${name} from ICU's ${source}"
    VERBATIM)
  list(APPEND ORVA_CODEPAGE_FILES "${out}/${name}.cnv")
endforeach()
add_custom_target(orva_codepages ALL DEPENDS ${ORVA_CODEPAGE_FILES})
add_dependencies(orvasdk orva_codepages)
set_property(SOURCE sdk/encoding/icu_data_path.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ORVA_CODEPAGE_DIRS=\"${ORVA_CODEPAGE_INSTALL_DIR}:${ORVA_CODEPAGE_BUILD_DIR}\""
  "ORVA_ICU_DATA_NAME=\"${ORVA_ICU_DATA_NAME}\"")
install(FILES ${ORVA_CODEPAGE_FILES} DESTINATION "${CMAKE_INSTALL_DATADIR}/orva/icu/${ORVA_ICU_DATA_NAME}"
        COMPONENT library)

if(ORVA_TESTS)
  # A fresh process that converts with the library alone, no set-up.
  add_executable(orva-codepage-probe tests/support/programs/codepage_probe.cpp)
  target_link_libraries(orva-codepage-probe PRIVATE orvasdk)
  add_dependencies(orva_tests orva-codepage-probe)
  target_compile_definitions(orva_tests PRIVATE
    ORVA_CODEPAGE_PROBE_BIN="$<TARGET_FILE:orva-codepage-probe>"
    ORVA_CODEPAGE_LIST="${ORVA_CODEPAGE_LIST}"
    ORVA_CODEPAGE_BUILD_DATA="${out}")
endif()
