# CPack's Debian generator makes one package per install component, straight from this build's
# install rules: `cpack --config <build>/CPackConfig.cmake` (scripts/package) compiles nothing.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larkspur)
set(CPACK_PACKAGE_VENDOR Halcyra)
set(CPACK_PACKAGE_VERSION ${LARKSPUR_VERSION})
set(CPACK_PACKAGE_CONTACT "Halcyra Larkspur Team <larkspur@halcyra.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_COMPONENTS_ALL larkspur larkspur-server)
if(TARGET larkhost)
  list(APPEND CPACK_COMPONENTS_ALL larkspur-host)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE larkspur)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://larkspur.halcyra.example/")

set(PKG_DEBIAN ${CMAKE_CURRENT_SOURCE_DIR}/debian)

set(CPACK_DEBIAN_LARKSPUR_PACKAGE_NAME larkspur)
set(CPACK_DEBIAN_LARKSPUR_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_LARKSPUR_DESCRIPTION
    "launcher and patcher of the online game Larkspur\n\
The Larkspur launcher signs the player in, keeps itself and the game up to\n\
date from the game's servers, and starts the game. The `larkspur` command\n\
makes the player's game folder on first use and starts the launcher from it;\n\
the launcher then updates itself there.")
set(CPACK_DEBIAN_LARKSPUR_PACKAGE_CONTROL_EXTRA
    ${PKG_DEBIAN}/larkspur/conffiles ${PKG_DEBIAN}/larkspur/postrm)

set(CPACK_DEBIAN_LARKSPUR-SERVER_PACKAGE_NAME larkspur-server)
set(CPACK_DEBIAN_LARKSPUR-SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_LARKSPUR-SERVER_PACKAGE_DEPENDS "adduser")
set(CPACK_COMPONENT_LARKSPUR-SERVER_DESCRIPTION
    "servers and repository tools for the Larkspur launcher\n\
The operator's side of the Larkspur launcher: larkpublish publishes a game\n\
build into a patch repository, larkserver runs the login, patch and HTTP\n\
servers (as the larkspur-server service), larkwad packs WAD archives and\n\
larkpatch patches an installation from the command line.")
set(CPACK_DEBIAN_LARKSPUR-SERVER_PACKAGE_CONTROL_EXTRA
    ${PKG_DEBIAN}/larkspur-server/conffiles ${PKG_DEBIAN}/larkspur-server/postinst
    ${PKG_DEBIAN}/larkspur-server/prerm ${PKG_DEBIAN}/larkspur-server/postrm)

set(CPACK_DEBIAN_LARKSPUR-HOST_PACKAGE_NAME larkspur-host)
set(CPACK_DEBIAN_LARKSPUR-HOST_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_LARKSPUR-HOST_PACKAGE_DEPENDS "wine (>= 8.0~), wine64 (>= 8.0~), python3")
set(CPACK_COMPONENT_LARKSPUR-HOST_DESCRIPTION
    "runs the Windows version of the Larkspur launcher through Wine\n\
larkhost prepares a Wine bottle of its own, lays the Windows launcher into\n\
the game folder inside it and runs the launcher within its own process, with\n\
launch feedback and a window to run other commands in the bottle.")
set(CPACK_DEBIAN_LARKSPUR-HOST_PACKAGE_CONTROL_EXTRA
    ${PKG_DEBIAN}/larkspur-host/conffiles ${PKG_DEBIAN}/larkspur-host/postinst
    ${PKG_DEBIAN}/larkspur-host/postrm ${PKG_DEBIAN}/larkspur-host/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
