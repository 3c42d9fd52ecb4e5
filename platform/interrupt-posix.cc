// Interrupts on POSIX systems: SIGINT, SIGTERM and SIGHUP. A held signal is noted in an atomic
// flag; otherwise the default action is restored and the signal raised again, so the run ends as
// it always did.
#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace platform {
namespace {

constexpr int WATCHED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> held_count{0};
std::atomic<int> pending_signal{0};

void on_signal(int number) {
  if (held_count.load() > 0) {
    pending_signal.store(number);
    return;
  }
  // Delivered once this handler returns (the signal is blocked while it runs).
  ::signal(number, SIG_DFL);
  ::raise(number);
}

}  // namespace

void watch_interrupts() {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : WATCHED_SIGNALS) {
    struct sigaction previous = {};
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (::sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

HeldInterrupts::HeldInterrupts() {
  held_count.fetch_add(1);
}

HeldInterrupts::~HeldInterrupts() {
  held_count.fetch_sub(1);
  if (interrupt_requested()) end_interrupted_run();
}

bool interrupt_requested() {
  return pending_signal.load() != 0;
}

void end_interrupted_run() {
  std::cout.flush();
  std::fflush(nullptr);
  const int number = pending_signal.load() != 0 ? pending_signal.load() : SIGINT;
  ::signal(number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, number);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(number);
  ::_exit(128 + number);
}

void end_process_now(int status) {
  std::cout.flush();
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace platform
