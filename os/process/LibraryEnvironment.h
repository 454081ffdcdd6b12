// The settings of the process's environment that point the libraries it
// loads at files and folders: configuration they read (rpm's macros,
// fontconfig's fonts.conf, OpenSSL's and Kerberos' configuration), modules
// they load as code (OpenSSL's providers, GSSAPI mechanisms, GIO and SASL
// modules, iconv's converters), certificates and credentials they trust or
// present, and files they write (traces, TLS key logs, caches, temporary
// files).
//
// A root run whose environment may be another account's (su without "-",
// sudo -E, a service started from that account's shell) keeps none of
// these settings: it keeps only an allowlist of that environment
// (KeptEnvironment.h). Root's own environment (its session, its service,
// its cron job) keeps such a setting only where every file and folder it
// names is root's and closed to other accounts' writes, all the way from
// "/" (a folder others may write in counts only where it has the sticky
// bit, so that no other account can move root's entry in it, and only on
// the way, never as what the setting names), and is no device, FIFO or
// socket; every other value is removed from the environment at start-up,
// before any library reads it, and the library uses root's own default.
// HOME is not removed but set to root's home of the account database.
// What an administrator sets for root (SSL_CERT_FILE, KRB5_CONFIG,
// KRB5CCNAME naming root's own files) keeps working. Settings that cannot
// be checked this way (search templates) are removed for root. The
// processes the run starts inherit the same environment.
//
// The agent's own settings that name a file or folder it writes (its trace
// file, the folder of its temporary files) are held to the same rule.
//
// An account other than root keeps its environment as it is: it is its
// own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class PathMapperC;

// How a setting names what its library reads or writes.
enum class LibrarySettingFormE {
  kFile,          // one absolute file or folder name
  kFileList,      // file or folder names between the row's separator
  kHome,          // the home; root's own from the account database instead
  kKerberosName,  // a credential cache or key table: "TYPE:residual" or a file
  kTimeZone,      // a rule, a zone below TZDIR, or a file (":" in front optional)
  kTemplates,     // search templates ("?" for a name): never checked, removed
  kTempFolder,    // a folder for temporary files: as kFile, or root's sticky folder
  kWrittenFile,   // a file it writes: as kFile where it is there, else its folder
};

struct LibrarySettingT {
  const char* name;
  LibrarySettingFormE form;
  char separator;       // of kFileList
  const char* readers;  // what reads it, for a message
  const char* source;   // where its library documents it (or says it reads it)
};

// Every setting of the kind above that the libraries a run loads read, in
// one table, library by library, each with where it is documented: the C
// library's, OpenSSL's, Kerberos' and GSSAPI's, gss-ntlmssp's (the NTLM
// mechanism GSSAPI loads) and the winbind client it loads, libcurl's, and
// those of the other libraries a run may load (librpm, fontconfig, libX11,
// GIO, GnuTLS, SASL, OpenLDAP, libxml2, c-ares) and of the agent itself.
// The dynamic loader's settings (ld.so(8): LD_LIBRARY_PATH, LD_PRELOAD,
// LD_AUDIT, LD_DEBUG_OUTPUT, LD_PROFILE_OUTPUT) are not in it: the loader
// reads them before any code of the program runs, so no judgment at start
// could reach them; root's own environment is root's to set, and from an
// environment that may be another account's the gate leaves them out and
// starts the program again without them.
const std::vector<LibrarySettingT>& LibrarySettings();

// Why path does not name a file or folder that only root can change, for a
// message that names the value ("'/home/jo' belongs to uid 1000, not to
// root", "'/srv/conf' can be written by other accounts (mode 0775)",
// "'/etc/x' cannot be read: No such file or directory"); empty when it
// does: every entry from "/" to what it names, links and what they lead
// to included, is root's, and none but a sticky folder on the way can be
// written by group or others. The entries are those the name leads to,
// opened one at a time (OpenJudgedObject, os/paths/JudgedObject.h): a link
// of /proc to what a process holds open (/proc/self/fd/3, /dev/fd/3,
// /proc/1234/root) is refused whatever its text shows, and so is a name at
// or below another account's FUSE mount, from the mount table alone.
std::string WhyNotRootsClosedPath(const std::string& path);

// Why path does not name a file that only root can change or make: what
// WhyNotRootsClosedPath says of path where there is an entry of that name
// (a link too), else what it says of the folder that would hold it
// ("'/tmp/x' can be written by other accounts (mode 1777)"); empty when it
// does. No other account can then put a file or a link at that name
// before root writes it.
std::string WhyNotRootsWritablePath(const std::string& path);

// Why value, as setting's form reads it, names something other than files
// and folders only root can change; empty when it does not.
std::string WhyNotRootsOwnSetting(const LibrarySettingT& setting, const std::string& value);

// A setting a root process did not pass on.
struct RefusedSettingT {
  std::string name;
  std::string value;        // as a message may show it (a proxy's password masked)
  std::string why;          // as WhyNotRootsOwnSetting says
  std::string replacement;  // HOME's new value; empty when removed
  std::string readers;      // what reads it, for a message
};

// For a process whose effective uid is 0: removes every library setting of
// the environment that WhyNotRootsOwnSetting refuses (HOME it sets to
// root's home of the account database, or removes when root has none) and
// says which. For any other account: nothing. The start-up gate
// (StartupGate.h) calls it, before any thread starts and any library reads
// its settings.
std::vector<RefusedSettingT> KeepRootsOwnLibrarySettings();

// The settings of the environment that name the agent's trace file, a
// Windows-shaped or Linux name its debug trace and the upload library's
// network trace write to: WYTRACEFILE, and BRXWYTRACEFILE, the name the
// preference object reads it by too.
const std::vector<const char*>& TraceFileSettings();

// What reads the trace-file settings, for a message.
inline constexpr char kTraceFileReaders[] =
    "the agent's debug trace and the upload library's network trace";

// For a process whose effective uid is 0: removes every trace-file setting
// of the environment whose value, mapped by mapper, WhyNotRootsWritablePath
// refuses (a name that maps to a relative path included), or whose folder
// other accounts may make entries in (a sticky folder such as /tmp too:
// the traces make their file only in a folder of root's closed to others),
// and says which;
// the traces then go where they go without it. For any other account:
// nothing. The start-up gate calls it, once the platform is made and
// before anything traces.
std::vector<RefusedSettingT> KeepRootsOwnTraceFiles(const PathMapperC& mapper);

// The settings of the environment that name a server: the proxies libcurl
// takes (every "<scheme>_proxy" and "<SCHEME>_PROXY", all_proxy, no_proxy
// and their upper-case forms), the search domains and options with which
// the C library's resolver and c-ares complete a short host name
// (LOCALDOMAIN, RES_OPTIONS), whether GSSAPI hands its logins to a
// gssproxy daemon (GSS_USE_PROXY, read by its gssproxy interposer module),
// and the name servers of the agent's own lookups (WY_DNS_SERVERS). Such a
// setting names no file that could be checked: whoever set it chooses
// where root's upload goes, and who gets its password. A root run therefore keeps them only where
// its environment is root's own: its session, cron job or service.
//
// What reads name, for a message; null when name is none of them.
const char* ServerSettingReaders(std::string_view name);

// Why the environment of this process may be another account's: "SUDO_UID
// is 1000" where sudo ran for an account other than root (sudo -E keeps
// that account's environment), "the login uid is 1000" where the session
// the process belongs to was another account's login (su without "-", su
// -m, a service started from that account's shell), and else what the
// processes that handed the environment down say (ProcessAncestry.h: a
// process between the run and PID 1, or its session's leader, of another
// account, as su, su -m, runuser, doas and sudo leave that account's
// shell there, whatever login uid the session has); empty when none of
// them says so (a service's chain is PID 1's, a cron job's cron's, root's
// own login sshd's or login's). Always the live process's own facts (its
// environment, its /proc): a machine folder, which that environment may
// name, has no say in it.
std::string WhyEnvironmentMayBeAnotherAccounts();

// value with the password of a URL's user information ("http://jo:pw@host")
// masked, for a message.
std::string MaskedUrlPassword(const std::string& value);

// What reads name among the settings a root run takes only from an
// environment of its own: those that name a server (ServerSettingReaders),
// the agent's own (every "WY_" setting: the machine folder it inventories,
// its code page, its name servers, its client certificate, ...) and those
// that name the display its windows show on (DISPLAY, XAUTHORITY,
// WAYLAND_DISPLAY); null when name is none of them.
const char* SessionSettingReaders(std::string_view name);

// For a process whose effective uid is 0 and whose environment may be
// another account's (WhyEnvironmentMayBeAnotherAccounts): removes every
// setting SessionSettingReaders names from the environment and says which;
// the run then shows no window, and the start-up gate ends a run whose
// machine folder (WY_MACHINE) it removed. For
// root's own environment, and for any other account: nothing. The start-up
// gate calls it, before the platform is made, any thread starts and any
// library reads them.
std::vector<RefusedSettingT> KeepRootsOwnSessionSettings();

// Why this run as root takes no display, for the line that says why no
// window is shown: what WhyEnvironmentMayBeAnotherAccounts said when
// KeepRootsOwnSessionSettings removed the display settings; empty when it
// did not.
std::string WhyRootTakesNoDisplay();

// Why a root run does not take folder, the machine folder WY_MACHINE names
// (a relative name taken from the current folder, as the machine takes
// it), for its standard error: what WhyNotRootsClosedPath says of it. Only
// a folder that is root's and closed to other accounts all the way from
// "/" is one no other account chose or can change under the run (a link,
// a hive naming a trace file, a planted ProgramData); empty when it is
// such a folder.
std::string WhyNotRootsMachineFolder(const std::string& folder);

// Why the file at path is no ticket cache (Kerberos credentials cache) a
// run of the process's effective account may use: judged by the object it
// names, opened without following a link and without waiting (a FIFO is
// refused, never opened for reading), in the folder that holds it, opened
// too (OpenJudgedObject: the account's or root's all the way, a sticky
// folder such as /tmp allowed, no mount another account supplied): the
// cache is a plain file of the account's own that no other account can
// write. Empty when it is such a cache; *missing is set when nothing is
// at path (and its folder passes).
std::string WhyNotOwnTicketCache(const std::string& path, bool* missing);

// A line for a run's log about the ticket cache; empty when none.
struct TicketCacheChoiceT {
  std::string name;  // the cache Kerberos would use ("FILE:/tmp/krb5cc_0")
  std::string why;   // why it is not used; empty when it is
  std::string set;   // the cache the run uses in its place
};

// What a run does with name, the cache Kerberos would use (named by
// KRB5CCNAME when fromEnvironment, else its configuration's or its own
// default "FILE:/tmp/krb5cc_%{uid}"): where that is a file, it is judged
// (WhyNotOwnTicketCache) and used by the name judged; where it is refused,
// or missing in a folder another account may make entries in (so that no
// other account's FIFO or file is opened later), an empty cache in the
// process's memory is used instead. A refused cache is said as a warning
// (an OsDiagnostic of kind kRefused). Caches that are no files (KEYRING,
// KCM, MEMORY) are used as named. The GSSAPI stand-in asks it once, when
// Negotiate is first asked for, and hands GSSAPI the cache it says on both
// upload paths.
TicketCacheChoiceT ChooseTicketCache(const std::string& name, bool fromEnvironment);

// The empty cache in the process's memory a run uses in place of one it
// does not take.
inline constexpr char kNoTicketCache[] = "MEMORY:wy-no-ticket";
