#!/bin/sh
# Removes the installation of the agent this script belongs to (installed as
# <prefix>/share/tessvale/uninstall; `make uninstall` runs it): every file
# and link the manifest beside it lists, then every folder it lists as made
# by the install, where that folder is empty. Nothing else: the agent's
# data, hives and log in /var/lib/tessvale stay (see the README to remove
# them too).
#
# A cron line of this installation would run a program that is gone, and
# files a package manager installed are its to remove (it would still count
# them as installed): the script then says what to do first and removes
# nothing. Its service and timer it stops where systemd runs them, and it
# takes away systemd's links to them (systemctl link, enable), as root, and
# only those: a unit of the same name of another installation (a
# package's) stays as it was, and so does the timer's schedule, which then
# runs that unit. A tree staged below a DESTDIR (for a package or an image)
# is not what this machine runs: its removal looks at nothing of the
# machine's own.
set -u

# The folder the installation was made for, the folder of its service and
# timer (relative to it, or a whole path outside it) and its wyrecord; the
# install step writes them.
prefix=/opt/tessvale
unitdir=lib/systemd/system
recorder=bin/wyrecord

me=$(basename "$0")
here=$(dirname "$0")
root=$(cd "$here/../.." && pwd) || exit 1
manifest="$here/install-manifest"
# The folder the prefix is in: DESTDIR for a staged tree, else "".
top=${root%"$prefix"}
case "$unitdir" in
  /*) units="$top$unitdir" ;;
  *) units="$root/$unitdir" ;;
esac
# Whether this is the installation in the prefix, not a staged copy of it.
live=""
if [ "$(cd "$prefix" 2>/dev/null && pwd -P)" = "$(cd "$root" && pwd -P)" ]; then
  live=1
fi
if [ ! -f "$manifest" ]; then
  echo "$me: ERROR: $manifest is missing: no installation of the agent to remove in $root" >&2
  exit 1
fi

# The manifest's entries, each checked first: a kind (f file, l link,
# d folder) and a path below the installation's folder.
while IFS= read -r line; do
  case "$line" in
    [fld]" "*) ;;
    *)
      echo "$me: ERROR: $manifest holds a line that is no entry: $line" >&2
      exit 1
      ;;
  esac
  rel=${line#? }
  case "$rel" in
    "" | .. | ../* | */.. | */../*)
      echo "$me: ERROR: $manifest names a path outside $root: $rel" >&2
      exit 1
      ;;
    /*)
      # Outside the prefix only the units' folder, the folders above it
      # and the files in it.
      case "$unitdir/" in
        "$rel"/*) [ "${line%% *}" = d ] && continue ;;
      esac
      case "${rel%/*}" in
        "$unitdir") [ "${line%% *}" != d ] && continue ;;
      esac
      echo "$me: ERROR: $manifest names a path outside $root: $rel" >&2
      exit 1
      ;;
  esac
done <"$manifest"

# The path of an entry: below the installation's folder, or (a whole path)
# below DESTDIR.
entry_path() {
  case "$1" in
    /*) echo "$top$1" ;;
    .) echo "$root" ;;
    *) echo "$root/$1" ;;
  esac
}

# A package's files: the package manager that installed them names the
# package (dpkg -S; rpm -qf where rpm is installed), by the paths it knows.
owner() {
  set --
  while IFS= read -r line; do
    case "$line" in
      [fl]" /"*) set -- "$@" "${line#? }" ;;
      [fl]" "*) set -- "$@" "$prefix/${line#? }" ;;
    esac
  done <"$manifest"
  [ $# -gt 0 ] || return 0
  if command -v dpkg-query >/dev/null 2>&1; then
    package=$(dpkg-query -S -- "$@" 2>/dev/null | sed -n '/^diversion /d; s/: \/.*$//p' | head -n 1)
    if [ -n "$package" ]; then
      echo "dpkg:${package%%,*}"
      return 0
    fi
  fi
  if command -v rpm >/dev/null 2>&1; then
    package=$(rpm -qf --queryformat '%{NAME}\n' -- "$@" 2>/dev/null | grep -v ' ' | head -n 1)
    if [ -n "$package" ]; then
      echo "rpm:$package"
    fi
  fi
  return 0
}

[ -n "$live" ] || echo "$me: $root is a staged tree (its installation is for $prefix): this machine's services, cron lines and packages are not looked at"

if [ -n "$live" ]; then
  owned=$(owner)
  case "$owned" in
    dpkg:*)
      package=${owned#dpkg:}
      echo "$me: ERROR: nothing was removed: the files of the installation in $root belong to the package $package (dpkg); remove the package instead, as root:" >&2
      echo "  apt-get remove $package    (or: dpkg -r $package)" >&2
      exit 1
      ;;
    rpm:*)
      package=${owned#rpm:}
      echo "$me: ERROR: nothing was removed: the files of the installation in $root belong to the package $package (rpm); remove the package instead, as root:" >&2
      echo "  dnf remove $package    (or: rpm -e $package)" >&2
      exit 1
      ;;
  esac
fi

# What runs this installation's program: a cron line naming it, and
# systemd's links to its service and timer (systemctl link, enable).
for file in /etc/crontab /etc/cron.d/*; do
  [ -n "$live" ] || break
  [ -f "$file" ] || continue
  if grep -qF -- "$root/bin/wytrack" "$file" 2>/dev/null ||
    cmp -s "$file" "$root/share/tessvale/tessvale-inventory.cron"; then
    echo "$me: ERROR: nothing was removed: $file runs this installation's wytrack; remove that line first" >&2
    exit 1
  fi
done
# This installation's unit file of a name, by its real path.
ours() {
  readlink -f "$units/$1" 2>/dev/null
}
links=""
for unit in tessvale-inventory.service tessvale-inventory.timer; do
  [ -n "$live" ] || break
  [ -e "$units/$unit" ] || continue
  for place in /etc/systemd/system /run/systemd/system; do
    [ -d "$place" ] || continue
    for link in $(find "$place" -maxdepth 2 -type l -name "$unit" 2>/dev/null); do
      if [ "$(readlink -f "$link" 2>/dev/null)" = "$(ours "$unit")" ]; then
        links="$links $link"
      fi
    done
  done
done
if [ -n "$links" ] && [ "$(id -u)" != 0 ]; then
  echo "$me: ERROR: nothing was removed: systemd's links to this installation's service and timer (${links# }) are root's to take away; run the uninstall as root" >&2
  exit 1
fi

# The unit file that carries the name unit once this installation's are
# gone: the first in systemd's unit folders that is not this
# installation's (another installation's, a package's); none where there
# is none.
other_unit() {
  for place in /etc/systemd/system /run/systemd/system /usr/local/lib/systemd/system \
    /usr/lib/systemd/system /lib/systemd/system; do
    [ -f "$place/$1" ] || continue
    [ "$(readlink -f "$place/$1")" = "$(ours "$1")" ] && continue
    echo "$place/$1"
    return 0
  done
  return 1
}

# Where systemd runs this installation's timer or service (a run under
# way), they are stopped first: a stop as any other (SIGTERM: the run's
# file stays queued).
systemd=""
if [ -n "$live" ] && [ -d /run/systemd/system ] && command -v systemctl >/dev/null 2>&1; then
  systemd=1
fi
scheduled=""
kept=""
for unit in tessvale-inventory.timer tessvale-inventory.service; do
  [ -n "$systemd" ] || break
  fragment=$(systemctl show -p FragmentPath --value "$unit" 2>/dev/null) || continue
  if [ -z "$fragment" ] || [ "$(readlink -f "$fragment")" != "$(ours "$unit")" ]; then
    continue
  fi
  if [ "$unit" = tessvale-inventory.timer ] && systemctl -q is-active "$unit"; then
    scheduled=1
  fi
  systemctl stop "$unit" ||
    echo "$me: WARNING: systemctl could not stop $unit of this installation" >&2
done
# systemd's links to them go; an enabling link (in a .wants folder) whose
# name a unit of another installation carries then leads to that unit, so
# that the name stays enabled as it was.
for link in $links; do
  if ! rm -f -- "$link"; then
    echo "$me: ERROR: $link (a link to this installation's $(basename "$link")) could not be removed; the installation's files stay" >&2
    exit 1
  fi
  echo "$me: removed $link (a link to this installation's $(basename "$link"))"
  case "${link%/*}" in
    *.wants | *.requires) ;;
    *) continue ;;
  esac
  if other=$(other_unit "$(basename "$link")") && ln -s -- "$other" "$link"; then
    echo "$me: $link now leads to $other, which carries the same name: it stays enabled"
    case "$link" in */tessvale-inventory.timer) kept=1 ;; esac
  fi
done

# The registry's record of this installation goes with it (the rest of the
# registry, the site's settings and the delta count, stays): a record of a
# folder that is gone would leave every run of another installation
# counting as one of an agent that is not installed.
if [ -n "$live" ] && [ -x "$root/$recorder" ] && [ "$(id -u)" = 0 ]; then
  "$root/$recorder" --remove ||
    echo "$me: WARNING: the registry's record of this installation could not be removed; the files are removed all the same" >&2
fi

# Files and links first (the manifest and this script among them), then the
# folders, deepest first.
# (A folder sorts before the folders below it, so in reverse after them.)
made=$(sed -n 's/^d //p' "$manifest" | LC_ALL=C sort -r)
removed=0
while IFS= read -r line; do
  path=$(entry_path "${line#? }")
  case "$line" in
    f*)
      if [ -f "$path" ] && [ ! -L "$path" ]; then
        rm -f -- "$path" && removed=$((removed + 1))
      fi
      ;;
    l*)
      if [ -L "$path" ]; then
        rm -f -- "$path" && removed=$((removed + 1))
      fi
      ;;
  esac
done <"$manifest"
folders=0
for rel in $made; do
  path=$(entry_path "$rel")
  if [ -d "$path" ] && [ ! -L "$path" ] && rmdir -- "$path" 2>/dev/null; then
    folders=$((folders + 1))
  fi
done
echo "$me: removed $removed files and links and $folders folders of the installation in $root"
# systemd forgets the units that are gone; a timer of the same name that
# another installation's unit carries runs on where this one ran.
if [ -n "$systemd" ]; then
  systemctl daemon-reload ||
    echo "$me: WARNING: systemctl daemon-reload failed: systemd may still list this installation's units" >&2
  if [ -n "$scheduled" ] && [ -n "$kept" ]; then
    if systemctl start tessvale-inventory.timer; then
      echo "$me: tessvale-inventory.timer runs on, now the unit $(other_unit tessvale-inventory.timer)"
    else
      echo "$me: WARNING: tessvale-inventory.timer of $(other_unit tessvale-inventory.timer) could not be started: no inventory is scheduled until it is (systemctl start tessvale-inventory.timer)" >&2
    fi
  fi
fi
echo "$me: the agent's data, hives and log in /var/lib/tessvale are kept (see the README to remove them)"
