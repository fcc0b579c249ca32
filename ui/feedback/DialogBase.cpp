#include "ui/feedback/DialogBase.h"

DialogBase::DialogBase()
{
    setWantsKeyboardFocus (true);
    setLookAndFeel (&dialogLookAndFeel); // children added later inherit it
}

DialogBase::~DialogBase()
{
    setLookAndFeel (nullptr); // before the look-and-feel goes, so nothing is left pointing at it
}
