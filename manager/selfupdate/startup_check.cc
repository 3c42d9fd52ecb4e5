// The start-up check's thread makes the notice and hands it over under a lock; only the menu's
// thread prints. The thread is never waited for: a check still running when the program ends is
// simply ended with it.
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
    std::thread(run).detach();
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

bool startup_check_running(StartupCheck& check) {
  const std::lock_guard<std::mutex> guard(check.lock);
  return !check.done;
}

}  // namespace ferrowind
