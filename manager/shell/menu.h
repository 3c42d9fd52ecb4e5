// The main menu: one table of choices drives both the printed lines and the dispatch.
#pragma once

namespace ferrowind {

struct Shell;

// Shows the menu and runs the chosen actions until the player quits.
void run_menu(Shell& shell);

}  // namespace ferrowind
