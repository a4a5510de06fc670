/*
 * Maps core errors to exit statuses: a missing entry becomes NoEntry, any error while opening
 * becomes CannotOpen, and a decryption failure gets a wrong-password hint.
 */
#include "cli/failure.hpp"

namespace vantoro::cli {

Failure failure_of(const AppError& error) {
  if (error.is(ServiceError::EntryNotFound)) return {ExitStatus::NoEntry, error.display()};
  return {ExitStatus::Failure, error.display()};
}

Failure open_failure_of(const AppError& error) {
  if (error.is(CryptoError::DecryptionError)) {
    return {ExitStatus::CannotOpen, "wrong password, or the vault is damaged (" + error.display() + ")"};
  }
  return {ExitStatus::CannotOpen, error.display()};
}

}  // namespace vantoro::cli
