# Lays out what the installer holds in STAGE, as in the program's folder, and
# writes STAGE.files.nsh and STAGE.dirs.nsh, the uninstaller's lists of
# exactly those files and folders (deepest first).
#   PROGRAMS   .exe files, into the top folder
#   LIBRARIES  DLLs, into the top folder
#   PLUGINS    SUBDIR/NAME=PATH, Qt plugins, in the folders Qt looks in
#   TEXTS      NAME=PATH, texts, into the top folder, with CR LF line ends
# Programs, DLLs and plugins are stripped of their debugging information
# (MinGW's libstdc++ alone carries 20 MB of it).
#   STRIP      the strip of the cross toolchain
cmake_minimum_required(VERSION 3.25)

foreach(var STAGE STRIP PROGRAMS LIBRARIES PLUGINS TEXTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "stage-installer.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
function(strip_into path name)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing (tools/qt-windows.sh puts Qt's and MinGW's there)")
  endif()
  get_filename_component(dir ${STAGE}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  # strip puts the time in the PE header unless told the time to put.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1767225600
                          ${STRIP} --strip-unneeded -o ${STAGE}/${name} ${path}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not strip ${path}")
  endif()
endfunction()

foreach(path ${PROGRAMS} ${LIBRARIES})
  get_filename_component(name ${path} NAME)
  strip_into(${path} ${name})
endforeach()
foreach(pair ${PLUGINS} ${TEXTS})
  string(FIND ${pair} "=" at)
  string(SUBSTRING ${pair} 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING ${pair} ${at} -1 path)
  if(pair IN_LIST PLUGINS)
    strip_into(${path} ${name})
  elseif(EXISTS ${path})
    # With Windows line ends, as Notepad shows them whole.
    file(READ ${path} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${STAGE}/${name} "${text}")
  else()
    message(FATAL_ERROR "${path} is missing")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
set(deletes "")
set(dirs "")
foreach(file ${files})
  string(REPLACE "/" "\\" windows ${file})
  string(APPEND deletes "Delete \"$INSTDIR\\${windows}\"\n")
  get_filename_component(dir ${file} DIRECTORY)
  if(dir)
    list(APPEND dirs ${dir})
  endif()
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
set(rmdirs "")
foreach(dir ${dirs})
  string(REPLACE "/" "\\" windows ${dir})
  string(APPEND rmdirs "RMDir \"$INSTDIR\\${windows}\"\n")
endforeach()
file(WRITE ${STAGE}.files.nsh "${deletes}")
file(WRITE ${STAGE}.dirs.nsh "${rmdirs}")
