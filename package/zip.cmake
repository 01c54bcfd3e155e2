# SPDX-License-Identifier: MIT
# The zip for Windows: cpack -G ZIP in the Windows build makes
# vemda-<version>-win64.zip, one folder holding the programs (the folder to
# put on PATH), the licence, README, CHANGELOG and the manual pages as HTML.
install(TARGETS ${VEMDA_PROGRAMS} RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION .)

set(CPACK_PACKAGE_NAME vemda)
set(CPACK_PACKAGE_VENDOR "VEMDA")
set(CPACK_PACKAGE_FILE_NAME vemda-${PROJECT_VERSION}-win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
include(CPack)
