# The hardening Debian builds its packages with: stack protector, _FORTIFY_SOURCE, full
# RELRO with immediate binding, position-independent executables. On in every build but
# the sanitised ones, whose checks reach further and which fortified calls would hide.
# A packager's own flags (dpkg-buildflags) come first on the command line; whatever they
# already say about the stack protector or _FORTIFY_SOURCE is left as they say it.
cmake_dependent_option(PIDPULSE_HARDENING
  "Build with the stack protector, _FORTIFY_SOURCE, full RELRO and PIE" ON
  "NOT PIDPULSE_SANITIZE;NOT PIDPULSE_TSAN" OFF)

if(PIDPULSE_HARDENING)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  set(given_flags " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} ")
  if(NOT given_flags MATCHES " -f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  # Only optimised code gets the checked calls; without -O glibc warns and checks nothing.
  # The -U keeps a compiler that defines it by itself from warning of a redefinition.
  set(PIDPULSE_OPTIMISED FALSE)
  if(given_flags MATCHES " -O([1-9sgz]|fast)? ")
    set(PIDPULSE_OPTIMISED TRUE)
  endif()
  if(NOT given_flags MATCHES "_FORTIFY_SOURCE" AND PIDPULSE_OPTIMISED)
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_link_options(-Wl,-z,relro,-z,now)
endif()
