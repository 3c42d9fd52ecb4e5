// The main menu: one table of choices drives both the printed lines and the dispatch.
#pragma once

namespace ferrowind {

struct Shell;

// Shows the menu and runs the chosen actions until the player quits, input ends or the update
// has been handed over to Swapwick; the program then ends with status 0. A failure that escapes
// an action is reported on an error line and the menu comes back.
void run_menu(Shell& shell);

}  // namespace ferrowind
