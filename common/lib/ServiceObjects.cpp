// The configuration singleton and the locale cache.
#include "common/lib/ServiceObjects.h"

#include <unordered_map>

#include "common/Atomic.h"

namespace {

// Creates the configuration on first request and keeps one locale object per identifier in a map.
// Each has its own lock, held across both look-up and creation, so two threads cannot make the
// same object twice. InitCache has to run before Get can return a locale.
RecursiveSpinLockC g_configLock;
ConfigurationC* g_configuration = nullptr;

RecursiveSpinLockC g_localeLock;
std::unordered_map<int32_t, LocaleC*>* g_locales = nullptr;

}  // namespace

ConfigurationC* ConfigurationC::Instance() {
  LockGuardM<RecursiveSpinLockC> guard(g_configLock);
  if (g_configuration == nullptr) g_configuration = new ConfigurationC();
  return g_configuration;
}

void LocaleC::InitCache() {
  g_localeLock.SetFree();
  g_locales = new std::unordered_map<int32_t, LocaleC*>();
}

void LocaleC::DestroyCache() {
  LockGuardM<RecursiveSpinLockC> guard(g_localeLock);
  if (g_locales == nullptr) return;
  // The cache owns the locales, so pointers handed out by Get end here.
  for (auto& entry : *g_locales) delete entry.second;
  delete g_locales;
  g_locales = nullptr;
}

LocaleC* LocaleC::Get(int32_t lcid) {
  LockGuardM<RecursiveSpinLockC> guard(g_localeLock);
  if (g_locales == nullptr) return nullptr;  // after the library's shut-down
  auto found = g_locales->find(lcid);
  if (found != g_locales->end()) return found->second;
  LocaleC* locale = new LocaleC(lcid);
  g_locales->emplace(lcid, locale);
  return locale;
}
