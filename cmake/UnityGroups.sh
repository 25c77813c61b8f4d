#!/bin/sh
# Writes cmake/UnityGroups.txt from a build tree's remembered unity splits:
#
#   cmake/UnityGroups.sh <build dir>
#
# One line for each unity source whose test sources could not all share a
# translation unit: its sources, named from the top of the tree, then '|'
# and the groups that compiled (members by number, separated by blanks,
# groups by commas). cmake/UnityCompile.sh starts a fresh build tree from
# it. A line whose sources no longer form a unity source is never read.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
# The unity sources name the test sources by the path of the tree the
# build tree was configured from.
source_root=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
find "$build" -path '*/Unity/unity_*_cxx.cxx.o.groups' | sort | while read -r marker; do
  groups=$(sed -n 2p "$marker")
  case $groups in
    *,*) ;;
    *) continue ;;
  esac
  source_file=${marker%.o.groups}
  members=$(sed -n 's/^#include "\(.*\)"$/\1/p' "$source_file" | sed "s|^$source_root/||" | tr '\n' ' ')
  echo "${members% }|$groups"
done >"$root/cmake/UnityGroups.txt"
