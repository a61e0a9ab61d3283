# Read by cpack for each generator. Without dpkg-shlibdeps CPack would quietly make a
# Debian package with no dependencies at all; file it needs to find the binaries.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(FILE_UTILITY file)
  if(NOT DPKG_SHLIBDEPS OR NOT FILE_UTILITY)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps and file to name the package's "
                        "dependencies (Debian: dpkg-dev file)")
  endif()
endif()
