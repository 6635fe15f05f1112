# Fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer): fuzz/<parser>_fuzz.cpp each, run by
# scripts/fuzz.sh from seed corpora in fuzz/corpus/<parser>/.
file(GLOB ORVA_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
add_custom_target(orva_fuzzers)
foreach(source IN LISTS ORVA_FUZZ_SOURCES)
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE updater_core orva_sim_builder)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(orva_fuzzers ${name})
endforeach()
