#pragma once

namespace vantoro::process {

// Keeps the process's memory (master key, decrypted entries, relayed
// messages) out of core files and away from debuggers of the same user:
// the core file size limit becomes 0 (soft and hard) and the process stops
// being dumpable, which on Linux also refuses ptrace attachment and makes
// /proc/<pid>/mem unreadable to other processes; on macOS the process denies
// debugger attachment instead. Call first thing in main, before any secret is
// read. Best effort: a step the system refuses is skipped, the rest still run.
void harden_process() noexcept;

}  // namespace vantoro::process
