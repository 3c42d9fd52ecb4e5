// Starting other programs and listing the running ones.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

// Starts `program` with `arguments` in `working_folder` and returns without waiting for it.
// The child shares this console and environment and inherits no other open handle.
// Fails with the system's reason when the program cannot be started.
// On POSIX systems the first call makes the whole process ignore SIGCHLD, so that the system
// reaps the programs started here (nobody waits for them); from then on no child of this
// process, whoever started it, can be waited for.
Status start_program(const std::filesystem::path& program,
                     const std::vector<std::string>& arguments,
                     const std::filesystem::path& working_folder);

// File names (without folders) of the executables of all running processes, this one excluded.
// Fails when the system's process list cannot be read.
Result<std::vector<std::string>> running_executables();

// Sleeps for the given number of seconds.
void sleep_seconds(double seconds);

}  // namespace platform
