# Joins the files in IN (a list) into OUT, in the given order.
file(WRITE "${OUT}" "")
foreach(part IN LISTS IN)
  file(READ "${part}" text)
  file(APPEND "${OUT}" "${text}")
endforeach()
