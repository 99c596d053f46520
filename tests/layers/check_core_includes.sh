#!/usr/bin/env bash
# check_core_includes.sh BUILD_DIR CORE_LIST
# Fails when an object of a core library (one name a line in CORE_LIST) was
# compiled from a header of Qt's widget modules. The headers come from
# `ninja -t deps`, the compiler's record of every file each object read.
set -euo pipefail
build=$1
list=$2
command -v ninja >/dev/null || { echo "ninja is missing" >&2; exit 1; }
[[ -s "$list" ]] || { echo "no core libraries listed in $list" >&2; exit 1; }

deps=$(mktemp)
trap 'rm -f "$deps"' EXIT
ninja -C "$build" -t deps >"$deps"

awk -v list="$list" '
  BEGIN {
    while ((getline name < list) > 0)
      if (name != "") core[name] = 1
  }
  /^[^ \t]/ {
    object = $1; sub(/:$/, "", object)
    inCore = 0
    if (match(object, /CMakeFiles\/[^\/]+\.dir\//)) {
      target = substr(object, RSTART + 11, RLENGTH - 16)
      if (target in core) { inCore = 1; objects[target]++ }
    }
    next
  }
  inCore && /\/Qt(Widgets|WebEngineWidgets|PrintSupport)\// {
    print "core object " object " includes " $1
    bad++
  }
  END {
    for (name in core)
      if (!(name in objects)) { print "no compiled object of core library " name; bad++ }
    if (bad) exit 1
    n = 0; for (name in objects) n += objects[name]
    print n " objects of " length(core) " core libraries read no widget header"
  }
' "$deps"
