# The Windows build: what it needs beyond the host sources CMakeLists.txt
# picks, and its tests. Included from CMakeLists.txt when WIN32, after the
# program's targets are defined.

# Helpers shared by the Windows host's services.
target_sources(korvald_host_windows PRIVATE src/host/windows/text_encodings.cc
                                           src/host/windows/long_paths.cc)
# Wide-character calls only; Windows 7 and later.
target_compile_definitions(korvald_host_windows PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0601 WINVER=0x0601)
# CommandLineToArgvW.
target_link_libraries(korvald_host_windows PUBLIC shell32)
# GCC keeps the stack 16-byte aligned on 64-bit Windows, yet may spill
# 32-byte AVX values with aligned moves (GCC bug 54412); the assembler
# turns them into unaligned moves, which cost nothing on aligned data.
target_compile_options(korvald_rules PUBLIC -Wa,-muse-unaligned-vector-move)
target_compile_options(korvald PRIVATE -Wa,-muse-unaligned-vector-move)
# One korvald.exe that needs no DLL but Windows' own, also when the
# toolchain file did not already ask for it.
target_link_options(korvald PRIVATE -static -static-libgcc -static-libstdc++)

if(KORVALD_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
# The other test trees drive the POSIX program (fork, pseudo-terminals,
# descriptors); the Windows tests above take their place.
set(KORVALD_TESTS OFF)
