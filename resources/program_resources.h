#pragma once

// Registers the program's compiled-in pictures; the library is static, so its users call this
// before the first ":/..." lookup. Calling it again does no harm.
void InitProgramResources();
