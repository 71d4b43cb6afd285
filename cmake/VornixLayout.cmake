# Where installation puts the program's files, relative to the prefix. The program finds them
# relative to its own executable (src/platform/program_files.cpp is built with these values),
# so the build folder and any prefix both work.
set(VORNIX_APP_ID jp.quorix.vornix)
# The metainfo's screenshot is docs/screenshot.png published there.
set(VORNIX_HOMEPAGE "https://quorix.jp/vornix/")
set(VORNIX_LIBRARY_AREA lib/vornix)
set(VORNIX_DATA_AREA share/vornix)
set(VORNIX_PLUGIN_AREA ${VORNIX_LIBRARY_AREA}/spi)
set(VORNIX_ICON_SIZES 16 24 32 48 64 128 256)
set(VORNIX_ICON_FILE share/icons/hicolor/256x256/apps/${VORNIX_APP_ID}.png)

# Directories in the tree and the package are not writable by group or others, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# vornix_helper_program(<target>): a helper executable of the program (the plug-in probe, ...),
# built beside the program and installed into the library area.
function(vornix_helper_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORNIX_RUNTIME_DIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${VORNIX_LIBRARY_AREA})
endfunction()

# vornix_mime_types(<type>...): picture types the program opens, for the desktop entry's
# MimeType list ("Open with" in file managers).
function(vornix_mime_types)
  set_property(GLOBAL APPEND PROPERTY VORNIX_MIME_TYPES ${ARGN})
endfunction()
