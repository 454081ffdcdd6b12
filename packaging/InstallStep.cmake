# The install step (run by `cmake --install`, so by `make install` too): the
# agent laid out in the prefix, below DESTDIR when that is set.
#
# Layouts. Below /usr and /usr/local, Debian's:
#   bin/wytrack, bin/wyrecord       links to the programs in lib/tessvale/bin
#   lib/tessvale/bin/               the programs, the os library and the
#                                   libraries it loads from its own folder,
#                                   libvrdcmn.so (the programs' folder)
#   lib/tessvale/Common/            libuploader.so, which wytrack loads from
#                                   <its folder>/../Common
#   share/tessvale/                 the artwork (wytrack.res/), the message
#                                   catalogue (common/), wmitrack.ini, each
#                                   linked from the programs' folder
# Anywhere else (/opt/tessvale), the agent's own folder: the programs, the
# libraries and that data in bin/, the upload library in Common/. Both:
#   share/man/man1/wytrack.1.gz, share/man/man8/wyrecord.8.gz
#   lib/systemd/system/tessvale-inventory.service and .timer
#   share/tessvale/tessvale-inventory.cron
#   share/tessvale/install-manifest and share/tessvale/uninstall
# but below /usr the service and timer go to the folder where the
# distribution's systemd and its packaging tools look for units (pkg-config
# names it: /lib/systemd/system on Debian 12, whose debhelper finds units
# nowhere else), below DESTDIR like the rest. The manifest lists such a
# path outside the prefix by its whole path below DESTDIR ("/lib/...").
#
# Every folder the install makes is 0755, every program 0755, every library
# and everything else 0644, whatever the umask (a shared library is read
# and mapped, never run, as Debian installs them): the work runs in a child with
# umask 022, so nothing is ever more open than that even for a moment, and
# each mode is then set as it must be. Each file is written beside its
# final name and renamed over it, so a program that runs meanwhile is never
# changed under it. The programs' and libraries' run path becomes the
# installation's library folder by its absolute path: the loader finds
# them with it also where /proc is not mounted (where the program then
# says so itself), and never in the current folder.
#
# The manifest lists, relative to the prefix, every file and link this
# install put in place and every folder it (or an earlier install into the
# same prefix) made; files an earlier install listed that this one does not
# make are removed. share/tessvale/uninstall (uninstall.sh) removes what
# the manifest beside it lists, so each installation (a live one, a staged
# one below DESTDIR) has its own, and the build folder is not needed.
#
# Last, without DESTDIR and as root, the installation is recorded as the
# agent's (wyrecord); otherwise the step says which command does that.
cmake_minimum_required(VERSION 3.25)

if(NOT WY_INSTALL_CHILD)
  # The work, in a child under umask 022 with every value handed on whole.
  execute_process(COMMAND sh -c "umask 022 && exec \"$@\"" sh "${CMAKE_COMMAND}"
      -DWY_INSTALL_CHILD=1
      "-DWY_PREFIX=${CMAKE_INSTALL_PREFIX}"
      "-DWY_DESTDIR=$ENV{DESTDIR}"
      "-DWY_DO_STRIP=${CMAKE_INSTALL_DO_STRIP}"
      "-DWY_PACKAGING_DIR=${WY_PACKAGING_DIR}"
      "-DWY_PROGRAMS=${WY_PROGRAMS}"
      "-DWY_LIBRARIES=${WY_LIBRARIES}"
      "-DWY_UPLOADER=${WY_UPLOADER}"
      "-DWY_BUILD_BIN=${WY_BUILD_BIN}"
      "-DWY_MANPAGES=${WY_MANPAGES}"
      "-DWY_STRIP_PROGRAM=${WY_STRIP_PROGRAM}"
      "-DWY_RUNPATH_ROOM=${WY_RUNPATH_ROOM}"
      -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "The installation into ${CMAKE_INSTALL_PREFIX} failed (see above)")
  endif()
  return()
endif()

# The prefix: an absolute folder other than "/", without a character that
# a run path, a unit, a cron line, the shell or this script cannot carry as
# it is.
set(prefix "${WY_PREFIX}")
string(REGEX REPLACE "/+$" "" prefix "${prefix}")
if(NOT IS_ABSOLUTE "${WY_PREFIX}" OR prefix STREQUAL "")
  message(FATAL_ERROR "PREFIX='${WY_PREFIX}' is no folder to install into: "
    "give an absolute folder other than / (the default is /opt/tessvale)")
endif()
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31
  127 controls)
set(holds "")
if(prefix MATCHES "[${controls}]")
  set(holds "a control character (a line break, a tab)")
elseif(prefix MATCHES ":")
  set(holds "a \":\" (a run path is a list of folders separated by \":\")")
elseif(prefix MATCHES "\\$")
  set(holds "a \"$\" (the loader, systemd and the shell give \"$\" a meaning)")
elseif(prefix MATCHES "\\\\")
  set(holds "a \"\\\" (CMake's file commands take it for a \"/\")")
elseif(prefix MATCHES "['\"]")
  set(holds "a quote (systemd runs no program whose name holds one)")
endif()
if(NOT holds STREQUAL "")
  message(FATAL_ERROR "PREFIX='${WY_PREFIX}' holds ${holds}: choose another folder to "
    "install into (it is written into the programs' run path, the service and the cron line)")
endif()

set(stage "${WY_DESTDIR}")
set(root "${stage}${prefix}")
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  set(libdir "lib/tessvale/bin")
  set(commondir "lib/tessvale/Common")
  set(datadir "share/tessvale")
  set(own_folders "lib/tessvale" "${libdir}" "${commondir}" "${datadir}")
else()
  set(libdir "bin")
  set(commondir "Common")
  set(datadir "${libdir}")
  set(own_folders ".")
endif()
set(sharedir "share/tessvale")
list(APPEND own_folders "${sharedir}")
set(manifest_name "${sharedir}/install-manifest")
# The units' folder: relative to the prefix, or a whole path outside it.
set(unitdir "lib/systemd/system")
if(prefix STREQUAL "/usr")
  execute_process(COMMAND pkg-config --variable=systemdsystemunitdir systemd
    OUTPUT_VARIABLE systemd_units OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "/+$" "" systemd_units "${systemd_units}")
  if(systemd_units MATCHES "^/[A-Za-z0-9/._+-]+$" AND NOT systemd_units MATCHES "(^|/)\\.\\.?(/|$)")
    string(FIND "${systemd_units}/" "/usr/" below_prefix)
    if(below_prefix EQUAL 0)
      string(SUBSTRING "${systemd_units}" 5 -1 unitdir)
    else()
      set(unitdir "${systemd_units}")
    endif()
  endif()
endif()

# The path of an entry of the manifest: below the prefix, or (a whole path)
# below DESTDIR.
function(wy_path rel out)
  if(rel MATCHES "^/")
    set(${out} "${stage}${rel}" PARENT_SCOPE)
  elseif(rel STREQUAL ".")
    set(${out} "${root}" PARENT_SCOPE)
  else()
    set(${out} "${root}/${rel}" PARENT_SCOPE)
  endif()
endfunction()

# What an earlier install into this prefix recorded: the folders it made
# stay the installation's.
set(earlier_files "")
if(EXISTS "${root}/${manifest_name}")
  file(STRINGS "${root}/${manifest_name}" earlier)
  foreach(line IN LISTS earlier)
    set(earlier_path "")
    if(line MATCHES "^d (.*)$")
      wy_path("${CMAKE_MATCH_1}" earlier_path)
    endif()
    if(line MATCHES "^d (.*)$" AND IS_DIRECTORY "${earlier_path}")
      set_property(GLOBAL APPEND PROPERTY WY_MADE_FOLDERS "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[fl] (.*)$")
      list(APPEND earlier_files "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

set(folder_mode DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(program_mode PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(data_mode PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Whether the folder rel is the agent's own (not one it shares with other
# software, as /usr/local/bin).
function(wy_is_own rel out)
  set(own FALSE)
  foreach(folder IN LISTS own_folders)
    string(FIND "${rel}/" "${folder}/" at)
    if(folder STREQUAL "." OR at EQUAL 0)
      set(own TRUE)
    endif()
  endforeach()
  set(${out} ${own} PARENT_SCOPE)
endfunction()

# A folder below the prefix (or the prefix itself, "."), made where it is
# missing together with the folders above it. The folders the install
# makes (now or earlier) and the agent's own are 0755; a folder shared
# with other software that exists already is left as it is.
function(wy_folder rel)
  if(rel STREQUAL "/")
    # DESTDIR itself (made with the prefix's folders).
    return()
  elseif(rel STREQUAL ".")
    set(path "${root}")
  else()
    get_filename_component(parent "${rel}" DIRECTORY)
    if(parent STREQUAL "")
      set(parent ".")
    endif()
    wy_folder("${parent}")
    wy_path("${rel}" path)
  endif()
  get_property(made GLOBAL PROPERTY WY_MADE_FOLDERS)
  if(IS_DIRECTORY "${path}")
    wy_is_own("${rel}" own)
    if(own OR rel IN_LIST made)
      file(CHMOD "${path}" ${folder_mode})
    endif()
    return()
  endif()
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(FATAL_ERROR "${path} is in the way of the installation: it is no folder")
  endif()
  if(rel STREQUAL ".")
    # The folders above the prefix (below DESTDIR, say) are made 0755 too,
    # but they are not the installation's.
    get_filename_component(above "${path}" DIRECTORY)
    set(missing "")
    while(NOT IS_DIRECTORY "${above}")
      list(PREPEND missing "${above}")
      get_filename_component(above "${above}" DIRECTORY)
    endwhile()
    foreach(folder IN LISTS missing)
      file(MAKE_DIRECTORY "${folder}")
      file(CHMOD "${folder}" ${folder_mode})
    endforeach()
  endif()
  file(MAKE_DIRECTORY "${path}")
  file(CHMOD "${path}" ${folder_mode})
  set_property(GLOBAL APPEND PROPERTY WY_MADE_FOLDERS "${rel}")
endfunction()

# The file rel, written beside its final name and renamed over it: a copy
# of SOURCE, or the text of the variable TEXT_OF names (a text is no
# argument: CMake would split it at each ";"). KIND elf: a program (0755)
# or a library ("*.so", 0644), whose run path is set and which is stripped
# when the install asks for that; KIND script: a program (0755); else data
# (0644).
function(wy_file rel)
  cmake_parse_arguments(ARG "" "SOURCE;TEXT_OF;KIND" "" ${ARGN})
  get_filename_component(folder "${rel}" DIRECTORY)
  get_filename_component(name "${rel}" NAME)
  wy_folder("${folder}")
  wy_path("${rel}" path)
  wy_path("${folder}" part)
  set(part "${part}/.${name}.installing")
  file(REMOVE "${part}")
  if(DEFINED ARG_TEXT_OF)
    file(WRITE "${part}" "${${ARG_TEXT_OF}}")
  else()
    file(COPY_FILE "${ARG_SOURCE}" "${part}")
  endif()
  if((ARG_KIND STREQUAL "elf" AND NOT name MATCHES "\\.so$") OR ARG_KIND STREQUAL "script")
    file(CHMOD "${part}" ${program_mode})
  else()
    file(CHMOD "${part}" ${data_mode})
  endif()
  if(ARG_KIND STREQUAL "elf")
    string(LENGTH "${prefix}/${libdir}" length)
    if(length GREATER WY_RUNPATH_ROOM)
      file(REMOVE "${part}")
      message(FATAL_ERROR "The installation's library folder ${prefix}/${libdir} is longer "
        "than the ${WY_RUNPATH_ROOM} characters the programs' run path has room for: "
        "choose a shorter PREFIX")
    endif()
    file(RPATH_SET FILE "${part}" NEW_RPATH "${prefix}/${libdir}")
    if(WY_DO_STRIP)
      if(name MATCHES "\\.so$")
        set(how --strip-unneeded)
      else()
        set(how --strip-all)
      endif()
      execute_process(COMMAND "${WY_STRIP_PROGRAM}" ${how} "${part}" RESULT_VARIABLE failed)
      if(failed)
        file(REMOVE "${part}")
        message(FATAL_ERROR "${WY_STRIP_PROGRAM} could not strip ${path}")
      endif()
    endif()
  endif()
  message(STATUS "Installing: ${path}")
  file(RENAME "${part}" "${path}")
  set_property(GLOBAL APPEND PROPERTY WY_INSTALLED "f ${rel}")
endfunction()

# A symbolic link rel to target (a path relative to the link's folder).
function(wy_link rel target)
  get_filename_component(folder "${rel}" DIRECTORY)
  wy_folder("${folder}")
  set(path "${root}/${rel}")
  if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
    message(FATAL_ERROR "${path} is in the way of the installation: it is a folder")
  endif()
  file(REMOVE "${path}")
  message(STATUS "Installing: ${path} -> ${target}")
  file(CREATE_LINK "${target}" "${path}" SYMBOLIC)
  set_property(GLOBAL APPEND PROPERTY WY_INSTALLED "l ${rel}")
endfunction()

# The text of a path for the shell: whole, in single quotes where it holds
# anything beyond letters, digits and "/._+-".
function(wy_shell_word text out)
  if(NOT text MATCHES "[^A-Za-z0-9/._+-]")
    set(${out} "${text}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "'" "'\\''" text "${text}")
  set(${out} "'${text}'" PARENT_SCOPE)
endfunction()

# The programs and libraries.
foreach(source IN LISTS WY_PROGRAMS WY_LIBRARIES)
  get_filename_component(name "${source}" NAME)
  wy_file("${libdir}/${name}" SOURCE "${source}" KIND elf)
endforeach()
get_filename_component(name "${WY_UPLOADER}" NAME)
wy_file("${commondir}/${name}" SOURCE "${WY_UPLOADER}" KIND elf)
if(NOT libdir STREQUAL "bin")
  foreach(source IN LISTS WY_PROGRAMS)
    get_filename_component(name "${source}" NAME)
    wy_link("bin/${name}" "../${libdir}/${name}")
  endforeach()
endif()

# The data beside the programs: the artwork, the message catalogue and the
# WMI tracker's configuration.
foreach(tree wytrack.res common)
  file(GLOB_RECURSE files RELATIVE "${WY_BUILD_BIN}/${tree}" "${WY_BUILD_BIN}/${tree}/*")
  list(SORT files)
  foreach(file IN LISTS files)
    wy_file("${datadir}/${tree}/${file}" SOURCE "${WY_BUILD_BIN}/${tree}/${file}")
  endforeach()
endforeach()
wy_file("${datadir}/wmitrack.ini" SOURCE "${WY_BUILD_BIN}/wmitrack.ini")
if(NOT datadir STREQUAL libdir)
  file(RELATIVE_PATH up "/${libdir}" "/${datadir}")
  foreach(name wytrack.res common wmitrack.ini)
    wy_link("${libdir}/${name}" "${up}/${name}")
  endforeach()
endif()

# The manual pages.
foreach(page IN LISTS WY_MANPAGES)
  get_filename_component(name "${page}" NAME)
  string(REGEX MATCH "\\.([0-9])\\.gz$" section "${name}")
  wy_file("share/man/man${CMAKE_MATCH_1}/${name}" SOURCE "${page}")
endforeach()

# The service, timer and cron line, naming the installed program in the
# quoting each format needs; the files in the tree name
# /opt/tessvale/bin/wytrack.
set(program "${prefix}/bin/wytrack")
set(unit_program "${program}")
if(program MATCHES "[^A-Za-z0-9/._+-]")
  # systemd: a double-quoted word, "%" (a specifier) doubled (a prefix
  # holds no quote and no "\").
  string(REPLACE "%" "%%" unit_program "${unit_program}")
  set(unit_program "\"${unit_program}\"")
endif()
# cron hands the command to /bin/sh after turning each "%" into a line
# break, and "\%" into "%": each "%" of the path stands outside the shell's
# quotes as "\%", so no "\" of the path comes right before one.
set(rest "${program}")
set(cron_program "")
while(TRUE)
  string(FIND "${rest}" "%" at)
  if(at LESS 0)
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${at} piece)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  if(NOT piece STREQUAL "")
    wy_shell_word("${piece}" piece)
  endif()
  string(APPEND cron_program "${piece}\\%")
endwhile()
if(NOT rest STREQUAL "")
  wy_shell_word("${rest}" rest)
endif()
string(APPEND cron_program "${rest}")
# The units name their documentation, the manual pages: by name where man
# finds them (below /usr and /usr/local), elsewhere by their file, quoted
# as systemd reads a word ("%" doubled).
if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  set(documentation "Documentation=man:wytrack(1) man:wyrecord(8)")
else()
  string(REPLACE "%" "%%" pages "${prefix}/share/man")
  set(documentation "Documentation=\"man:${pages}/man1/wytrack.1.gz\" \"man:${pages}/man8/wyrecord.8.gz\"")
endif()
foreach(unit systemd/tessvale-inventory.service:${unitdir}/tessvale-inventory.service
             systemd/tessvale-inventory.timer:${unitdir}/tessvale-inventory.timer
             cron/tessvale-inventory:${sharedir}/tessvale-inventory.cron)
  string(REGEX MATCH "^([^:]*):(.*)$" parts "${unit}")
  set(destination "${CMAKE_MATCH_2}")
  file(READ "${WY_PACKAGING_DIR}/${CMAKE_MATCH_1}" text)
  if(destination MATCHES "\\.cron$")
    string(REPLACE "/opt/tessvale/bin/wytrack" "${cron_program}" text "${text}")
  else()
    string(REPLACE "ExecStart=/opt/tessvale/bin/wytrack" "ExecStart=${unit_program}" text "${text}")
    string(REPLACE "Documentation=man:wytrack(1) man:wyrecord(8)" "${documentation}" text "${text}")
  endif()
  wy_file("${destination}" TEXT_OF text)
endforeach()

# The uninstall script, which is told the prefix the installation is for
# (a prefix holds no quote), and the manifest, which lists them too.
file(READ "${WY_PACKAGING_DIR}/uninstall.sh" uninstall)
string(REPLACE "\nprefix=/opt/tessvale\n" "\nprefix='${prefix}'\n" uninstall "${uninstall}")
string(REPLACE "\nunitdir=lib/systemd/system\n" "\nunitdir='${unitdir}'\n" uninstall "${uninstall}")
string(REPLACE "\nrecorder=bin/wyrecord\n" "\nrecorder='${libdir}/wyrecord'\n" uninstall
  "${uninstall}")
wy_file("${sharedir}/uninstall" TEXT_OF uninstall KIND script)
set_property(GLOBAL APPEND PROPERTY WY_INSTALLED "f ${manifest_name}")
get_property(installed GLOBAL PROPERTY WY_INSTALLED)
# Files an earlier install listed that this one no longer makes.
# (An earlier install may name a file of this one by another path: the
# units below /usr/lib where /lib is a link to it.)
function(wy_real_path path out)
  get_filename_component(parent "${path}" DIRECTORY)
  get_filename_component(name "${path}" NAME)
  get_filename_component(parent "${parent}" REALPATH)
  set(${out} "${parent}/${name}" PARENT_SCOPE)
endfunction()
set(installed_real "")
foreach(entry IN LISTS installed)
  string(SUBSTRING "${entry}" 2 -1 rel)
  wy_path("${rel}" path)
  wy_real_path("${path}" path)
  list(APPEND installed_real "${path}")
endforeach()
foreach(rel IN LISTS earlier_files)
  wy_path("${rel}" path)
  wy_real_path("${path}" real)
  if(NOT "f ${rel}" IN_LIST installed AND NOT "l ${rel}" IN_LIST installed AND
     NOT real IN_LIST installed_real AND
     (IS_SYMLINK "${path}" OR (EXISTS "${path}" AND NOT IS_DIRECTORY "${path}")))
    message(STATUS "Removing (no longer installed): ${path}")
    file(REMOVE "${path}")
  endif()
endforeach()
get_property(made GLOBAL PROPERTY WY_MADE_FOLDERS)
list(REMOVE_DUPLICATES made)
set(lines "")
foreach(folder IN LISTS made)
  string(APPEND lines "d ${folder}\n")
endforeach()
foreach(entry IN LISTS installed)
  string(APPEND lines "${entry}\n")
endforeach()
wy_file("${manifest_name}" TEXT_OF lines)

# The record of the installation.
set(record "${prefix}/bin/wyrecord")
wy_shell_word("${record}" record_word)
if(NOT stage STREQUAL "")
  message(STATUS "Staged below DESTDIR; on the machine it is for, run as root: ${record_word}")
else()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    execute_process(COMMAND "${record}" RESULT_VARIABLE recorded)
    if(NOT recorded EQUAL 0)
      message(FATAL_ERROR "${record} could not record the installation (exit code ${recorded})")
    endif()
  else()
    message(STATUS "Not root: run as root to record the installation: ${record_word}")
  endif()
endif()
