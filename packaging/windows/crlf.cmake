# cmake -DSOURCE=FILE -DDEST=FILE -P crlf.cmake: copies a text with Windows
# line ends (CR LF), as Notepad and the Command Prompt's type show it whole.
cmake_minimum_required(VERSION 3.25)
foreach(var IN ITEMS SOURCE DEST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "crlf.cmake: ${var} is not set")
  endif()
endforeach()
file(READ ${SOURCE} text)
# Lines that end in CR LF already stay as they are.
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${DEST} "${text}")
