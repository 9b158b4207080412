# Runs a patch with the runner, then checks the PNG it exported.
#   cmake -DQOR=... -DCHECK=... -DPATCH=... -DOUT=... -DPNG=NAME -DCELLS="W;H;A;R;G;B" -P check_export.cmake
# CELLS are the words the check takes after the PNG.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${QOR} run ${PATCH} --out ${OUT} RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "qor run ${PATCH} exited with ${ran}")
endif()
execute_process(COMMAND ${CHECK} ${OUT}/${PNG} ${CELLS} RESULT_VARIABLE checked)
if(NOT checked EQUAL 0)
  message(FATAL_ERROR "${PNG} is not what ${PATCH} should export")
endif()
