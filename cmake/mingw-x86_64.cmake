# 64-bit Windows: the driver, its tests and tools.
set(MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)
