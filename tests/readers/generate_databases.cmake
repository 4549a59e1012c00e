# Writes the generated databases the readers.generated.* tests read:
#   cmake -DJETTOOL=path -DOUT=folder -P generate_databases.cmake
# One folder per version, a fresh database and a used one (deleted rows, moved rows,
# unreferenced long values, free pages) in each.
file(REMOVE_RECURSE ${OUT})
foreach(format jet3 jet4)
  file(MAKE_DIRECTORY ${OUT}/${format})
  foreach(deleted 0 35)
    execute_process(COMMAND ${JETTOOL} generate --format ${format} --rows 2500 --deleted ${deleted} --seed 5
                            ${OUT}/${format}/generated-deleted${deleted}.mdb
                    RESULT_VARIABLE result OUTPUT_QUIET)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "jettool generate failed for ${format} with ${deleted}% deleted: ${result}")
    endif()
  endforeach()
endforeach()
