# The packaging step: every file of the product folder PRODUCT (but the installer) goes, stripped, under
# "\Program\" into a package built with ZLPACK, which is appended to the stripped installer INSTALL as
# OUTPUT. STAGE is a scratch folder of the build. EXCLUDE lists product-relative files, joined by '|', that the
# build places there for tests only.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "packaging: ${command} failed (${result})")
  endif()
endfunction()

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/root/Program")
file(GLOB children LIST_DIRECTORIES true "${PRODUCT}/*")
foreach(child IN LISTS children)
  get_filename_component(name "${child}" NAME)
  if(NOT name STREQUAL "Install")
    file(COPY "${child}" DESTINATION "${STAGE}/root/Program")
  endif()
endforeach()

if(EXCLUDE)
  string(REPLACE "|" ";" excluded "${EXCLUDE}")
  foreach(relative IN LISTS excluded)
    file(REMOVE "${STAGE}/root/Program/${relative}")
  endforeach()
endif()

# Programs and libraries ship without their debugging sections.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${STAGE}/root/*")
foreach(file IN LISTS staged)
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    run("${STRIP}" --strip-unneeded "${file}")
  endif()
endforeach()

run("${ZLPACK}" pack "${STAGE}/package.zlp" "${STAGE}/root")
# A strip after appending would cut the package off, so the installer is stripped first.
run("${STRIP}" -o "${STAGE}/Install" "${INSTALL}")
file(REMOVE "${OUTPUT}")
run("${ZLPACK}" append "${STAGE}/Install" "${STAGE}/package.zlp" "${OUTPUT}")
