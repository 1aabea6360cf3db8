# shellcheck shell=bash
# The compiler cache of the builds (sourced by scripts/build.sh and
# scripts/cross.sh): when ccache is installed, ccache_launcher holds the
# cmake arguments that put it before the compilers, and its files go to the
# documented cache folder, ${XDG_CACHE_HOME:-~/.cache}/qlcrypt/ccache.
# QLCRYPT_CCACHE=0 builds without it (also a folder configured with it).
ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
if [ "${QLCRYPT_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qlcrypt/ccache}
  # The same sources in other worktrees or clones hit the same entries.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
  ccache_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
