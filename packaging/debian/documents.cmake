# The Debian package's documents: the copyright file, the changelog and the
# manual pages, compressed as Debian wants them (gzip -9n: no name or time
# stamp in the header, so the same sources give the same package), and the
# lintian overrides with their reasons. Included by packaging/CMakeLists.txt.

# The package is native (its version has no Debian revision), so its one
# changelog is usr/share/doc/keldrun/changelog.gz. lintian and dpkg take the
# version from the package, not from the changelog: a release without an entry
# would go unnoticed, so the configuration stops instead.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog changelog_top LIMIT_COUNT 1)
string(REGEX MATCH "^keldrun \\(([^)]*)\\)" changelog_top "${changelog_top}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/debian/changelog starts with version \"${CMAKE_MATCH_1}\", "
                      "the project is ${PROJECT_VERSION}: add an entry for it at the top.")
endif()

set(documents ${CMAKE_CURRENT_BINARY_DIR}/documents)
file(MAKE_DIRECTORY ${documents})
set(compressed)
foreach(page keldrun.1 keldrun-report.1)
  set(VERSION ${PROJECT_VERSION})
  configure_file(man/${page} ${documents}/${page} @ONLY)
  list(APPEND compressed ${documents}/${page})
endforeach()
configure_file(debian/changelog ${documents}/changelog COPYONLY)
list(APPEND compressed ${documents}/changelog)
set(gzipped)
foreach(file IN LISTS compressed)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    VERBATIM)
  list(APPEND gzipped ${file}.gz)
endforeach()
add_custom_target(keldrun_documents ALL DEPENDS ${gzipped})

install(FILES debian/copyright ${documents}/changelog.gz DESTINATION usr/share/doc/keldrun)
install(FILES ${documents}/keldrun.1.gz ${documents}/keldrun-report.1.gz
        DESTINATION usr/share/man/man1)
install(FILES debian/keldrun.lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME keldrun)
