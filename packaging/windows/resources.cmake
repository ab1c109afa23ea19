# keldrun_windows_resources(TARGET FILE_NAME DESCRIPTION): links a version
# resource (product, version, DESCRIPTION) and the application manifest into
# the Windows program TARGET, whose file is FILE_NAME.
function(keldrun_windows_resources target file_name description)
  set(KELDRUN_RC_TARGET ${target})
  set(KELDRUN_RC_FILE_NAME ${file_name})
  set(KELDRUN_RC_DESCRIPTION ${description})
  set(KELDRUN_RC_MANIFEST ${PROJECT_BINARY_DIR}/packaging/keldrun.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/keldrun.manifest.in ${KELDRUN_RC_MANIFEST}
                 @ONLY)
  set(rc ${PROJECT_BINARY_DIR}/packaging/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres does not see the manifest as a dependency of the .rc.
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${KELDRUN_RC_MANIFEST})
endfunction()
