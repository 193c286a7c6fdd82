# Run at install time (install(CODE)): writes a file that names installed
# paths, configured for the prefix actually installed to (`cmake --install
# --prefix P`, or CPack's /usr), under DESTDIR when one is set. The file goes
# straight to its destination, not through the build tree, so installs to
# different prefixes never share a half-written file.
# Expects ZUD_TEMPLATE, ZUD_DESTINATION (relative to the prefix), ZUD_NAME,
# the install directories ZUD_LIBDIR and ZUD_INCLUDEDIR as GNUInstallDirs
# gives them, and the project version ZUD_VERSION.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${ZUD_${dir}}")
    set(ZUD_INSTALL_FULL_${dir} "${ZUD_${dir}}")
  else()
    set(ZUD_INSTALL_FULL_${dir} "${CMAKE_INSTALL_PREFIX}/${ZUD_${dir}}")
  endif()
endforeach()
set(ZUD_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(target "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${ZUD_DESTINATION}/${ZUD_NAME}")
message(STATUS "Installing: ${target}")
configure_file("${ZUD_TEMPLATE}" "${target}" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
