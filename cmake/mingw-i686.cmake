# 32-bit Windows: what must run as a 32-bit process beside the driver.
set(MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/clang-mingw.cmake)
