# 32-bit (i686) Linux executables built by the host's multilib g++. They are
# not position independent: a static executable gains nothing from it, and on
# 32-bit x86 it costs a register and a call for every access to global data.
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_C_FLAGS_INIT "-m32 -fno-pie")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -no-pie")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
