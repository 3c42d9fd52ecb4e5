// Ctrl+C, Ctrl+Break, a closed console window and the termination signals. Outside held work they
// end the run at once, as they always did: what a killed run leaves is finished or undone at the
// next start. Work that would leave litter behind (a half-written download) holds them while it
// runs: it sees interrupt_requested() turn true, tidies up and ends the run itself.
#pragma once

namespace platform {

// Installs the handlers; call once, early in main. Nothing changes until work is held.
void watch_interrupts();

// While one of these lives, an interrupt is only noted: interrupt_requested() becomes true and
// the holder ends the run with end_interrupted_run() once it has tidied up. One that ends with an
// interrupt still pending ends the run.
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;
};

// True once an interrupt came while work was held.
bool interrupt_requested();

// Ends the run as the interrupt asked (standard output flushed first): on POSIX by the signal
// itself, on Windows with the status of a Ctrl+C.
[[noreturn]] void end_interrupted_run();

// Ends the process at once with `status`, standard output flushed first, running no exit
// handlers and waiting for no other thread (one may still be inside a network library).
[[noreturn]] void end_process_now(int status);

}  // namespace platform
