if(VL_SANITIZE STREQUAL "address")
  set(VL_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(VL_SANITIZE STREQUAL "thread")
  set(VL_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VL_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(VL_SAN_FLAGS)
  # -O1 and line tables only: the sanitizers' reports need no more, and the
  # build takes half the time of -O2 -g, which a cold CI machine pays in full.
  add_compile_options(${VL_SAN_FLAGS} -O1 -g1)
  add_link_options(${VL_SAN_FLAGS})
  add_compile_definitions(VL_SANITIZED=1)
endif()
