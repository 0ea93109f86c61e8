// Status messages as an application receives them: a recorder for the
// status callbacks of every mode (they take no user data, so there is one
// for the process) and QELM message helpers. For tests/client and tests/e2e.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qzZibClientApi.h"

namespace qztest {

// A QELM message: a 16-byte header whose length word counts the body, then
// the body. Status callbacks learn a message's size from that word.
inline std::string qelm(uint16_t func, uint16_t cmd, const std::string& body) {
  std::string m(16, '\0');
  memcpy(&m[0], &func, 2);
  memcpy(&m[2], &cmd, 2);
  const uint32_t n = static_cast<uint32_t>(body.size());
  memcpy(&m[12], &n, 4);
  return m + body;
}

inline std::string qelm_of(const void* message) {
  uint32_t n;
  memcpy(&n, static_cast<const char*>(message) + 12, 4);
  return std::string(static_cast<const char*>(message), 16 + n);
}

// What a status callback or a queue receive handed out.
struct Delivery {
  std::optional<std::string> message;  // none for an error notice
  void* channel;                       // mode 3; mode 4: the info's (NULL); queue: the info's channel
  uint32_t result;                     // mode 4: the node's flags; queue: the code
  std::chrono::steady_clock::time_point at;
};

// Collects what the status callbacks of every mode receive; they take no
// user data, so there is one recorder for the process.
class StsRecorder {
 public:
  static StsRecorder& get() {
    static StsRecorder r;
    return r;
  }
  void clear() {
    std::lock_guard<std::mutex> l(m_);
    got_.clear();
  }
  void add(void* message, void* channel, uint32_t result) {
    std::lock_guard<std::mutex> l(m_);
    got_.push_back({message ? std::optional<std::string>(qelm_of(message)) : std::nullopt, channel, result,
                    std::chrono::steady_clock::now()});
    release(message);
    cv_.notify_all();
  }
  // True once n deliveries have arrived, false when the time passed first.
  bool wait_for(size_t n, int timeout_ms = 5000) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return got_.size() >= n; });
  }
  std::vector<Delivery> got() {
    std::lock_guard<std::mutex> l(m_);
    return got_;
  }

  static void on_message(void* m) { get().add(m, nullptr, 0); }
  static void on_message_channel(void* m, void* ch) { get().add(m, ch, 0); }
  static void on_message_info(void* m, qzZibResultInfo* info) { get().add(m, info->channel, info->result); }

  std::function<void(void*)> release;  // frees a message handed to a callback

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Delivery> got_;
};

}  // namespace qztest
