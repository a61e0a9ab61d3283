# The files `cmake --install` and the package put on a desktop, checked by the validators
# desktops and distributions run, the release they name checked against the project's, and
# the binary's hardening.
set(data ${PROJECT_SOURCE_DIR}/data)
set(checks_missing "")

# data_check(NAME PROGRAM PACKAGE): PROGRAM's path in NAME_PROGRAM, or a note that the test
# NAME is left out.
function(data_check name program package)
  find_program(${name}_PROGRAM ${program})
  if(NOT ${name}_PROGRAM)
    set(checks_missing ${checks_missing} "${name} (${program}, Debian: ${package})" PARENT_SCOPE)
  endif()
endfunction()

data_check(desktop_entry_validates desktop-file-validate desktop-file-utils)
if(desktop_entry_validates_PROGRAM)
  add_test(NAME desktop_entry_validates
           COMMAND ${desktop_entry_validates_PROGRAM} ${data}/pidpulse.desktop)
  # Hints come with status 0; any output is a finding.
  set_tests_properties(desktop_entry_validates PROPERTIES LABELS data FAIL_REGULAR_EXPRESSION ".")
endif()

data_check(metainfo_validates appstreamcli appstream)
if(metainfo_validates_PROGRAM)
  add_test(NAME metainfo_validates COMMAND ${metainfo_validates_PROGRAM} validate --no-net
           ${data}/${PIDPULSE_APPSTREAM_ID}.metainfo.xml)
  set_tests_properties(metainfo_validates PROPERTIES LABELS data)
endif()

data_check(man_page_formats_cleanly groff groff-base)
if(man_page_formats_cleanly_PROGRAM)
  # What lintian asks of a man page: groff formats it without a single warning.
  add_test(NAME man_page_formats_cleanly COMMAND ${man_page_formats_cleanly_PROGRAM}
           -man -t -ww -z ${PROJECT_SOURCE_DIR}/docs/pidpulse.1)
  set_tests_properties(man_page_formats_cleanly PROPERTIES LABELS data FAIL_REGULAR_EXPRESSION ".")
endif()

data_check(news_makes_a_debian_changelog dpkg-parsechangelog dpkg-dev)
if(news_makes_a_debian_changelog_PROGRAM)
  add_test(NAME news_makes_a_debian_changelog
           COMMAND sh -c "sh \"$0\" \"$1\" \"$2\" | \"$3\" -l - -S Version"
                   ${PROJECT_SOURCE_DIR}/cmake/news_to_changelog.sh ${PROJECT_SOURCE_DIR}/NEWS
                   ${PIDPULSE_PACKAGE_MAINTAINER} ${news_makes_a_debian_changelog_PROGRAM})
  set_tests_properties(news_makes_a_debian_changelog PROPERTIES LABELS data
    PASS_REGULAR_EXPRESSION "^${PROJECT_VERSION}\n$")
endif()

add_test(NAME release_texts_agree
         COMMAND ${CMAKE_COMMAND} -DVERSION=${PROJECT_VERSION} -DNEWS=${PROJECT_SOURCE_DIR}/NEWS
                 -DMETAINFO=${data}/${PIDPULSE_APPSTREAM_ID}.metainfo.xml
                 -DMAN_PAGE=${PROJECT_SOURCE_DIR}/docs/pidpulse.1
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/release_texts.cmake)
set_tests_properties(release_texts_agree PROPERTIES LABELS data)
add_test(NAME version_is_the_project_version COMMAND pidpulse --version)
set_tests_properties(version_is_the_project_version PROPERTIES LABELS data
  PASS_REGULAR_EXPRESSION "^pidpulse ${PROJECT_VERSION}\n$")

# The binary carries the hardening its build asked for, as a distribution's checker reads
# it; the check itself is shown a binary built with all of it taken back.
if(PIDPULSE_HARDENING)
  data_check(binary_is_hardened readelf binutils)
endif()
if(binary_is_hardened_PROGRAM)
  set(hardening_check sh ${CMAKE_CURRENT_SOURCE_DIR}/hardening_check.sh
      ${binary_is_hardened_PROGRAM})
  add_test(NAME binary_is_hardened COMMAND ${hardening_check} $<TARGET_FILE:pidpulse>)
  # Unoptimised code (a Debug build) makes no checked calls to find.
  if(PIDPULSE_OPTIMISED)
    set(hardened_text "hardened")
  else()
    set(hardened_text "missing: fortify")
  endif()
  set_tests_properties(binary_is_hardened PROPERTIES LABELS data
    PASS_REGULAR_EXPRESSION "^${hardened_text}\n$")

  add_executable(unhardened tools/unhardened.cpp)
  set_target_properties(unhardened PROPERTIES POSITION_INDEPENDENT_CODE OFF
    COMPILE_OPTIONS "-fno-stack-protector;-U_FORTIFY_SOURCE"
    LINK_OPTIONS "-Wl,-z,norelro,-z,lazy")
  add_test(NAME hardening_check_finds_an_unhardened_binary
           COMMAND sh -c "\"$@\"; echo \"status $?\"" - ${hardening_check}
                   $<TARGET_FILE:unhardened>)
  set_tests_properties(hardening_check_finds_an_unhardened_binary PROPERTIES LABELS data
    PASS_REGULAR_EXPRESSION "^missing: PIE RELRO BIND_NOW stack-protector fortify\nstatus 1\n$")
endif()

if(checks_missing)
  list(JOIN checks_missing ", " checks_missing)
  message(STATUS "Data file checks left out: ${checks_missing}")
endif()
