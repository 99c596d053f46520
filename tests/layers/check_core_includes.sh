#!/usr/bin/env bash
# check_core_includes.sh BUILD_DIR CORE_LIST SOURCE_DIR
# Reads `ninja -t deps`, the compiler's record of every file each object
# read, and fails
# - when an object of a core library (one name a line in CORE_LIST) was
#   compiled from a header of Qt's widget modules;
# - when an object of a room of src/ (a folder) read a header of a room
#   listed below its own in the README's layout table: a room includes only
#   from itself and the rooms above it. Generated headers (moc's, the
#   version) count as their room's.
set -euo pipefail
build=$(cd "$1" && pwd)
list=$2
source=$(cd "$3" && pwd)
command -v ninja >/dev/null || { echo "ninja is missing" >&2; exit 1; }
[[ -s "$list" ]] || { echo "no core libraries listed in $list" >&2; exit 1; }

# The rooms in the layout table's order: its rows start with | `room/` |.
rooms=$(sed -n 's/^| `\([a-z]*\)\/` | .*/\1/p' "$source/README.md")
[[ $(wc -l <<<"$rooms") -ge 2 ]] || { echo "no layout table of rooms in $source/README.md" >&2; exit 1; }
for room in "$source"/src/*/; do
  room=$(basename "$room")
  grep -qx "$room" <<<"$rooms" || { echo "room src/$room/ is not in the README's layout table" >&2; exit 1; }
done

deps=$(mktemp)
trap 'rm -f "$deps"' EXIT
ninja -C "$build" -t deps >"$deps"

awk -v list="$list" -v rooms="$rooms" -v build="$build" -v source="$source" '
  BEGIN {
    while ((getline name < list) > 0)
      if (name != "") core[name] = 1
    n = split(rooms, order, "\n")
    for (i = 1; i <= n; i++) rank[order[i]] = i
  }
  # The room of a file of src/, in the source tree or generated into the
  # build tree; "" for any other file.
  function roomOf(path,    parts, count, i, out, k) {
    if (path !~ /^\//) path = build "/" path
    count = split(path, parts, "/")
    k = 0
    for (i = 1; i <= count; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; continue }
      out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) path = path "/" out[i]
    if (index(path, source "/src/") == 1) path = substr(path, length(source "/src/") + 1)
    else if (index(path, build "/src/") == 1) path = substr(path, length(build "/src/") + 1)
    else return ""
    if (path !~ /\//) return ""
    sub(/\/.*/, "", path)
    return path
  }
  /^[^ \t]/ {
    object = $1; sub(/:$/, "", object)
    inCore = 0
    if (match(object, /CMakeFiles\/[^\/]+\.dir\//)) {
      target = substr(object, RSTART + 11, RLENGTH - 16)
      if (target in core) { inCore = 1; objects[target]++ }
    }
    room = ""   # the room of the object: that of its first file, its source
    first = 1
    next
  }
  /^[ \t]+[^ \t]/ {
    file = $1
    if (first) { first = 0; room = roomOf(file); if (room != "") roomObjects++ }
    if (inCore && file ~ /\/Qt(Widgets|WebEngineWidgets|PrintSupport)\//) {
      print "core object " object " includes " file
      bad++
    }
    if (room != "") {
      from = roomOf(file)
      if (from != "" && rank[from] > rank[room]) {
        print "object " object " of room " room "/ includes " file " of room " from "/, listed below it"
        bad++
      }
    }
  }
  END {
    for (name in core)
      if (!(name in objects)) { print "no compiled object of core library " name; bad++ }
    if (bad) exit 1
    n = 0; for (name in objects) n += objects[name]
    print n " objects of " length(core) " core libraries read no widget header"
    print roomObjects " objects of src/ read only their own rooms and those above"
  }
' "$deps"
