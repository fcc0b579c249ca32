#include "ui/PluginEditor.h"

#include "ui/NoticeDialog.h"
#include "ui/Palette.h"
#include "ui/display/SpectrumFeed.h"
#include "feedback/FeedbackRequest.h"

PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      spectrum (&displayData),
      eqCurve (p.apvts),
      learnButton (&displayData),
      noiseKnob (p.apvts, zd9::paramId (zd9::pNoiseAmount), zd9::paramId (zd9::pNoiseEnabled), "NOISE", 0),
      resonanceKnob (p.apvts, zd9::paramId (zd9::pResoAmount), zd9::paramId (zd9::pResoEnabled), "RESONANCE", 1),
      fullBandButton (p.apvts, zd9::pFullBand, "FULL BAND", "While on, rumble and hum below 50 Hz are reduced too, against the noise as measured."),
      trackButton (p.apvts, zd9::pTrackNoise, "TRACK",
                   "While on, the noise reduced follows the noise as it moves, starting from the learnt profile, or from the input when nothing is learnt.")
{
    lookAndFeel.setColour (juce::ResizableWindow::backgroundColourId, palette::windowBackground);

    background.setOpaque (true);
    background.setInterceptsMouseClicks (false, false);
    background.setBufferedToImage (true);
    // Drawn again only when they change (the header when its button lights), not on every tick.
    header.setBufferedToImage (true);
    bottomPanel.setBufferedToImage (true);
    spectrum.setInterceptsMouseClicks (false, false);
    frequencyScale.setInterceptsMouseClicks (false, false);
    bottomPanel.setInterceptsMouseClicks (false, false);

    // The DELTA button shows what the engines do now (an earlier editor may have left it on).
    monitorButton.setState (processor.getLeftEngine().noiseMonitor.load());

    setLookAndFeel (&lookAndFeel);
    setSize (kWidth, kHeight);
    setTitle ("ZD-9 Vellumor");

    // Added bottom to top.
    for (auto* child : std::initializer_list<juce::Component*> { &background, &spectrum, &frequencyScale, &eqCurve, &bottomPanel,
                                                                 &header, &learnButton, &monitorButton, &fullBandButton, &trackButton, &noiseKnob, &resonanceKnob })
        addAndMakeVisible (child);

    learnButton.onClick = [this] { startLearning(); };
    learnButton.onMenu = [this] { showNoiseProfileMenu(); };
    noiseProfileMenu.onProblem = [this] (const juce::String& title, const juce::String& message) { showNotice (title, message); };
    noiseProfileMenu.onLoaded = [this] { learnButton.showArrival(); };
    monitorButton.onToggle = [this] (bool on)
    {
        processor.getLeftEngine().noiseMonitor.exchange (on);
        processor.getRightEngine().noiseMonitor.exchange (on);
    };
    eqCurve.onEmptyAreaClick = [this] { setControlsDimmed (! controlsDimmed); };
    panelClickListener.onClick = [this] { setControlsDimmed (false); };
    for (auto* control : std::initializer_list<juce::Component*> { &learnButton, &monitorButton, &fullBandButton, &trackButton, &noiseKnob, &resonanceKnob })
        control->addMouseListener (&panelClickListener, true);

    header.onFeedbackClick = [safeThis = juce::Component::SafePointer<PluginEditor> (this)]
    {
        if (safeThis != nullptr)
            safeThis->openFeedbackDialog();
    };

    startTimer (kTickMs);
}

PluginEditor::~PluginEditor()
{
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus(); // an open menu is drawn with the profile menu's look
    setLookAndFeel (nullptr);
    overlay.reset(); // an open dialog goes before any other child
    for (auto* control : std::initializer_list<juce::Component*> { &learnButton, &monitorButton, &fullBandButton, &trackButton, &noiseKnob, &resonanceKnob })
        control->removeMouseListener (&panelClickListener);
}

void PluginEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto c = (w - 317) / 2;

    for (auto* layer : std::initializer_list<juce::Component*> { &background, &spectrum, &frequencyScale, &eqCurve })
        layer->setBounds (0, 0, w, h);
    header.setBounds (0, 0, w, 55);
    bottomPanel.setBounds (c, h - 145, 317, 122);

    const auto learnX = ((c - 76) + (c + 119)) / 2;
    // The left column: LEARN, then DELTA (what is heard), then the two switches of the noise
    // reduced side by side, FULL BAND and TRACK, ending level with the knobs' label strips.
    learnButton.setBounds (learnX, h - 120, 84, 36);
    monitorButton.setBounds (learnX + 11, h - 77, 63, 20);
    fullBandButton.setBounds (learnX - 12, h - 52, 63, 20);
    trackButton.setBounds (learnX + 55, h - 52, 41, 20);
    noiseKnob.setBounds (c + 119, h - 128, 84, 105);
    resonanceKnob.setBounds (c + 214, h - 128, 84, 105);

    if (overlay != nullptr)
        overlay->setBounds (0, 0, w, h);
}

void PluginEditor::timerCallback()
{
    updateSpectrumDisplay();

    auto& engine = processor.getLeftEngine();
    displayData.learningActive = engine.learning.load();
    displayData.profileValid = engine.profileReady.load();
    displayData.learnProgress = engine.learnProgress.load();

    // A pass that ended since the last tick lowers the learn switch, once.
    if (lastLearningActive && ! displayData.learningActive)
        setLearnParameter (0.0f);
    lastLearningActive = displayData.learningActive;

    for (auto* changing : std::initializer_list<juce::Component*> { &spectrum, &eqCurve, &learnButton, &noiseKnob, &resonanceKnob })
        changing->repaint();
}

void PluginEditor::updateSpectrumDisplay()
{
    // Until the host gives a rate the bins are read as at the last one (44.1 kHz at first).
    if (processor.getSampleRate() > 0.0)
        spectrum.spectrumSampleRate = (float) processor.getSampleRate();

    auto& engine = processor.getLeftEngine();
    engine.displayRequestCountdown = SpectralEngine::kDisplayRequestFrames;

    // Never waits: when the engine is publishing right now, the last spectra stay.
    const auto copied = engine.tryCopyDisplayData (publishedCopy);
    if (copied)
    {
        displayData.preSpectrumRaw = publishedCopy.inputSpectrum;
        displayData.postSpectrumRaw = publishedCopy.outputSpectrum;
    }

    displayData.monitorActive = monitorButton.getState();
    if (copied && ! displayData.monitorActive) // fresh data only, so the overlay is never added twice
        spectrum_feed::addOverlay (displayData.postSpectrumRaw, spectrum_feed::readOverlaySettings (processor.apvts),
                                   spectrum.spectrumSampleRate);

    spectrum_feed::smooth (displayData);
}

void PluginEditor::setLearnParameter (float value)
{
    if (auto* learn = processor.apvts.getParameter (zd9::paramId (zd9::pIsLearning)))
    {
        learn->beginChangeGesture();
        learn->setValueNotifyingHost (value);
        learn->endChangeGesture();
    }
}

void PluginEditor::startLearning()
{
    setLearnParameter (1.0f);
    processor.requestLearning();
}

void PluginEditor::setControlsDimmed (bool shouldBeDimmed)
{
    controlsDimmed = shouldBeDimmed;
    for (auto* control : std::initializer_list<juce::Component*> { &bottomPanel, &learnButton, &monitorButton, &fullBandButton, &trackButton, &noiseKnob, &resonanceKnob })
        control->setAlpha (shouldBeDimmed ? 0.5f : 1.0f);
}

void PluginEditor::openFeedbackDialog()
{
    if (overlay != nullptr)
        return;

    auto dialog = std::make_unique<FeedbackDialog>();
    const juce::Component::SafePointer<PluginEditor> safeThis (this);
    const juce::Component::SafePointer<FeedbackDialog> safeDialog (dialog.get());

    dialog->onSend = [safeThis, safeDialog] (juce::String category, juce::String message)
    {
        if (safeThis != nullptr && safeDialog != nullptr)
            safeThis->sendFeedback (*safeDialog, category, message);
    };

    // The dialog asks from inside its own button or mouse handler, so it is deleted later, from
    // the message loop, and only if it is still the one shown.
    dialog->onClose = [safeThis, safeDialog]
    {
        juce::MessageManager::callAsync ([safeThis, safeDialog]
        {
            if (safeThis != nullptr && safeDialog != nullptr && safeThis->overlay.get() == safeDialog.getComponent())
                safeThis->closeOverlay();
        });
    };

    showOverlay (std::move (dialog));
}

void PluginEditor::showNotice (const juce::String& title, const juce::String& message)
{
    // A newer notice replaces an older one; the feedback dialog (a message perhaps half typed) keeps
    // its place and the notice follows when it closes.
    if (dynamic_cast<NoticeDialog*> (overlay.get()) != nullptr)
        overlay.reset();
    if (overlay != nullptr)
    {
        pendingNotice = { title, message };
        return;
    }
    auto notice = std::make_unique<NoticeDialog> (title, message);
    const juce::Component::SafePointer<PluginEditor> safeThis (this);
    const juce::Component::SafePointer<NoticeDialog> safeNotice (notice.get());
    notice->onClose = [safeThis, safeNotice]
    {
        juce::MessageManager::callAsync ([safeThis, safeNotice]
        {
            if (safeThis != nullptr && safeNotice != nullptr && safeThis->overlay.get() == safeNotice.getComponent())
                safeThis->closeOverlay();
        });
    };
    showOverlay (std::move (notice));
}

void PluginEditor::sendFeedback (FeedbackDialog& dialog, const juce::String& category, const juce::String& message)
{
    const juce::Component::SafePointer<PluginEditor> safeThis (this);
    const juce::Component::SafePointer<FeedbackDialog> safeDialog (&dialog);

    // The result belongs to the dialog that sent it: closed (or replaced by a new one) meanwhile,
    // the result is dropped.
    feedbackClients->send (makeFeedbackRequestBody (category, message), feedbackService,
                           [safeThis, safeDialog] (FeedbackClient::Result result)
                           {
                               if (safeThis != nullptr && safeDialog != nullptr && safeThis->overlay.get() == safeDialog.getComponent())
                                   safeThis->showFeedbackResult (std::move (result));
                           });
}

void PluginEditor::showFeedbackResult (FeedbackClient::Result result)
{
    auto* dialog = dynamic_cast<FeedbackDialog*> (overlay.get());
    if (dialog == nullptr)
        return;

    dialog->sending = false;
    dialog->sendButton.setButtonText ("Send");

    if (result.ok)
    {
        dialog->statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xfff0ca95));
        dialog->statusLabel.setText ("Feedback sent. Thank you!", juce::dontSendNotification);
        dialog->messageEditor.clear();
        dialog->sendButton.setEnabled (false);
        return;
    }

    dialog->statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff8f8a));
    dialog->statusLabel.setText ("Could not send: " + describeFeedbackFailure (result.text), juce::dontSendNotification);
    dialog->sendButton.setEnabled (dialog->messageEditor.getText().trim().isNotEmpty());
}

void PluginEditor::showOverlay (std::unique_ptr<juce::Component> dialog)
{
    if (overlay != nullptr || dialog == nullptr)
        return;

    overlay = std::move (dialog);
    addAndMakeVisible (*overlay);
    overlay->setBounds (getLocalBounds());
    overlay->toFront (true);
}

void PluginEditor::closeOverlay()
{
    overlay.reset();
    repaint();
    if (pendingNotice)
    {
        const auto [title, message] = *std::exchange (pendingNotice, std::nullopt);
        showNotice (title, message);
    }
}
