#!/bin/sh
# Compiler launcher through ccache. Paths are taken relative to the source tree
# so that another checkout (a worktree, a CI clone) hits the same cache, except
# when a precompiled header is made: it records the absolute paths of the
# headers it read, and one taken from another checkout's compile would name
# that checkout's headers (a unit that then includes its own copy of one
# defines everything twice). Such compiles are cached per checkout.
#   ccache-launcher.sh CCACHE SOURCE_DIR COMPILER ARGS...
ccache=$1
export CCACHE_BASEDIR=$2
shift 2
for arg in "$@"; do
  case $arg in
    *.gch | *.pch) unset CCACHE_BASEDIR ;;
  esac
done
CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_NOHASHDIR=true exec "$ccache" "$@"
