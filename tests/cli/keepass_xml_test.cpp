// The KeePass XML document: our own written and read back, an export of the
// real tools read field by field, and the documents that are refused.
#include "cli/keepass_xml.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "cli/base64.hpp"
#include "cli/entry_fields.hpp"
#include "crypto/random.hpp"
#include "support/files.hpp"
#include "support/sample_entries.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::cli {
namespace {

using testing::sample_entry;

DateTime to_the_second(DateTime time) { return {.seconds = time.seconds, .nanos = 0}; }

// The entry as a KeePass document carries it: times to the second, no
// control character XML cannot hold.
Entry as_carried(Entry entry) {
  if (auto* login = std::get_if<PasswordData>(&entry.data); login && login->notes) std::erase(*login->notes, '\x01');
  entry.created_at = to_the_second(entry.created_at);
  entry.updated_at = to_the_second(entry.updated_at);
  if (entry.last_accessed) entry.last_accessed = to_the_second(*entry.last_accessed);
  return entry;
}

std::string printable_random(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  crypto::random_bytes(bytes);
  std::string text;
  for (std::uint8_t byte : bytes) text += static_cast<char>(' ' + byte % 95);
  return text;
}

// Every kind, entries that are only what a kind requires, texts XML must
// escape, keep or leave out (markup, CR, whitespace alone, a control
// character, random printable text), a folder tree, a trashed entry in a
// folder and earlier versions.
VaultExport varied_vault() {
  VaultExport vault;
  const Uuid work{.bytes = {0xf1}}, banking{.bytes = {0xf2}}, orphan_parent{.bytes = {0xf3}};
  vault.folders = {{.id = work, .name = "Work & <Life>", .parent_id = std::nullopt,
                    .created_at = {.seconds = 1'600'000'000}, .updated_at = {.seconds = 1'650'000'000}},
                   {.id = banking, .name = "Banking", .parent_id = work, .created_at = {}, .updated_at = {}}};
  const std::optional<Uuid> folders[] = {std::nullopt, work, banking};
  std::uint32_t seed = 0;
  for (Entry entry : testing::sample_entries_of_every_kind()) {
    entry.folder_id = folders[seed++ % 3];
    vault.entries.push_back({.entry = std::move(entry), .in_trash = false, .history = {}});
  }
  for (EntryType kind : {EntryType::Password, EntryType::Document, EntryType::SSHKey}) {
    vault.entries.push_back({.entry = sample_entry(kind, seed++, testing::Fill::RequiredOnly), .in_trash = false,
                             .history = {}});
  }
  Entry tricky = sample_entry(EntryType::Password, seed++);
  auto& login = std::get<PasswordData>(tricky.data);
  login.password = "   ";
  login.notes = "a & b < c > d \"e\" 'f'\r\nline\ttab ümlaut\x01";
  login.totp_secret = "JBSW Y3DP/%?&=#";
  login.totp_digits.reset();
  tricky.folder_id = orphan_parent;  // no such folder: the entry is in none
  vault.entries.push_back({.entry = tricky, .in_trash = false, .history = {}});
  Entry wifi = sample_entry(EntryType::WiFi, seed++);
  std::get<WiFiData>(wifi.data).wifi_password = printable_random(40);
  std::get<WiFiData>(wifi.data).notes = printable_random(200);
  vault.entries.push_back({.entry = wifi, .in_trash = false, .history = {}});
  Entry trashed = sample_entry(EntryType::CreditCard, seed++);
  trashed.folder_id = banking;
  vault.entries.push_back({.entry = trashed, .in_trash = true, .history = {}});
  Entry changed = sample_entry(EntryType::Password, seed++);
  changed.folder_id = work;
  vault.entries.push_back(
      {.entry = changed,
       .in_trash = false,
       .history = {sample_entry(EntryType::Password, seed++), sample_entry(EntryType::Password, seed++)}});
  for (Entry& old : vault.entries.back().history) old.id = changed.id;
  return vault;
}

// What reading gives back: the same, times to the second, in no folder
// where the folder was not there.
VaultExport as_carried(VaultExport vault) {
  for (auto& folder : vault.folders) {
    folder.created_at = to_the_second(folder.created_at);
    folder.updated_at = to_the_second(folder.updated_at);
  }
  for (auto& item : vault.entries) {
    const auto& folders = vault.folders;
    const bool known = std::ranges::any_of(folders, [&](const auto& f) { return f.id == item.entry.folder_id; });
    if (!known) item.entry.folder_id.reset();
    item.entry = as_carried(item.entry);
    for (Entry& old : item.history) {
      old = as_carried(old);
      old.folder_id = item.entry.folder_id;
    }
  }
  return vault;
}

void expect_same(const VaultExport& read, const VaultExport& expected) {
  EXPECT_EQ(read.folders, expected.folders);
  ASSERT_EQ(read.entries.size(), expected.entries.size());
  std::map<std::string, const ExportedEntry*> by_title;
  for (const auto& item : read.entries) by_title[item.entry.title] = &item;
  for (const auto& want : expected.entries) {
    SCOPED_TRACE(want.entry.title);
    ASSERT_TRUE(by_title.contains(want.entry.title));
    const ExportedEntry& got = *by_title[want.entry.title];
    EXPECT_EQ(got.entry, want.entry);
    EXPECT_EQ(got.in_trash, want.in_trash);
    EXPECT_EQ(got.history, want.history);
  }
}

TEST(KeePassXml, OurDocumentReadsBackTheSame) {
  const VaultExport vault = varied_vault();
  const VaultExport expected = as_carried(vault);
  const auto key = crypto::random_array<64>();
  for (const InnerStreamCipher cipher : {InnerStreamCipher::ChaCha20, InnerStreamCipher::Salsa20}) {
    SCOPED_TRACE(static_cast<int>(cipher));
    ProtectedStream writing(cipher, key);
    std::vector<KdbxBinary> binaries;
    const std::string xml = write_keepass_xml(vault, writing, binaries);
    for (std::string_view secret : {"password-0", "private_key-1", "cvv-6", "totp_secret-0"}) {
      EXPECT_FALSE(xml.contains(secret)) << secret;
    }
    ProtectedStream reading(cipher, key);
    auto read = read_keepass_xml(xml, &reading, binaries);
    ASSERT_TRUE(read) << read.error().message;
    expect_same(*read, expected);
  }
  SCOPED_TRACE("in clear");
  auto read = read_keepass_xml(write_keepass_xml(vault), nullptr, {});
  ASSERT_TRUE(read) << read.error().message;
  expect_same(*read, expected);
}


std::string field(const Entry& entry, std::string_view name) {
  auto text = field_text(entry, name);
  if (!text) return "(" + text.error().display() + ")";
  return *text ? std::string((*text)->view()) : "(unset)";
}

// As older KeePass versions export: ISO times, a gzip-compressed attachment
// in Meta, tags split by either separator, and a recycle bin that is turned
// off, so that the group of that name is a folder like any other.
TEST(KeePassXml, ReadsAnOlderExport) {
  constexpr std::string_view xml = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile>
  <Meta>
    <RecycleBinEnabled>False</RecycleBinEnabled>
    <RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAQ==</RecycleBinUUID>
    <Binaries><Binary ID="7" Compressed="True">H4sIADVdIGsC/8tIzcnJ5wIAIDA6NgYAAAA=</Binary></Binaries>
  </Meta>
  <Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Database</Name>
    <Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID><Name>Recycle Bin</Name>
      <Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Inner</Name>
        <Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Tags>a; b,c</Tags>
          <Times><CreationTime>2019-05-04T03:02:01Z</CreationTime></Times>
          <String><Key>Title</Key><Value ProtectInMemory="True">Old site</Value></String>
          <String><Key>Password</Key><Value ProtectInMemory="True">p w</Value></String>
          <Binary><Key>a.txt</Key><Value Ref="7"/></Binary>
        </Entry>
      </Group>
    </Group>
  </Group></Root>
</KeePassFile>)";
  auto read = read_keepass_xml(xml, nullptr, {});
  ASSERT_TRUE(read) << read.error().message;
  const Uuid bin{.bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const Uuid inner{.bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
  ASSERT_EQ(read->folders.size(), 2);
  EXPECT_EQ(read->folders[0].name, "Recycle Bin");
  EXPECT_EQ(read->folders[1].parent_id, bin);
  ASSERT_EQ(read->entries.size(), 2);
  const Entry& site = read->entries[0].entry;
  EXPECT_EQ(site.id, (Uuid{.bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}}));
  EXPECT_EQ(site.title, "Old site");
  EXPECT_EQ(field(site, "password"), "p w");
  EXPECT_EQ(site.tags, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(site.created_at.to_rfc3339(), "2019-05-04T03:02:01Z");
  EXPECT_EQ(site.folder_id, inner);
  EXPECT_FALSE(read->entries[0].in_trash);
  const Entry& attachment = read->entries[1].entry;
  EXPECT_EQ(attachment.title, "Old site: a.txt");
  EXPECT_EQ(field(attachment, "content"), "hello\n");
  EXPECT_EQ(attachment.folder_id, inner);
}

// KeePass masks a protected attachment of a KDBX 3 file in Meta/Binaries,
// ahead of the entries' protected values in the stream.
TEST(KeePassXml, UnmasksProtectedAttachmentsInMeta) {
  const auto key = crypto::random_array<32>();
  ProtectedStream writing(InnerStreamCipher::Salsa20, key);
  const auto masked = [&writing](std::string text) {
    writing.apply(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return base64_of(text);
  };
  const std::string attachment = masked("hello\n");
  const std::string password = masked("p w");
  const std::string xml = "<KeePassFile><Meta><Binaries><Binary ID=\"0\" Protected=\"True\">" + attachment +
                          "</Binary></Binaries></Meta><Root><Group><Entry>"
                          "<String><Key>Title</Key><Value>Site</Value></String>"
                          "<String><Key>Password</Key><Value Protected=\"True\">" + password + "</Value></String>"
                          "<Binary><Key>a.txt</Key><Value Ref=\"0\"/></Binary></Entry></Group></Root></KeePassFile>";
  ProtectedStream reading(InnerStreamCipher::Salsa20, key);
  auto read = read_keepass_xml(xml, &reading, {});
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->entries.size(), 2);
  EXPECT_EQ(field(read->entries[0].entry, "password"), "p w");
  EXPECT_EQ(field(read->entries[1].entry, "content"), "hello\n");
}

// keepassxc-cli's export leaves attachments out of the document: they are
// given as a KDBX file's inner header gives them.
class KeePassXmlExport : public testing::TempDirTest {
 protected:
  static std::vector<KdbxBinary> binaries_of(std::span<const std::uint8_t> content) {
    std::vector<KdbxBinary> binaries;
    binaries.push_back({.data = crypto::SecretBytes(content), .protect = false});
    return binaries;
  }
};

// A database made by keepassxc-cli and pykeepass (make_keepass_export.py).
TEST_F(KeePassXmlExport, ReadsFieldByField) {
  const std::string command = "/usr/bin/python3 " VANTORO_CLI_TEST_DIR "/make_keepass_export.py " + dir_.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  if (std::filesystem::exists(dir_ / "skipped")) GTEST_SKIP() << testing::read_text(dir_ / "skipped");
  const std::string xml = testing::read_text(dir_ / "export.xml");
  const std::uint8_t attachment[] = {'h', 'e', 'l', 'l', 'o', '\n'};
  auto read = read_keepass_xml(xml, nullptr, binaries_of(attachment));
  ASSERT_TRUE(read) << read.error().message;

  std::map<std::string, std::string> folder_names;
  for (const auto& folder : read->folders) {
    EXPECT_FALSE(folder.parent_id) << folder.name;
    folder_names[folder.id.to_string()] = folder.name;
  }
  struct Expected {
    std::string title;
    EntryType kind;
    std::string folder;  // empty: none
    bool in_trash;
    std::size_t versions;
    std::vector<std::pair<std::string_view, std::string>> fields;
  };
  const Expected cases[] = {
      {"Mail", EntryType::Password, "Work", false, 1,
       {{"username", "alice"}, {"password", "secret & <1>"}, {"url", "https://mail.example"},
        {"notes", "line1\nline2"}, {"totp_secret", "(unset)"}}},
      {"Mail: notes.txt", EntryType::Document, "Work", false, 0,
       {{"filename", "notes.txt"}, {"content", "hello\n"}, {"mime_type", "application/octet-stream"}}},
      {"Old", EntryType::Password, "", true, 0, {{"username", "bob"}, {"url", "(unset)"}, {"notes", "(unset)"}}},
      {"Bank", EntryType::Password, "Home", false, 1,
       {{"username", "sam"}, {"password", "new pass"}, {"url", "https://bank.example"},
        {"notes", "first\n\nBranch: Main St\nPIN: 4321"}, {"totp_secret", "JBSWY3DPEHPK3PXP"},
        {"totp_digits", "6"}, {"totp_period", "30"}, {"tags", "home,money"}}},
      {"Legacy", EntryType::Password, "", false, 0,
       {{"totp_secret", "GEZDGNBVGY3TQOJQ"}, {"totp_digits", "8"}, {"totp_period", "60"}}},
      {"Steam", EntryType::Password, "", false, 0,
       {{"totp_secret", "(unset)"}, {"notes", "TOTP Seed: JBSWY3DPEHPK3PXP\nTOTP Settings: 30;S"}}},
  };
  ASSERT_EQ(read->entries.size(), std::size(cases));
  for (const Expected& want : cases) {
    SCOPED_TRACE(want.title);
    const auto found = std::ranges::find(read->entries, want.title, [](const auto& item) { return item.entry.title; });
    ASSERT_NE(found, read->entries.end());
    const Entry& entry = found->entry;
    EXPECT_EQ(entry.entry_type, want.kind);
    EXPECT_EQ(entry.folder_id ? folder_names[entry.folder_id->to_string()] : "", want.folder);
    EXPECT_EQ(found->in_trash, want.in_trash);
    EXPECT_EQ(found->history.size(), want.versions);
    EXPECT_NE(entry.created_at, DateTime{});
    for (const auto& [name, value] : want.fields) EXPECT_EQ(field(entry, name), value) << name;
  }
  const auto old_password = [&](std::string_view title) {
    const auto found = std::ranges::find(read->entries, title, [](const auto& item) { return item.entry.title; });
    return field(found->history.at(0), "password");
  };
  EXPECT_EQ(old_password("Bank"), "old pass");
  EXPECT_EQ(old_password("Mail"), "secret & <1>");
  EXPECT_EQ(field(std::ranges::find(read->entries, "Old", [](const auto& i) { return i.entry.title; })->entry,
                  "password").size(), 24);

  auto without_attachment = read_keepass_xml(xml, nullptr, {});
  ASSERT_FALSE(without_attachment);
  EXPECT_TRUE(without_attachment.error().message.contains("refers to binary \"0\", which the document does not hold"))
      << without_attachment.error().message;
}

TEST(KeePassXml, RefusesWhatItCannotRead) {
  constexpr std::string_view entry_with_attachment = R"(<KeePassFile><Root><Group><Entry>
    <String><Key>Title</Key><Value>a</Value></String>
    <Binary><Key>f.txt</Key><Value Ref="3"/></Binary></Entry></Group></Root></KeePassFile>)";
  std::string nested;
  for (int i = 0; i < 1002; ++i) nested += "<Group>";
  for (int i = 0; i < 1002; ++i) nested += "</Group>";
  const struct {
    std::string xml;
    std::string message;
  } cases[] = {
      {R"(<?xml version="1.0"?><!DOCTYPE KeePassFile SYSTEM "http://example.com/k.dtd">)"
       "<KeePassFile><Root/></KeePassFile>",
       "KeePass XML: XML with a DTD or entities is refused"},
      {R"(<!DOCTYPE k [<!ENTITY e "expanded">]>)"
       "<KeePassFile><Root><Group><Name>&e;</Name></Group></Root></KeePassFile>",
       "KeePass XML: XML with a DTD or entities is refused"},
      {"<KeePassFile>\n<Root>\n<Group></Root></KeePassFile>",
       "KeePass XML: Start-end tags mismatch at line 3 (byte 30)"},
      {"<Database/>", "KeePass XML: no KeePassFile element: not a KeePass document"},
      {"<KeePassFile><Meta/></KeePassFile>", "KeePass XML: no Root element"},
      {"<KeePassFile><Root/></KeePassFile>", "KeePass XML: no root group (KeePassFile/Root/Group)"},
      {std::string(entry_with_attachment),
       "KeePass XML: line 3: an attachment refers to binary \"3\", which the document does not hold (an XML export "
       "may leave attachments out: import the KDBX file)"},
      {"<KeePassFile><Root><Group>\n<Entry><UUID>not base64</UUID></Entry></Group></Root></KeePassFile>",
       "KeePass XML: line 2: UUID is not base64 of 16 bytes"},
      {"<KeePassFile><Root><Group><Entry><Times>\n<CreationTime>2024-13-01</CreationTime></Times>"
       "</Entry></Group></Root></KeePassFile>",
       "KeePass XML: line 2: CreationTime is not a time"},
      {"<KeePassFile><Root>\n" + nested + "</Root></KeePassFile>",
       "KeePass XML: line 2: groups nested deeper than 1000"},
      {"<KeePassFile><Meta><Binaries>\n<Binary ID=\"0\" Compressed=\"True\">aGVsbG8K</Binary></Binaries></Meta>"
       "<Root><Group/></Root></KeePassFile>",
       "KeePass XML: line 2: an attachment does not unpack: incorrect header check"},
      {"<KeePassFile><Root><Group><Entry>\n<String><Key>Password</Key><Value Protected=\"True\">AAAA</Value></String>"
       "</Entry></Group></Root></KeePassFile>",
       "KeePass XML: line 2: a protected value, but no key stream to unmask it"},
  };
  for (const auto& c : cases) {
    auto read = read_keepass_xml(c.xml, nullptr, {});
    ASSERT_FALSE(read) << c.xml;
    EXPECT_EQ(read.error().status, ExitStatus::Failure);
    EXPECT_EQ(read.error().message, c.message) << c.xml;
  }
}

// The entry as KeePassXC holds it: tags sorted, an access time, no CR.
void as_keepassxc_holds(Entry& entry) {
  std::ranges::sort(entry.tags);
  if (!entry.last_accessed) entry.last_accessed = entry.updated_at;
  if (auto* login = std::get_if<PasswordData>(&entry.data); login && login->notes) std::erase(*login->notes, '\r');
}

// What KeePassXC makes of our export in clear: every kind, field, folder,
// TOTP and version comes back.
TEST_F(KeePassXmlExport, KeePassXcKeepsOurDocument) {
  if (std::system("command -v keepassxc-cli >/dev/null") != 0) GTEST_SKIP() << "keepassxc-cli is not installed";
  VaultExport vault = varied_vault();
  for (ExportedEntry& item : vault.entries) {
    as_keepassxc_holds(item.entry);
    std::ranges::for_each(item.history, as_keepassxc_holds);
  }
  const std::string xml = write_keepass_xml(vault);
  testing::write_bytes(dir_ / "ours.xml", std::vector<std::uint8_t>(xml.begin(), xml.end()));
  // The one attachment (title-18's) is taken from the database KeePassXC made.
  const std::string command = "cd " + dir_.string() +
                              " && printf 'pw\\npw\\n' | keepassxc-cli import -q -p ours.xml ours.kdbx"
                              " && printf 'pw\\n' | keepassxc-cli export -q -f xml ours.kdbx > back.xml"
                              " && printf 'pw\\n' | keepassxc-cli attachment-export -q ours.kdbx title-18 "
                              "filename-18 attachment";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto read = read_keepass_xml(testing::read_text(dir_ / "back.xml"), nullptr,
                               binaries_of(testing::read_bytes(dir_ / "attachment")));
  ASSERT_TRUE(read) << read.error().message;
  expect_same(*read, as_carried(vault));
}

}  // namespace
}  // namespace vantoro::cli
