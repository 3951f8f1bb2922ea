# The compiler cache, when ccache is installed. Paths below the source tree are hashed relative to
# the build folder (CCACHE_BASEDIR) and the build folder's own path is left out of the hash
# (CCACHE_NOHASHDIR), so that a build in a fresh clone elsewhere on the machine hits what another
# checkout of the same tree compiled. Arguments after OUT are more NAME=VALUE settings for ccache.
function(orvex_ccache_launcher root out)
  find_program(CCACHE_PROGRAM ccache)
  if(CCACHE_PROGRAM)
    set(${out} env CCACHE_BASEDIR=${root} CCACHE_NOHASHDIR=true ${ARGN} ${CCACHE_PROGRAM} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
