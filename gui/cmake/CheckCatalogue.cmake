# Every text the sources mark with N_() has a translation in the catalogues a program is built from:
# xgettext lists the marked texts, msgcmp fails for one that is missing or untranslated.
# -DSOURCES=<globs> -DCATALOGUES=<.po files> -DWORK=<scratch folder> -DXGETTEXT= -DMSGCAT= -DMSGCMP=
file(GLOB sources ${SOURCES})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${MSGCAT} --use-first -o ${WORK}/catalogue.po ${CATALOGUES} RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "msgcat failed")
endif()
execute_process(COMMAND ${XGETTEXT} --language=C++ --keyword=N_ --from-code=UTF-8 -o ${WORK}/marked.pot ${sources}
  RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "xgettext failed")
endif()
execute_process(COMMAND ${MSGCMP} ${WORK}/catalogue.po ${WORK}/marked.pot RESULT_VARIABLE result
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result)
  # The catalogue also holds texts that are not marked (the package component's): only the faults count.
  string(REGEX REPLACE "[^\n]*warning: this message is not used\n" "" output "${output}")
  message(FATAL_ERROR "marked texts without a translation:\n${output}")
endif()
