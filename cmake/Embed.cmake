# Files carried in the program as bytes: tavro_embed(<folder> <list variable> "<name>|<file>" ...)
# writes <folder>/<name>.inc for each file, the body of a byte-array initialiser, at build time,
# and puts the .inc paths in <list variable> for a target of the calling folder to depend on.
set(TAVRO_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed.cmake")

function(tavro_embed folder out_var)
  set(outputs)
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 input)
    add_custom_command(
      OUTPUT ${folder}/${name}.inc
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${folder}/${name}.inc
              -P ${TAVRO_EMBED_SCRIPT}
      DEPENDS ${input} ${TAVRO_EMBED_SCRIPT}
      COMMENT "Embedding ${name}"
      VERBATIM)
    list(APPEND outputs ${folder}/${name}.inc)
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
