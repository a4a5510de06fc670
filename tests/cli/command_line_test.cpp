// The words of a command, and the entry a command names.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include "cli/entry_lookup.hpp"
#include "cli/shell.hpp"

namespace vantoro::cli {
namespace {

// The last two words are dropped for the first parse. That parse shows that options may sit
// between the vault and the title, and that --set values keep their order in both the spaced and
// "=" forms. It also shows that a flag given without a value reports present yet has no value.
TEST(CommandLine, OptionsGoAnywhereAfterTheCommandAndKeepTheirOrder) {
  const std::vector<std::string> words = {"edit", "--set", "a=1", "v.qolty", "--set=b=2", "Mail", "--generate",
                                          "--", "--not-an-option"};
  auto parsed = parse_command_line(std::vector<std::string>(words.begin(), words.end() - 2));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->vault, "v.qolty");
  EXPECT_EQ(parsed->operands, std::vector<std::string>{"Mail"});
  EXPECT_EQ(parsed->values("set"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_TRUE(parsed->has("generate"));
  EXPECT_EQ(parsed->value("generate"), std::nullopt);

  // After "--" every word is an operand, even one that starts with dashes.
  auto ended = parse_command_line(std::vector<std::string>{"show", "v", "--", "--odd-title"});
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->operands, std::vector<std::string>{"--odd-title"});
  // In the shell no vault word is expected, so "Mail" is taken as the operand rather than as the
  // vault.
  auto in_shell = parse_command_line(std::vector<std::string>{"show", "Mail", "--json"}, /*in_shell=*/true);
  ASSERT_TRUE(in_shell);
  EXPECT_EQ(in_shell->operands, std::vector<std::string>{"Mail"});
}

// Every case fails with ExitStatus::Usage. Option errors are prefixed with the command's name, and
// a command missing its operands prints its own usage line.
TEST(CommandLine, WordsACommandDoesNotTakeAreUsageErrors) {
  const struct {
    std::vector<std::string> words;
    std::string message;
  } cases[] = {
      {{}, "no command given (try --help)"},
      {{"frobnicate"}, "unknown command 'frobnicate' (try --help)"},
      {{"ls", "v", "--colour"}, "ls: unknown option --colour"},
      {{"ls", "v", "--json=yes"}, "ls: --json takes no value"},
      {{"ls", "v", "--kind"}, "ls: --kind needs a value"},
      {{"show", "v"}, "usage: vantoro show VAULT ENTRY [--field VALUE] [--show-protected] [--json]"},
      {{"generate", "--password-file", "f"}, "generate: unknown option --password-file"},
  };
  for (const auto& [words, message] : cases) {
    auto parsed = parse_command_line(words);
    ASSERT_FALSE(parsed) << message;
    EXPECT_EQ(parsed.error().status, ExitStatus::Usage);
    EXPECT_EQ(parsed.error().message, message);
  }
}

// Runs of spaces separate words, and single or double quotes group text. A backslash keeps a space
// inside a word, and an empty quoted pair yields an empty word. An unclosed quote gives no words
// at all rather than a partial list.
TEST(CommandLine, AShellLineSplitsIntoWordsAsAShellWould) {
  const struct {
    std::string_view line;
    std::optional<std::vector<std::string>> words;
  } cases[] = {
      {"  ls   --json ", std::vector<std::string>{"ls", "--json"}},
      {"add --title 'Two words' --set \"notes=it's\"", std::vector<std::string>{"add", "--title", "Two words",
                                                                               "--set", "notes=it's"}},
      {"show a\\ b ''", std::vector<std::string>{"show", "a b", ""}},
      {"show 'unclosed", std::nullopt},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(split_words(line), words) << line;
}

// Builds a row from a UUID literal known to parse; the dereference assumes the parse succeeded.
EntryRow row(const char* id, std::string title, bool in_trash = false) {
  EntryRow row;
  row.id = *Uuid::parse(id);
  row.title = std::move(title);
  row.in_trash = in_trash;
  return row;
}

// A full id, an id prefix written in any case and with or without dashes, or a title must name
// exactly one entry. Under LiveFirst a title found only in the trash still resolves, and a title
// shared by a live and a trashed entry picks the live one. Trash looks only among trashed entries,
// and every failure reports NoEntry.
TEST(EntryLookup, AnIdAPrefixOrATitleNamesOneEntryOrFailsListingThem) {
  const std::vector<EntryRow> rows = {
      row("0badcafe-0000-4000-8000-000000000001", "Mail"),
      row("0badcafe-1111-4000-8000-000000000002", "Twin"),
      row("5eed0000-0000-4000-8000-000000000003", "Twin"),
      row("5eed1111-0000-4000-8000-000000000004", "Gone", true),
      row("5eed2222-0000-4000-8000-000000000005", "Both", true),
      row("5eed3333-0000-4000-8000-000000000006", "Both"),
  };
  const struct {
    std::string given;
    TitleScope scope;
    std::optional<std::size_t> found;  // the row's index, or a failure
  } cases[] = {
      {"0badcafe-0000-4000-8000-000000000001", TitleScope::LiveFirst, 0},
      {"0BADCAFE1111", TitleScope::LiveFirst, 1},
      {"5eed0000", TitleScope::LiveFirst, 2},
      {"0badcafe", TitleScope::LiveFirst, std::nullopt},  // two ids start so
      {"0badcaf", TitleScope::LiveFirst, std::nullopt},   // too short for a prefix, no such title
      {"Mail", TitleScope::LiveFirst, 0},
      {"Twin", TitleScope::LiveFirst, std::nullopt},
      {"Gone", TitleScope::LiveFirst, 3},  // only in the trash
      {"Both", TitleScope::LiveFirst, 5},
      {"Both", TitleScope::Trash, 4},
      {"Mail", TitleScope::Trash, std::nullopt},
  };
  for (const auto& [given, scope, found] : cases) {
    SCOPED_TRACE(given);
    auto entry = find_entry(rows, given, scope);
    if (found) {
      ASSERT_TRUE(entry) << entry.error().message;
      EXPECT_EQ(entry->id, rows[*found].id);
    } else {
      ASSERT_FALSE(entry);
      EXPECT_EQ(entry.error().status, ExitStatus::NoEntry);
    }
  }
  // An ambiguous title's message gives the count and then each matching id on its own indented
  // line, in row order.
  EXPECT_EQ(find_entry(rows, "Twin").error().message,
            "title 'Twin' names 2 entries:\n  0badcafe-1111-4000-8000-000000000002\n"
            "  5eed0000-0000-4000-8000-000000000003");
}

}  // namespace
}  // namespace vantoro::cli
