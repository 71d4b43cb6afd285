#pragma once

#include <string>

// The file a save to `path` writes: `path` itself, or where the symbolic links at its end
// lead. A link is followed only when it belongs to the user or to the owner of the folder
// holding it, the rule the kernel applies in shared sticky folders; here it is applied
// everywhere and to root too, because the name a save gets may have been planted by anyone
// who can write in that folder. Throws EFileCreateError naming `path` for any other link.
std::string ResolveSaveTarget(const std::string& path);

// An existing file without any write permission bit: read-only, for root as for anyone.
bool IsReadOnlyFile(const std::string& path);
