// Folders as the programs need them: the current one, one level made at a time, and the private
// folder of the user where a program keeps its lock files.
#pragma once

#include <string>
#include <string_view>

namespace rt {

// The current directory as the system has it (symbolic links resolved), or "." when unknown.
std::string currentFolder();

// True when `path` is a folder (a symbolic link to one counts).
bool isFolder(const std::string &path);

// Creates one folder, readable by everyone and writable by the user. 0, or the system's error
// number (EEXIST when something already stands there, a folder included).
int makeFolder(const std::string &path);

// Where the user's settings of programs go: $XDG_CONFIG_HOME when set and not empty, else
// ~/.config, else ".config" in the current folder when there is no home.
std::string userConfigFolder();

// Where a program keeps what lives only as long as the user's session, such as lock files: the
// user's runtime directory when the session has one (private to the user, emptied at log-out),
// else a folder named after the program and the user in the temporary folder.
std::string userRuntimeFolder(std::string_view program);

// Makes `path` a folder only the user can use when it is missing, and accepts it only when it is a
// real folder (not a symbolic link) owned by the user: in a shared temporary folder, someone
// else's folder could otherwise hold our files or point them elsewhere. 0, or the system's error
// number (ENOTDIR when it is not a folder, EPERM when it is someone else's).
int preparePrivateFolder(const std::string &path);

}  // namespace rt
