// lki_NetControlC: before the own-stack upload opens a connection, net
// control finds the host the traffic to the upload location really goes
// to (the server, its proxy, or the server behind a mapped drive, a UNC
// name or a DFS path), measures the bandwidth to it once per host and
// library load, judges it against NetworkMinSpeed and turns a speed into a
// transfer-rate limit.
//
// The connection-host table and the bandwidth cache are process-wide and
// live until the library unloads (lki_ReleaseNetControl); one thread uses
// them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/text/StringC.h"

class NetLocationC;
class URLC;

class lki_NetControlC {
 public:
  struct ConnectionHostC {
    StringC host;
    bool isLocal = false;
    bool viaProxy = false;
  };

  // Counts a user; the first creates the network preferences and starts
  // the stream layer with them (its result is returned). Later calls give
  // true. While net control is in use, every wait of the stream layer (a
  // name lookup of the bandwidth probe) hands the thread's window messages
  // out as the run's own pump does.
  static bool Initialise();
  // Forgets the proxy decisions, then counts a user out; the last ends the
  // stream layer and deletes the preferences.
  static void Terminate();
  // The connection-host table, made on first use.
  static lki_NetControlC* GetInstance();

  // The key of url's table entry: the text up to its 4th "/" when the URL
  // names a host, its 6th when it does not; the whole text with fewer.
  static std::string ConnectionKey(const char* url, bool hasHost);
  // The host the traffic to the location goes to; the table remembers it
  // per key of the location's folder text (keys compared ignoring case).
  StringC GetConnectionHost(const NetLocationC& location, bool* isLocal, bool* viaProxy);
  // The server behind a file URL: its host, the server of a UNC name or of
  // the network share a drive letter is mounted from (for a letter the
  // agent's view does not know, the remote name the host channel gives);
  // for a DFS path the server of its last active storage. "" with
  // *isLocal for a local folder.
  static StringC GetFileUrlHost(const URLC& url, bool* isLocal);
  // The bandwidth to the location's connection host in bits per second
  // (local folders 1000000000); measured once per host. A measurement a
  // stop of the run cut short is not kept.
  int32_t MeasureSpeed(const NetLocationC& location, uint32_t* speed, bool* viaProxy);
  // With NetworkSense false: fast enough at speed 0, nothing measured.
  // Otherwise the measured speed judged against NetworkMinSpeed: S_OK, or
  // 0xE0500015 (stopped, nothing judged nor logged) when the run was told
  // to stop while it measured.
  int32_t GetConnectionSpeed(const NetLocationC& location, bool* fastEnough, uint32_t* speed);
  // The same for a location text, parsed first; E_INVALIDARG for null.
  int32_t GetConnectionSpeed(const char* url, bool* fastEnough, uint32_t* speed);
  // The rate limit in bytes per second for a measured speed: usage percent
  // of speed / 8 (low usage below highSpeed, else high usage); 100 is no
  // limit (0), 0 is a thousandth. The rate text is left as it was when
  // either speed is 0 (S_OK) or the usage lies outside 0..100
  // (E_INVALIDARG).
  static int32_t ComputeMaxRate(const StringC& speed, const StringC& highSpeed,
                                const StringC& lowUsage, const StringC& highUsage, StringC* rate);
  static bool LookupBandwidth(const StringC& host, uint32_t* speed);
  static void StoreBandwidth(const StringC& host, uint32_t speed);

 private:
  std::map<std::string, ConnectionHostC> hosts_;  // keys lower-cased
};

// Net control counted in (Initialise) for as long as it lives, and out
// again (Terminate) also when an exception ends the work: the stream layer
// runs, with the network preferences (NetworkTimeout and the rest), while
// one lives.
class lki_NetControlUseC {
 public:
  lki_NetControlUseC() { (void)lki_NetControlC::Initialise(); }
  ~lki_NetControlUseC() { lki_NetControlC::Terminate(); }
  lki_NetControlUseC(const lki_NetControlUseC&) = delete;
  lki_NetControlUseC& operator=(const lki_NetControlUseC&) = delete;
};

// What net control leaves behind when the library unloads.
void lki_ReleaseNetControl();
