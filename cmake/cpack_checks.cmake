# Read by cpack for each generator. Without dpkg-shlibdeps CPack would quietly make a
# Debian package with no dependencies at all.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT DPKG_SHLIBDEPS)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps (Debian: dpkg-dev) to name the "
                        "package's dependencies")
  endif()
endif()
