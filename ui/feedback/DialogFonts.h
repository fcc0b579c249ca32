#pragma once

#include <juce_graphics/juce_graphics.h>

// The dialogs' fonts: the editor's embedded Inter faces at exactly the height asked for (the
// editor's own makeRegularFont/makeBoldFont draw 5 % larger).
juce::Font makeDialogFont (float height);
juce::Font makeDialogBoldFont (float height);
