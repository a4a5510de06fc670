#include "cli/clipboard.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vantoro::cli {
namespace {

using Programs = std::vector<std::string>;

// Stand-ins for the clipboard tools: shell scripts that keep the clipboard
// in the file `store`, log their arguments to `log` and refuse arguments the
// real tool would not understand as meant. Like the real wl-paste, the fake
// ends its output with a newline unless told not to.
const std::vector<std::pair<std::string, std::string>> fake_tools = {
    {"wl-copy", R"(if [ "$1" = --clear ]; then : > "$STORE"; else cat > "$STORE"; fi)"},
    {"wl-paste", R"(cat "$STORE"; [ "$1" = --no-newline ] || echo)"},
    {"xclip", R"([ "$1 $2" = "-selection clipboard" ] || exit 9
case "$3" in -o) cat "$STORE" ;; -i) cat > "$STORE" ;; *) exit 9 ;; esac)"},
    {"xsel", R"([ "$1" = --clipboard ] || exit 9
case "$2" in --output) cat "$STORE" ;; --input) cat > "$STORE" ;; --clear) : > "$STORE" ;; *) exit 9 ;; esac)"},
};

class ClipboardTest : public testing::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    bin_ = dir_ / "bin";
    store_ = dir_ / "store";
    log_ = dir_ / "log";
    std::filesystem::create_directory(bin_);
  }

  // Puts a script named `name` on the test PATH.
  void install(const std::string& name, const std::string& body, bool executable = true) {
    const auto path = bin_ / name;
    std::ofstream(path) << "#!/bin/sh\nSTORE='" << store_.string() << "'\necho \"" << name << " $*\" >> '"
                        << log_.string() << "'\n"
                        << body << "\n";
    using std::filesystem::perms;
    std::filesystem::permissions(path, executable ? perms::owner_all : perms::owner_read | perms::owner_write);
  }
  // Makes the fakes named in `names` the only programs on the test PATH.
  void install_fakes(const Programs& names) {
    std::filesystem::remove_all(bin_);
    std::filesystem::create_directory(bin_);
    for (const auto& [name, body] : fake_tools) {
      if (std::ranges::find(names, name) != names.end()) install(name, body);
    }
  }

  // The clipboard of a session with the given displays ("" for unset).
  Result<Clipboard> find(const std::string& wayland_display, const std::string& display) const {
    return Clipboard::find({bin_.string(), wayland_display, display});
  }
  // The clipboard that uses `tool`, with the fakes it needs installed.
  Result<Clipboard> clipboard_of(const std::string& tool) {
    install_fakes(tool == "wl-copy" ? Programs{"wl-copy", "wl-paste"} : Programs{tool});
    auto clipboard = tool == "wl-copy" ? find("wayland-0", "") : find("", ":0");
    if (clipboard) {
      EXPECT_EQ(clipboard->tool_name(), tool);
    }
    return clipboard;
  }

  void store(const std::string& text) const { std::ofstream(store_, std::ios::binary) << text; }
  std::string stored() const { return testing::read_text(store_); }
  std::string logged() const { return testing::read_text(log_); }

  std::filesystem::path bin_;    // the test PATH
  std::filesystem::path store_;  // the fakes' clipboard
  std::filesystem::path log_;    // the fakes' arguments
};

const std::vector<std::string> tools = {"wl-copy", "xclip", "xsel"};

TEST_F(ClipboardTest, FindChoosesTheSessionsTool) {
  struct Case {
    std::string wayland_display, display;
    Programs installed;
    std::optional<std::string> chosen;  // none: no tool
  };
  const Programs all = {"wl-copy", "wl-paste", "xclip", "xsel"};
  const std::vector<Case> cases = {
      {"wayland-0", ":0", all, "wl-copy"},
      {"wayland-0", "", {"wl-copy", "wl-paste"}, "wl-copy"},
      {"wayland-0", ":0", {"wl-copy", "xclip"}, "xclip"},  // wl-copy alone cannot read back
      {"wayland-0", ":0", {"wl-paste", "xsel"}, "xsel"},
      {"wayland-0", "", {"xclip", "xsel"}, std::nullopt},
      {"", ":0", all, "xclip"},
      {"", ":0", {"xsel"}, "xsel"},
      {"", ":0", {"wl-copy", "wl-paste"}, std::nullopt},
      {"", "", all, std::nullopt},
  };
  for (const auto& c : cases) {
    install_fakes(c.installed);
    const auto clipboard = find(c.wayland_display, c.display);
    SCOPED_TRACE("WAYLAND_DISPLAY=" + c.wayland_display + " DISPLAY=" + c.display);
    if (c.chosen) {
      ASSERT_TRUE(clipboard.has_value()) << clipboard.error().display();
      EXPECT_EQ(clipboard->tool_name(), *c.chosen);
    } else {
      ASSERT_FALSE(clipboard.has_value()) << clipboard->tool_name();
      EXPECT_TRUE(clipboard.error().is(ServiceError::ClipboardError));
    }
  }
}

TEST_F(ClipboardTest, NoToolErrorSaysWhatToInstall) {
  const auto clipboard = find("wayland-0", ":0");
  ASSERT_FALSE(clipboard.has_value());
  EXPECT_EQ(clipboard.error().text(), "no clipboard tool found: install wl-clipboard, xclip or xsel");
}

TEST_F(ClipboardTest, FindSkipsProgramsItMustNotRun) {
  install("xclip", fake_tools[2].second, /*executable=*/false);
  EXPECT_FALSE(find("", ":0").has_value()) << "not executable";

  // A relative PATH entry names the current directory, whatever it is.
  std::filesystem::permissions(bin_ / "xclip", std::filesystem::perms::owner_all);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(bin_);
  const auto clipboard = Clipboard::find({".::bin", "", ":0"});
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(clipboard.has_value());
}

TEST_F(ClipboardTest, CopyAndPasteRoundTripThroughEveryTool) {
  // The large text outgrows both the pipe's buffer and the first read.
  const std::vector<std::string> texts = {"s3cret", "s3cret with spaces\nand a last newline\n",
                                          "s3cret" + std::string(1 << 20, 'x'), ""};
  for (const auto& tool : tools) {
    const auto clipboard = clipboard_of(tool);
    ASSERT_TRUE(clipboard.has_value());
    for (const auto& text : texts) {
      SCOPED_TRACE(tool + " with " + std::to_string(text.size()) + " bytes");
      ASSERT_TRUE(clipboard->copy(text).has_value());
      EXPECT_EQ(stored(), text);
      const auto pasted = clipboard->paste();
      ASSERT_TRUE(pasted.has_value()) << pasted.error().display();
      EXPECT_EQ(pasted->view(), text);
    }
    EXPECT_EQ(logged().find("s3cret"), std::string::npos) << "the text went through the arguments";
  }
}

TEST_F(ClipboardTest, ClearsOnlyWhatItCopied) {
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool);
    const auto clipboard = clipboard_of(tool);
    ASSERT_TRUE(clipboard.has_value());
    ASSERT_TRUE(clipboard->copy("s3cret").has_value());
    const auto cleared = clear_after(*clipboard, "s3cret", std::chrono::seconds(0));
    ASSERT_TRUE(cleared.has_value()) << cleared.error().display();
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(stored(), "");

    ASSERT_TRUE(clipboard->copy("s3cret").has_value());
    store("copied by someone else");
    const auto kept = clear_after(*clipboard, "s3cret", std::chrono::seconds(0));
    ASSERT_TRUE(kept.has_value()) << kept.error().display();
    EXPECT_FALSE(*kept);
    EXPECT_EQ(stored(), "copied by someone else");
  }
}

TEST_F(ClipboardTest, CopyFailsWhenTheToolFails) {
  struct Case {
    std::string wl_copy, error;
  };
  const std::vector<Case> cases = {
      {"cat > /dev/null; exit 1", "wl-copy exited with status 1"},
      {"kill -9 $$", "wl-copy was ended by signal 9"},
      // Stops reading before the text fits in the pipe: the write meets
      // EPIPE, and SIGPIPE must not end the process.
      {"exit 0", "could not write to wl-copy: Broken pipe"},
  };
  install("wl-paste", fake_tools[1].second);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wl_copy);
    install("wl-copy", c.wl_copy);
    const auto clipboard = find("wayland-0", "");
    ASSERT_TRUE(clipboard.has_value());
    const auto copied = clipboard->copy(std::string(1 << 20, 'x'));
    ASSERT_FALSE(copied.has_value());
    EXPECT_TRUE(copied.error().is(ServiceError::ClipboardError));
    EXPECT_EQ(copied.error().text(), c.error);
  }
}

TEST_F(ClipboardTest, AClipboardThatCannotBeReadIsNotCleared) {
  install("wl-copy", fake_tools[0].second);
  install("wl-paste", "exit 1");
  const auto clipboard = find("wayland-0", "");
  ASSERT_TRUE(clipboard.has_value());
  ASSERT_TRUE(clipboard->copy("s3cret").has_value());
  const auto pasted = clipboard->paste();
  ASSERT_FALSE(pasted.has_value());
  EXPECT_EQ(pasted.error().text(), "wl-paste exited with status 1");
  const auto cleared = clipboard->clear_if_unchanged("s3cret");
  ASSERT_FALSE(cleared.has_value());
  EXPECT_TRUE(cleared.error().is(ServiceError::ClipboardError));
  EXPECT_EQ(stored(), "s3cret");
}

}  // namespace
}  // namespace vantoro::cli
