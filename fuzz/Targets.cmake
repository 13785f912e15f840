# The fuzz targets (fuzz_<name>.cpp each) and the code they share; included by fuzz/ for the libFuzzer
# programs and by tests/hostile/ for the replay test of the ordinary suite.
set(PELVANE_FUZZ_TARGETS ini options language numbers workbook workbook_parts picture dicom_dump report_project
  canvas)
set(PELVANE_FUZZ_SUPPORT
  ${CMAKE_SOURCE_DIR}/fuzz/FuzzSupport.cpp ${CMAKE_SOURCE_DIR}/fuzz/FuzzTarget.h
  ${CMAKE_SOURCE_DIR}/fuzz/WorkbookCheck.cpp ${CMAKE_SOURCE_DIR}/fuzz/WorkbookCheck.h
  ${CMAKE_SOURCE_DIR}/fuzz/ZipParts.h)
set(PELVANE_FUZZ_SOURCES)
foreach(target ${PELVANE_FUZZ_TARGETS})
  list(APPEND PELVANE_FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/fuzz/fuzz_${target}.cpp)
endforeach()
