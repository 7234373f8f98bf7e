# Checks one manual page with mandoc's lint: every message fails the test but
# those that depend on the machine (pages not installed here to refer to, an
# old mandoc database).
#   cmake -DMANDOC=mandoc -DPAGE=dfill.1 -P check_manual_page.cmake
execute_process(COMMAND ${MANDOC} -T lint ${PAGE}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
string(REPLACE "\n" ";" lines "${output}${errors}")
set(found)
foreach(line ${lines})
  if(line MATCHES "referenced manual not found|mandoc\\.db|^ *$")
    continue()
  endif()
  string(APPEND found "${line}\n")
endforeach()
if(found OR status GREATER 1)
  message(FATAL_ERROR "${PAGE}: mandoc -T lint (status ${status}):\n${found}")
endif()
message(STATUS "${PAGE}: no lint")
