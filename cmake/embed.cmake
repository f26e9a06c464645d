# Turns a file into the body of a C++ byte-array initialiser ("0x3c,0x21,...") so the program carries
# the file's bytes without reading it at run time.
#   cmake -DINPUT=<file> -DOUTPUT=<file.inc> -P embed.cmake   (Embed.cmake: tavro_embed)
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "embed: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "${bytes}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
