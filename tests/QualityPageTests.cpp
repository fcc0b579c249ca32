// The quality-control page, as a browser shows it: headless Chromium opens the page a run wrote
// and the test reads the rows it drew, their flags and their order.
#include "support/RenderCommand.h"
#include "support/Signals.h"
#include "tools/render/report/QualityPage.h"

#include <gtest/gtest.h>

#include <regex>

using namespace renderCommand;

namespace
{
// The page as the browser has drawn it (after its script ran), or nothing when Chromium cannot run.
std::optional<juce::String> drawnPage (const juce::File& page, const juce::String& hash = {})
{
    const auto browser = juce::File ("/usr/bin/chromium");
    if (! browser.existsAsFile())
        return std::nullopt;
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { browser.getFullPathName(), "--headless", "--no-sandbox", "--disable-gpu",
                                             "--virtual-time-budget=5000", "--dump-dom",
                                             juce::URL (page).toString (false) + hash },
                         juce::ChildProcess::wantStdOut))
        return std::nullopt;
    auto dom = process.readAllProcessOutput();
    return dom;
}

// A picture of the page for a person to look at, kept in the build tree (tests/qc-page/).
void keepScreenshot (const juce::File& page, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("qc-page");
    folder.createDirectory();
    juce::ChildProcess process;
    if (process.start (juce::StringArray { "/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                           "--virtual-time-budget=5000", "--window-size=2000,640",
                                           "--screenshot=" + folder.getChildFile (name).getFullPathName(), juce::URL (page).toString (false) }))
        process.waitForProcessToFinish (60000);
}

// The input file names of the rows, top to bottom, and each row's flags.
std::vector<std::pair<juce::String, juce::String>> rowsOf (const juce::String& dom)
{
    std::vector<std::pair<juce::String, juce::String>> rows;
    const auto text = dom.toStdString();
    const std::regex row (R"(<tr( class="flagged")? data-text="[^"]*"><td>(.*?)</td><td class="path"><a href="[^"]*">([^<]*)</a>)");
    for (std::sregex_iterator it (text.begin(), text.end(), row), end; it != end; ++it)
    {
        const auto flags = std::regex_replace ((*it)[2].str(), std::regex (R"(<span class="flag [a-z]+">([^<]*)</span>)"), "$1 ");
        rows.emplace_back (juce::String ((*it)[3].str()).fromLastOccurrenceOf ("/", false, false), juce::String (flags).trim());
    }
    return rows;
}
} // namespace

TEST (QualityPage, FlagsWhatNeedsALook)
{
    RunReport::Record r;
    r.status = "ok";
    r.noiseReductionDb = 10.0;
    EXPECT_TRUE (QualityPage::flagsOf (r).isEmpty());

    struct Case { const char* what; std::function<void (RunReport::Record&)> change; const char* flags; };
    const Case cases[] = {
        { "failed", [] (auto& x) { x.status = "failed"; x.noiseReductionDb.reset(); }, "failed" },
        { "peak at 0 dBFS", [] (auto& x) { x.peakOutDb = 0.0; }, "clipped" },
        { "clipped on writing", [] (auto& x) { x.peakOutDb = -3.0; x.warning = "'a.wav': 7 samples were clipped at full scale"; }, "clipped" },
        { "just under 0 dBFS", [] (auto& x) { x.peakOutDb = -0.01; }, "" },
        { "fallback", [] (auto& x) { x.learntFromQuietest = true; }, "fallback" },
        { "little removed", [] (auto& x) { x.noiseReductionDb = 0.5; }, "little removed" },
        { "deep", [] (auto& x) { x.noiseReductionDb = 31.0; }, "deep" },
        { "removed follows the output", [] (auto& x) { x.removedFollowsOutput = 0.7; }, "content taken" },
        { "removed keeps to itself", [] (auto& x) { x.removedFollowsOutput = 0.3; }, "" },
        { "several", [] (auto& x) { x.learntFromQuietest = true; x.peakOutDb = 1.0; x.noiseReductionDb = 0.2; }, "clipped fallback little removed" },
    };
    for (const auto& c : cases)
    {
        auto record = r;
        c.change (record);
        EXPECT_EQ (QualityPage::flagsOf (record).joinIntoString (" "), c.flags) << c.what;
    }
}

TEST (QualityPage, LinksAreRelativeAndPercentEncoded)
{
    EXPECT_EQ (QualityPage::linkFrom ("/runs/qc", "/runs/qc/thumbs/a b.png"), "thumbs/a%20b.png");
    EXPECT_EQ (QualityPage::linkFrom ("/runs/qc", "/tapes/x\"><script>.wav"), "../../tapes/x%22%3E%3Cscript%3E.wav");
    EXPECT_EQ (QualityPage::linkFrom ("/runs", std::string ("/runs/caf\xc3\xa9 \xff.wav")), "caf%C3%A9%20%FF.wav");
}

// A small run with a clipping file, a file with no pause (learnt from its quietest parts) and a
// file that fails: the page shows the three flagged, first, and sorts by a column when asked.
TEST (QualityPage, ABrowserShowsTheFlaggedFilesFirstAndSortsByAColumn)
{
    const juce::TemporaryFile root;
    const auto in = root.getFile().getChildFile ("in");
    ASSERT_TRUE (in.createDirectory());
    const auto rate = 48000.0;
    const auto length = (int) (6.0 * rate);

    auto quietStart = signals::whiteNoise (length, 0.01f, 1);
    for (int i = (int) (2 * rate); i < length; ++i)
        quietStart[(size_t) i] += 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate) * ((i / 9600) % 3 != 0);
    auto loud = quietStart;
    for (auto& x : loud)
        x *= 5.0f;
    auto swelling = signals::whiteNoise (length, 0.05f, 4);
    for (int i = 0; i < length; ++i)
        swelling[(size_t) i] *= (float) (1.0 + 0.8 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * i / rate));
    writeAudio (in.getChildFile ("a-fine.wav"), { quietStart }, rate, 24);
    writeAudio (in.getChildFile ("b-clipping.wav"), { loud }, rate, 16);
    writeAudio (in.getChildFile ("c-no-pause.wav"), { swelling }, rate, 24);
    in.getChildFile ("d-broken.wav").replaceWithText ("RIFF....WAVEfmt and no more");

    const auto page = root.getFile().getChildFile ("qc.html");
    const auto run = runRender ({ in.getFullPathName(), "-o", root.getFile().getChildFile ("out").getFullPathName(), "--learn", "auto",
                                  "--report", root.getFile().getChildFile ("run.jsonl").getFullPathName(), "--qc-report",
                                  page.getFullPathName(), "--quiet" });
    ASSERT_EQ (run.exitCode, 1) << run.output; // the broken file
    ASSERT_TRUE (page.existsAsFile());
    EXPECT_EQ (root.getFile().getChildFile ("qc-thumbnails").findChildFiles (juce::File::findFiles, false, "*.png").size(), 9);

    const auto dom = drawnPage (page);
    ASSERT_TRUE (dom.has_value()) << "no /usr/bin/chromium (scripts/install-deps.sh installs it)";
    ASSERT_TRUE (dom->contains ("data-ready=\"yes\"")) << "the page's script did not finish";
    const auto rows = rowsOf (*dom);
    ASSERT_EQ (rows.size(), 4u) << *dom;
    // Flagged first, the most flags first, then by name; the fine file last. The file that never
    // pauses had its own sound learnt as noise: what was removed swells with it.
    EXPECT_EQ (rows[0], std::make_pair (juce::String ("c-no-pause.wav"), juce::String ("fallback content taken")));
    EXPECT_EQ (rows[1], std::make_pair (juce::String ("b-clipping.wav"), juce::String ("clipped")));
    EXPECT_EQ (rows[2], std::make_pair (juce::String ("d-broken.wav"), juce::String ("failed")));
    EXPECT_EQ (rows[3], std::make_pair (juce::String ("a-fine.wav"), juce::String()));
    EXPECT_TRUE (dom->contains ("files <b>4</b>")) << "the totals";
    // Nothing is fetched before a row comes into view (a page drawn without being shown loads no
    // picture): with every thumbnail fetched at once, 10,000 rows kept a browser busy for minutes.
    EXPECT_FALSE (std::regex_search (dom->toStdString(), std::regex ("<img[^>]* src="))) << "thumbnails fetched up front";
    keepScreenshot (page, "small-run.png");

    // Sorted by input name, descending: the flags no longer decide.
    const auto byName = drawnPage (page, "#sort=-input");
    ASSERT_TRUE (byName.has_value());
    const auto sorted = rowsOf (*byName);
    ASSERT_EQ (sorted.size(), 4u);
    EXPECT_EQ (sorted[0].first, "d-broken.wav");
    EXPECT_EQ (sorted[3].first, "a-fine.wav");

    // The same page again from the finished run's report alone.
    const auto again = root.getFile().getChildFile ("again.html");
    ASSERT_EQ (runRender ({ root.getFile().getChildFile ("run.jsonl").getFullPathName(), "--qc-report", again.getFullPathName() }).exitCode, 0);
    const auto fromReport = drawnPage (again);
    ASSERT_TRUE (fromReport.has_value());
    EXPECT_EQ (rowsOf (*fromReport), rows);
}
