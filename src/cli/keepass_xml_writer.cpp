// The writing half of keepass_xml.hpp.

#include <unordered_map>
#include <unordered_set>

#include "cli/base64.hpp"
#include "cli/entry_fields.hpp"
#include "cli/keepass_kinds.hpp"
#include "cli/keepass_values.hpp"
#include "cli/keepass_xml.hpp"
#include "crypto/random.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

// XML text, one element a line, indented with tabs. It grows without leaving
// copies of what it holds behind: a larger buffer takes the text over and the
// old one is wiped.
class XmlText {
 public:
  // The declaration opens the text, so every later element begins on a fresh line after it, and
  // take() ends the document with a newline.
  XmlText() { append(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"); }

  void open(std::string_view tag) {
    start_line();
    append("<", tag, ">");
    // Each open tag deepens the indent by one tab for the lines inside it.
    ++depth_;
  }

  void close(std::string_view tag) {
    // The depth drops before the line starts, so the closing tag lines up under its opening tag.
    --depth_;
    start_line();
    append("</", tag, ">");
  }

  // <tag attributes>text</tag>, the text escaped; `attributes` starts with a space.
  void element(std::string_view tag, std::string_view text, std::string_view attributes = "") {
    start_line();
    append("<", tag, attributes);
    // An empty text gives a self-closing tag: element("Value", "", R"( Ref="0")") writes <Value
    // Ref="0"/>, which is how attachment references are written.
    if (text.empty()) {
      append("/>");
      return;
    }
    append(">");
    // Each character is taken by reference, so the one-byte view escaped() returns for an ordinary
    // character points into `text` itself rather than into a copy that is gone by the time it is
    // appended.
    for (const char& c : text) append(escaped(c));
    append("</", tag, ">");
  }

  [[nodiscard]] std::string take() {
    append("\n");
    // The buffer is moved out, not copied, and the writer is left empty.
    return std::move(text_);
  }

 private:
  // XML 1.0 has no form for the other control characters: they are left
  // out, as KeePassXC does, rather than make a document no reader takes.
  static std::string_view escaped(const char& c) {
    // The cast makes bytes 0x80 and up compare as large, so UTF-8 sequences pass through
    // untouched; only bytes below 0x20 other than tab, LF and CR give an empty view and are
    // dropped.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') return {};
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '"': return "&quot;";
      case '\r': return "&#13;";  // a parser reads a bare CR as LF
      default: return {&c, 1};
    }
  }

  void start_line() {
    append("\n");
    for (int i = 0; i < depth_; ++i) append("\t");
  }

  template <class... Pieces>
  void append(const Pieces&... pieces) {
    (append_piece(pieces), ...);
  }

  void append_piece(std::string_view piece) {
    // Growth reserves twice the needed size, for example size 100 plus a 30-byte piece over
    // capacity 120 reserves 260; the old buffer is wiped and ends up in `larger`, which frees it
    // already wiped.
    if (text_.size() + piece.size() > text_.capacity()) {
      std::string larger;
      larger.reserve(2 * (text_.size() + piece.size()));
      larger += text_;
      crypto::wipe_contents(text_);
      text_.swap(larger);
    }
    // Within capacity the append does not reallocate, so no unwiped copy is left.
    text_ += piece;
  }

  std::string text_;
  int depth_ = 0;
};

// Writes the document: Meta, then the root group holding the folders as
// groups and the trashed entries in a recycle bin.
class DocumentWriter {
 public:
  // Null `stream` and `binaries`: an export in clear, attachments in Meta.
  DocumentWriter(const VaultExport& vault, ProtectedStream* stream, std::vector<KdbxBinary>* binaries)
      : vault_(vault), stream_(stream), binaries_(binaries) {}

  // The order is needed: place_entries asks placed_folder, which needs placed_ from place_folders,
  // and refs_ and clear_attachments_ must be filled before Meta/Binaries and the entries are
  // written.
  std::string write() {
    place_folders();
    place_entries();
    collect_attachments();
    xml_.open("KeePassFile");
    write_meta();
    xml_.open("Root");
    // The root group gets a fresh random UUID on every write, and the same now_ as both of its
    // times.
    write_group_head(crypto::random_uuid(), "Root", now_, now_);
    write_entries(root_entries_);
    for (const auto* folder : children_[std::nullopt]) write_folder(*folder);
    // The recycle bin group is written only when some entry is trashed, nested inside the root
    // group, which is closed after it.
    if (!trashed_.empty()) {
      write_group_head(recycle_bin_, "Recycle Bin", now_, now_);
      write_entries(trashed_);
      xml_.close("Group");
    }
    xml_.close("Group");
    xml_.element("DeletedObjects", "");
    xml_.close("Root");
    xml_.close("KeePassFile");
    return xml_.take();
  }

 private:
  // The folders under each parent (top ones under none); a folder whose
  // parent is missing is a top one, and one in a cycle is left out.
  void place_folders() {
    std::unordered_set<Uuid> known;
    for (const auto& folder : vault_.folders) known.insert(folder.id);
    for (const auto& folder : vault_.folders) {
      // A folder naming an unknown parent, or none, is a top one; one naming a known parent waits
      // to be reached from it.
      const bool top = !folder.parent_id || !known.contains(*folder.parent_id);
      children_[top ? std::nullopt : folder.parent_id].push_back(&folder);
    }
    // A walk down from the top folders: only folders reachable from a top one are placed, so a
    // folder that is its own parent, or two that are each other's parent, is never reached, and
    // neither are its entries' folder claims.
    std::vector<std::optional<Uuid>> pending{std::nullopt};
    while (!pending.empty()) {
      const auto parent = pending.back();
      pending.pop_back();
      for (const auto* folder : children_[parent]) {
        // The insert check also keeps a folder from being queued twice when two folders share an
        // id.
        if (placed_.insert(folder->id).second) pending.emplace_back(folder->id);
      }
    }
  }

  std::optional<Uuid> placed_folder(const Entry& entry) const {
    // An entry whose folder was not placed counts as having none, so it is written in the root
    // group.
    return entry.folder_id && placed_.contains(*entry.folder_id) ? entry.folder_id : std::nullopt;
  }

  void place_entries() {
    for (const auto& item : vault_.entries) {
      const auto folder = placed_folder(item.entry);
      // Trash is checked first: a trashed entry goes to the recycle bin whatever its folder, and
      // that folder is written as PreviousParentGroup instead.
      if (item.in_trash) {
        trashed_.push_back(&item);
      } else if (folder) {
        entries_by_folder_[*folder].push_back(&item);
      } else {
        root_entries_.push_back(&item);
      }
    }
  }

  // Each Document's content becomes an attachment, numbered in turn.
  void collect_attachments() {
    for (const auto& item : vault_.entries) {
      const auto* document = std::get_if<DocumentData>(&item.entry.data);
      // An entry that is not a Document, or has empty content, gets no attachment and no Binary
      // element.
      if (!document || document->content.empty()) continue;
      if (binaries_) {
        // The index is taken before the push, so with two binaries already held, the first
        // Document refers to index 2.
        refs_.emplace(&item.entry, binaries_->size());
        binaries_->push_back({.data = crypto::SecretBytes(std::span(document->content)), .protect = true});
      } else {
        refs_.emplace(&item.entry, clear_attachments_.size());
        // In clear, only a pointer to the vault's content is kept; it is base64-encoded in
        // write_meta, so the vault must outlive the writer.
        clear_attachments_.push_back(&document->content);
      }
    }
  }

  void write_meta() {
    xml_.open("Meta");
    xml_.element("Generator", "vantoro");
    xml_.element("DatabaseName", "vantoro");
    xml_.element("DatabaseNameChanged", keepass_time_text(now_));
    xml_.open("MemoryProtection");
    for (const char* field : {"ProtectTitle", "ProtectUserName", "ProtectURL", "ProtectNotes"}) {
      xml_.element(field, "False");
    }
    xml_.element("ProtectPassword", "True");
    xml_.close("MemoryProtection");
    xml_.element("RecycleBinEnabled", "True");
    // A default-constructed Uuid is named when nothing is trashed, since no recycle bin group is
    // then written.
    xml_.element("RecycleBinUUID", keepass_id_text(trashed_.empty() ? Uuid{} : recycle_bin_));
    xml_.element("RecycleBinChanged", keepass_time_text(now_));
    if (!clear_attachments_.empty()) {
      xml_.open("Binaries");
      for (std::size_t i = 0; i < clear_attachments_.size(); ++i) {
        const auto& content = *clear_attachments_[i];
        std::string text = base64_of(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
        // The ID is the same index refs_ holds, so each entry's Ref finds its Binary.
        xml_.element("Binary", text, text::fill_text(R"( ID="{}")", i));
        // The encoded copy of the content is wiped once the element has taken it.
        crypto::wipe_contents(text);
      }
      xml_.close("Binaries");
    }
    xml_.close("Meta");
  }

  // Opens a group: the caller closes it.
  void write_group_head(const Uuid& id, std::string_view name, const DateTime& created, const DateTime& updated) {
    xml_.open("Group");
    xml_.element("UUID", keepass_id_text(id));
    xml_.element("Name", name);
    // Groups carry no LastAccessTime.
    write_times(created, updated, std::nullopt);
  }

  void write_folder(const folders::FolderData& folder) {
    write_group_head(folder.id, folder.name, folder.created_at, folder.updated_at);
    // Folders are written depth first, each group holding its own entries before its subfolders;
    // operator[] gives an empty list to a folder without entries.
    write_entries(entries_by_folder_[folder.id]);
    for (const auto* child : children_[folder.id]) write_folder(*child);
    xml_.close("Group");
  }

  void write_times(const DateTime& created, const DateTime& updated, const std::optional<DateTime>& accessed) {
    xml_.open("Times");
    xml_.element("CreationTime", keepass_time_text(created));
    xml_.element("LastModificationTime", keepass_time_text(updated));
    if (accessed) xml_.element("LastAccessTime", keepass_time_text(*accessed));
    xml_.element("Expires", "False");
    xml_.close("Times");
  }

  void write_entries(const std::vector<const ExportedEntry*>& items) {
    for (const auto* item : items) {
      // Only trashed entries record their placed folder, so a reader can put them back.
      const auto previous = item->in_trash ? placed_folder(item->entry) : std::nullopt;
      write_entry(item->entry, previous, item->history);
    }
  }

  void write_entry(const Entry& entry, std::optional<Uuid> previous_group, std::span<const Entry> history) {
    xml_.open("Entry");
    xml_.element("UUID", keepass_id_text(entry.id));
    xml_.element("Tags", joined_tags(entry.tags, ";"));
    write_times(entry.created_at, entry.updated_at, entry.last_accessed);
    if (previous_group) xml_.element("PreviousParentGroup", keepass_id_text(*previous_group));
    for (const KeePassString& string : keepass_strings(entry)) write_string(string);
    // Attachments are looked up by the Entry's address, so only the current version of each
    // Document gets a Binary; history versions never match.
    if (const auto ref = refs_.find(&entry); ref != refs_.end()) {
      const std::string_view name = std::get<DocumentData>(entry.data).filename;
      xml_.open("Binary");
      // A Document with no file name is attached as "document".
      xml_.element("Key", name.empty() ? "document" : name);
      xml_.element("Value", "", text::fill_text(R"( Ref="{}")", ref->second));
      xml_.close("Binary");
    }
    if (!history.empty()) {
      xml_.open("History");
      // History versions are written with no previous group and no history of their own.
      for (const Entry& old : history) write_entry(old, std::nullopt, {});
      xml_.close("History");
    }
    xml_.close("Entry");
  }

  // A protected value is masked by the stream, or in an export in clear
  // only marked to be kept protected.
  void write_string(const KeePassString& string) {
    xml_.open("String");
    xml_.element("Key", string.key);
    if (!string.protect) {
      xml_.element("Value", string.value.view());
    } else if (!stream_) {
      xml_.element("Value", string.value.view(), R"( ProtectInMemory="True")");
    } else {
      // The value is masked in a copy; each call advances the shared stream, so the order of
      // protected values in the document is the order a reader must unmask them in.
      crypto::SecretBytes masked(string.value.bytes());
      stream_->apply(masked.span());
      const auto bytes = masked.span();
      xml_.element("Value", base64_of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                   R"( Protected="True")");
    }
    xml_.close("String");
  }

  const VaultExport& vault_;
  ProtectedStream* stream_;
  std::vector<KdbxBinary>* binaries_;
  // One time for the whole document, so every group and Meta time written for the export matches.
  const DateTime now_ = DateTime::now();
  // A random UUID, used only when a recycle bin group is written.
  const Uuid recycle_bin_ = crypto::random_uuid();
  // Keyed by parent id, with std::nullopt holding the top folders.
  std::unordered_map<std::optional<Uuid>, std::vector<const folders::FolderData*>> children_;
  std::unordered_set<Uuid> placed_;
  std::vector<const ExportedEntry*> root_entries_, trashed_;
  std::unordered_map<Uuid, std::vector<const ExportedEntry*>> entries_by_folder_;
  // Maps an entry's address to its attachment index, in binaries_ or in clear_attachments_.
  std::unordered_map<const Entry*, std::size_t> refs_;
  std::vector<const std::vector<std::uint8_t>*> clear_attachments_;
  XmlText xml_;
};

}  // namespace

std::string write_keepass_xml(const VaultExport& vault, ProtectedStream& stream, std::vector<KdbxBinary>& binaries) {
  // Protected values are masked and Documents go to `binaries`, which may already hold earlier
  // binaries.
  return DocumentWriter(vault, &stream, &binaries).write();
}

// Null stream and binaries select the export in clear, with attachments in Meta/Binaries.
std::string write_keepass_xml(const VaultExport& vault) { return DocumentWriter(vault, nullptr, nullptr).write(); }

}  // namespace vantoro::cli
