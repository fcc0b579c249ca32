#include "ui/feedback/ZD9DialogBase.h"

ZD9DialogBase::ZD9DialogBase()
{
    setWantsKeyboardFocus (true);
    setLookAndFeel (&dialogLookAndFeel); // children added later inherit it
}

ZD9DialogBase::~ZD9DialogBase()
{
    setLookAndFeel (nullptr); // before the look-and-feel goes, so nothing is left pointing at it
}
