// Decoded entries hold protected fields in clear: every text and byte buffer
// of an entry, and of the JSON tree it may be read from, is wiped before its
// memory goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "models/entry.hpp"
#include "record_encoding/json_tree.hpp"
#include "support/sample_entries.hpp"
#include "support/wipe_log.hpp"

namespace vantoro {
namespace {

using testing::WipeLog;
using EntryWipe = testing::WipeTest;

// The address of every text and byte buffer reachable from a record.
struct Buffers {
  std::vector<const void*> addresses;

  void add(const std::string& text) { addresses.push_back(text.data()); }
  void add(const std::vector<std::uint8_t>& bytes) {
    if (bytes.capacity() > 0) addresses.push_back(bytes.data());
  }
  template <class T> void add(const std::optional<T>& value) {
    if (value) add(*value);
  }
  template <class T> void add(const std::vector<T>& items) {
    for (const auto& item : items) add(item);
  }
  template <class... A> void add(std::variant<A...>& value) {
    std::visit([this](auto& record) { visit_fields(*this, record); }, value);
  }
  template <class T>
    requires std::is_trivially_copyable_v<T>
  void add(const T&) {}

  template <class F, class... D> void operator()(std::string_view, F& field, const D&...) { add(field); }
};

Buffers buffers_of(Entry& entry) {
  Buffers buffers;
  visit_fields(buffers, entry);
  return buffers;
}

void expect_all_wiped(const Buffers& buffers) {
  for (const void* address : buffers.addresses) EXPECT_TRUE(WipeLog::wiped_to_zero(address)) << address;
}

TEST_F(EntryWipe, EveryFieldOfEveryKindIsWipedOnRelease) {
  for (auto& entry : testing::sample_entries_of_every_kind()) {
    SCOPED_TRACE(entry_type_name(entry.entry_type));
    WipeLog::wipes.clear();
    std::optional<Entry> held(entry);
    const Buffers buffers = buffers_of(*held);
    ASSERT_GE(buffers.addresses.size(), 4u);
    held.reset();
    expect_all_wiped(buffers);
  }
}

// True when `text` appears anywhere in the bytes of the object itself.
bool object_holds(const Entry& entry, std::string_view text) {
  const std::string_view bytes(reinterpret_cast<const char*>(&entry), sizeof entry);
  return bytes.find(text) != std::string_view::npos;
}

TEST_F(EntryWipe, AssignmentLeavesNothingOfTheValueItReplaces) {
  Entry target = testing::sample_entry(EntryType::Password, 1);
  auto& login = std::get<PasswordData>(target.data);
  login.password = std::string(64, 's');  // on the heap
  login.username = "short-user";          // inside the object
  const void* heap_buffer = login.password.data();
  ASSERT_TRUE(object_holds(target, "short-user"));

  target = testing::sample_entry(EntryType::Note, 2);  // another variant in the same storage
  EXPECT_TRUE(WipeLog::wiped_to_zero(heap_buffer));
  EXPECT_FALSE(object_holds(target, "short-user"));
}

TEST_F(EntryWipe, AMovedFromEntryIsWipedToo) {
  std::optional<Entry> source = testing::sample_entry(EntryType::CreditCard, 4);
  const Buffers before = buffers_of(*source);
  Entry target(std::move(*source));
  source.reset();
  // What the move copied out of inline buffers (not what it handed over).
  const Buffers handed_over = buffers_of(target);
  for (const void* address : before.addresses) {
    if (std::ranges::find(handed_over.addresses, address) != handed_over.addresses.end()) continue;
    EXPECT_TRUE(WipeLog::wiped_to_zero(address)) << address;
  }
}

TEST_F(EntryWipe, JsonTreeWipesEveryTextAndName) {
  const std::string text =
      R"({"password": "a long secret that lives on the heap", "pin": "1234", "list": ["x", "y"], "n": 5})";
  std::vector<const void*> addresses;
  {
    auto tree = encoding::JsonTree::parse({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(tree) << tree.error();
    for (std::size_t i = 0; i < 7; ++i) {  // the object, three texts, the list and its two texts, the number
      const auto& node = tree->node(i);
      if (const auto* value = std::get_if<std::string>(&node.value)) addresses.push_back(value->data());
      if (const auto* members = std::get_if<encoding::JsonObject>(&node.value)) {
        for (const auto& member : *members) addresses.push_back(member.name.data());
      }
    }
    ASSERT_EQ(addresses.size(), 8u);  // four names, four texts
  }
  for (const void* address : addresses) EXPECT_TRUE(WipeLog::wiped_to_zero(address)) << address;
}

}  // namespace
}  // namespace vantoro
