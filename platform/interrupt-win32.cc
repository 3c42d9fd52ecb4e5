// Interrupts on Windows: the console's Ctrl+C, Ctrl+Break, close, log-off and shut-down events.
// The handler runs in a thread of its own. A held event is noted; for a closed window, which
// ends the process as soon as the handler returns, the handler waits (within the few seconds
// Windows allows) for the held work to tidy up and end the run itself.
#include "platform/interrupt.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <iostream>

namespace platform {
namespace {

// The exit status of a program ended by Ctrl+C.
constexpr UINT INTERRUPTED_STATUS = 0xC000013A;
// How long a closed window's handler waits for held work, within Windows' limit of 5 s.
constexpr int CLOSE_WAIT_STEPS = 40;
constexpr DWORD CLOSE_WAIT_STEP_MS = 100;

std::atomic<int> held_count{0};
std::atomic<bool> pending{false};

BOOL WINAPI on_console_event(DWORD event) {
  if (held_count.load() == 0) return FALSE;  // the default handler ends the process
  pending.store(true);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    for (int step = 0; step < CLOSE_WAIT_STEPS && held_count.load() > 0; ++step) {
      ::Sleep(CLOSE_WAIT_STEP_MS);
    }
  }
  return TRUE;
}

}  // namespace

void watch_interrupts() {
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

HeldInterrupts::HeldInterrupts() {
  held_count.fetch_add(1);
}

HeldInterrupts::~HeldInterrupts() {
  if (interrupt_requested()) end_interrupted_run();
  held_count.fetch_sub(1);
}

bool interrupt_requested() {
  return pending.load();
}

void end_interrupted_run() {
  std::cout.flush();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), INTERRUPTED_STATUS);
  ::ExitProcess(INTERRUPTED_STATUS);
}

void end_process_now(int status) {
  std::cout.flush();
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
