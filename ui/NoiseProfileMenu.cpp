/*
 * Builds the LEARN button's save and load menu and runs the item chosen. show opens the menu
 * asynchronously, and its callback calls choose. choose launches an asynchronous file chooser held
 * in chooser, whose callback calls saveTo or loadFrom. Those call the processor and report a
 * failure through onProblem, or a load through onLoaded. Each success moves the shared lastFolder,
 * where the next chooser starts.
 */
#include "ui/NoiseProfileMenu.h"

NoiseProfileMenu::NoiseProfileMenu (PluginProcessor& p) : processor (p) {}

NoiseProfileMenu::~NoiseProfileMenu() = default;

juce::File& NoiseProfileMenu::lastFolder()
{
    // This function-local static is created on first use and shared by every menu for the rest of
    // the process.
    static juce::File folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return folder;
}

juce::PopupMenu NoiseProfileMenu::build()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&menuLookAndFeel);

    // A greyed item says why in the place a shortcut would stand.
    juce::PopupMenu::Item save ("Save Noise Profile...");
    save.itemID = kSaveItem;
    // The state is read each time the menu is built, so it matches the profile as it is when the
    // menu opens.
    save.isEnabled = processor.hasNoiseProfile();
    if (! save.isEnabled)
        save.shortcutKeyDescription = kNothingToSave;
    menu.addItem (std::move (save));

    menu.addItem (kLoadItem, "Load Noise Profile...");
    return menu;
}

void NoiseProfileMenu::show (juce::Component& target, juce::Component& parent)
{
    // The SafePointer turns null when the editor is deleted, and a dismissed menu reports 0; both
    // cases skip choose.
    const juce::Component::SafePointer<juce::Component> safeParent (&parent);
    build().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withParentComponent (&parent),
                           [this, safeParent] (int chosen)
                           {
                               // The editor owns this menu: gone with it, nothing is chosen.
                               if (safeParent != nullptr && chosen != 0)
                                   choose (chosen);
                           });
}

void NoiseProfileMenu::choose (int itemId)
{
    const auto pattern = juce::String ("*") + NoiseProfileFile::kExtension;
    using Browser = juce::FileBrowserComponent;

    if (itemId == kSaveItem)
    {
        // The suggested file carries the current date and time in its name and sits in the last
        // folder used.
        const auto suggested = lastFolder().getChildFile ("Noise profile " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M")
                                                          + NoiseProfileFile::kExtension);
        // The member keeps the chooser alive while its dialog runs asynchronously, and launching
        // another replaces it.
        chooser = std::make_unique<juce::FileChooser> ("Save Noise Profile", suggested, pattern);
        chooser->launchAsync (Browser::saveMode | Browser::canSelectFiles | Browser::warnAboutOverwriting,
                              [this] (const juce::FileChooser& c)
                              {
                                  // A cancelled chooser yields an empty File, so nothing is saved.
                                  if (c.getResult() != juce::File())
                                      saveTo (c.getResult());
                              });
    }
    else if (itemId == kLoadItem)
    {
        chooser = std::make_unique<juce::FileChooser> ("Load Noise Profile", lastFolder(), pattern);
        chooser->launchAsync (Browser::openMode | Browser::canSelectFiles,
                              [this] (const juce::FileChooser& c)
                              {
                                  // A cancelled chooser yields an empty File, so nothing is
                                  // loaded.
                                  if (c.getResult() != juce::File())
                                      loadFrom (c.getResult());
                              });
    }
}

bool NoiseProfileMenu::saveTo (juce::File file)
{
    // A name typed without the extension gets it; one with another keeps its own and gets this too.
    if (! file.hasFileExtension (NoiseProfileFile::kExtension))
        file = file.getSiblingFile (file.getFileName() + NoiseProfileFile::kExtension);

    juce::String error;
    if (! processor.saveNoiseProfile (file, error))
    {
        if (onProblem)
            onProblem ("The noise profile was not saved", error);
        return false;
    }
    // The folder moves only after a successful save, so a failed attempt does not change where the
    // next chooser opens.
    lastFolder() = file.getParentDirectory();
    return true;
}

bool NoiseProfileMenu::loadFrom (const juce::File& file)
{
    juce::String error;
    if (! processor.loadNoiseProfile (file, error))
    {
        if (onProblem)
            onProblem ("The noise profile was not loaded", error);
        return false;
    }
    lastFolder() = file.getParentDirectory();
    // onLoaded runs only after the processor has accepted the file.
    if (onLoaded)
        onLoaded();
    return true;
}
