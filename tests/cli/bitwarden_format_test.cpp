// Bitwarden's JSON export: each item kind field by field, its folder
// nesting, and the texts that are refused.
#include "cli/bitwarden_format.hpp"

#include <gtest/gtest.h>

namespace vantoro::cli {
namespace {

// As Bitwarden writes it: nulls for what is unset, "Work/Banking" listed
// before "Work", "Personal" never listed but the parent of two folders.
constexpr std::string_view bitwarden_export = R"({
  "encrypted": false,
  "folders": [
    {"id": "0b8f3c1e-2d4a-4f6b-9c8d-7e6f5a4b3c21", "name": "Work/Banking"},
    {"id": "1c9e4d2f-3e5b-4a7c-8d9e-8f7a6b5c4d32", "name": "Work"},
    {"id": "2daf5e3a-4f6c-4b8d-9eaf-9a8b7c6d5e43", "name": "Personal/Travel"},
    {"id": "3eba6f4b-5a7d-4c9e-8fba-ab9c8d7e6f54", "name": "Personal/Visas"}
  ],
  "items": [
    {"id": "4fcb7a5c-6b8e-4daf-9acb-bcad9e8f7a65", "organizationId": null,
     "folderId": "0b8f3c1e-2d4a-4f6b-9c8d-7e6f5a4b3c21", "type": 1, "reprompt": 0,
     "name": "Bank", "notes": "Shared with Sam.", "favorite": true,
     "fields": [
       {"name": "Security question", "value": "Blue", "type": 0, "linkedId": null},
       {"name": "PIN", "value": "4321", "type": 1, "linkedId": null},
       {"name": "Remember device", "value": "true", "type": 2, "linkedId": null},
       {"name": "Linked", "value": null, "type": 3, "linkedId": 100}
     ],
     "login": {"uris": [{"match": null, "uri": "https://bank.example/login"},
                        {"match": 0, "uri": "https://m.bank.example"}],
               "username": "sam@mail.example", "password": "s3cret pass", "totp": "JBFHX9CSUMMI2IFV",
               "fido2Credentials": []},
     "passwordHistory": [{"lastUsedDate": "2023-12-01T00:00:00.000Z", "password": "old"}],
     "collectionIds": null,
     "creationDate": "2024-01-15T10:30:00.000Z", "revisionDate": "2024-03-02T08:00:00.123Z",
     "deletedDate": null},
    {"id": "5adc8b6d-7c9f-4eba-8bdc-cdbeaf9a8b76", "folderId": null, "type": 2, "name": "Door codes",
     "notes": "Front 1234\nBack 5678", "favorite": false, "secureNote": {"type": 0},
     "fields": [{"name": "Building", "value": "B", "type": 0, "linkedId": null}],
     "passwordHistory": null,
     "creationDate": "2024-01-15T10:30:00.000Z", "revisionDate": "2024-01-15T10:30:00.000Z",
     "deletedDate": "2024-04-01T00:00:00.000Z"},
    {"id": "6bed9c7e-8daf-4fcb-9ced-decfba0b9c87", "folderId": "2daf5e3a-4f6c-4b8d-9eaf-9a8b7c6d5e43",
     "type": 3, "name": "", "notes": null, "favorite": false,
     "card": {"cardholderName": "Sam Doe", "brand": "Visa", "number": "4111111111111111",
              "expMonth": "3", "expYear": "2027", "code": "123"},
     "creationDate": "2024-01-15T10:30:00.000Z", "revisionDate": "2024-01-15T10:30:00.000Z",
     "deletedDate": null},
    {"id": "not-a-uuid", "folderId": "no-such-folder", "type": 4, "name": "Sam", "notes": "ID docs",
     "favorite": false,
     "identity": {"title": "Dr", "firstName": "Sam", "middleName": "Q", "lastName": "Doe",
                  "address1": "1 Main St", "address2": "Flat 2", "address3": null, "city": "Munich",
                  "state": "Bavaria", "postalCode": "80331", "country": "DE", "company": "Acme",
                  "email": "sam@mail.example", "phone": "+49 89 1234", "ssn": "123-45-6789",
                  "username": "samq", "passportNumber": "P123", "licenseNumber": null},
     "creationDate": "2024-01-15T10:30:00.000Z", "revisionDate": "yesterday", "deletedDate": null}
  ]
})";

// The expected creation time, in whole seconds since the Unix epoch. Every creationDate in the
// export ends in .000, so entries that state it must convert with zero nanoseconds.
constexpr DateTime created = {.seconds = 1'705'314'600, .nanos = 0};  // 2024-01-15T10:30:00Z

// Parses a UUID literal the test knows to be well formed. value() throws if it is not, which shows
// up as a test error rather than a failed expectation.
Uuid uuid(std::string_view text) { return Uuid::parse(text).value(); }

// Looks folders up by their stored name, which the reader keeps as the last path segment
// ("Banking", not "Work/Banking").
const folders::FolderData* folder_named(const VaultExport& vault, std::string_view name) {
  for (const auto& folder : vault.folders) {
    if (folder.name == name) return &folder;
  }
  // ADD_FAILURE lets the test go on, so callers must check the pointer. The ASSERT_TRUE over all
  // five results stops the test before any null is dereferenced.
  ADD_FAILURE() << "no folder " << name;
  return nullptr;
}

// Four listed folders plus one the reader makes up give five. "Work/Banking" comes first yet must
// attach to the later, listed "Work" by its id. "Personal" is never listed, so its two children
// must share one generated, non-nil parent rather than each making its own.
TEST(BitwardenFormat, NestsFoldersByTheirNamesReusingListedAndSharedParents) {
  const auto read = read_bitwarden_json(bitwarden_export);
  ASSERT_TRUE(read) << read.error().message;
  // A second made-up "Personal", or a made-up "Work" beside the listed one, would raise this count
  // above five.
  ASSERT_EQ(read->folders.size(), 5u);
  const auto* work = folder_named(*read, "Work");
  const auto* banking = folder_named(*read, "Banking");
  const auto* personal = folder_named(*read, "Personal");
  const auto* travel = folder_named(*read, "Travel");
  const auto* visas = folder_named(*read, "Visas");
  ASSERT_TRUE(work && banking && personal && travel && visas);
  // The listed parent keeps the id from the export even though a child named it first.
  EXPECT_EQ(work->id, uuid("1c9e4d2f-3e5b-4a7c-8d9e-8f7a6b5c4d32"));
  EXPECT_EQ(work->parent_id, std::nullopt);
  EXPECT_EQ(banking->id, uuid("0b8f3c1e-2d4a-4f6b-9c8d-7e6f5a4b3c21"));
  EXPECT_EQ(banking->parent_id, work->id);
  EXPECT_FALSE(personal->id.is_nil());
  EXPECT_EQ(personal->parent_id, std::nullopt);
  EXPECT_EQ(travel->parent_id, personal->id);
  EXPECT_EQ(visas->parent_id, personal->id);
}

// Each entry unpacks into the entry, its trash flag and its history; the history is not checked
// here.
TEST(BitwardenFormat, ReadsEachItemKindFieldByField) {
  const auto read = read_bitwarden_json(bitwarden_export);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->entries.size(), 4u);

  const auto& [login, login_trashed, login_history] = read->entries[0];
  EXPECT_EQ(login.entry_type, EntryType::Password);
  EXPECT_EQ(login.id, uuid("4fcb7a5c-6b8e-4daf-9acb-bcad9e8f7a65"));
  EXPECT_EQ(login.title, "Bank");
  EXPECT_TRUE(login.is_favorite);
  EXPECT_EQ(login.folder_id, uuid("0b8f3c1e-2d4a-4f6b-9c8d-7e6f5a4b3c21"));
  EXPECT_EQ(login.created_at, created);
  // The revision timestamp's fraction of .123 becomes 123'000'000 nanoseconds.
  EXPECT_EQ(login.updated_at, (DateTime{.seconds = 1'709'366'400, .nanos = 123'000'000}));
  EXPECT_FALSE(login_trashed);
  const auto& password = std::get<PasswordData>(login.data);
  EXPECT_EQ(password.username, "sam@mail.example");
  EXPECT_EQ(password.password, "s3cret pass");
  // Only the first URI fills url; the second one is carried into notes instead.
  EXPECT_EQ(password.url, "https://bank.example/login");
  EXPECT_EQ(password.totp_secret, "JBFHX9CSUMMI2IFV");
  // Notes are the item's own notes, a blank line, then one "Label: value" line for each extra URI
  // and then each custom field in order, with no trailing newline. The linked field, whose value
  // is null, adds nothing, and the boolean field's text "true" is kept as is.
  EXPECT_EQ(password.notes, "Shared with Sam.\n\nURI: https://m.bank.example\nSecurity question: Blue\nPIN: 4321\n"
                            "Remember device: true");

  const auto& [note, note_trashed, note_history] = read->entries[1];
  EXPECT_EQ(note.entry_type, EntryType::Note);
  EXPECT_EQ(note.folder_id, std::nullopt);
  EXPECT_FALSE(note.is_favorite);
  // A non-null deletedDate marks the item as trashed, but the entry is still read and returned.
  EXPECT_TRUE(note_trashed);
  // For a note, the item's notes text becomes the content, and the custom fields go to the
  // separate notes member.
  EXPECT_EQ(std::get<NoteData>(note.data).content, "Front 1234\nBack 5678");
  EXPECT_EQ(std::get<NoteData>(note.data).notes, "Building: B");

  const auto& [card, card_trashed, card_history] = read->entries[2];
  EXPECT_EQ(card.entry_type, EntryType::CreditCard);
  // An empty name is replaced by a placeholder title rather than refused.
  EXPECT_EQ(card.title, "(untitled)");
  EXPECT_EQ(card.folder_id, uuid("2daf5e3a-4f6c-4b8d-9eaf-9a8b7c6d5e43"));
  EXPECT_FALSE(card_trashed);
  const auto& card_data = std::get<CreditCardData>(card.data);
  EXPECT_EQ(card_data.cardholder, "Sam Doe");
  EXPECT_EQ(card_data.number, "4111111111111111");
  // expMonth "3" is zero-padded to two digits and joined to expYear with a slash.
  EXPECT_EQ(card_data.expiry, "03/2027");
  EXPECT_EQ(card_data.cvv, "123");
  // The export has no bank name, so it stays unset, and the brand is kept as a labelled line in
  // notes.
  EXPECT_EQ(card_data.bank_name, std::nullopt);
  EXPECT_EQ(card_data.notes, "Brand: Visa");

  const auto& [identity, identity_trashed, identity_history] = read->entries[3];
  EXPECT_EQ(identity.entry_type, EntryType::Profile);
  // An id that is not a UUID reads as the nil UUID instead of failing the import. A folderId
  // naming no listed folder leaves the entry in no folder, and an unreadable revisionDate gives a
  // default DateTime.
  EXPECT_TRUE(identity.id.is_nil());
  EXPECT_EQ(identity.folder_id, std::nullopt);
  EXPECT_EQ(identity.updated_at, DateTime{});
  const auto& profile = std::get<ProfileData>(identity.data);
  EXPECT_EQ(profile.first_name, "Sam");
  EXPECT_EQ(profile.last_name, "Doe");
  EXPECT_EQ(profile.email, "sam@mail.example");
  EXPECT_EQ(profile.phone, "+49 89 1234");
  // address1 and address2 are joined by a newline; the null address3 adds no line.
  EXPECT_EQ(profile.address, "1 Main St\nFlat 2");
  EXPECT_EQ(profile.city, "Munich");
  EXPECT_EQ(profile.postal_code, "80331");
  EXPECT_EQ(profile.country, "DE");
  EXPECT_EQ(profile.social_security_number, "123-45-6789");
  EXPECT_EQ(profile.date_of_birth, std::nullopt);
  // Identity members with no profile field become labelled lines after the item's notes and a
  // blank line. They follow the order title, middle name, state, company, username, passport
  // number, and the null licenseNumber is left out.
  EXPECT_EQ(profile.notes, "ID docs\n\nTitle: Dr\nMiddle name: Q\nState: Bavaria\nCompany: Acme\nUsername: samq\n"
                           "Passport number: P123");
}

// Expiry is "MM/YYYY" when both parts are given, and the padded month alone when the year is null.
// It is the year alone when the month is empty, and empty when neither is present.
TEST(BitwardenFormat, ReadsACardsExpiryFromWhatIsGiven) {
  const struct {
    std::string card;
    std::string expiry;
  } cases[] = {
      {R"({"expMonth": "12", "expYear": "2030"})", "12/2030"},
      {R"({"expMonth": "7", "expYear": null})", "07"},
      {R"({"expMonth": "", "expYear": "2030"})", "2030"},
      {R"({"expMonth": null})", ""},
  };
  for (const auto& [card, expiry] : cases) {
    SCOPED_TRACE(card);
    // Each card object is wrapped into a one-item export of type 3, so only the card member varies
    // between cases.
    const auto read = read_bitwarden_json(R"({"items": [{"type": 3, "name": "C", "card": )" + card + "}]}");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(std::get<CreditCardData>(read->entries.at(0).entry.data).expiry, expiry);
  }
}

// Each malformed text must fail with ExitStatus::Failure and an exact message. Item errors count
// items from 1 and quote the item's name, or "" when it has none, so the bad login placed after a
// good one is reported as item 2.
TEST(BitwardenFormat, RefusesWhatIsNoUnencryptedExportNamingTheItemAndMember) {
  const std::string login = R"({"type": 1, "name": "Mail", "login": {"password": "p"}})";
  const struct {
    std::string name;
    std::string text;
    std::string message;
  } cases[] = {
      {"not JSON", "{\"items\": [", "not a Bitwarden export: the text is not JSON"},
      {"not an object", "[]", "not a Bitwarden export: the text is not a JSON object"},
      {"encrypted", R"({"encrypted": true, "passwordProtected": true, "data": "2.abc|def"})",
       "an encrypted Bitwarden export: export it again unencrypted (this program cannot open Bitwarden's "
       "encryption)"},
      {"no items", R"({"encrypted": false, "folders": []})", "not a Bitwarden export: no \"items\" array"},
      {"items not an array", R"({"items": {}})", "not a Bitwarden export: no \"items\" array"},
      {"folders not an array", R"({"folders": {}, "items": []})", "not a Bitwarden export: folders is not an array"},
      {"folder name not a text", R"({"folders": [{"id": "x", "name": 3}], "items": []})",
       "not a Bitwarden export: folders[0].name is not a text"},
      {"item not an object", R"({"items": [7]})", "Bitwarden item 1 (\"\"): not an object"},
      {"unknown type", R"({"items": [{"type": 5, "name": "Server key"}]})",
       "Bitwarden item 1 (\"Server key\"): unknown type 5"},
      {"no type", R"({"items": [{"name": "Odd"}]})", "Bitwarden item 1 (\"Odd\"): no type"},
      {"type not an integer", R"({"items": [{"type": "1", "name": "Odd"}]})",
       "Bitwarden item 1 (\"Odd\"): type is not an integer"},
      {"password not a text", R"({"items": [)" + login + R"(, {"type": 1, "name": "Bank", "login": {"password": 1}}]})",
       "Bitwarden item 2 (\"Bank\"): login.password is not a text"},
      {"uri not an object", R"({"items": [{"type": 1, "name": "Bank", "login": {"uris": ["https://b.example"]}}]})",
       "Bitwarden item 1 (\"Bank\"): login.uris[0] is not an object"},
      {"custom value not a text", R"({"items": [{"type": 2, "name": "N", "fields": [{"name": "a", "value": 1}]}]})",
       "Bitwarden item 1 (\"N\"): fields[0].value is not a text"},
      {"favorite not a flag", R"({"items": [{"type": 2, "name": "N", "favorite": "yes"}]})",
       "Bitwarden item 1 (\"N\"): favorite is not true or false"},
      {"card not an object", R"({"items": [{"type": 3, "name": "C", "card": []}]})",
       "Bitwarden item 1 (\"C\"): card is not an object"},
  };
  for (const auto& [name, text, message] : cases) {
    SCOPED_TRACE(name);
    const auto read = read_bitwarden_json(text);
    // ASSERT_FALSE ends the whole test on a success, before error() could be read from a value
    // that holds none.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, ExitStatus::Failure);
    EXPECT_EQ(read.error().message, message);
  }
}

// Detection needs the export's own shape: even an encrypted export counts. This program's own
// export, a top-level array and CSV text must all be answered false.
TEST(BitwardenFormat, TellsItsExportsFromOtherTexts) {
  const struct {
    std::string_view text;
    bool is_bitwarden;
  } cases[] = {
      {bitwarden_export, true},
      {R"({"encrypted": true, "data": "2.abc|def"})", true},
      {R"({"format": "vantoro", "version": 1, "folders": [], "entries": []})", false},
      {R"([{"items": []}])", false},
      {"name,url,username,password,note\n", false},
  };
  for (const auto& [text, is_bitwarden] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(looks_like_bitwarden(WipedJson(text).json), is_bitwarden);
  }
}

}  // namespace
}  // namespace vantoro::cli
