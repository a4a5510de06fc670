// merge: other copies of the vault taken in, in one save under the vault's
// lock; with --conflicts, the copies a file-sync service left beside it.
#include <filesystem>
#include <optional>

#include "cli/commands.hpp"
#include "cli/conflict_copies.hpp"
#include "cli/output.hpp"
#include "text/text_fill.hpp"

namespace vantoro::cli::detail {
namespace {

namespace fs = std::filesystem;

// One copy to merge, open read-only, and what merging it did.
struct Copy {
  fs::path path;
  Vault vault;
  // Filled by the merge, and left empty for a dry run that fails before it.
  MergeReport report;
};

// A copy that could not be opened, and why.
struct Unopened {
  fs::path path;
  std::string reason;
};

Json merged_json(const std::vector<MergedEntry>& entries) {
  Json list = Json::array();
  for (const MergedEntry& entry : entries) {
    // Every merged entry is listed with its full id, its title and the names of its conflicts.
    list.push_back({{"id", entry.id.to_string()}, {"title", entry.title}, {"conflicts", entry.conflicts}});
  }
  return list;
}

void print_json(const std::vector<Copy>& copies, const std::vector<Unopened>& unopened, bool dry_run, Console console) {
  Json merged = Json::array();
  for (const Copy& copy : copies) {
    merged.push_back({{"path", copy.path.string()},
                      {"added", merged_json(copy.report.added)},
                      {"changed", merged_json(copy.report.changed)},
                      {"removed", merged_json(copy.report.removed)}});
  }
  Json left = Json::array();
  for (const Unopened& copy : unopened) left.push_back({{"path", copy.path.string()}, {"error", copy.reason}});
  // Copies that could not be opened are listed under not_merged with the reason, beside those
  // merged.
  console.out << Json{{"dry_run", dry_run}, {"merged", merged}, {"not_merged", left}}.dump(2) << '\n';
}

void print_entries(std::string_view change, const std::vector<MergedEntry>& entries, Console console) {
  std::string label(change);
  // The change word is padded to 8 columns so the ids line up: "added" becomes "added   ".
  label.resize(8, ' ');
  for (const MergedEntry& entry : entries) {
    // Only the first 8 characters of the id are shown.
    console.out << text::fill_text("  {}{}  {}", label, entry.id.to_string().substr(0, 8), entry.title);
    for (std::size_t i = 0; i < entry.conflicts.size(); ++i) {
      // For example, two conflicts a and b end the line with "  (conflict: a, b)".
      console.out << (i == 0 ? "  (conflict: " : ", ") << entry.conflicts[i];
    }
    console.out << (entry.conflicts.empty() ? "\n" : ")\n");
  }
}

void print_text(const std::vector<Copy>& copies, bool dry_run, Console console) {
  for (const Copy& copy : copies) {
    const MergeReport& report = copy.report;
    console.out << text::fill_text("{} {}: {} added, {} changed, {} removed\n", dry_run ? "would merge" : "merged",
                                   copy.path.string(), report.added.size(), report.changed.size(),
                                   report.removed.size());
    print_entries("added", report.added, console);
    print_entries("changed", report.changed, console);
    print_entries("removed", report.removed, console);
  }
}

// The copies the invocation names, or finds with --conflicts.
std::expected<std::vector<fs::path>, Failure> copies_to_merge(const Invocation& invocation, const Session& session) {
  const bool conflicts = invocation.has("conflicts");
  // With --conflicts the copies are found, so naming any is a usage error, and without it at least
  // one must be named.
  if (conflicts && !invocation.operands.empty()) return usage_error("merge: --conflicts finds the copies: name none");
  if (!conflicts && invocation.operands.empty()) return usage_error("merge: name the copies to merge, or --conflicts");
  // --keep only matters when conflict copies would be moved aside.
  if (!conflicts && invocation.has("keep")) return usage_error("merge: --keep goes with --conflicts");
  if (conflicts) return conflict_copies(session.path());
  return std::vector<fs::path>(invocation.operands.begin(), invocation.operands.end());
}

}  // namespace

Outcome run_merge(const Invocation& invocation, Session& session, PasswordSource& passwords, Console console) {
  auto paths = copies_to_merge(invocation, session);
  if (!paths) return std::unexpected(paths.error());
  const bool conflicts = invocation.has("conflicts");
  const bool dry_run = invocation.has("dry-run");
  // An error getting the password ends the command; an empty result falls back to the vault's
  // password.
  auto given = passwords.copies_password();
  if (!given) return std::unexpected(given.error());
  // Without a password of their own, the copies are tried with the vault's.
  const std::string_view password = *given ? (*given)->view() : session.password();

  std::vector<Copy> copies;
  std::vector<Unopened> unopened;
  for (const fs::path& path : *paths) {
    // Copies are only read; the changes go into the session's vault.
    auto vault = Vault::open(path, password, OpenMode::ReadOnly);
    if (vault) {
      copies.push_back({path, std::move(*vault), {}});
      continue;
    }
    Failure failure = open_failure_of(vault.error());
    failure.message = text::fill_text("{}: {}", path.string(), failure.message);
    // A conflict copy that cannot be opened is reported and left alone.
    if (!conflicts) return std::unexpected(failure);
    console.err << text::fill_text("vantoro: {} (left where it is)\n", failure.message);
    unopened.push_back({path, vault.error().display()});
  }
  // With no copy opened, the vault is neither changed nor saved.
  if (!copies.empty()) {
    auto merged = session.change(
        [&](Vault& vault) -> Outcome {
          for (Copy& copy : copies) {
            // Each copy is merged in turn into the same vault, so a later copy is merged over the
            // earlier ones, and the first failure stops the rest with its path in front.
            auto report = vault.merge(copy.vault);
            if (!report) {
              Failure failure = failure_of(report.error());
              failure.message = text::fill_text("{}: {}", copy.path.string(), failure.message);
              return std::unexpected(failure);
            }
            copy.report = std::move(*report);
          }
          return {};
        },
        /*saves_itself=*/dry_run);  // a dry run is never saved
    if (!merged) return merged;
  }
  // Only once the merge is saved do the copies leave.
  if (conflicts && !dry_run && !invocation.has("keep")) {
    for (const Copy& copy : copies) {
      // The first copy that cannot be moved aside ends the command, and the copies after it stay
      // where they are.
      if (auto moved = put_aside(session.path(), copy.path); !moved) return moved;
    }
  }
  if (invocation.has("json")) {
    print_json(copies, unopened, dry_run, console);
  } else if (paths->empty()) {
    console.out << text::fill_text("no conflict copies of {}\n", session.path().string());
  } else {
    print_text(copies, dry_run, console);
  }
  if (!unopened.empty()) {
    // Copies that did not open make the command fail even after the others were merged and moved,
    // with a message such as "1 of 3 copies not merged".
    return std::unexpected(Failure{ExitStatus::Failure, text::fill_text("{} of {} copies not merged", unopened.size(),
                                                                        paths->size())});
  }
  return {};
}

}  // namespace vantoro::cli::detail
