# cmake -DVERSION=V -DNEWS=F -DMETAINFO=F -DMAN_PAGE=F -P release_texts.cmake
# The newest release in NEWS, in the AppStream metainfo and in the man page's header is
# one and the same, and it is the project's version.
file(STRINGS ${NEWS} news LIMIT_COUNT 1)
string(REGEX MATCH "^pidpulse ([^ ]+) \\(([0-9-]+)\\)$" _ "${news}")
set(news_release "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")

file(READ ${METAINFO} metainfo)
string(REGEX MATCH "<release version=\"([^\"]*)\" date=\"([^\"]*)\"" _ "${metainfo}")
set(metainfo_release "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")

file(STRINGS ${MAN_PAGE} header REGEX "^\\.TH ")
string(REGEX MATCH "^\\.TH PIDPULSE 1 \"([^\"]*)\" \"pidpulse ([^\"]*)\"" _ "${header}")
set(man_release "${CMAKE_MATCH_2} ${CMAKE_MATCH_1}")

set(verdict "")
if(NOT news_release MATCHES "^${VERSION} ")
  string(APPEND verdict "NEWS starts with '${news}', not release ${VERSION}\n")
endif()
foreach(place metainfo man)
  if(NOT ${place}_release STREQUAL news_release)
    string(APPEND verdict "${place}: '${${place}_release}', NEWS: '${news_release}'\n")
  endif()
endforeach()
if(verdict)
  message(FATAL_ERROR "${verdict}")
endif()
