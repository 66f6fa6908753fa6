# Script mode: cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=dir/x.h -DNAMESPACE=a::b
#   -DFUNCTION=Name -P EmbedText.cmake
# writes a source whose function returns the input file's bytes. The bytes go in as character
# literals rather than a raw string, so no text in the file can end the literal early.
foreach(var INPUT OUTPUT HEADER NAMESPACE FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedText.cmake: ${var} not given")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "EmbedText.cmake: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Sixteen bytes a line (CMake's regular expressions have no {n}).
string(REPEAT "'[^']+'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}"
"// Generated from ${INPUT} by cmake/EmbedText.cmake; edit the input, not this file.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {
constexpr char TEXT[] = {
    ${bytes}
};
} // namespace

std::string_view ${FUNCTION}() {
    return {TEXT, sizeof TEXT};
}

} // namespace ${NAMESPACE}
")
