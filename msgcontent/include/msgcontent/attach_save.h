// Saving attachments: names taken from a message reduced to bare file names, and moving a
// temporary file to the user's chosen name without ever losing the file that was there.
#pragma once

#include <afx.h>
#include <win/types.h>

#include <string>

// The name with any directories, drive letter, control characters and leading dots removed
// ("../../x" and "C:\x" give "x"); "" when nothing usable is left ("." and "..").
std::string MakeBareFileName(LPCSTR name);
// The bare name joined to the directory (a separator added when missing); "" when the name
// leaves nothing.
std::string JoinSaveDirectory(LPCSTR directory, LPCSTR name);
// Makes the target hold the source's content and removes the source. The content is copied to
// a temporary beside the target and renamed over it, so a failed copy leaves the target as it
// was. TRUE when both names are the same file (ignoring case).
BOOL MoveTempFile(LPCSTR source, LPCSTR target);

class CAttachItem;
// Writes the node's whole content (nothing for a node without content) to the file, created
// or replaced with the given mode.
bool WriteNodeContent(const CAttachItem* node, LPCSTR dos_path, unsigned mode);
