// The keys of the in-memory registry on their own: a key's values against
// a plain list of the same values through a long run of changes, the
// shared names of values, and the order values keep for their file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "os/registry/RegNames.h"
#include "os/registry/RegTree.h"

namespace {

struct ModelValueT {
  std::u16string name;
  uint32_t type = 0;
  std::string data;
  int32_t file = kNoFile;
  bool hardware = false;
  uint32_t order = 0;
};

std::u16string Upper(std::u16string name) {
  for (char16_t& unit : name) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
  }
  return name;
}

// Checks every value of key against model, and that each is found by its
// name in other case.
void ExpectSame(const RegKeyT& key, const std::vector<ModelValueT>& model) {
  ASSERT_EQ(key.ValueCount(), model.size());
  size_t i = 0;
  for (const RegValueViewT value : key.Values()) {
    const ModelValueT& want = model[i];
    SCOPED_TRACE(RegUtf8(want.name));
    EXPECT_EQ(value.Name(), want.name);
    EXPECT_EQ(value.Type(), want.type);
    EXPECT_EQ(value.Data(), want.data);
    EXPECT_EQ(value.file, want.file);
    EXPECT_EQ(value.hardware, want.hardware);
    EXPECT_EQ(value.order, want.order);
    EXPECT_EQ(key.FindValue(Upper(want.name)), static_cast<int64_t>(i));
    ++i;
  }
  EXPECT_EQ(key.FindValue(u"no such value"), -1);
}

std::string Bytes(std::mt19937& random, size_t length) {
  std::string data;
  for (size_t i = 0; i < length; ++i) data.push_back(static_cast<char>(random() & 0xFF));
  return data;
}

TEST(RegTreeTest, KeyValuesMatchAPlainListThroughChanges) {
  // Data of every length around the 4 bytes a value holds in itself, and
  // counts of values on both sides of where a key starts an index.
  const size_t lengths[] = {0, 1, 3, 4, 5, 12, 40, 300};
  RegNamePoolC names;
  RegKeyT root(&names);
  RegKeyT* key = root.AddKid(u"Key");
  std::vector<ModelValueT> model;
  std::mt19937 random(76);
  int made = 0;
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const uint32_t pick = random() % 100;
    // Grows to a few hundred values in the first half, shrinks to none.
    const bool growing = step < 3000;
    if (model.empty() || pick < (growing ? 45u : 20u)) {
      ModelValueT value;
      value.name = RegUtf16("value " + std::to_string(made++));
      if (random() % 4 == 0) value.name = u"Shared" + RegUtf16(std::to_string(random() % 3));
      if (key->FindValue(value.name) >= 0) continue;
      value.type = random() % 12;
      value.data = Bytes(random, lengths[random() % std::size(lengths)]);
      value.file = static_cast<int32_t>(random() % 3) - 1;
      value.hardware = value.file == kNoFile;
      value.order = key->NextOrder();
      key->AddValue(value.name, value.type, value.data, value.file, value.hardware, value.order);
      model.push_back(value);
    } else if (pick < 75) {
      const size_t at = random() % model.size();
      const int64_t found = key->FindValue(Upper(model[at].name));
      ASSERT_EQ(found, static_cast<int64_t>(at));
      model[at].type = random() % 12;
      model[at].data = Bytes(random, lengths[random() % std::size(lengths)]);
      key->SetValueData(at, model[at].type, model[at].data);
    } else if (pick < 97) {
      const size_t at = random() % model.size();
      key->RemoveValueAt(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (pick < 98) {
      key->RemoveValuesIf([](const RegValueViewT& v) { return v.hardware; });
      model.erase(std::remove_if(model.begin(), model.end(),
                                 [](const ModelValueT& v) { return v.hardware; }),
                  model.end());
    } else {
      key->TrimValues();
    }
    ExpectSame(*key, model);
    if (HasFailure()) return;
  }
}

TEST(RegTreeTest, AKeyOfTensOfThousandsOfValuesFindsEach) {
  // Past 65,534 values a key's index takes wider entries.
  RegNamePoolC names;
  RegKeyT root(&names);
  RegKeyT* key = root.AddKid(u"Big");
  constexpr int kValues = 70000;
  for (int i = 0; i < kValues; ++i) {
    const std::string text = std::to_string(i);
    key->AddValue(RegUtf16("v" + text), 1, text, 0, false, key->NextOrder());
  }
  key->TrimValues();
  ASSERT_EQ(key->ValueCount(), static_cast<size_t>(kValues));
  for (int i = 0; i < kValues; i += 997) {
    const int64_t found = key->FindValue(RegUtf16("V" + std::to_string(i)));
    ASSERT_EQ(found, i);
    EXPECT_EQ(key->ValueAt(static_cast<size_t>(found)).Data(), std::to_string(i));
  }
  key->RemoveValueAt(0);
  EXPECT_EQ(key->FindValue(u"v0"), -1);
  EXPECT_EQ(key->FindValue(u"v69999"), kValues - 2);
}

TEST(RegTreeTest, ValueNamesAreHeldOncePerSpellingAndGoWithTheirLastValue) {
  RegNamePoolC names;
  const uint32_t first = names.Acquire(u"DisplayName");
  EXPECT_EQ(names.Acquire(u"DisplayName"), first);
  const uint32_t other = names.Acquire(u"DISPLAYNAME");
  EXPECT_NE(other, first);
  EXPECT_EQ(names.Name(first), u"DisplayName");
  EXPECT_EQ(names.Name(other), u"DISPLAYNAME");
  EXPECT_EQ(names.FoldedHash(first), names.FoldedHash(other));
  EXPECT_EQ(names.Size(), 2u);
  names.Release(first);
  EXPECT_EQ(names.Size(), 2u);
  names.Release(first);
  names.Release(other);
  EXPECT_EQ(names.Size(), 0u);

  // Many names, half of them let go in a scattered order: the rest keep
  // their numbers.
  constexpr size_t kNames = 5000;
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < kNames; ++i)
    ids.push_back(names.Acquire(RegUtf16("n" + std::to_string(i))));
  std::vector<size_t> scattered(kNames);
  for (size_t i = 0; i < kNames; ++i) scattered[i] = i;
  std::shuffle(scattered.begin(), scattered.end(), std::mt19937(76));
  std::vector<bool> released(kNames, false);
  for (size_t i = 0; i < kNames / 2; ++i) {
    names.Release(ids[scattered[i]]);
    released[scattered[i]] = true;
  }
  const size_t kept = kNames - kNames / 2;
  EXPECT_EQ(names.Size(), kept);
  for (size_t i = 0; i < kNames; ++i) {
    if (released[i]) continue;
    const uint32_t again = names.Acquire(RegUtf16("n" + std::to_string(i)));
    EXPECT_EQ(again, ids[i]) << i;
    names.Release(again);
  }
  EXPECT_EQ(names.Size(), kept);

  // A key's values hold their names; a key that goes lets them go.
  {
    RegKeyT root(&names);
    RegKeyT* key = root.AddKid(u"K");
    key->AddValue(u"Solo", 4, std::string(4, '\1'), 0, false, key->NextOrder());
    EXPECT_EQ(names.Size(), kept + 1);
  }
  EXPECT_EQ(names.Size(), kept);
}

TEST(RegTreeTest, OrdersKeepTheirSequenceWhenTheKeyRunsOutOfNumbers) {
  RegNamePoolC names;
  RegKeyT root(&names);
  RegKeyT* key = root.AddKid(u"K");
  key->AddValue(u"first", 1, "", 0, false, 5);
  key->AddValue(u"last", 1, "", 0, false, (1u << 31) - 1);
  RegValueT hidden(u"first", 1, "other");
  hidden.file = 1;
  hidden.order = 1000;
  key->Shadowed().push_back(hidden);
  const uint32_t next = key->NextOrder();
  const uint32_t first = key->ValueAt(0).order;
  const uint32_t last = key->ValueAt(1).order;
  EXPECT_LT(first, key->Shadowed()[0].order);
  EXPECT_LT(key->Shadowed()[0].order, last);
  EXPECT_LT(last, next);
  EXPECT_LT(next, 1000u);
}

}  // namespace
