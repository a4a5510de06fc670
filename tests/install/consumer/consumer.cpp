// An outside program on the installed package: keeps a secret in a new
// vault in the folder it is given, reads it back from the file, and calls
// the installed bridge library.
#include <biometric_auth/biometric_auth.h>
#include <vault/vault.hpp>

#include <cstdio>
#include <filesystem>

namespace {

int failed(const char* step, const vantoro::AppError& error) {
  std::printf("%s failed: %s\n", step, error.display().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path path = std::filesystem::path(argv[1]) / "consumer.qolty";
  vantoro::Entry entry;
  entry.entry_type = vantoro::EntryType::Password;
  entry.title = "mail";
  entry.data = vantoro::PasswordData{.username = "me", .password = "s3cret"};
  vantoro::Uuid id;
  {
    auto vault = vantoro::Vault::create(path, "pa55word!");
    if (!vault) return failed("create", vault.error());
    auto added = vault->add(entry);
    if (!added) return failed("add", added.error());
    id = *added;
    if (auto saved = vault->save(); !saved) return failed("save", saved.error());
  }
  auto vault = vantoro::Vault::open(path, "pa55word!", vantoro::OpenMode::ReadOnly);
  if (!vault) return failed("open", vault.error());
  auto read = vault->get(id);
  if (!read) return failed("get", read.error());
  const auto* login = std::get_if<vantoro::PasswordData>(&read->data);
  if (read->title != "mail" || login == nullptr || login->password != "s3cret") {
    std::puts("the entry read back differs");
    return 1;
  }

  std::int32_t available = -1;
  std::int32_t type = -1;
  std::int32_t error = -1;
  if (biometric_is_available(&available, &type, &error) != 0) {
    std::puts("biometric_is_available failed");
    return 1;
  }
  std::puts("consumer ok");
  return 0;
}
