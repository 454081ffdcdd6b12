// The fixture of tests that run one software tracker the way a run of the
// agent does: over a machine folder and an environment of the test, with
// the progress window set up, into a fresh inventory, keeping what the run
// posted to the calling thread's error buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/refcount/RefPtrM.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "os/platform/PlatformC.h"
#include "tests/support/TempMachineFolderC.h"
#include "tests/support/TestLogC.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace trktest {

class TrackerRunTest : public ::testing::Test {
 protected:
  TrackerRunTest() = default;
  // The machine folder starts as a copy of the fixture folder of that name.
  explicit TrackerRunTest(const std::string& fixture) : folder_(fixture) {}

  // Runs track over a fresh inventory (inventory_) with folder_ as the
  // machine and environment_ current; the tracker is made inside track, so
  // it reads the run's preferences. The status of track; lastPosted_ is the
  // code of the last error posted meanwhile, 0 when none was.
  int32_t RunTracker(const std::function<int32_t(TrkInventoryC*)>& track) {
    ScopedPlatformC platform(folder_.Path());
    envtest::ScopedContextC context(&environment_);
    TrkTrackerGUIC::CreateInstance(nullptr, S("Inventory"))->SetUpProgress();
    ErrBufI* errors = getErrBuf(2);
    const int32_t before = errors->Count();
    inventory_ = RefPtrM<TrkInventoryC>(new TrkInventoryC(nullptr, nullptr, 0));
    const int32_t status = track(inventory_.Get());
    lastPosted_ = errors->Count() > before
                      ? errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1))->GetCode()
                      : 0;
    TrkTrackerGUIC::DestroyInstance();
    return status;
  }

  // The inventory's top-level entities, described one a line.
  std::string Tracked() const {
    std::string out;
    for (TrkInventoryEntityC* child = inventory_->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      out += Describe(child) + "\n";
    }
    return out;
  }

  TempMachineFolderC folder_;
  env_EnvironmentC environment_;
  RefPtrM<TrkInventoryC> inventory_;
  uint32_t lastPosted_ = 0;
  CapturedLogC log_;
};

}  // namespace trktest
