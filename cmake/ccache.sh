# Sourced by the build scripts: LAUNCHER holds the CMake switches that put
# the compiler cache in front of the compilers, when the machine has it.
# The cache hits in another checkout of the same tree too: paths inside the
# checkout are hashed relative to it.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
  # The precompiled headers (cmake/Precompiled.cmake): the cache cannot see
  # into one, so it must not mind the macros it defines nor __DATE__ and
  # __TIME__ (the build date's own source is hashed with the day of its
  # configure instead, cmake/Precompiled.cmake); and a header precompiled a
  # moment ago is as good as an old one.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
