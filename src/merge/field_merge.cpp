/*
 * Merges two copies of an entry field by field, three-way when a base is given. merge_fields
 * starts from local's copy. FieldMerger walks its fields with visit_fields, holding the addresses
 * of other's and base's fields, collected by the same visit and matched by a running counter. A
 * field changed on one side only takes that side. Changed on both sides, or with no base, it is
 * listed as a conflict and takes other's value only when other_wins. EntryData holding the same
 * alternative is merged field by field in a nested merger.
 */
#include "merge/field_merge.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vantoro::merge {
namespace {

// The address of every field of a record, in stored order.
struct FieldAddresses {
  std::vector<void*> fields;
  template <class T, class... Default>
  void operator()(std::string_view, T& field, const Default&...) {
    // The addresses are cast back by position, which relies on each record type visiting its
    // fields in the same order and with the same types every time.
    fields.push_back(&field);
  }
};

template <class Record>
std::vector<void*> addresses_of(Record* record) {
  FieldAddresses addresses;
  if (record != nullptr) visit_fields(addresses, *record);
  return std::move(addresses.fields);
}

// Walks the fields of the merged record, which starts as local's, beside the
// same fields of other's and base's copies (none: no base).
class FieldMerger {
 public:
  FieldMerger(std::vector<void*> other, std::vector<void*> base, bool other_wins, std::vector<std::string>& conflicts,
              bool is_document)
      : other_(std::move(other)),
        base_(std::move(base)),
        other_wins_(other_wins),
        conflicts_(conflicts),
        is_document_(is_document) {}

  template <class T, class... Default>
  void operator()(std::string_view name, T& mine, const Default&...) {
    const std::size_t i = next_++;
    // The counter advances before the skip so later fields stay aligned. id stays local's;
    // merge_fields sets the other two after the walk.
    if (name == "id" || name == "updated_at" || name == "last_accessed") return;
    // Document content is merged as if it had no base, so any difference between the two sides is
    // a conflict.
    const bool has_base = !base_.empty() && !(is_document_ && name == "content");
    merge_value(name, mine, *static_cast<const T*>(other_[i]), has_base ? static_cast<const T*>(base_[i]) : nullptr);
  }

  void operator()(std::string_view name, EntryData& mine) {
    const std::size_t i = next_++;
    auto& theirs = *static_cast<EntryData*>(other_[i]);
    auto* before = base_.empty() ? nullptr : static_cast<EntryData*>(base_[i]);
    // When the alternatives differ, or the base holds another alternative, the variant is merged
    // as one value.
    if (mine.index() != theirs.index() || (before != nullptr && before->index() != mine.index())) {
      merge_value(name, mine, theirs, before);
      return;
    }
    std::visit(
        [&]<class Data>(Data& data) {
          FieldMerger inner(addresses_of(&std::get<Data>(theirs)),
                            addresses_of(before != nullptr ? &std::get<Data>(*before) : nullptr), other_wins_,
                            conflicts_, std::is_same_v<Data, DocumentData>);
          visit_fields(inner, data);
        },
        mine);
  }

 private:
  template <class T>
  void merge_value(std::string_view name, T& mine, const T& theirs, const T* before) {
    // With base "a": mine "a" and theirs "b" takes "b" without a conflict. Mine "c" and theirs "b"
    // is a conflict and keeps "c" unless other_wins. Theirs equal to the base keeps mine.
    if (mine == theirs || (before != nullptr && theirs == *before)) return;
    if (before == nullptr || !(mine == *before)) {
      conflicts_.emplace_back(name);
      if (!other_wins_) return;
    }
    mine = theirs;
  }

  std::vector<void*> other_;
  std::vector<void*> base_;
  bool other_wins_;
  std::vector<std::string>& conflicts_;
  bool is_document_;
  std::size_t next_ = 0;
};

}  // namespace

FieldMerge merge_fields(const Entry* base, const Entry& local, const Entry& other, bool other_wins) {
  FieldMerge merged{.entry = local, .conflicts = {}};
  // Copies, for the walk: visit_fields takes its record to change.
  Entry theirs = other;
  std::optional<Entry> before;
  if (base != nullptr) before = *base;
  FieldMerger merger(addresses_of(&theirs), addresses_of(before ? &*before : nullptr), other_wins, merged.conflicts,
                     false);
  visit_fields(merger, merged.entry);
  merged.entry.updated_at = std::max(local.updated_at, other.updated_at);
  // The later of the two access times is kept. When only other has one, it is used.
  if (other.last_accessed && (!local.last_accessed || *local.last_accessed < *other.last_accessed)) {
    merged.entry.last_accessed = other.last_accessed;
  }
  return merged;
}

}  // namespace vantoro::merge
