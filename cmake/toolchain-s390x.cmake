# Cross build for s390x, a big-endian Debian architecture: Debian's cross
# toolchain, the s390x libraries unpacked in ORVA_S390X_SYSROOT
# (scripts/setup_bigendian.sh), and every program the build or the tests
# run under qemu-user, named here rather than registered with binfmt.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVA_S390X_SYSROOT)
if(NOT ORVA_S390X_SYSROOT)
  message(FATAL_ERROR "set ORVA_S390X_SYSROOT to the folder setup_bigendian.sh filled")
endif()
set(sysroot "${ORVA_S390X_SYSROOT}")
set(libdirs "${sysroot}/usr/lib/s390x-linux-gnu:${sysroot}/lib/s390x-linux-gnu")

set(CMAKE_FIND_ROOT_PATH "${sysroot}" /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${sysroot}/usr/lib/s390x-linux-gnu/pkgconfig:${sysroot}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${sysroot}")

set(CMAKE_C_FLAGS_INIT "-isystem ${sysroot}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${sysroot}/usr/include")
# DT_RPATH, not RUNPATH: it also finds the libraries the libraries need.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-L${sysroot}/usr/lib/s390x-linux-gnu -Wl,--disable-new-dtags,-rpath,${libdirs},-rpath-link,${libdirs}")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
