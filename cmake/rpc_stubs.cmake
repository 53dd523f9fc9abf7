# Generates the stubs of the remote interface from its one IDL file: client
# stubs for the driver (and tests that call procedures directly), server
# stubs for 32-bit servers.  widl on these machines, MIDL with MSVC.
set(LUMETRA_RPC_IDL ${CMAKE_CURRENT_LIST_DIR}/../transport/LumetraOdbcRpc.idl)

# lumetra_rpc_stubs(<client|server> <target>): an object library <target>
# holding the generated stub, whose include directory carries the header.
function(lumetra_rpc_stubs kind target)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out_dir})
  set(header ${out_dir}/LumetraOdbcRpc.h)
  if(kind STREQUAL "client")
    set(stub_name LumetraOdbcRpc_c.c)
  else()
    set(stub_name LumetraOdbcRpc_s.c)
  endif()
  set(stub ${out_dir}/${stub_name})

  if(MSVC)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(env x64)
    else()
      set(env win32)
    endif()
    if(kind STREQUAL "client")
      set(which /client stub /server none /cstub ${stub})
    else()
      set(which /client none /server stub /sstub ${stub})
    endif()
    add_custom_command(
      OUTPUT ${header} ${stub}
      COMMAND midl /nologo /app_config /robust /Oicf /env ${env} ${which}
              /h ${header} /out ${out_dir} ${LUMETRA_RPC_IDL}
      DEPENDS ${LUMETRA_RPC_IDL}
      COMMENT "MIDL ${kind} stubs")
  else()
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(bits -m64)
    else()
      set(bits -m32)
    endif()
    if(kind STREQUAL "client")
      set(which -c)
    else()
      set(which -s)
    endif()
    add_custom_command(
      OUTPUT ${header} ${stub}
      # widl writes its outputs into the working directory.
      COMMAND ${MINGW_WIDL} ${bits} -Oicf ${which} -h -H LumetraOdbcRpc.h -o ${stub_name} ${LUMETRA_RPC_IDL}
      WORKING_DIRECTORY ${out_dir}
      DEPENDS ${LUMETRA_RPC_IDL}
      COMMENT "widl ${kind} stubs")
  endif()

  if(NOT MSVC)
    # Generated code: its warnings are not ours to fix.
    set_source_files_properties(${stub} PROPERTIES COMPILE_OPTIONS -w)
  endif()
  add_library(${target} OBJECT ${stub} ${header})
  target_include_directories(${target} PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC rpcrt4)
endfunction()
