/*
 * Test doubles for the platform layer: a scripted LAContext, a factory that makes one per call, a
 * helper that answers prompts from other threads, and a keychain that returns set statuses. Every
 * FakeContext made by fake_contexts shares one ContextScript by reference, reading its answers and
 * appending what it was asked, so a test changes the script between calls and inspects it
 * afterwards; the script must outlive the factory and every context. FakeKeychain likewise records
 * each call in order with its query and attributes. secret builds SecretData from text, and
 * PrintTo lets gtest show SecretData in failure messages.
 */
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "biometric_auth/platform/keychain.hpp"
#include "biometric_auth/platform/la_context.hpp"

namespace vantoro::biometric_auth::testing {

namespace platform = vantoro::biometric_auth::platform;

// What every fake context answers, and what the bridge asked of them.
struct ContextScript {
  platform::LABiometryType biometry_type = platform::LABiometryType::none;
  // By default the policy can be evaluated with no error.
  platform::PolicyCheck check{true, std::nullopt};
  // Called with the reply of each evaluation; the default answers success.
  std::function<void(platform::EvaluateReply)> on_evaluate = [](platform::EvaluateReply reply) {
    // The default replies at once on the calling thread, before evaluate_policy returns.
    reply(true, std::nullopt);
  };

  // Incremented by the factory for each context it makes.
  int contexts_made = 0;
  std::vector<std::string> fallback_titles;
  // Both can_evaluate_policy and evaluate_policy append here, so one authenticate may add two
  // entries.
  std::vector<platform::LAPolicy> policies;
  std::vector<std::string> reasons;
};

class FakeContext final : public platform::LAContext {
 public:
  explicit FakeContext(ContextScript& script) : script_(script) {}

  void set_localized_fallback_title(std::string_view title) override {
    script_.fallback_titles.emplace_back(title);
  }
  platform::LABiometryType biometry_type() override { return script_.biometry_type; }
  platform::PolicyCheck can_evaluate_policy(platform::LAPolicy policy) override {
    script_.policies.push_back(policy);
    return script_.check;
  }
  void evaluate_policy(platform::LAPolicy policy, std::string_view reason,
                       platform::EvaluateReply reply) override {
    script_.policies.push_back(policy);
    script_.reasons.emplace_back(reason);
    // The reply is moved into on_evaluate, which decides when and on which thread it is called.
    script_.on_evaluate(std::move(reply));
  }

 private:
  ContextScript& script_;
};

inline platform::LAContextFactory fake_contexts(ContextScript& script) {
  // Captures the script by reference, so neither the factory nor its contexts hold a copy.
  return [&script] {
    ++script.contexts_made;
    return std::make_unique<FakeContext>(script);
  };
}

// Answers evaluations from other threads, as the platform does; joins them
// when it goes.
class ReplyThreads {
 public:
  std::function<void(platform::EvaluateReply)> answer(bool success,
                                                      std::optional<platform::PolicyError> error) {
    // Captures this, so the ReplyThreads object must outlive every call of the returned function.
    return [this, success, error](platform::EvaluateReply reply) {
      // Each reply runs on its own thread; jthread joins on destruction, so every reply has run
      // once the ReplyThreads is destroyed.
      threads_.emplace_back([reply = std::move(reply), success, error] { reply(success, error); });
    };
  }

 private:
  // Grows by one thread per evaluation and is not cleared before destruction.
  std::vector<std::jthread> threads_;
};

struct KeychainCall {
  enum Kind { add, update, copy_matching, delete_item } kind;
  platform::ItemQuery query;
  platform::ItemAttributes attributes;
};

// Answers every call with a scripted status and records it.
class FakeKeychain final : public platform::Keychain {
 public:
  platform::OSStatus add_status = platform::sec_status::success;
  platform::OSStatus update_status = platform::sec_status::success;
  platform::OSStatus delete_status = platform::sec_status::success;
  // By default a lookup finds nothing.
  platform::CopyResult copy_result{platform::sec_status::item_not_found, std::nullopt};
  std::vector<KeychainCall> calls;

  platform::OSStatus add(const platform::ItemQuery& query,
                         const platform::ItemAttributes& attributes) override {
    calls.push_back({KeychainCall::add, query, attributes});
    return add_status;
  }
  platform::OSStatus update(const platform::ItemQuery& query,
                            const platform::ItemAttributes& changes) override {
    calls.push_back({KeychainCall::update, query, changes});
    return update_status;
  }
  platform::CopyResult copy_matching(const platform::ItemQuery& query) override {
    // copy_matching and delete_item carry no attributes, so their records hold default ones.
    calls.push_back({KeychainCall::copy_matching, query, {}});
    return copy_result;
  }
  platform::OSStatus delete_item(const platform::ItemQuery& query) override {
    calls.push_back({KeychainCall::delete_item, query, {}});
    return delete_status;
  }
};

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
inline SecretData secret(std::string_view text) { return SecretData(text); }

}  // namespace vantoro::biometric_auth::testing

namespace vantoro::biometric_auth {
// Readable failure messages.
inline void PrintTo(const SecretData& data, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(data.text()));
}
}  // namespace vantoro::biometric_auth
