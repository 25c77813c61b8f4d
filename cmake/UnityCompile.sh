#!/bin/sh
# Compiler launcher of the test programs' unity sources.
#
#   UnityCompile.sh <compiler command line>
#
# A unity source (CMakeFiles/<target>.dir/Unity/unity_<n>_cxx.cxx) includes
# several test sources of one program, so the headers and inline code they
# share are compiled once. Test sources are written as translation units of
# their own, and two of them may define the same name in their unnamed
# namespaces; then the unity source does not compile, and each of its
# sources is compiled alone with the same command line and the objects are
# joined into the one object the build expects. A unity source whose
# sources all compile alone is remembered beside the object
# (<object>.separate), so a rebuild does not try it again until the unity
# source changes; a source with an error is reported as compiled alone.
# Any other source is compiled as given.
set -u

source_file= object_file= dep_file= previous=
for argument in "$@"; do
  case $previous in
    -c) source_file=$argument ;;
    -o) object_file=$argument ;;
    -MF) dep_file=$argument ;;
  esac
  previous=$argument
done

case $source_file in
  */Unity/unity_*_cxx.cxx) ;;
  *) exec "$@" ;;
esac

# Runs the command line with the source, object and dependency file
# replaced: compile_alone <source> <object> <dep file> <command line...>
compile_alone() {
  alone_source=$1 alone_object=$2 alone_dep=$3
  shift 3
  previous=
  for argument in "$@"; do
    shift
    case $previous in
      -c) set -- "$@" "$alone_source" ;;
      -o) set -- "$@" "$alone_object" ;;
      -MF) set -- "$@" "$alone_dep" ;;
      *) set -- "$@" "$argument" ;;
    esac
    previous=$argument
  done
  "$@"
}

# The unity source names its sources by absolute paths; compiled from a
# copy that names them from the top of the tree (which is on the include
# path), its compile is the same in every clone, and the compiler cache
# shares it between them.
root=$(cd "$(dirname "$0")/.." && pwd)
relative_source=${source_file%.cxx}.relative.cxx
sed "s|^#include \"$root/|#include \"|" "$source_file" >"$relative_source"

marker=$object_file.separate
fingerprint=$(cksum <"$source_file")
if [ ! -f "$marker" ] || [ "$(cat "$marker")" != "$fingerprint" ]; then
  if compile_alone "$relative_source" "$object_file" "$dep_file" "$@" 2>"$object_file.log"; then
    cat "$object_file.log" >&2
    rm -f "$object_file.log" "$marker"
    exit 0
  fi
fi
rm -f "$object_file.log"

parts=
index=0
for included in $(sed -n 's/^#include "\(.*\)"$/\1/p' "$source_file"); do
  index=$((index + 1))
  part=$object_file.part$index
  compile_alone "$included" "$part.o" "$part.d" "$@" || { rm -f "$part.o" "$part.d"; exit 1; }
  parts="$parts $part"
done

objects=
for part in $parts; do
  objects="$objects $part.o"
done
# shellcheck disable=SC2086 # the part names hold no blanks
ld -r -o "$object_file" $objects || exit 1
# Each source compiles alone: the batch cannot share a translation unit.
echo "$fingerprint" >"$marker"

# One rule naming every header the parts read.
if [ -n "$dep_file" ]; then
  {
    echo "$object_file: \\"
    for part in $parts; do
      sed -e '1s/^[^:]*://' -e 's/\\$//' -e 's/$/ \\/' "$part.d"
    done
    echo
  } >"$dep_file"
fi
for part in $parts; do
  rm -f "$part.o" "$part.d"
done
