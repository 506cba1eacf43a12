# Sourced by the build scripts: LAUNCHER holds the CMake switches that put
# the compiler cache in front of the compilers, when the machine has it.
# The cache hits in another checkout of the same tree too: paths inside the
# checkout are hashed relative to it.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
