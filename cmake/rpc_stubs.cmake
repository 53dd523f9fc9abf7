# Generates the stubs of the remote interfaces from their IDL files: client
# stubs for the driver (and tests that call procedures directly), server
# stubs for 32-bit servers.  widl on these machines, MIDL with MSVC.
#
# LumetraOdbcRpc.idl is the interface every server speaks; LumetraOdbcExt.idl
# the extension only our own server speaks (it imports the first).
set(LUMETRA_IDL_DIR ${CMAKE_CURRENT_LIST_DIR}/../transport)
set(LUMETRA_RPC_INTERFACES LumetraOdbcRpc LumetraOdbcExt)

# lumetra_rpc_stubs(<client|server> <target>): an object library <target>
# holding the generated stubs of both interfaces, whose include directory
# carries the headers.
function(lumetra_rpc_stubs kind target)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target})
  file(MAKE_DIRECTORY ${out_dir})
  set(outputs "")
  foreach(interface ${LUMETRA_RPC_INTERFACES})
    set(idl ${LUMETRA_IDL_DIR}/${interface}.idl)
    set(header ${out_dir}/${interface}.h)
    if(kind STREQUAL "client")
      set(stub_name ${interface}_c.c)
    else()
      set(stub_name ${interface}_s.c)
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
                /I ${LUMETRA_IDL_DIR} /h ${header} /out ${out_dir} ${idl}
        DEPENDS ${LUMETRA_IDL_DIR}/LumetraOdbcRpc.idl ${idl}
        COMMENT "MIDL ${kind} stubs of ${interface}")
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
        COMMAND ${MINGW_WIDL} ${bits} -Oicf ${which} -I ${LUMETRA_IDL_DIR} -h -H ${interface}.h -o ${stub_name} ${idl}
        WORKING_DIRECTORY ${out_dir}
        DEPENDS ${LUMETRA_IDL_DIR}/LumetraOdbcRpc.idl ${idl}
        COMMENT "widl ${kind} stubs of ${interface}")
      # Generated code: its warnings are not ours to fix.
      set_source_files_properties(${stub} PROPERTIES COMPILE_OPTIONS -w)
    endif()
    list(APPEND outputs ${stub} ${header})
  endforeach()

  add_library(${target} OBJECT ${outputs})
  target_include_directories(${target} PUBLIC ${out_dir})
  target_link_libraries(${target} PUBLIC rpcrt4)
endfunction()
