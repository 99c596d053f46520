# Sorts the mappings of a /proc/PID/smaps copy into kinds and prints, per
# mapping, "kind start size-kB rss-kB private-kB name" (one line each):
#
#   heap         the main malloc heap ([heap], grown by brk)
#   arena        a malloc arena of a thread (anonymous, read-write, starting
#                at a 64 MiB boundary, its reserved rest inaccessible)
#   stack        the main thread's stack ([stack])
#   thread-stack a thread's stack (anonymous, read-write, an inaccessible
#                guard page right below it)
#   shm          shared memory: System V segments (X11 MIT-SHM images),
#                memfd and /dev/shm files
#   file         a file mapped (libraries, fonts, caches)
#   anon         any other anonymous mapping (large malloc blocks, buffers)
#   other        the kernel's ([vdso], [vvar], ...) and inaccessible reserves
#
#   awk -f smaps-kinds.awk /proc/PID/smaps
function hex(s, i, n) {
  n = 0
  s = tolower(s)
  for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
  return n
}
/^[0-9a-f]+-[0-9a-f]+ / {
  m++
  split($1, range, "-")
  start[m] = hex(range[1]); end[m] = hex(range[2]); first[m] = range[1]
  perms[m] = $2
  name[m] = ""
  for (f = 6; f <= NF; f++) name[m] = name[m] (f > 6 ? " " : "") $f
  rss[m] = 0; priv[m] = 0
  next
}
$1 == "Rss:" { rss[m] = $2 }
$1 == "Private_Clean:" || $1 == "Private_Dirty:" { priv[m] += $2 }
END {
  for (i = 1; i <= m; i++) {
    n = name[i]
    if (n == "[heap]") kind = "heap"
    else if (n == "[stack]") kind = "stack"
    else if (n ~ /^\/SYSV/ || n ~ /^\/memfd:/ || n ~ /^\/dev\/shm\//) kind = "shm"
    else if (n ~ /^\//) kind = "file"
    else if (n != "") kind = "other"
    else if (perms[i] ~ /^---/) kind = "other"
    else if (start[i] % 67108864 == 0 && i < m && start[i + 1] == end[i] && perms[i + 1] ~ /^---/ && name[i + 1] == "")
      kind = "arena"
    else if (i > 1 && end[i - 1] == start[i] && perms[i - 1] ~ /^---/ && name[i - 1] == "" \
             && end[i - 1] - start[i - 1] <= 65536 && start[i] % 67108864 != 0)
      kind = "thread-stack"
    else kind = "anon"
    printf "%s %s %d %d %d %s\n", kind, first[i], (end[i] - start[i]) / 1024, rss[i], priv[i], (n == "" ? "-" : n)
  }
}
