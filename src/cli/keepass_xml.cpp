/*
 * Reads a KeePass XML document, either plain or from inside a KDBX file, into the import form.
 * read_keepass_xml parses a copy of the text that is wiped on exit, refuses DTDs, and runs
 * Unmasker over the whole tree first. Unmasker unmasks the protected values in document order into
 * a map keyed by node. DocumentReader then reads Meta, walks the groups recursively into folders
 * and entries, and finally moves trashed entries back to their previous folders. Attachments come
 * from the KDBX 4 inner header by index, or from Meta/Binaries by ID.
 */
#include "cli/keepass_xml.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "cli/base64.hpp"
#include "cli/entry_fields.hpp"
#include "cli/gzip.hpp"
#include "cli/keepass_kinds.hpp"
#include "cli/keepass_values.hpp"
#include "crypto/random.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

// An attachment of an export's Meta/Binaries may not unpack beyond this.
constexpr std::size_t max_attachment_size = std::size_t{1} << 30;
// Groups are read recursively: a deeper nesting is refused, not a crash.
constexpr std::size_t max_group_depth = 1000;

std::unexpected<Failure> bad_xml(std::string_view why) {
  return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("KeePass XML: {}", why)});
}

// The line (from 1) of a byte of the text.
std::ptrdiff_t line_at(std::string_view xml, std::ptrdiff_t offset) {
  return 1 + std::count(xml.begin(), xml.begin() + std::clamp<std::ptrdiff_t>(offset, 0, std::ssize(xml)), '\n');
}

// The parsed document over a copy of the text that it owns and wipes.
class ParsedXml {
 public:
  // pugixml parses this copy in place, so the caller's text is never modified.
  explicit ParsedXml(std::string_view xml) : buffer_(xml) {}
  ParsedXml(const ParsedXml&) = delete;
  ParsedXml& operator=(const ParsedXml&) = delete;
  ~ParsedXml() {
    // The tree is released before the buffer it points into is wiped.
    document_.reset();
    crypto::wipe_contents(buffer_);
  }

  // In place and as UTF-8, so that no copy of the text is left unwiped;
  // whitespace-only values are kept. A DOCTYPE is parsed only to be refused.
  [[nodiscard]] pugi::xml_parse_result parse() {
    // parse_doctype turns a DOCTYPE into a node that read_keepass_xml can find and refuse.
    constexpr unsigned options = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    return document_.load_buffer_inplace(buffer_.data(), buffer_.size(), options, pugi::encoding_utf8);
  }
  [[nodiscard]] pugi::xml_document& document() { return document_; }

 private:
  std::string buffer_;
  pugi::xml_document document_;
};

// The text of a decoded protected value, by its <Value> or <Binary> node.
using ClearValues = std::unordered_map<const void*, crypto::SecretString>;

// Unmasks every value marked Protected="True", in document order, as the
// stream runs: entries' values, and the attachments a KDBX 3 file keeps in
// Meta/Binaries, which come first.
class Unmasker : public pugi::xml_tree_walker {
 public:
  // A null stream is accepted; the first protected value then fails the walk.
  explicit Unmasker(ProtectedStream* stream) : stream_(stream) {}

  bool for_each(pugi::xml_node& node) override {
    // Only Value and Binary elements are unmasked; a Protected attribute anywhere else is ignored.
    const bool maskable = std::strcmp(node.name(), "Value") == 0 || std::strcmp(node.name(), "Binary") == 0;
    if (!maskable || !node.attribute("Protected").as_bool()) return true;
    if (!stream_) return fail(node, "a protected value, but no key stream to unmask it");
    auto bytes = bytes_of_base64(node.child_value());
    if (!bytes) return fail(node, "a protected value is not base64");
    // Each value is unmasked as the stream runs, so the walk has to cover the whole document once,
    // in order, before anything is read.
    stream_->apply(std::span(reinterpret_cast<std::uint8_t*>(bytes->data()), bytes->size()));
    // Keyed by pugixml's internal node pointer, which stays valid while the document lives, so the
    // reader can find clear text without changing the tree.
    values.emplace(node.internal_object(), crypto::SecretString(std::move(*bytes)));
    return true;
  }

  ClearValues values;
  // Set by the first failure, which also stops the walk by returning false.
  std::optional<std::pair<std::ptrdiff_t, std::string_view>> failed;  // offset and why

 private:
  bool fail(const pugi::xml_node& node, std::string_view why) {
    failed.emplace(node.offset_debug(), why);
    return false;
  }

  ProtectedStream* stream_;
};

// Reads the document's Meta, then its groups and entries, into the import form.
class DocumentReader {
 public:
  DocumentReader(std::string_view xml, const ClearValues& clear, std::span<const KdbxBinary> binaries)
      : xml_(xml), clear_(clear), binaries_(binaries) {}

  // Meta is read first because the groups need the recycle bin id and Meta's attachments. The root
  // group itself is not made a folder, so its direct entries have no folder.
  std::expected<VaultExport, Failure> read(const pugi::xml_node& file) {
    if (auto meta = read_meta(file.child("Meta")); !meta) return std::unexpected(meta.error());
    const pugi::xml_node root = file.child("Root").child("Group");
    if (!root) return bad_xml("no root group (KeePassFile/Root/Group)");
    if (auto read = read_group(root, std::nullopt, false, 0); !read) return std::unexpected(read.error());
    // Runs only once every folder is known, since a previous group may appear later in the
    // document.
    restore_previous_folders();
    return std::move(vault_);
  }

 private:
  std::unexpected<Failure> bad_at(const pugi::xml_node& node, std::string_view why) const {
    return bad_xml(text::fill_text("line {}: {}", line_at(xml_, node.offset_debug()), why));
  }

  std::string_view text_of(const pugi::xml_node& value) const {
    const auto clear = clear_.find(value.internal_object());
    // Protected values come from the unmasked map, and all others straight from the node's text.
    return clear == clear_.end() ? std::string_view(value.child_value()) : clear->second.view();
  }

  std::expected<Uuid, Failure> id_of(const pugi::xml_node& node) const {
    const pugi::xml_node id = node.child("UUID");
    // An element without a UUID gets a fresh random id instead of failing.
    if (!id) return crypto::random_uuid();
    const auto parsed = parse_keepass_id(id.child_value());
    if (!parsed) return bad_at(id, "UUID is not base64 of 16 bytes");
    return *parsed;
  }

  std::expected<std::optional<DateTime>, Failure> time_of(const pugi::xml_node& times, const char* name) const {
    const pugi::xml_node node = times.child(name);
    // A missing time is not an error; the caller supplies the default.
    if (!node) return std::nullopt;
    const auto time = parse_keepass_time(node.child_value());
    if (!time) return bad_at(node, text::fill_text("{} is not a time", name));
    return time;
  }

  Outcome read_meta(const pugi::xml_node& meta) {
    const pugi::xml_node bin = meta.child("RecycleBinUUID");
    // A missing RecycleBinEnabled counts as enabled. When the bin is disabled, its group is read
    // as an ordinary folder.
    if (bin && meta.child("RecycleBinEnabled").text().as_bool(true)) {
      recycle_bin_ = parse_keepass_id(bin.child_value());
      if (!recycle_bin_) return bad_at(bin, "RecycleBinUUID is not base64 of 16 bytes");
      if (recycle_bin_->is_nil()) recycle_bin_.reset();  // no bin made yet
    }
    for (const pugi::xml_node binary : meta.child("Binaries").children("Binary")) {
      const auto clear = clear_.find(binary.internal_object());
      // A protected attachment is taken from the unmasked map, since its text in the tree is still
      // masked.
      auto bytes = clear == clear_.end() ? bytes_of_base64(binary.child_value())
                                         : std::optional<std::string>(std::string(clear->second.view()));
      if (!bytes) return bad_at(binary, "an attachment is not base64");
      const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
      // Compressed attachments are gunzipped up to 1 GiB. The decoded base64 is wiped once it has
      // been copied or unpacked.
      auto data = binary.attribute("Compressed").as_bool()
                      ? gzip_decompress(view, max_attachment_size)
                      : std::expected<crypto::SecretBytes, std::string>(crypto::SecretBytes(view));
      crypto::wipe_contents(*bytes);
      if (!data) return bad_at(binary, text::fill_text("an attachment does not unpack: {}", data.error()));
      // Keyed by the ID attribute's text; a repeated ID keeps the last attachment.
      meta_binaries_.insert_or_assign(binary.attribute("ID").value(), std::move(*data));
    }
    return {};
  }

  // The attachment a <Value Ref="N"/> names: of the inner header when the
  // file gave some, else of the document's Meta.
  std::expected<std::span<const std::uint8_t>, Failure> binary_of(const pugi::xml_node& value) const {
    const std::string_view ref = value.attribute("Ref").value();
    const auto missing = [&] {
      return bad_at(value, text::fill_text("an attachment refers to binary \"{}\", which the document does not hold "
                                           "(an XML export may leave attachments out: import the KDBX file)",
                                           ref));
    };
    // With no inner-header binaries, Ref is looked up as a Meta/Binaries ID.
    if (binaries_.empty()) {
      const auto found = meta_binaries_.find(ref);
      if (found == meta_binaries_.end()) return missing();
      return found->second.span();
    }
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(ref.data(), ref.data() + ref.size(), index);
    // With inner-header binaries, Ref must be a bare decimal index in range. With three binaries,
    // "2" is the third, while "3", "" and "2a" are reported missing.
    if (ref.empty() || error != std::errc{} || end != ref.data() + ref.size() || index >= binaries_.size()) {
      return missing();
    }
    return binaries_[index].data.span();
  }

  Outcome read_group(const pugi::xml_node& group, std::optional<Uuid> folder, bool in_trash, std::size_t depth) {
    // Children other than Entry and Group, such as Name or Times, leave read at its default
    // success and are passed over.
    for (const pugi::xml_node child : group.children()) {
      Outcome read;
      if (std::strcmp(child.name(), "Entry") == 0) {
        read = read_entry(child, folder, in_trash);
      } else if (std::strcmp(child.name(), "Group") == 0) {
        // Checked before descending, so at most max_group_depth levels below the root are read.
        if (depth == max_group_depth) {
          return bad_at(child, text::fill_text("groups nested deeper than {}", max_group_depth));
        }
        read = read_subgroup(child, folder, in_trash, depth + 1);
      }
      if (!read) return read;
    }
    return {};
  }

  // A group in the recycle bin, or the bin itself, is no folder: its entries
  // are in the trash.
  Outcome read_subgroup(const pugi::xml_node& group, std::optional<Uuid> parent, bool in_trash, std::size_t depth) {
    const auto id = id_of(group);
    if (!id) return std::unexpected(id.error());
    // Inside the bin everything is trash and no folder is recorded. An unset bin id never matches.
    if (in_trash || *id == recycle_bin_) return read_group(group, std::nullopt, true, depth);
    const pugi::xml_node times = group.child("Times");
    const auto created = time_of(times, "CreationTime");
    const auto updated = time_of(times, "LastModificationTime");
    if (!created) return std::unexpected(created.error());
    if (!updated) return std::unexpected(updated.error());
    // A folder is recorded before its subgroups are read, so parents precede their children in
    // vault_.folders.
    vault_.folders.push_back({.id = *id,
                              .name = group.child_value("Name"),
                              .parent_id = parent,
                              .created_at = created->value_or(DateTime{}),
                              .updated_at = updated->value_or(DateTime{})});
    return read_group(group, *id, false, depth);
  }

  std::expected<Entry, Failure> entry_of(const pugi::xml_node& node) const;
  Outcome read_entry(const pugi::xml_node& node, std::optional<Uuid> folder, bool in_trash);
  Outcome read_attachments(const pugi::xml_node& node, ExportedEntry& item);
  void restore_previous_folders();

  std::string_view xml_;
  const ClearValues& clear_;
  std::span<const KdbxBinary> binaries_;
  std::optional<Uuid> recycle_bin_;
  std::map<std::string, crypto::SecretBytes, std::less<>> meta_binaries_;
  // Trashed entries (by index) and the group they were in before.
  std::vector<std::pair<std::size_t, Uuid>> previous_groups_;
  VaultExport vault_;
};

std::expected<Entry, Failure> DocumentReader::entry_of(const pugi::xml_node& node) const {
  Entry entry;
  const auto id = id_of(node);
  if (!id) return std::unexpected(id.error());
  entry.id = *id;
  std::vector<KeePassStringView> strings;
  for (const pugi::xml_node string : node.children("String")) {
    // Each Value goes through text_of, so protected strings arrive unmasked.
    strings.push_back({string.child_value("Key"), text_of(string.child("Value"))});
  }
  read_keepass_strings(strings, entry);
  // Tags may be separated by ';' or ','.
  entry.tags = split_tags(node.child_value("Tags"), ";,");
  const pugi::xml_node times = node.child("Times");
  const auto created = time_of(times, "CreationTime");
  const auto updated = time_of(times, "LastModificationTime");
  const auto accessed = time_of(times, "LastAccessTime");
  if (!created) return std::unexpected(created.error());
  if (!updated) return std::unexpected(updated.error());
  if (!accessed) return std::unexpected(accessed.error());
  entry.created_at = created->value_or(DateTime{});
  entry.updated_at = updated->value_or(DateTime{});
  // Last access stays unset when absent, unlike the creation and modification times, which fall
  // back to a default.
  entry.last_accessed = *accessed;
  return entry;
}

Outcome DocumentReader::read_entry(const pugi::xml_node& node, std::optional<Uuid> folder, bool in_trash) {
  auto entry = entry_of(node);
  if (!entry) return std::unexpected(entry.error());
  ExportedEntry item{.entry = std::move(*entry), .in_trash = in_trash, .history = {}};
  item.entry.folder_id = folder;
  // History versions are read like the entry and placed in the same folder; their attachments are
  // not read.
  for (const pugi::xml_node old : node.child("History").children("Entry")) {
    auto version = entry_of(old);
    if (!version) return std::unexpected(version.error());
    version->folder_id = folder;
    item.history.push_back(std::move(*version));
  }
  // The entry and its attachment Documents are appended from this index on, so all of them receive
  // the previous group below.
  const std::size_t first = vault_.entries.size();
  if (auto read = read_attachments(node, item); !read) return read;
  // Only trashed entries keep a previous group; a missing or unreadable PreviousParentGroup is
  // ignored.
  if (const auto previous = parse_keepass_id(node.child_value("PreviousParentGroup")); previous && in_trash) {
    for (std::size_t i = first; i < vault_.entries.size(); ++i) previous_groups_.emplace_back(i, *previous);
  }
  return {};
}

// The entry, then a Document for each attachment; a Document of ours holds
// its content as its first attachment.
Outcome DocumentReader::read_attachments(const pugi::xml_node& node, ExportedEntry& item) {
  std::vector<ExportedEntry> documents;
  auto* own = std::get_if<DocumentData>(&item.entry.data);
  for (const pugi::xml_node binary : node.children("Binary")) {
    const auto data = binary_of(binary.child("Value"));
    if (!data) return std::unexpected(data.error());
    // A Document entry takes its first attachment as its content; any further ones become
    // Documents of their own.
    if (own) {
      own->content.assign(data->begin(), data->end());
      own = nullptr;
      continue;
    }
    // Made afresh rather than copied, so that no copy of the entry's secrets is left unwiped.
    const std::string_view name = binary.child_value("Key");
    ExportedEntry& document = documents.emplace_back();
    document.in_trash = item.in_trash;
    Entry& entry = document.entry;
    entry.entry_type = EntryType::Document;
    // Titled after the entry and the attachment's name, so entry Bank with scan.pdf gives "Bank:
    // scan.pdf".
    entry.title = text::fill_text("{}: {}", item.entry.title, name);
    entry.data = DocumentData{.filename = std::string(name),
                              .mime_type = "application/octet-stream",
                              .content = std::vector<std::uint8_t>(data->begin(), data->end()),
                              .notes = std::nullopt};
    entry.tags = item.entry.tags;
    entry.created_at = item.entry.created_at;
    entry.updated_at = item.entry.updated_at;
    entry.last_accessed = item.entry.last_accessed;
    entry.folder_id = item.entry.folder_id;
  }
  // The entry is pushed before its Documents, and read_entry's index range relies on that order.
  vault_.entries.push_back(std::move(item));
  for (ExportedEntry& document : documents) vault_.entries.push_back(std::move(document));
  return {};
}

// A trashed entry goes back to its group when restored, if that is a folder.
void DocumentReader::restore_previous_folders() {
  for (const auto& [index, group] : previous_groups_) {
    const auto is_group = [&](const folders::FolderData& folder) { return folder.id == group; };
    // The bin and the groups inside it are not folders, so an entry whose previous group was among
    // them stays without a folder.
    if (std::ranges::any_of(vault_.folders, is_group)) vault_.entries[index].entry.folder_id = group;
  }
}

}  // namespace

std::expected<VaultExport, Failure> read_keepass_xml(std::string_view xml, ProtectedStream* stream,
                                                     std::span<const KdbxBinary> binaries) {
  ParsedXml parsed(xml);
  const pugi::xml_parse_result result = parsed.parse();
  // A parse error reports both the line and the byte offset of the failure.
  if (!result) {
    return bad_xml(text::fill_text("{} at line {} (byte {})", result.description(), line_at(xml, result.offset),
                                   result.offset));
  }
  pugi::xml_document& document = parsed.document();
  // Only top-level nodes are checked, since a DOCTYPE can appear only at the document's top level.
  for (const pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_doctype) return bad_xml("XML with a DTD or entities is refused");
  }
  const pugi::xml_node file = document.child("KeePassFile");
  if (!file) return bad_xml("no KeePassFile element: not a KeePass document");
  if (!file.child("Root")) return bad_xml("no Root element");
  Unmasker unmasker(stream);
  // The walk has to finish before reading, because DocumentReader looks protected values up in its
  // map.
  document.traverse(unmasker);
  if (unmasker.failed) {
    return bad_xml(text::fill_text("line {}: {}", line_at(xml, unmasker.failed->first), unmasker.failed->second));
  }
  // The reader holds a reference to unmasker.values, which lives until this function returns.
  return DocumentReader(xml, unmasker.values, binaries).read(file);
}

}  // namespace vantoro::cli
