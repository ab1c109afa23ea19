# The worked example's files in tests/fixtures/worked_example/ as C++ string
# constants in <build>/generated/tests/fixtures/worked_example_data.h, so that
# the C++ tests use the same bytes as the shell tests without reading files.
set(_fixture_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/worked_example)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${_fixture_dir}/Tavimo.ini.in ${_fixture_dir}/report.txt ${_fixture_dir}/statistics.csv
  ${_fixture_dir}/keldrun.prom.in)

# _keldrun_c_string VAR HEX: the bytes HEX spells as a C string literal, every
# byte escaped (no line-end conversion, no escape that swallows the next
# character).
function(_keldrun_c_string var hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${var} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

# Read as hexadecimal: file(READ) as text drops carriage returns.
file(READ ${_fixture_dir}/Tavimo.ini.in _ini HEX)
file(READ ${_fixture_dir}/report.txt _report HEX)
file(READ ${_fixture_dir}/statistics.csv _statistics HEX)
file(READ ${_fixture_dir}/keldrun.prom.in _metrics HEX)
# The header is the first line, up to and with its line feed (byte 0a).
string(REGEX REPLACE "(..)" "\\1;" _bytes "${_statistics}")
list(FIND _bytes "0a" _header_end)
math(EXPR _line_start "2 * (${_header_end} + 1)")
string(SUBSTRING "${_statistics}" 0 ${_line_start} _header)
string(SUBSTRING "${_statistics}" ${_line_start} -1 _line)

_keldrun_c_string(KELDRUN_WORKED_EXAMPLE_INI_TEMPLATE "${_ini}")
_keldrun_c_string(KELDRUN_WORKED_EXAMPLE_REPORT "${_report}")
_keldrun_c_string(KELDRUN_WORKED_EXAMPLE_HEADER "${_header}")
_keldrun_c_string(KELDRUN_WORKED_EXAMPLE_LINE "${_line}")
_keldrun_c_string(KELDRUN_WORKED_EXAMPLE_METRICS_TEMPLATE "${_metrics}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/worked_example_data.h.in
               ${CMAKE_BINARY_DIR}/generated/tests/fixtures/worked_example_data.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
