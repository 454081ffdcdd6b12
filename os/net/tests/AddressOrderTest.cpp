// The order of a name's addresses as the system's resolver gives it: the
// rules that decide between two destinations, each in a row, and the
// answer's order where none does.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/net/AddressOrder.h"

namespace {

// An address text in its IPv6 form (IPv4 mapped).
in6_addr Six(const std::string& text) {
  in6_addr address{};
  in_addr four{};
  if (inet_pton(AF_INET, text.c_str(), &four) == 1) {
    address.s6_addr[10] = 0xFF;
    address.s6_addr[11] = 0xFF;
    memcpy(&address.s6_addr[12], &four, 4);
  } else {
    // A text that is neither IPv4 nor IPv6 fails the test here, with the text in the message.
    EXPECT_EQ(inet_pton(AF_INET6, text.c_str(), &address), 1) << text;
  }
  return address;
}

// The reverse of Six: a mapped address is printed in dotted form again. The result is inet_ntop's
// spelling, so the expected texts in the rows have to use that compressed form.
std::string Text(const in6_addr& address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address_order::IsMappedInet4(address)) {
    inet_ntop(AF_INET, &address.s6_addr[12], text, sizeof text);
  } else {
    inet_ntop(AF_INET6, &address, text, sizeof text);
  }
  return text;
}

TEST(AddressOrderTest, OrdersAsTheSystemsResolver) {
  struct DestinationT {
    const char* address;
    const char* source;  // none when null
  };
  // Every row but the last lists its addresses in the wrong order, so leaving them alone fails it.
  // In the prefix row 2001:db8:1::1 agrees with its source in 46 bits and 2001:db8:2::1 in 125.
  const struct {
    const char* rule;
    std::vector<DestinationT> answer;
    std::vector<std::string> ordered;
  } rows[] = {
      {"one that cannot be reached goes last",
       {{"2001:db8::1", nullptr}, {"192.0.2.1", "192.0.2.5"}},
       {"192.0.2.1", "2001:db8::1"}},
      {"loopback IPv6 before loopback IPv4 (precedence)",
       {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}},
       {"::1", "127.0.0.1"}},
      {"global IPv6 before IPv4 (precedence)",
       {{"192.0.2.1", "192.0.2.5"}, {"2001:db8::1", "2001:db8::5"}},
       {"2001:db8::1", "192.0.2.1"}},
      {"a source of the same kind first (label)",
       {{"2002:c000:201::1", "2001:db8::5"}, {"192.0.2.1", "192.0.2.5"}},
       {"192.0.2.1", "2002:c000:201::1"}},
      {"a source in the same scope first",
       {{"2001:db8::1", "fe80::5"}, {"192.0.2.1", "192.0.2.5"}},
       {"192.0.2.1", "2001:db8::1"}},
      {"the longer prefix shared with the source first",
       {{"2001:db8:1::1", "2001:db8:2::5"}, {"2001:db8:2::1", "2001:db8:2::5"}},
       {"2001:db8:2::1", "2001:db8:1::1"}},
      {"the answer's order where nothing decides",
       {{"192.0.2.2", "192.0.2.5"},
        {"192.0.2.1", "192.0.2.5"},
        {"198.51.100.1", nullptr},
        {"198.51.100.2", nullptr}},
       {"192.0.2.2", "192.0.2.1", "198.51.100.1", "198.51.100.2"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rule);
    std::vector<AddressChoiceT> choices;
    for (const DestinationT& destination : row.answer) {
      AddressChoiceT choice;
      choice.destination = Six(destination.address);
      // Without a source the choice keeps its default, which stands for a destination that cannot
      // be reached.
      if (destination.source != nullptr) choice.source = Six(destination.source);
      choices.push_back(choice);
    }
    OrderAddressChoices(&choices);
    std::vector<std::string> ordered;
    for (const AddressChoiceT& choice : choices) ordered.push_back(Text(choice.destination));
    EXPECT_EQ(ordered, row.ordered);
  }
}

}  // namespace
