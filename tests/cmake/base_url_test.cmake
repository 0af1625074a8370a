# cmake -P: the configure-time check of VL_UPDATE_BASE_URL, case by case.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BaseUrl.cmake)

set(good
  "http://update.vellacor.example/"
  "https://example.com/vellacor/releases/"
  "HTTPS://Example.com:8443/a/"
  "http://127.0.0.1:8080/")
set(bad
  "ftp://example.com/"
  "http://example.com"
  "https://example.com/releases"
  "http:///"
  "example.com/"
  "http://exa mple.com/"
  "http://example.com/\"/"
  "http://example.com/a\\b/"
  "")
foreach(url IN LISTS good)
  vl_check_base_url("${url}" ok)
  if(NOT ok)
    message(SEND_ERROR "refused, should pass: ${url}")
  endif()
endforeach()
foreach(url IN LISTS bad)
  vl_check_base_url("${url}" ok)
  if(ok)
    message(SEND_ERROR "passed, should be refused: ${url}")
  endif()
endforeach()
