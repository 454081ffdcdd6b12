// Which keys the 32-bit view of a 64-bit machine redirects to WOW6432Node.
#include "os/registry/RegViews.h"

#include "os/registry/RegNames.h"

namespace {

// Works out where a 32-bit caller's absolute path really leads by splicing WOW6432Node into the
// caller's list of names. RegRedirect32 decides with two tables of opposite sense: below
// HKLM\SOFTWARE a name moves unless RegIsSharedSoftwareKey lists it, while below Classes it stays
// unless RegIsRedirectedClassKey lists it. The tree is not consulted, so the path need not exist
// yet. The inserted name is a view of this constant and so outlives any list it is put in.
constexpr std::u16string_view kWow = u"WOW6432Node";

}  // namespace

bool RegIsRedirectedClassKey(std::u16string_view name) {
  static const std::u16string_view kRedirected[] = {u"CLSID", u"DirectShow", u"Interface",
                                                    u"Media Type", u"MediaFoundation"};
  for (std::u16string_view key : kRedirected) {
    if (RegNamesEqual(key, name)) return true;
  }
  return false;
}

bool RegIsSharedSoftwareKey(const std::vector<std::u16string_view>& below) {
  // 64-bit Windows' list of keys under SOFTWARE that both views share.
  static const std::u16string_view kShared[] = {
      u"Clients",
      u"Policies",
      u"RegisteredApplications",
      u"Microsoft\\COM3",
      u"Microsoft\\Cryptography\\Calais\\Current",
      u"Microsoft\\Cryptography\\Calais\\Readers",
      u"Microsoft\\Cryptography\\Services",
      u"Microsoft\\CTF\\SystemShared",
      u"Microsoft\\CTF\\TIP",
      u"Microsoft\\DFS",
      u"Microsoft\\Driver Signing",
      u"Microsoft\\EnterpriseCertificates",
      u"Microsoft\\EventSystem",
      u"Microsoft\\MSMQ",
      u"Microsoft\\Non-Driver Signing",
      u"Microsoft\\Notepad\\DefaultFonts",
      u"Microsoft\\OLE",
      u"Microsoft\\RAS",
      u"Microsoft\\RPC",
      u"Microsoft\\SOFTWARE\\Microsoft\\Shared Tools\\MSInfo",
      u"Microsoft\\SystemCertificates",
      u"Microsoft\\TermServLicensing",
      u"Microsoft\\Transaction Server",
      u"Microsoft\\Windows\\CurrentVersion\\App Paths",
      u"Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cursors\\Schemes",
      u"Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers",
      u"Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons",
      u"Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap",
      u"Microsoft\\Windows\\CurrentVersion\\Group Policy",
      u"Microsoft\\Windows\\CurrentVersion\\Policies",
      u"Microsoft\\Windows\\CurrentVersion\\PreviewHandlers",
      u"Microsoft\\Windows\\CurrentVersion\\Setup",
      u"Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations",
      u"Microsoft\\Windows NT\\CurrentVersion\\Console",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontDpi",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontLink",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontMapper",
      u"Microsoft\\Windows NT\\CurrentVersion\\Fonts",
      u"Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes",
      u"Microsoft\\Windows NT\\CurrentVersion\\Gre_Initialize",
      u"Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options",
      u"Microsoft\\Windows NT\\CurrentVersion\\LanguagePack",
      u"Microsoft\\Windows NT\\CurrentVersion\\NetworkCards",
      u"Microsoft\\Windows NT\\CurrentVersion\\Perflib",
      u"Microsoft\\Windows NT\\CurrentVersion\\Ports",
      u"Microsoft\\Windows NT\\CurrentVersion\\Print",
      u"Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
      u"Microsoft\\Windows NT\\CurrentVersion\\Time Zones",
  };
  for (std::u16string_view entry : kShared) {
    std::vector<std::u16string_view> parts = RegSplitPath(entry);
    // A path shorter than the entry cannot lie below it: Microsoft\Windows is not shared although
    // Microsoft\Windows\CurrentVersion\Setup is.
    if (parts.size() > below.size()) continue;
    bool match = true;
    // Whole names are compared, and only as many as the entry has, so an entry covers its sub-keys
    // too: Policies matches Policies\Vendor but not PoliciesOld.
    for (size_t i = 0; i < parts.size() && match; ++i) match = RegNamesEqual(parts[i], below[i]);
    if (match) return true;
  }
  return false;
}

void RegRedirect32(std::vector<std::u16string_view>* path) {
  std::vector<std::u16string_view>& c = *path;
  if (c.size() >= 3 && RegNamesEqual(c[0], u"HKEY_LOCAL_MACHINE") &&
      RegNamesEqual(c[1], u"SOFTWARE")) {
    // This keeps the rewrite repeatable: a path that was redirected before does not get a second
    // WOW6432Node.
    if (RegNamesEqual(c[2], kWow)) return;
    if (RegNamesEqual(c[2], u"Classes")) {
      // HKEY_LOCAL_MACHINE\SOFTWARE\Classes\CLSID\X becomes ...\Classes\WOW6432Node\CLSID\X, while
      // ...\Classes\.txt is left alone. Classes must be settled before the shared list is asked,
      // which does not hold it and would move the whole branch.
      if (c.size() >= 4 && RegIsRedirectedClassKey(c[3])) c.insert(c.begin() + 3, kWow);
      return;
    }
    std::vector<std::u16string_view> below(c.begin() + 2, c.end());
    if (!RegIsSharedSoftwareKey(below)) c.insert(c.begin() + 2, kWow);
    return;
  }
  // The name at index 1 is the user's hive and may be anything. Four names end at Classes itself,
  // which stays, so a fifth is needed before there is a class key to judge.
  if (c.size() >= 5 && RegNamesEqual(c[0], u"HKEY_USERS") && RegNamesEqual(c[2], u"Software") &&
      RegNamesEqual(c[3], u"Classes") && RegIsRedirectedClassKey(c[4])) {
    c.insert(c.begin() + 4, kWow);
  }
}
