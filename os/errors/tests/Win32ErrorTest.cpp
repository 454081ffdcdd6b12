// The errno -> Win32 table, status codes and the per-thread last error.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <thread>

#include "os/errors/Win32Error.h"

namespace {

TEST(Win32FromErrno, MapsTheErrorsTheAgentBranchesOn) {
  struct CaseT {
    int errnoValue;
    uint32_t win32;
  } const kCases[] = {
      {0, 0},
      {ENOENT, 2},
      {ENOTDIR, 3},
      {EMFILE, 4},
      {EACCES, 5},
      {EPERM, 5},
      {EISDIR, 5},
      {EBADF, 6},
      {ENOMEM, 8},
      {EXDEV, 17},
      {EROFS, 19},
      {EBUSY, 32},
      {EEXIST, 80},
      {EINVAL, 87},
      {EPIPE, 109},
      {ENOSPC, 112},
      {ENOTEMPTY, 145},
      {ENAMETOOLONG, 206},
      {ELOOP, 1921},
      {EAGAIN, 10035},
      {ETIMEDOUT, 10060},
      {ECONNREFUSED, 10061},
      {ECONNRESET, 10054},
      {EHOSTUNREACH, 10065},
  };
  for (const CaseT& c : kCases) {
    EXPECT_EQ(Win32FromErrno(c.errnoValue), c.win32) << "errno " << c.errnoValue;
  }
}

TEST(Win32FromErrno, UnknownErrnoIsAGeneralFailureNeverSuccess) {
  EXPECT_EQ(Win32FromErrno(-1), kErrorGenFailure);
  EXPECT_EQ(Win32FromErrno(99999), kErrorGenFailure);
}

TEST(Win32FromErrno, CreatingSomethingThatExistsIsAlreadyExists) {
  EXPECT_EQ(Win32FromErrnoOnCreate(EEXIST), kErrorAlreadyExists);
  EXPECT_EQ(Win32FromErrnoOnCreate(ENOENT), kErrorFileNotFound);
}

TEST(ErrnoTable, EachErrnoHasOneRowAndNoRowClaimsSuccess) {
  size_t count = 0;
  const ErrnoMappingT* rows = ErrnoTable(&count);
  ASSERT_GT(count, 0u);
  std::set<int> seen;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_TRUE(seen.insert(rows[i].errnoValue).second) << "errno " << rows[i].errnoValue;
    EXPECT_NE(rows[i].win32Error, 0u) << "errno " << rows[i].errnoValue;
  }
}

TEST(HresultFromWin32, MakesFailureStatusesFromWin32Errors) {
  EXPECT_EQ(HresultFromWin32(0), 0);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(2)), 0x80070002u);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(10061)), 0x8007274Du);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromWin32(0x80004005u)), 0x80004005u);
  EXPECT_LT(HresultFromErrno(ENOENT), 0);
  EXPECT_EQ(static_cast<uint32_t>(HresultFromErrno(EACCES)), 0x80070005u);
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(kErrorFileNotFound);
  uint32_t seenByOther = 1;
  std::thread([&] {
    seenByOther = GetLastError();
    SetLastError(kErrorAccessDenied);
  }).join();
  EXPECT_EQ(seenByOther, 0u);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  EXPECT_EQ(SetLastErrorFromErrno(EPIPE), kErrorBrokenPipe);
  EXPECT_EQ(GetLastError(), kErrorBrokenPipe);
}

}  // namespace
