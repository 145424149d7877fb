# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack
# gives a package postinst and postrm scripts that run ldconfig whenever it
# holds a shared library one folder below usr/lib, as usr/lib/ondule is; but
# that folder is private, outside ldconfig's search, and its libraries are
# found through the binaries' own search path. Each .deb is made again from
# its own tree without those two scripts, the only ones CPack writes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      file(READ "${tree}/DEBIAN/${script}" text)
      if(NOT text MATCHES "ldconfig")
        message(FATAL_ERROR "${package}: its ${script} is not the ldconfig call of CPack")
      endif()
      file(REMOVE "${tree}/DEBIAN/${script}")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
