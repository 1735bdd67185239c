# What each OS does its own way sits behind a small header, in one file per OS beside the logic:
# name_posix.cpp (any POSIX system), name_linux.cpp (Linux), name_win32.cpp (Windows).
#
# qel_platform_sources(<list variable>)
# Keeps, of a list of sources (a folder's *.cpp), the files of the platform being built.
function(qel_platform_sources var)
  if(WIN32)
    list(FILTER ${var} EXCLUDE REGEX "_(posix|linux)\\.cpp$")
  else()
    list(FILTER ${var} EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(${var} ${${var}} PARENT_SCOPE)
endfunction()
