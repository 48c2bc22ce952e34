# Hardening of the installed program in the optimised builds (Release,
# RelWithDebInfo, MinSizeRel): checked buffer functions, stack protector,
# position-independent executable, and a read-only relocation table bound at
# start-up. The flags are ELF-only, so Windows builds (MinGW included) do
# without them. They go on the program and the libraries it is linked from
# (the rules and the native host) only; the tests and the fuzzing target
# build as before.
#
# _FORTIFY_SOURCE works only with optimisation, hence the restriction to the
# optimised configurations. It is left out under the sanitizers, which check
# those same calls themselves. The -U first keeps a toolchain that already
# defines it from warning about the new value.

if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  return()
endif()

set(korvald_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

set(korvald_hardening_compile -fstack-protector-strong -fPIE)
if(NOT KORVALD_SANITIZE)
  list(APPEND korvald_hardening_compile -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()

foreach(korvald_target IN ITEMS korvald_rules korvald_host_${KORVALD_NATIVE_HOST} korvald)
  target_compile_options(${korvald_target} PRIVATE
                         "$<${korvald_optimised}:${korvald_hardening_compile}>")
endforeach()
target_link_options(korvald PRIVATE
                    "$<${korvald_optimised}:-pie;-Wl,-z,relro,-z,now>")

unset(korvald_optimised)
unset(korvald_hardening_compile)
unset(korvald_target)
