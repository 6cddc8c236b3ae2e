# larkspur-host's files. The host's root keeps the layout the build gives it (bin/ scripts,
# lib/wine/ with the host, its shim and links into Debian's Wine, windows/ with the Windows
# launcher), below /usr/lib/larkspur/host; its Python module sits in the root's parent, lib/python.
# Wine finds its data beside the running loader, so the loader itself is copied from Debian's
# wine64 by the package's postinst (and again by a trigger whenever Wine is upgraded); the other
# parts of Wine are reached through relative links made here.
set(PKG_HOST_SOURCE ${CMAKE_SOURCE_DIR}/host)
install(PROGRAMS ${PKG_HOST_SOURCE}/scripts/launcher ${PKG_HOST_SOURCE}/scripts/ptstart
        DESTINATION ${PKG_HOST_ROOT}/bin COMPONENT larkspur-host)
install(TARGETS larkhost larkhost_shim RUNTIME DESTINATION ${PKG_HOST_ROOT}/lib/wine
        COMPONENT larkspur-host)
install(FILES ${PKG_HOST_SOURCE}/python/ptutils.py DESTINATION lib/larkspur/host/lib/python
        COMPONENT larkspur-host)
install(FILES ${PKG_HOST_SOURCE}/larkspur.desktop DESTINATION share/applications
        COMPONENT larkspur-host)
foreach(size ${PKG_ICON_SIZES})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/com.halcyra.Larkspur.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME larkspur.png
          COMPONENT larkspur-host OPTIONAL)
endforeach()
pkg_install_man(larkhost larkspur-host)

# Links, relative so that they hold inside any staging folder: (link in the root, target).
set(PKG_HOST_LINKS
    "lib/wine/x86_64-unix/ntdll.so|lib/x86_64-linux-gnu/wine/x86_64-unix/ntdll.so"
    "lib/x86_64-linux-gnu/wine|lib/x86_64-linux-gnu/wine"
    "lib/wine/wineserver|lib/wine/wineserver"
    "share/wine|share/wine")
foreach(pair ${PKG_HOST_LINKS})
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 link)
  list(GET pair 1 target)
  get_filename_component(link_dir "/usr/${PKG_HOST_ROOT}/${link}" DIRECTORY)
  file(RELATIVE_PATH relative "${link_dir}" "/usr/${target}")
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PKG_HOST_ROOT}/${link}\")
    get_filename_component(dir \"\${link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${dir}\")
    file(CREATE_LINK \"${relative}\" \"\${link}\" SYMBOLIC)"
    COMPONENT larkspur-host)
endforeach()
# The command on the path.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK \"../${PKG_HOST_ROOT}/lib/wine/larkhost\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/larkhost\" SYMBOLIC)"
  COMPONENT larkspur-host)

# The Windows launcher, from the Windows preset's build of this source tree when it was made; the
# message modules are the same on both systems. Its settings are an /etc file of the package.
set(LARKSPUR_WINDOWS_BUILD ${CMAKE_SOURCE_DIR}/build/windows CACHE PATH
    "The Windows preset's build, whose LarkLauncher.exe and LarkLauncherUI.dll larkspur-host ships")
install(FILES ${LARKSPUR_WINDOWS_BUILD}/launcher/LarkLauncher.exe
              ${LARKSPUR_WINDOWS_BUILD}/launcher/LarkLauncherUI.dll
              ${LARKSPUR_WINDOWS_BUILD}/launcher/LarkLauncherUI-term.dll
              ${LARKSPUR_WINDOWS_BUILD}/launcher/SetupPanel.exe
        DESTINATION ${PKG_HOST_ROOT}/windows COMPONENT larkspur-host OPTIONAL)
install(FILES ${CMAKE_BINARY_DIR}/data/Root.wad DESTINATION ${PKG_HOST_ROOT}/windows
        COMPONENT larkspur-host)
install(FILES PatchConfig-windows.xml DESTINATION /etc/larkspur COMPONENT larkspur-host)
# The Windows programs without their debugging information, as the Linux ones are packaged.
find_program(PKG_MINGW_STRIP x86_64-w64-mingw32-strip)
if(PKG_MINGW_STRIP)
  install(CODE "
    foreach(file LarkLauncher.exe LarkLauncherUI.dll LarkLauncherUI-term.dll SetupPanel.exe)
      set(path \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${PKG_HOST_ROOT}/windows/\${file}\")
      if(EXISTS \"\${path}\")
        execute_process(COMMAND ${PKG_MINGW_STRIP} \"\${path}\")
      endif()
    endforeach()"
    COMPONENT larkspur-host)
endif()
