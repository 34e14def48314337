#pragma once

#include <string>

namespace torvik {

// A file to remove if SIGINT or SIGTERM ends the process, so an interrupted render leaves
// nothing behind. One file at a time; the handlers are installed by the program, once.
void installTerminationCleanup();
void removeOnTermination(const std::string& path);
void keepOnTermination();

} // namespace torvik
