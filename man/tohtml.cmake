# SPDX-License-Identifier: MIT
# One manual page as HTML: cmake -DMANDOC=<mandoc> -DPAGE=<page.1> -DHTML=<page.html> -P tohtml.cmake
get_filename_component(folder ${HTML} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${MANDOC} -Thtml -Wstop ${PAGE} OUTPUT_FILE ${HTML} COMMAND_ERROR_IS_FATAL ANY)
