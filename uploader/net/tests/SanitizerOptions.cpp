// The address sanitizer's defaults for this program (ASAN_OPTIONS still
// overrides them). The GSSAPI mechanisms the authentication tests load
// leak inside OpenSSL, which has no frame pointers: only the slow unwinder
// reaches the mechanism's frames that tests/lsan-gssapi.supp names.
extern "C" const char* __asan_default_options();
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
