// The start-up check's thread makes the notice and hands it over under a lock; only the menu's
// thread prints. A check still waiting for its answer when the program ends is ended with it; one
// that has answered is let finish, so that its network library tidies up its thread's state.
#include "manager/selfupdate/startup_check.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "manager/selfupdate/update_check.h"

namespace ferrowind {

struct StartupCheck {
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  bool shown = false;
  std::optional<UpdateNotice> notice;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::atomic<bool> cancel{false};
  std::thread worker;

  StartupCheck() = default;
  StartupCheck(const StartupCheck&) = delete;
  StartupCheck& operator=(const StartupCheck&) = delete;
  ~StartupCheck() {
    // The thread holds the state too, so this may run on it, which cannot join itself.
    if (worker.joinable()) worker.detach();
  }
};

std::shared_ptr<StartupCheck> start_startup_check(const platform::TlsSettings& tls,
                                                  const std::filesystem::path& cache_file) {
  auto check = std::make_shared<StartupCheck>();
  auto run = [check, tls, cache_file] {
    auto notice = startup_update_notice(tls, cache_file, &check->cancel);
    const std::lock_guard<std::mutex> guard(check->lock);
    check->notice = std::move(notice);
    check->done = true;
    check->answered.notify_all();
  };
  try {
    // The thread holds the state too, so either may end first.
    check->worker = std::thread(run);
  } catch (const std::system_error&) {
    run();  // no thread to be had: the check runs before the menu, as it once always did
  }
  return check;
}

void show_startup_notice(Ledger& ledger, StartupCheck& check, bool first_menu) {
  std::unique_lock<std::mutex> guard(check.lock);
  if (first_menu) {
    check.answered.wait_until(guard, check.started + FIRST_MENU_WAIT, [&] { return check.done; });
  }
  if (!check.done || check.shown) return;
  check.shown = true;
  if (check.notice) show_update_notice(ledger, *check.notice);
}

bool finish_startup_check(StartupCheck& check) {
  {
    const std::lock_guard<std::mutex> guard(check.lock);
    if (!check.done) return false;
  }
  // Answered: what is left of the thread is the tidying up after its request.
  if (check.worker.joinable()) check.worker.join();
  return true;
}

}  // namespace ferrowind
