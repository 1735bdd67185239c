// The stand-in's media player, one file per OS.
#pragma once

#include <string>

namespace moxbin {

// How a player ended, reported once per started player from the player's own thread.
enum class PlayEnd { Finished, Failed };
void playerEnded(PlayEnd how);

// Starts a player for the file and returns at once: true when it runs (it then calls playerEnded
// exactly once), false when none could be started (the reason goes to stderr).
bool startPlayer(const std::string &path);

}  // namespace moxbin
