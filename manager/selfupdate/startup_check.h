// The start-up release check runs beside the menu, so the network never holds the player up.
// Its notice is shown before the first menu when the answer comes in time for it, otherwise
// above the first menu shown after it came, once.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/https.h"

namespace ferrowind {

class Ledger;
struct StartupCheck;

// How long the first menu waits for the answer, counted from the check's start.
inline constexpr std::chrono::milliseconds FIRST_MENU_WAIT{300};

// Starts the check on a thread of its own.
std::shared_ptr<StartupCheck> start_startup_check(const platform::TlsSettings& tls,
                                                  const std::filesystem::path& cache_file);

// Shows the check's notice when its answer is in and the notice was not shown yet. Before the
// first menu (`first_menu`) it waits for the answer until FIRST_MENU_WAIT after the start.
void show_startup_notice(Ledger& ledger, StartupCheck& check, bool first_menu);

// When the check has its answer, waits for its thread to end (it only tidies up by then) and
// returns true; false while it is still waiting for the answer. The program never waits for that:
// it ends with platform::end_process_now.
bool finish_startup_check(StartupCheck& check);

}  // namespace ferrowind
