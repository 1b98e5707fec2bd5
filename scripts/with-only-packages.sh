#!/usr/bin/env bash
# Runs a command on this machine as if, of its Debian packages, only the ones
# named were installed, with what they need and the essential ones: every
# file of the other packages under /usr is hidden, in an overlay seen only
# by the command (a private mount namespace, gone when it ends; the machine
# itself is not changed). scripts/test.sh builds the program this way, to
# show that the README's build dependencies are all a build needs.
#
#   scripts/with-only-packages.sh PACKAGE... -- COMMAND [ARGUMENT...]
#
# The command runs as the calling user; the mount needs root or sudo.
set -euo pipefail
packages=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  packages+=("$1")
  shift
done
if [ $# -lt 2 ] || [ ${#packages[@]} -eq 0 ]; then
  echo "usage: $0 PACKAGE... -- COMMAND [ARGUMENT...]" >&2
  exit 2
fi
shift

# The installed packages the named ones need, through Depends and
# Pre-Depends (for "a | b" the first one installed, for a virtual package
# one installed provider), and the essential and required ones, which
# every Debian system has.
kept=$(dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Priority}\t${Provides}\t${Depends}, ${Pre-Depends}\n' |
  awk -F'\t' -v named="${packages[*]}" '
    $1 !~ /^.i/ { next }
    { installed[$2] = 1; depends[$2] = $6
      if ($3 == "yes" || $4 == "required") needed[$2] = 1
      n = split($5, provides, /, */)
      for (i = 1; i <= n; i++) { p = provides[i]; sub(/[ :].*/, "", p); if (p != "" && !(p in provider)) provider[p] = $2 } }
    END {
      n = split(named, list, " ")
      for (i = 1; i <= n; i++) {
        if (!(list[i] in installed)) { print "not installed: " list[i] > "/dev/stderr"; failed = 1 }
        needed[list[i]] = 1
      }
      for (p in needed) if (p in installed) queue[++count] = p
      for (at = 1; at <= count; at++) {
        groups = split(depends[queue[at]], group, /, */)
        for (g = 1; g <= groups; g++) {
          choices = split(group[g], choice, / *\| */); pick = ""
          for (c = 1; c <= choices && pick == ""; c++) {
            name = choice[c]; sub(/^ +/, "", name); sub(/[ (:].*/, "", name)
            if (name in installed) pick = name
            else if (name in provider) pick = provider[name]
          }
          if (pick != "" && !(pick in needed)) { needed[pick] = 1; queue[++count] = pick }
        }
      }
      for (p in needed) if (p in installed) print p
      exit failed
    }')
hidden=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ { print $2 }' |
  grep -vxF -f <(echo "$kept") || true)

# What to hide: for each file of a hidden package the highest folder under
# /usr that holds nothing of a kept one, so a package's own folder is one
# entry. Documentation, translations and manual pages stay, as no build
# reads them and they are the most entries. /bin, /lib... are /usr's.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list=$work/hidden
mapfile -t kept_list <<<"$kept"
mapfile -t hidden_list < <([ -z "$hidden" ] || echo "$hidden")
{ dpkg-query -L "${kept_list[@]}"; echo "--- hidden"; [ ${#hidden_list[@]} -eq 0 ] || dpkg-query -L "${hidden_list[@]}"; } 2>/dev/null |
  awk '
    function usr(path) { sub(/^\/(bin|sbin|lib|lib32|lib64|libx32)\//, "/usr&", path); return path }
    $0 == "--- hidden" { hiding = 1; next }
    $0 !~ /^\// { next }
    !hiding { for (p = usr($0); p ~ /^\/usr\// && !(p in kept); sub(/\/[^\/]*$/, "", p)) kept[p] = 1; next }
    { p = usr($0); if (p !~ /^\/usr\// || p ~ /^\/usr\/share\/(doc|locale|man|info|lintian)\//) next
      n = split(substr(p, 6), part, "/"); q = "/usr"
      for (i = 1; i <= n; i++) { q = q "/" part[i]; if (!(q in kept)) { if (!(q in done)) { done[q] = 1; print q }; break } } }' \
  >"$list"
echo "with-only-packages: ${#kept_list[@]} packages kept, ${#hidden_list[@]} hidden ($(wc -l <"$list") entries under /usr)"

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo -E"
# In the namespace: a tmpfs for the overlay's upper layer, a whiteout (a 0:0
# character device) for each entry, the overlay on /usr, then the command as
# the caller. An entry reached through a symbolic link is hidden where the
# link leads, as a folder made in the upper layer would cover the link.
# shellcheck disable=SC2016 # expanded by the inner shell
$sudo unshare --mount --propagation private bash -euo pipefail -c '
  list=$1 layer=$2 user=$3 group=$4; shift 4
  mkdir "$layer"
  mount -t tmpfs tarnwick-only "$layer"
  mkdir "$layer/upper" "$layer/work"
  while read -r entry; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    folder=$(realpath "${entry%/*}")
    case $folder in /usr|/usr/*) ;; *) continue ;; esac
    # A folder inside one hidden already cannot be made, nor needs to be.
    mkdir -p "$layer/upper${folder#/usr}" 2>/dev/null || continue
    whiteout=$layer/upper${folder#/usr}/${entry##*/}
    [ -e "$whiteout" ] || mknod "$whiteout" c 0 0
  done <"$list"
  mount -t overlay tarnwick-only -o "lowerdir=/usr,upperdir=$layer/upper,workdir=$layer/work" /usr
  exec setpriv --reuid="$user" --regid="$group" --init-groups -- "$@"
' with-only-packages "$list" "$work/layer" "$(id -u)" "$(id -g)" "$@"
