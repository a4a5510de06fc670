#include "cli/bitwarden_format.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/entry_fields.hpp"
#include "cli/import_notes.hpp"
#include "cli/output.hpp"
#include "crypto/random.hpp"
#include "crypto/secret.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli {
namespace {

std::unexpected<Failure> bad_export(std::string_view why) {
  return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("not a Bitwarden export: {}", why)});
}

// The member `name` of an object; nothing when it is missing or null.
const Json* member(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

// An object of the export and its path for messages ("login." for an item's
// login, "" for the item itself); no object when it is missing or null.
struct Members {
  const Json* object = nullptr;
  std::string path;
};

// Reads members as views into the export, missing and null alike giving
// nothing. The first member of the wrong JSON type is remembered: it fails
// what is being read, and the others read as missing meanwhile.
class MemberReader {
 public:
  [[nodiscard]] Members object(const Members& in, std::string_view name) {
    return {typed(in, name, &Json::is_object, "an object"), text::fill_text("{}{}.", in.path, name)};
  }

  // The objects of the array `name`, each with its path ("fields[2].").
  [[nodiscard]] std::vector<Members> objects(const Members& in, std::string_view name) {
    std::vector<Members> found;
    const Json* list = typed(in, name, &Json::is_array, "an array");
    for (std::size_t i = 0; list && i < list->size(); ++i) {
      const Json& element = (*list)[i];
      const std::string path = text::fill_text("{}{}[{}]", in.path, name, i);
      if (element.is_object()) {
        found.push_back({&element, path + "."});
      } else {
        note_wrong(path + " is not an object");
      }
    }
    return found;
  }

  [[nodiscard]] std::optional<std::string_view> text(const Members& in, std::string_view name) {
    const Json* value = typed(in, name, &Json::is_string, "a text");
    return value ? std::optional(std::string_view(value->get_ref<const std::string&>())) : std::nullopt;
  }

  // A text that is missing or empty gives nothing.
  [[nodiscard]] std::optional<std::string_view> given_text(const Members& in, std::string_view name) {
    auto value = text(in, name);
    return value && !value->empty() ? value : std::nullopt;
  }

  [[nodiscard]] std::optional<std::int64_t> integer(const Members& in, std::string_view name) {
    const Json* value = typed(in, name, &Json::is_number_integer, "an integer");
    return value ? std::optional(value->get<std::int64_t>()) : std::nullopt;
  }

  [[nodiscard]] bool flag(const Members& in, std::string_view name) {
    const Json* value = typed(in, name, &Json::is_boolean, "true or false");
    return value && value->get<bool>();
  }

  // "login.uris[0].uri is not a text", for the first member of the wrong type.
  [[nodiscard]] const std::optional<std::string>& wrong() const { return wrong_; }

 private:
  const Json* typed(const Members& in, std::string_view name, bool (Json::*is)() const noexcept,
                    std::string_view what) {
    const Json* value = in.object ? member(*in.object, name) : nullptr;
    if (!value || ((*value).*is)()) return value;
    note_wrong(text::fill_text("{}{} is not {}", in.path, name, what));
    return nullptr;
  }

  void note_wrong(std::string why) {
    if (!wrong_) wrong_ = std::move(why);
  }

  std::optional<std::string> wrong_;
};

// Zero, a time the vault fills, when missing or unreadable.
DateTime time_of(std::optional<std::string_view> text) {
  if (!text) return {};
  return DateTime::parse_rfc3339(*text).value_or(DateTime{});
}

// ---- Folders.

// Bitwarden folder ids to ours.
using FolderIds = std::map<std::string, Uuid, std::less<>>;

// A folder name's nesting ("A/B" is B inside A); the name alone when a
// segment would be empty.
std::vector<std::string_view> name_segments(std::string_view name) {
  std::vector<std::string_view> segments;
  for (std::size_t from = 0; from <= name.size();) {
    const std::size_t slash = std::min(name.find('/', from), name.size());
    segments.push_back(name.substr(from, slash - from));
    if (segments.back().empty()) return {name};
    from = slash + 1;
  }
  return segments;
}

// The folders made from the export's names, each full name ("A/B") reused
// as the parent of the names below it.
class FolderTree {
 public:
  explicit FolderTree(std::vector<folders::FolderData>& folders) : folders_(folders) {}

  // A listed folder: its full name is taken before any folder is placed, so
  // that a listed parent is used wherever it comes in the list.
  void list(std::string_view name, Uuid id) { ids_by_name_.try_emplace(std::string(name), id); }

  void place(std::string_view name, Uuid id) {
    const auto segments = name_segments(name);
    std::optional<Uuid> parent;
    if (segments.size() > 1) {
      const std::string_view last_parent = segments[segments.size() - 2];
      parent = folder_named(name.substr(0, static_cast<std::size_t>(last_parent.end() - name.begin())));
    }
    folders_.push_back({.id = id, .name = std::string(segments.back()), .parent_id = parent, .created_at = {},
                        .updated_at = {}});
  }

 private:
  // The folder of a full name, made with its parents when the export does
  // not list it.
  Uuid folder_named(std::string_view name) {
    if (const auto found = ids_by_name_.find(name); found != ids_by_name_.end()) return found->second;
    const Uuid id = crypto::random_uuid();
    ids_by_name_.emplace(std::string(name), id);
    place(name, id);
    return id;
  }

  std::vector<folders::FolderData>& folders_;
  std::map<std::string, Uuid, std::less<>> ids_by_name_;
};

std::expected<FolderIds, Failure> read_folders(const Json& document, std::vector<folders::FolderData>& out) {
  MemberReader reader;
  const std::vector<Members> listed = reader.objects({&document, ""}, "folders");
  FolderIds ids;
  std::vector<std::pair<std::string_view, Uuid>> named;
  for (const Members& folder : listed) {
    const std::string_view name = reader.text(folder, "name").value_or("");
    const std::string_view bitwarden_id = reader.text(folder, "id").value_or("");
    const auto parsed = Uuid::parse(bitwarden_id);
    const Uuid id = parsed && !parsed->is_nil() ? *parsed : crypto::random_uuid();
    if (!bitwarden_id.empty()) ids.try_emplace(std::string(bitwarden_id), id);
    named.emplace_back(name, id);
  }
  if (reader.wrong()) return bad_export(*reader.wrong());
  FolderTree tree(out);
  for (const auto& [name, id] : named) tree.list(name, id);
  for (const auto& [name, id] : named) tree.place(name, id);
  return ids;
}

// ---- Items.

std::unexpected<Failure> item_error(std::size_t index, std::string_view name, std::string_view why) {
  return std::unexpected(
      Failure{ExitStatus::Failure, text::fill_text("Bitwarden item {} (\"{}\"): {}", index + 1, name, why)});
}

void set_given(OptionalText& field, std::optional<std::string_view> value) {
  if (value && !value->empty()) field.emplace(*value);
}

// Each fills its kind's data from the item, adds to `extras` what has no
// field of its own, and returns the kind's notes field.
using KindReader = OptionalText& (*)(MemberReader& reader, const Members& item, Entry& entry, Extras& extras);

OptionalText& read_login(MemberReader& reader, const Members& item, Entry& entry, Extras& extras) {
  const Members login = reader.object(item, "login");
  auto& data = entry.data.emplace<PasswordData>();
  data.password.assign(reader.text(login, "password").value_or(""));
  set_given(data.username, reader.text(login, "username"));
  set_given(data.totp_secret, reader.text(login, "totp"));
  for (const Members& uri : reader.objects(login, "uris")) {
    const auto address = reader.given_text(uri, "uri");
    if (data.url) {
      add_extra(extras, "URI", address);
    } else {
      set_given(data.url, address);
    }
  }
  return data.notes;
}

OptionalText& read_note(MemberReader& reader, const Members& item, Entry& entry, Extras&) {
  auto& data = entry.data.emplace<NoteData>();
  data.content.assign(reader.text(item, "notes").value_or(""));
  return data.notes;
}

// "MM/YYYY", a one-digit month zero-padded; either alone when the other is missing.
std::string expiry_text(std::optional<std::string_view> month, std::optional<std::string_view> year) {
  std::string expiry;
  if (month) expiry = (month->size() == 1 ? "0" : "") + std::string(*month);
  if (month && year) expiry += '/';
  if (year) expiry += *year;
  return expiry;
}

OptionalText& read_card(MemberReader& reader, const Members& item, Entry& entry, Extras& extras) {
  const Members card = reader.object(item, "card");
  auto& data = entry.data.emplace<CreditCardData>();
  data.cardholder.assign(reader.text(card, "cardholderName").value_or(""));
  data.number.assign(reader.text(card, "number").value_or(""));
  data.cvv.assign(reader.text(card, "code").value_or(""));
  data.expiry = expiry_text(reader.given_text(card, "expMonth"), reader.given_text(card, "expYear"));
  add_extra(extras, "Brand", reader.text(card, "brand"));
  return data.notes;
}

constexpr std::pair<std::string_view, OptionalText ProfileData::*> identity_fields[] = {
    {"firstName", &ProfileData::first_name}, {"lastName", &ProfileData::last_name},
    {"email", &ProfileData::email},          {"phone", &ProfileData::phone},
    {"city", &ProfileData::city},            {"postalCode", &ProfileData::postal_code},
    {"country", &ProfileData::country},      {"ssn", &ProfileData::social_security_number},
};

// Members a Profile has no field for, and their names in the notes.
constexpr std::pair<std::string_view, std::string_view> identity_extras[] = {
    {"title", "Title"},       {"middleName", "Middle name"},         {"state", "State"},
    {"company", "Company"},   {"username", "Username"},              {"passportNumber", "Passport number"},
    {"licenseNumber", "License number"},
};

// address1 to address3, one a line.
OptionalText address_text(MemberReader& reader, const Members& identity) {
  std::string address;
  for (std::string_view name : {"address1", "address2", "address3"}) {
    const auto line = reader.given_text(identity, name);
    if (!line) continue;
    if (!address.empty()) address += '\n';
    address += *line;
  }
  return address.empty() ? OptionalText() : OptionalText(std::move(address));
}

OptionalText& read_identity(MemberReader& reader, const Members& item, Entry& entry, Extras& extras) {
  const Members identity = reader.object(item, "identity");
  auto& data = entry.data.emplace<ProfileData>();
  for (const auto& [name, field] : identity_fields) set_given(data.*field, reader.text(identity, name));
  data.address = address_text(reader, identity);
  for (const auto& [name, label] : identity_extras) add_extra(extras, label, reader.text(identity, name));
  return data.notes;
}

struct ItemKind {
  std::int64_t type;
  EntryType kind;
  KindReader read;
  bool own_notes;  // whether the item's notes go to the kind's notes (a Note's are its content)
};

constexpr ItemKind item_kinds[] = {
    {1, EntryType::Password, read_login, true},
    {2, EntryType::Note, read_note, false},
    {3, EntryType::CreditCard, read_card, true},
    {4, EntryType::Profile, read_identity, true},
};

const ItemKind* kind_of(std::optional<std::int64_t> type) {
  for (const ItemKind& kind : item_kinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

// The fields every entry has.
void read_common(MemberReader& reader, const Members& item, const FolderIds& folders, ExportedEntry& out) {
  Entry& entry = out.entry;
  entry.title = imported_title(reader.text(item, "name").value_or(""));
  entry.is_favorite = reader.flag(item, "favorite");
  entry.id = Uuid::parse(reader.text(item, "id").value_or("")).value_or(Uuid{});
  if (const auto folder = reader.text(item, "folderId")) {
    if (const auto found = folders.find(*folder); found != folders.end()) entry.folder_id = found->second;
  }
  entry.created_at = time_of(reader.text(item, "creationDate"));
  entry.updated_at = time_of(reader.text(item, "revisionDate"));
  out.in_trash = reader.text(item, "deletedDate").has_value();
}

std::expected<ExportedEntry, Failure> read_item(const Json& object, std::size_t index, const FolderIds& folders) {
  MemberReader reader;
  const Members item{&object, ""};
  const std::string_view name = reader.text(item, "name").value_or("");
  const auto type = reader.integer(item, "type");
  const ItemKind* kind = kind_of(type);
  if (reader.wrong()) return item_error(index, name, *reader.wrong());
  if (!kind) return item_error(index, name, type ? text::fill_text("unknown type {}", *type) : "no type");
  ExportedEntry out;
  out.entry.entry_type = kind->kind;
  read_common(reader, item, folders, out);
  Extras extras;
  OptionalText& notes = kind->read(reader, item, out.entry, extras);
  for (const Members& field : reader.objects(item, "fields")) {
    add_extra(extras, reader.text(field, "name").value_or(""), reader.text(field, "value"));
  }
  notes = notes_text(kind->own_notes ? reader.text(item, "notes") : std::nullopt, extras);
  if (reader.wrong()) return item_error(index, name, *reader.wrong());
  return out;
}

}  // namespace

std::expected<VaultExport, Failure> read_bitwarden_json(std::string_view text) {
  const WipedJson document(text);
  return read_bitwarden_document(document.json);
}

std::expected<VaultExport, Failure> read_bitwarden_document(const Json& json) {
  if (json.is_discarded()) return bad_export("the text is not JSON");
  if (!json.is_object()) return bad_export("the text is not a JSON object");
  if (const Json* encrypted = member(json, "encrypted"); encrypted && *encrypted == true) {
    return std::unexpected(Failure{ExitStatus::Failure, "an encrypted Bitwarden export: export it again unencrypted "
                                                        "(this program cannot open Bitwarden's encryption)"});
  }
  const Json* items = member(json, "items");
  if (!items || !items->is_array()) return bad_export("no \"items\" array");
  VaultExport vault;
  auto folders = read_folders(json, vault.folders);
  if (!folders) return std::unexpected(folders.error());
  for (std::size_t i = 0; i < items->size(); ++i) {
    if (!(*items)[i].is_object()) return item_error(i, "", "not an object");
    auto item = read_item((*items)[i], i, *folders);
    if (!item) return std::unexpected(item.error());
    vault.entries.push_back(std::move(*item));
  }
  return vault;
}

bool looks_like_bitwarden(const Json& json) {
  return json.is_object() && (json.contains("items") || json.contains("encrypted"));
}

}  // namespace vantoro::cli
