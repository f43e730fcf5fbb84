# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# flavour, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QVX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QVX_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QVX_MINGW} $ENV{QVX_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the cross-built libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "$ENV{QVX_WIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
