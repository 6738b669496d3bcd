# The Debian package "zhq", made by `cpack -G DEB` in the build folder.
# Everything of the program lives in /usr/lib/zhq (it finds its libraries,
# its PuTTY folder, its media archive and the setup starter beside itself);
# /usr/bin/zhq points there. PuTTY comes from Debian's own packages.
include(GNUInstallDirs)
set(ZHQ_INSTALL_DIR lib/zhq) # fixed: /usr/bin/zhq points here
set(CMAKE_INSTALL_RPATH "\$ORIGIN")

set(ZHQ_SHIPPED_TARGETS)
foreach(target zhq plovette tamblin runsetup kestrim)
  if(TARGET ${target})
    list(APPEND ZHQ_SHIPPED_TARGETS ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN")
  endif()
endforeach()
install(TARGETS ${ZHQ_SHIPPED_TARGETS}
  RUNTIME DESTINATION ${ZHQ_INSTALL_DIR}
  LIBRARY DESTINATION ${ZHQ_INSTALL_DIR} NAMELINK_SKIP)
install(FILES ${ZHQ_BIN_DIR}/ZHQ.dat ${ZHQ_BIN_DIR}/zhqfile.svg DESTINATION ${ZHQ_INSTALL_DIR} OPTIONAL)
install(FILES ${PROJECT_SOURCE_DIR}/app/resources/tips/tips.tdy DESTINATION ${ZHQ_INSTALL_DIR})
if(TARGET kestrim)
  install(FILES ${ZHQ_BIN_DIR}/kestrim.fdp DESTINATION ${ZHQ_INSTALL_DIR}) # Kestrim's list of the package's files
endif()

# Links: the program on the search path, PuTTY's tools in the PuTTY folder.
set(links ${CMAKE_CURRENT_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${links}/PuTTY)
file(CREATE_LINK ../lib/zhq/zhq ${links}/zhq SYMBOLIC)
install(FILES ${links}/zhq DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool plink pscp putty)
  file(CREATE_LINK /usr/bin/${tool} ${links}/PuTTY/${tool} SYMBOLIC)
  install(FILES ${links}/PuTTY/${tool} DESTINATION ${ZHQ_INSTALL_DIR}/PuTTY)
endforeach()

# The menu entry, the ".zhq" file type and its icon.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zhq.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/zhq-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME zhq.xml)
install(FILES ${PROJECT_SOURCE_DIR}/app/media/zhqfile.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes RENAME application-x-zhq.svg)
install(FILES ${PROJECT_SOURCE_DIR}/app/media/zhqfile.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME zhq.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zhq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvalis")
set(CPACK_PACKAGE_CONTACT "Corvalis <support@corvalis.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Talvenor - server administration toolkit for Linux servers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${ZHQ_BIN_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "putty-tools, putty, pkexec, xdg-utils, libfile-mimeinfo-perl, iputils-ping")
set(CPACK_STRIP_FILES ON)
include(CPack)
