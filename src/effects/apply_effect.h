#pragma once

#include "canvas/editor.h"
#include "effects/effects.h"

// Runs an effect on the selected area: on the lifted contents in the whole-contents modes, on a
// copy of the area otherwise. The result is fitted back into the unchanged rectangle. With
// to24, the document (and the lifted contents) become 24 bits per pixel as a whole.
void ApplyEffect(Editor& editor, TEffectKind kind, int angle, bool to24);

// The command: the modified flag is set only when the effect succeeded on a shown selection.
void RunEffectCommand(Editor& editor, TEffectKind kind, int angle, bool to24);
