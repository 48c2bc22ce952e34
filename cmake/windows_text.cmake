# Writes a text file as Windows programs read it, Notepad of Windows 7
# among them: CR LF line ends, and a UTF-8 byte order mark when the text is
# not ASCII.
#   cmake -DINPUT=FILE -DOUTPUT=FILE -P windows_text.cmake
# The source has LF line ends; a CR in it is refused, so that no line end
# comes out as CR CR LF.
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DINPUT=FILE -DOUTPUT=FILE -P windows_text.cmake")
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX MATCHALL ".." bytes "${hex}")
set(carriage_returns ${bytes})
list(FILTER carriage_returns INCLUDE REGEX "^0d$")
if(carriage_returns)
  message(FATAL_ERROR "${INPUT} has a CR: its lines must end in LF alone")
endif()
set(beyond_ascii ${bytes})
list(FILTER beyond_ascii INCLUDE REGEX "^[89a-f]")
set(mark "")
if(beyond_ascii)
  string(ASCII 239 187 191 mark)
endif()
file(READ "${INPUT}" text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}.new" "${mark}${text}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
