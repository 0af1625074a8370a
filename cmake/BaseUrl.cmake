# vl_check_base_url(<url> <result-var>): whether <url> may be the built-in
# update server. The updater's own rule for Config\Server.ini (an http or
# https URL, scheme in any case, with a host, ending in "/"), and nothing
# that would not fit the C string literal the URL becomes.
function(vl_check_base_url url result)
  string(TOLOWER "${url}" lower)
  if(lower MATCHES "^https?://[^/\"\\ \t]+/([^\"\\ \t]*/)?$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
