#!/bin/sh
# Runs cmake/UnityCompile.sh against a stand-in compiler in a scratch tree
# and checks which groups of a unity batch it compiles:
#
#   sh UnityCompileTest.sh <cmake/UnityCompile.sh> <scratch folder>
#
# The stand-in compiler takes a source's "#include" lines for its members
# and refuses a translation unit in which two members define the same name
# (each test source here defines one, on a line "name <n>"), as a real
# compile refuses two unnamed-namespace definitions of one name. It logs
# every compile's members, so the test sees what was tried, and writes as
# its object the members it compiled; a stand-in ld joins objects.
set -eu
script=$1 work=$2
rm -rf "$work"
mkdir -p "$work/cmake" "$work/tools" "$work/t" "$work/build/Unity"
work=$(cd "$work" && pwd)
cp "$script" "$work/cmake/UnityCompile.sh"

cat >"$work/tools/standin-cc" <<'EOF'
#!/bin/sh
# <standin-cc> ... -c <source> -o <object> -MF <dep file> ...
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
  *.cxx) members=$(sed -n 's/^#include "\(.*\)"$/\1/p' "$source_file") ;;
  *) members=$source_file ;;
esac
files= names=
for member in $members; do
  case $member in
    /*) file=$member ;;
    *) file=$STANDIN_ROOT/$member ;;
  esac
  files="$files $file"
  names="$names $(sed -n 's/^name //p' "$file")"
done
echo "$(for file in $files; do basename "$file" .cpp; done | tr '\n' ' ')" >>"$STANDIN_LOG"
if [ -n "$(echo "$names" | tr ' ' '\n' | sed '/^$/d' | sort | uniq -d)" ]; then
  echo "standin-cc: a name is defined twice" >&2
  exit 1
fi
for file in $files; do basename "$file" .cpp; done >"$object_file"
echo "$object_file:$files" >"$dep_file"
EOF
cat >"$work/tools/ld" <<'EOF'
#!/bin/sh
# ld -r -o <object> <parts>...
shift 2
output=$1
shift
cat "$@" >"$output"
EOF
chmod +x "$work/tools/standin-cc" "$work/tools/ld"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# writes the test sources a b c d, each defining the name given for it
sources() {
  for pair in "$@"; do
    printf 'name %s\n' "${pair#*=}" >"$work/t/${pair%%=*}.cpp"
  done
}

# unity_source <member>...: a unity source of the members, as CMake writes it
unity_source() {
  for member in "$@"; do
    echo "#include \"$work/t/$member.cpp\""
  done >"$work/build/Unity/unity_0_cxx.cxx"
}

# compile <case> <expected compiles, one per line>: compiles the batch in a
# fresh tree (no split remembered beside the object) and compares what the
# stand-in was asked to compile and the object's members
compile() {
  name=$1 expected=$2
  object=$work/build/unity_0_cxx.cxx.o
  rm -f "$object" "$object.groups" "$work/log"
  if ! (cd "$work/build" && PATH="$work/tools:$PATH" STANDIN_ROOT=$work STANDIN_LOG=$work/log \
        sh "$work/cmake/UnityCompile.sh" standin-cc -c "$work/build/Unity/unity_0_cxx.cxx" \
        -o "$object" -MF "$object.d"); then
    fail "$name: the batch did not compile"
    return
  fi
  tried=$(sed 's/ $//' "$work/log")
  [ "$tried" = "$expected" ] || fail "$name: compiled
$tried
expected
$expected"
  joined=$(sort "$object" | tr '\n' ' ')
  [ "$joined" = "a b c d " ] || fail "$name: the object holds $joined"
}

# Names a and b clash; c and d do not.
sources a=first b=first c=third d=fourth
unity_source a b c d

# No record: the whole batch, then halves until each group compiles.
: >"$work/cmake/UnityGroups.txt"
compile "without a record" "a b c d
a b
a
b
c d"

# A record of the same sources: its groups are compiled, nothing else.
echo "t/a.cpp t/b.cpp t/c.cpp t/d.cpp|1,2 3 4" >"$work/cmake/UnityGroups.txt"
compile "a record of the same sources" "a
b c d"

# A record of other sources (one more, or the same in another order) is
# not read.
{
  echo "t/a.cpp t/b.cpp t/c.cpp t/d.cpp t/e.cpp|1,2 3 4 5"
  echo "t/b.cpp t/a.cpp t/c.cpp t/d.cpp|1,2 3 4"
} >"$work/cmake/UnityGroups.txt"
compile "a record of other sources" "a b c d
a b
a
b
c d"

# A recorded group that no longer compiles is split in halves.
sources a=first b=second c=third d=third
echo "t/a.cpp t/b.cpp t/c.cpp t/d.cpp|1 2,3 4" >"$work/cmake/UnityGroups.txt"
compile "a recorded group that fails" "a b
c d
c
d"

[ "$failures" -eq 0 ] && echo "unity splits: every case passed"
exit "$failures"
