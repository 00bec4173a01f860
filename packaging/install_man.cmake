# Installs the manual pages with the paths of this install in place of the
# default prefix's (/usr/libexec, the unit, tmpfiles.d and sysusers.d
# directories).
# Run by cmake --install; the variables come from the install code before it.
foreach(page lorv.8 lorvdump.1 pym.1)
  string(REGEX MATCH "[0-9]$" section "${page}")
  file(READ "${LORV_MAN_SOURCE}/${page}" text)
  string(REPLACE "/usr/libexec/" "${LORV_MAN_LIBEXEC}/" text "${text}")
  string(REPLACE "/usr/lib/systemd/system/" "${LORV_MAN_UNIT_DIR}/" text "${text}")
  string(REPLACE "/usr/lib/tmpfiles.d/" "${LORV_MAN_TMPFILES_DIR}/" text "${text}")
  string(REPLACE "/usr/lib/sysusers.d/" "${LORV_MAN_SYSUSERS_DIR}/" text "${text}")
  set(dest "${LORV_MAN_DEST}/man${section}/${page}")
  message(STATUS "Installing: ${dest}")
  file(WRITE "${dest}" "${text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${dest}")
endforeach()
