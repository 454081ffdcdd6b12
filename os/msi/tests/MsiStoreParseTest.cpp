// Reading the installer store's file: what it holds, and damaged files
// named with what is wrong.
#include <gtest/gtest.h>

#include <string>

#include "os/msi/MsiApi.h"
#include "os/msi/MsiStore.h"
#include "os/status/StatusCodes.h"

namespace {

// Feeds JSON text straight to ParseMsiStore, with no file on disk, and checks the store it
// returns. Good text must give products with absent fields filled in, and damaged text an error
// code, a message and no products.
TEST(MsiStoreParseTest, ReadsProductsWithTheirDefaults) {
  // The byte order mark stands in its own literal because a raw string would keep the escapes as
  // plain characters.
  MsiStoreT store = ParseMsiStore(
      "\xEF\xBB\xBF"
      R"({"ProductCode": "{a1a1a1a1-0000-4000-8000-000000000001}", "Context": "user",
          "Properties": {"ProductName": "Notes", "Language": 1033},
          "Components": [{"ComponentCode": "{00000000-C0DE-4000-8000-000000000001}"}]})",
      "products.json");
  // ASSERT rather than EXPECT, since the indexing below needs the product to exist.
  ASSERT_EQ(store.error, 0u) << store.damage;
  ASSERT_EQ(store.products.size(), 1u);
  const MsiStoreProductT& product = store.products[0];
  EXPECT_TRUE(product.perUser);
  EXPECT_FALSE(product.elevated);  // per-user products are not elevated unless said
  EXPECT_EQ(product.state, kMsiStateDefault);
  ASSERT_EQ(product.properties.size(), 2u);
  // The number 1033 comes back as text, in second place as written; sorting by key would put
  // Language first.
  EXPECT_EQ(product.properties[1].second, "1033");
  ASSERT_EQ(product.components.size(), 1u);
  EXPECT_EQ(product.components[0].state, kMsiStateLocal);
}

TEST(MsiStoreParseTest, ADamagedFileSaysWhatIsWrong) {
  struct CaseT {
    const char* text;
    const char* damage;
  };
  const CaseT cases[] = {
      {"[", "products.json: [json.exception.parse_error"},
      {"42", "products.json: not a product or an array of products"},
      {R"([{"ProductCode": "A1"}])", "products.json: product 1: ProductCode \"A1\" is not a code"},
      {R"({"ProductCode": "{A1A1A1A1-0000-4000-8000-000000000001}", "State": "gone"})",
       "products.json: product {A1A1A1A1-0000-4000-8000-000000000001}: unknown State \"gone\""},
      {R"({"ProductCode": "{A1A1A1A1-0000-4000-8000-000000000001}",
           "Properties": {"Version": 1.5}})",
       "property Version is neither a text nor a whole number"},
      {R"({"ProductCode": "{A1A1A1A1-0000-4000-8000-000000000001}", "Patches": [{}]})",
       "patch: PatchCode \"\" is not a code"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    MsiStoreT store = ParseMsiStore(c.text, "products.json");
    EXPECT_EQ(store.error, kErrorBadConfiguration);
    // A substring match, so a case may leave out the start of the message or the JSON library's
    // own details.
    EXPECT_NE(store.damage.find(c.damage), std::string::npos) << store.damage;
    // Holds even where the ProductCode is valid and only a later field is bad.
    EXPECT_TRUE(store.products.empty());
  }
}

}  // namespace
