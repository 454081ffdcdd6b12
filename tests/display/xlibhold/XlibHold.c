// A library a display test preloads into a run (LD_PRELOAD), which holds
// the run's opening of its display at the door of the X client library:
// a call of XOpenDisplay says so (the file WY_XLIB_HOLD names, with
// ".held" added, is made) and waits, before it enters the library, until
// the test lets it go (it makes the file with ".go" added) or the library
// has ended (its exit handler, XFreeThreads, ran: the order a thread meets
// that the machine did not schedule until the process ended). Once the
// library has ended with such a call under way, the exit handler gives it
// a moment to go on first; it also marks that it came then (".late").
//
// It can also stand for a server that stops taking what the run sends: once
// the test makes the file with ".flush" added, each call of XFlush says so
// (".flushheld") and waits, before it enters the library, until its
// connection is shut for reading (as a wait on the server ends when the
// run gives its display up) or a minute has passed.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef Display* (*OpenT)(_Xconst char*);
typedef Status (*FreeThreadsT)(void);

// Calls of XOpenDisplay under way (held or in the library).
static atomic_int g_inside;
// The library's exit handler ran.
static atomic_int g_ended;
static _Atomic(FreeThreadsT) g_freeThreads;

static void Mark(const char* suffix) {
  const char* base = getenv("WY_XLIB_HOLD");
  if (base == NULL) return;
  char path[4096];
  snprintf(path, sizeof path, "%s.%s", base, suffix);
  const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// Whether the file WY_XLIB_HOLD names, with suffix added, is there.
static int Marked(const char* suffix) {
  const char* base = getenv("WY_XLIB_HOLD");
  if (base == NULL) return 0;
  char path[4096];
  snprintf(path, sizeof path, "%s.%s", base, suffix);
  return access(path, F_OK) == 0;
}

static int LetGo(void) {
  return getenv("WY_XLIB_HOLD") == NULL || atomic_load(&g_ended) || Marked("go");
}

// The X client library the process loaded (the display library linked it).
static void* Library(void) { return dlopen("libX11.so.6", RTLD_NOLOAD | RTLD_LAZY); }

__attribute__((visibility("default"))) Display* XOpenDisplay(_Xconst char* name) {
  void* library = Library();
  OpenT open = library != NULL ? (OpenT)dlsym(library, "XOpenDisplay") : NULL;
  if (library != NULL) atomic_store(&g_freeThreads, (FreeThreadsT)dlsym(library, "XFreeThreads"));
  if (open == NULL) return NULL;
  atomic_fetch_add(&g_inside, 1);
  Mark("held");
  // A minute at most.
  for (int i = 0; i < 6000 && !LetGo(); ++i) usleep(10000);
  Display* display = open(name);
  atomic_fetch_sub(&g_inside, 1);
  return display;
}

__attribute__((visibility("default"))) Status XFreeThreads(void) {
  FreeThreadsT freeThreads = atomic_load(&g_freeThreads);
  const Status status = freeThreads != NULL ? freeThreads() : 1;
  if (atomic_load(&g_inside) > 0) {
    Mark("late");
    atomic_store(&g_ended, 1);
    // Two seconds at most: a call whose connection was lost meanwhile may
    // never come back.
    for (int i = 0; i < 200 && atomic_load(&g_inside) > 0; ++i) usleep(10000);
  }
  return status;
}

typedef int (*FlushT)(Display*);

__attribute__((visibility("default"))) int XFlush(Display* display) {
  void* library = Library();
  FlushT flush = library != NULL ? (FlushT)dlsym(library, "XFlush") : NULL;
  if (flush == NULL) return 0;
  if (Marked("flush")) {
    Mark("flushheld");
    struct pollfd shut = {ConnectionNumber(display), POLLRDHUP, 0};
    // A minute at most.
    for (int i = 0; i < 600; ++i) {
      shut.revents = 0;
      if (poll(&shut, 1, 100) > 0 && (shut.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
        break;
    }
  }
  return flush(display);
}
