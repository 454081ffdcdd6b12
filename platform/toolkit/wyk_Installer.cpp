// Installer questions over "msi.dll" and the host channel.
#include "platform/toolkit/wyk_Installer.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/system/DynLoadC.h"
#include "foundation/context/HostChannelI.h"
#include "foundation/context/WYContextC.h"

namespace {

using MsiEnumProductsAT = uint32_t (*)(uint32_t index, char* product);
using MsiEnumPatchesAT = uint32_t (*)(const char* product, uint32_t index, char* patch,
                                      char* transforms, uint32_t* transformsLength);

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kMoreData = 234;
constexpr uint32_t kTransformsRoom = 1023;
// Requests of the host channel and their answers.
constexpr uint32_t kHostProductRequest = 19;
constexpr uint32_t kHostProductAnswer = 20;
constexpr uint32_t kHostPatchRequest = 23;
constexpr uint32_t kHostPatchAnswer = 24;
// Size of a code's field in a request record, closing zero included.
constexpr size_t kHostCodeField = 64;

bool SameCode(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Copies at most 63 bytes. The records are made zero-filled, so the field's last byte stays zero
// and ends even a code that was too long.
void PutCode(std::vector<char>* record, size_t offset, const char* code) {
  std::strncpy(record->data() + offset, code, kHostCodeField - 1);
}

// Sends a request record and reads the answer byte at answerAt; false when
// there is no host or it does not answer with answerCode.
bool AskHost(std::vector<char>* record, uint32_t answerCode, size_t answerAt) {
  WYContextC* context = WYContextC::GetCurrent();
  HostChannelI* channel = context != nullptr ? context->GetHostChannel() : nullptr;
  if (channel == nullptr) return false;
  // The answer overwrites the request in the same buffer, so the request's codes are gone
  // afterwards.
  if (!channel->Send(record->data()) || !channel->Receive(record->data())) return false;
  uint32_t code = 0;
  std::memcpy(&code, record->data(), sizeof code);
  // The answer byte counts only if the code at the front is the expected one; otherwise it may
  // belong to another message.
  return code == answerCode && (*record)[answerAt] != 0;
}

}  // namespace

// Asks two sources in turn: the local installer's list first, then the host. A match in the first
// ends the search; a missing library, a missing entry point or no match leads to the host's
// answer.
bool wyk_IsProductInstalled(const char* productCode) {
  if (productCode == nullptr) return false;
  {
    DynLoadC msi(StringC("msi.dll"), false);
    auto enumProducts = reinterpret_cast<MsiEnumProductsAT>(msi.GetSymbol("MsiEnumProductsA"));
    if (enumProducts != nullptr) {
      // Room for a product code of 38 characters, braces included, and its closing zero.
      char product[39] = {};
      // Any result but success ends the list, the normal end and an error alike.
      for (uint32_t index = 0; enumProducts(index, product) == kSuccess; ++index) {
        product[sizeof product - 1] = '\0';
        if (SameCode(product, productCode)) return true;
      }
    }
  }
  // The record has 72 bytes: request number at 0, product code at 4 and the host's answer byte at
  // 68.
  std::vector<char> record(4 + kHostCodeField + 4, '\0');
  std::memcpy(record.data(), &kHostProductRequest, sizeof kHostProductRequest);
  PutCode(&record, 4, productCode);
  return AskHost(&record, kHostProductAnswer, 4 + kHostCodeField);
}

// Same order as for products, but the list is limited to the patches of one product.
bool wyk_IsPatchInstalled(const char* productCode, const char* patchCode) {
  if (productCode == nullptr || patchCode == nullptr) return false;
  {
    DynLoadC msi(StringC("msi.dll"), false);
    auto enumPatches = reinterpret_cast<MsiEnumPatchesAT>(msi.GetSymbol("MsiEnumPatchesA"));
    if (enumPatches != nullptr) {
      for (uint32_t index = 0;; ++index) {
        char patch[39] = {};
        std::vector<char> transforms(kTransformsRoom + 1, '\0');
        // Set anew in each round, because the call writes the actual length back into it.
        uint32_t length = kTransformsRoom;
        const uint32_t result = enumPatches(productCode, index, patch, transforms.data(), &length);
        // Transforms too long for the buffer are no reason to stop, since only the patch code is
        // compared.
        if (result != kSuccess && result != kMoreData) break;
        patch[sizeof patch - 1] = '\0';
        if (SameCode(patch, patchCode)) return true;
      }
    }
  }
  // With two code fields the record has 136 bytes: product code at 4, patch code at 68 and the
  // answer byte at 132.
  std::vector<char> record(4 + 2 * kHostCodeField + 4, '\0');
  std::memcpy(record.data(), &kHostPatchRequest, sizeof kHostPatchRequest);
  PutCode(&record, 4, productCode);
  PutCode(&record, 4 + kHostCodeField, patchCode);
  return AskHost(&record, kHostPatchAnswer, 4 + 2 * kHostCodeField);
}
