# Run by cmake --install and by CPack: makes the manual page for the prefix
# of this very install, so that it names COLWEAVE.DOC where it is put, and
# installs it gzipped. Set by the caller: COLWEAVE_TEMPLATE, COLWEAVE_STAGE,
# COLWEAVE_MAN_DIR, COLWEAVE_DOC_SUBDIR and PROJECT_VERSION.
function(colweave_under_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

colweave_under_prefix("${COLWEAVE_DOC_SUBDIR}" COLWEAVE_MAN_DOC_DIR)
colweave_under_prefix("${COLWEAVE_MAN_DIR}" man_destination)
configure_file("${COLWEAVE_TEMPLATE}" "${COLWEAVE_STAGE}/colweave.1" @ONLY)
execute_process(COMMAND gzip -9nc colweave.1
                WORKING_DIRECTORY "${COLWEAVE_STAGE}"
                OUTPUT_FILE "${COLWEAVE_STAGE}/colweave.1.gz"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip of the manual page failed: ${status}")
endif()
file(INSTALL "${COLWEAVE_STAGE}/colweave.1.gz" DESTINATION "${man_destination}")
