#!/bin/sh
# Writes cmake/UnityApart.txt from a build tree configured with
# -DQA_UNITY_DRIVER=OFF:
#
#   cmake/UnityApart.sh <build dir>
#
# The driver's sources are written as translation units of their own, and
# two sources of one library may define file-local functions or variables
# of the same name. In one unity source two such functions with different
# parameters overload each other, and a call of the later source could take
# the earlier one's; the same definition twice does not compile. So every
# such pair is listed, and cmake/QaTargets.cmake never puts the two into one
# unity source. Each driver source is compiled once more, unoptimised and
# keeping every file-local function (none is inlined away), and the
# internal symbols of the sources of each library are compared. Run it after
# adding driver sources or file-local names that another source of the
# library has too.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The driver's compile commands, one a line: <index> <target> <source key>
# <source file> in $work/sources, and the command to compile it in
# $work/<index>.sh.
# CMake writes each field of an entry on a line of its own.
awk -v work="$work" -v source_root="$root/" -v build_root="$build/" '
  function unescape(text) {
    gsub(/\\"/, "\"", text)
    gsub(/\\\\/, "\\", text)
    return text
  }
  function field(line) {
    sub(/^[^:]*: "/, "", line)
    sub(/",?$/, "", line)
    return unescape(line)
  }
  /^  "directory":/ { directory = field($0) }
  /^  "command":/ { command = field($0) }
  /^  "file":/ {
    file = field($0)
    if (!match(command, / -o [^ ]*/))
      next
    output = substr(command, RSTART + 4, RLENGTH - 4)
    if (output !~ /^(core|hw|device|memory|metrics|dri)\// || output !~ /CMakeFiles\/qa[^\/]*\.dir\//)
      next
    target = output
    sub(/^.*CMakeFiles\//, "", target)
    sub(/\.dir\/.*$/, "", target)
    if (target ~ /^qa_driver_headers_/ || file !~ /\.cpp$/)
      next
    key = file
    if (index(key, build_root) == 1)
      key = substr(key, length(build_root) + 1)
    else if (index(key, source_root) == 1)
      key = substr(key, length(source_root) + 1)
    count++
    object = work "/" count ".o"
    gsub(/ -fsanitize=[^ ]*/, "", command)
    gsub(/ -O[0-3gs]/, "", command)
    gsub(/ -g[0-9]?/, "", command)
    gsub(/ -Werror/, "", command)
    sub(/ -o [^ ]*/, " -o " object, command)
    sub(/ -MD -MT [^ ]* -MF [^ ]*/, "", command)
    sub(/ -c /, " -O0 -w -fkeep-static-functions -fkeep-inline-functions -c ", command)
    print "cd \"" directory "\" && " command > (work "/" count ".sh")
    print count, target, key, file > (work "/sources")
  }
' "$build/compile_commands.json"

cut -d' ' -f1 "$work/sources" |
  xargs -P "$(nproc)" -I{} sh "$work/{}.sh"

# <target> <name> <source key> for each file-local function a source
# defines: its name without the unnamed namespace, parameters or template
# arguments. The compiler's own symbols, the library code instantiated for
# the file's types and the file-local functions of the headers it includes
# (whose names the source does not spell) are left out. Two variables of a
# name do not compile in one unity source, which UnityCompile.sh then splits.
while read -r number target key file; do
  nm -C --defined-only "$work/$number.o" | awk '
    {
      type = $2
      name = $0
      sub(/^[^ ]* [^ ]* /, "", name)
      if (type != "t" && !(index(name, "(anonymous namespace)") > 0 && type ~ /^[TW]$/))
        next
      sub(/ \[clone .*\]$/, "", name)
      if (name ~ /_sub_I_|_GLOBAL__|^\.|guard variable|typeinfo|vtable|lambda/)
        next
      gsub(/\(anonymous namespace\)::/, "", name)
      sub(/^decltype\(auto\) /, "", name)
      sub(/\(.*$/, "", name)
      sub(/<.*$/, "", name)
      sub(/^.* /, "", name)
      if (name == "" || name ~ /^(std|__gnu_cxx|__cxxabiv1|llvm)::/ || name ~ /(^|::)_/)
        next
      print name
    }' | sort -u >"$work/$number.names"
  sed 's/^.*:://' "$work/$number.names" | grep -o -w -F -f - "$file" | sort -u >"$work/$number.spelled" || :
  awk -v target="$target" -v key="$key" '
    NR == FNR { spelled[$0] = 1; next }
    { last = $0; sub(/^.*::/, "", last); if (last in spelled) print target, $0, key }
  ' "$work/$number.spelled" "$work/$number.names"
done <"$work/sources" >"$work/functions"

# <target> <name> <source key> for each variable, constant or type a
# source defines at namespace scope (written from the first column, as the
# tree's sources are): two of a name do not compile in one unity source,
# and the failed compile costs a cold build its time before
# cmake/UnityCompile.sh splits the group.
while read -r number target key file; do
  awk -v target="$target" -v key="$key" '
    /^(using|namespace|return|template|extern|friend)[ (<]/ && $0 !~ /^using [A-Za-z_][A-Za-z0-9_]* *=/ { next }
    /^enum *:/ { next }
    match($0, /^using [A-Za-z_][A-Za-z0-9_]* *=/) ||
    match($0, /^(struct|class|union|enum|enum class|enum struct) +[A-Za-z_][A-Za-z0-9_]*( final)?( *[:{]| *$)/) {
      name = substr($0, RSTART, RLENGTH)
      sub(/ *[=:{]$/, "", name)
      sub(/ *$/, "", name)
      sub(/ final$/, "", name)
      sub(/^.* /, "", name)
      print target, name, key
      next
    }
    match($0, /^[A-Za-z_][A-Za-z0-9_:<>, *&]*[ *&]+[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])* *(=|\{|;)/) {
      name = substr($0, RSTART, RLENGTH)
      sub(/(\[[^]]*\])* *(=|\{|;)$/, "", name)
      sub(/^.*[ *&]/, "", name)
      if (name != "operator" && $0 !~ /^(struct|class|union|enum) /)
        print target, name, key
    }
  ' "$file"
done <"$work/sources" >"$work/definitions"
sort -u "$work/functions" "$work/definitions" >"$work/names"

{
  echo "# Pairs of driver sources that never share a unity source (written by"
  echo "# cmake/UnityApart.sh): each defines a file-local function, or a variable"
  echo "# or type at namespace scope, of a name the other defines too."
  awk '
    $1 == target && $2 == name {
      for (i = 1; i <= count; i++)
        print (keys[i] < $3 ? keys[i] " " $3 : $3 " " keys[i])
      keys[++count] = $3
      next
    }
    { target = $1; name = $2; count = 1; keys[1] = $3 }
  ' "$work/names" | sort -u
} >"$root/cmake/UnityApart.txt"
