// ZD-9 Controls' kept profile: a noise profile file like any other, and the form kept before.
#include "support/ProcessorHarness.h"
#include "support/ProfileFixtures.h"
#include "support/StateFixtures.h"

#include "plugin/lv2/LearntProfileFile.h"

#include <gtest/gtest.h>

namespace learntProfile = zd9::lv2controls::learntProfile;
using namespace profileFixtures;

namespace
{
// What builds before the profile files kept: both channels' state records under one root.
std::string oldForm (float left, float right)
{
    // The earlier form of the kept profile: a left and a right state record, each carrying the
    // given value, under one versioned root. The load test reads bin 300 back as these two values.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZD9LearntProfile version=\"1\">" + stateFixtures::record ("NoiseProfileL", left)
         + stateFixtures::record ("NoiseProfileR", right) + "</ZD9LearntProfile>";
}

// Each test gets a stereo harness prepared at 48 kHz with blocks of 512, an empty temporary
// folder, and the path of the kept file. The old location is derived from that path.
struct KeptProfile : ::testing::Test
{
    KeptProfile() { harness.prepare (48000.0, 512); }
    // One silent block, so that a loaded profile, which the engines take over at the start of a
    // block, shows in their getters.
    void playABlock() { harness.runSame (std::vector<float> (512, 0.0f), 512); }

    TemporaryFolder folder;
    juce::File kept = folder / "learnt-profile.zd9noise";
    ProcessorHarness harness;
};
} // namespace

TEST_F (KeptProfile, ALearntProfileIsKeptAsANoiseProfileFileWithItsNote)
{
    // The fixture's two channels are 11 and 12, so the right channel read back must equal channel
    // 12.
    harness->useNoiseProfile (profile (2));
    ASSERT_TRUE (learntProfile::save (*harness, "learnt in a test", kept));

    juce::String error;
    // The kept file is read with the same reader as any profile file, so it must pass every check
    // of that format.
    const auto read = NoiseProfileFile::load (NoiseProfileFile::pathOf (kept), kept.getFileName(), error);
    ASSERT_TRUE (read) << error;
    EXPECT_EQ (read->note, "learnt in a test");
    EXPECT_EQ (read->channels[1].values, channel (12).values);

    // A fresh instance loads the kept file, then runs a block so its engines take the profile
    // over.
    ProcessorHarness next;
    next.prepare (48000.0, 512);
    ASSERT_TRUE (learntProfile::load (*next, kept));
    next.runSame (std::vector<float> (512, 0.0f), 512);
    EXPECT_EQ (next->getRightEngine().currentProfile().values, channel (12).values);
}

TEST_F (KeptProfile, TheOldFormIsReadOnceKeptAgainAsAProfileFileAndRemoved)
{
    const auto old = learntProfile::oldLocation (kept);
    EXPECT_EQ (old.getFileName(), "learnt-profile.xml");
    old.replaceWithText (oldForm (0.25f, 0.75f));

    // With no new file present, the load reads the old form, writes the new file, and then deletes
    // the old one.
    ASSERT_TRUE (learntProfile::load (*harness, kept));
    playABlock();
    EXPECT_EQ (harness->getLeftEngine().getProfile()[300], 0.25f);
    EXPECT_EQ (harness->getRightEngine().getProfile()[300], 0.75f);
    EXPECT_FALSE (old.exists());
    ASSERT_TRUE (kept.existsAsFile());

    // Read again, it is the new file that serves, with the same profile.
    ProcessorHarness next;
    next.prepare (48000.0, 512);
    ASSERT_TRUE (learntProfile::load (*next, kept));
    next.runSame (std::vector<float> (512, 0.0f), 512);
    EXPECT_EQ (next->getRightEngine().getProfile()[300], 0.75f);
}

// A damaged file, in either form, is reported and left where it is; nothing is loaded.
TEST_F (KeptProfile, ADamagedFileIsLeftAsItIsAndLoadsNothing)
{
    struct Case
    {
        const char* name;
        bool oldForm;
        std::string text;
    };
    const Case cases[] = {
        { "new form, not XML", false, "not a profile" },
        { "new form, a newer version", false, "<ZD9NoiseProfile formatVersion=\"9\"/>" },
        { "old form, one channel only", true, "<ZD9LearntProfile version=\"1\">" + stateFixtures::record ("NoiseProfileL", 0.5f) + "</ZD9LearntProfile>" },
        { "old form, not ready", true, "<ZD9LearntProfile>" + stateFixtures::record ("NoiseProfileL", 0.5f, false)
                                           + stateFixtures::record ("NoiseProfileR", 0.5f, false) + "</ZD9LearntProfile>" },
        { "old form, not XML", true, std::string ("\xff\xfe", 2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both locations are cleared first, so a file left by one case cannot serve the next.
        kept.deleteFile();
        learntProfile::oldLocation (kept).deleteFile();
        // Each case's text goes to the old location or the new path, depending on its form.
        const auto file = c.oldForm ? learntProfile::oldLocation (kept) : kept;
        file.replaceWithData (c.text.data(), c.text.size());

        EXPECT_FALSE (learntProfile::load (*harness, kept));
        playABlock();
        EXPECT_FALSE (harness->hasNoiseProfile());
        juce::MemoryBlock left;
        file.loadFileAsData (left);
        // The damaged file must still hold exactly the bytes written.
        EXPECT_TRUE (left == juce::MemoryBlock (c.text.data(), c.text.size())) << "left as it was";
        // The new path exists only when the case itself wrote its file there.
        EXPECT_EQ (kept.existsAsFile(), ! c.oldForm) << "nothing written in its place";
    }
}

TEST_F (KeptProfile, NoFileIsNoProfileAndNoComplaint)
{
    // With neither form present, the load returns false and creates nothing.
    EXPECT_FALSE (learntProfile::load (*harness, kept));
    EXPECT_FALSE (kept.exists());
}
