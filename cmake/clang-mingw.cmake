# Cross-compiling for Windows with clang and Debian's mingw-w64 headers,
# import libraries and gcc runtime.  Included by the two per-architecture
# toolchain files, which set MINGW_ARCH first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${MINGW_ARCH})

set(MINGW_TRIPLE ${MINGW_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${MINGW_TRIPLE})
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${MINGW_TRIPLE}-ar)
set(CMAKE_RANLIB /usr/bin/${MINGW_TRIPLE}-ranlib)
set(MINGW_WIDL ${MINGW_TRIPLE}-widl)
set(MINGW_OBJDUMP ${MINGW_TRIPLE}-objdump)

# clang does not find Debian's mingw gcc libraries by itself.  The posix
# flavour is the one whose libstdc++ has std::mutex.
set(MINGW_GCC_DIR /usr/lib/gcc/${MINGW_TRIPLE}/12-posix)
# The mingw-w64 tree is the whole system root: without it clang also
# searches the build machine's /usr/include, whose glibc headers (those of
# the i386 C library, say) would change what libstdc++'s headers compile to.
set(MINGW_SYSROOT /usr/${MINGW_TRIPLE})
set(CMAKE_C_FLAGS_INIT "-fms-extensions --sysroot=${MINGW_SYSROOT}")
set(CMAKE_CXX_FLAGS_INIT "-fms-extensions --sysroot=${MINGW_SYSROOT} -isystem ${MINGW_GCC_DIR}/include/c++ -isystem ${MINGW_GCC_DIR}/include/c++/${MINGW_TRIPLE} -isystem ${MINGW_GCC_DIR}/include/c++/backward")
# Everything is linked statically so that no mingw runtime DLL is needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "--sysroot=${MINGW_SYSROOT} -L${MINGW_GCC_DIR} -static -pthread")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "--sysroot=${MINGW_SYSROOT} -L${MINGW_GCC_DIR} -static -pthread")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "--sysroot=${MINGW_SYSROOT} -L${MINGW_GCC_DIR} -static -pthread")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(MINGW_DLLTOOL ${MINGW_TRIPLE}-dlltool)
