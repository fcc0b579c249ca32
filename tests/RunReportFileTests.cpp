// The run report as a file: appended to by one run after another, read back by --skip-done and
// by the merge of a sharded run.
#include "support/AllocationCounter.h"
#include "tools/render/files/FilePaths.h"
#include "tools/render/report/RunReport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
RunReport::Record recordFor (const juce::String& name, const juce::String& error = {})
{
    RunReport::Record r;
    r.input = ("/in/" + name).toStdString();
    r.output = ("/out/" + name).toStdString();
    r.status = error.isEmpty() ? "ok" : "failed";
    r.error = error;
    return r;
}

juce::String lineFor (const juce::String& name) { return RunReport::toJsonLine (recordFor (name)); }

juce::StringArray inputsIn (const std::vector<RunReport::Record>& records)
{
    juce::StringArray inputs;
    for (const auto& r : records)
        inputs.add (r.input.string());
    return inputs;
}

#if JUCE_LINUX
// The read() calls this process has made so far, as the kernel counts them; nothing when it does not say.
std::optional<long long> readCallsSoFar()
{
    std::ifstream io ("/proc/self/io");
    for (std::string key; io >> key;)
    {
        long long value = 0;
        io >> value;
        if (key == "syscr:")
            return value;
    }
    return std::nullopt;
}
#endif

class ReportFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("zd9-report");
        folder.createDirectory();
        report = folder.getChildFile ("run.jsonl");
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder, report;
};
} // namespace

// A report that ends inside a line (a disk that filled up, an edit by hand) gets a newline before
// the next record, so that record is read back; the cut line stays as it was, and is no record.
TEST_F (ReportFile, EachAppendedRecordStartsALineOfItsOwn)
{
    struct Case
    {
        const char* what;
        std::optional<juce::String> before; // nothing: no file yet
        juce::String after;                  // before the appended line
        std::vector<const char*> inputs;
    };
    const auto whole = lineFor ("a"), cut = juce::String ("{\"input\": \"/in/b\", \"outp");
    const Case cases[] = {
        { "a new report", std::nullopt, "", { "/in/new" } },
        { "an empty report", juce::String(), "", { "/in/new" } },
        { "a report ending with a newline", whole + "\n", whole + "\n", { "/in/a", "/in/new" } },
        { "a last record without its newline", whole, whole + "\n", { "/in/a", "/in/new" } },
        { "a cut last line", whole + "\n" + cut, whole + "\n" + cut + "\n", { "/in/a", "/in/new" } },
        { "a cut line and a CRLF line end", whole + "\r\n" + cut, whole + "\r\n" + cut + "\n", { "/in/a", "/in/new" } },
    };
    for (const auto& c : cases)
    {
        report.deleteFile();
        if (c.before)
        {
            ASSERT_TRUE (report.replaceWithText (*c.before, false, false, nullptr)) << c.what;
        }
        {
            juce::String error;
            auto writer = RunReport::Writer::open (toStdPath (report), error);
            ASSERT_NE (writer, nullptr) << c.what << ": " << error;
            ASSERT_TRUE (writer->append (recordFor ("new"))) << c.what;
        }
        EXPECT_EQ (report.loadFileAsString(), c.after + lineFor ("new") + "\n") << c.what;
        juce::StringArray expected;
        for (const auto* input : c.inputs)
            expected.add (input);
        EXPECT_EQ (inputsIn (RunReport::readAll (toStdPath (report))), expected) << c.what;
    }
}

// Lines are found in blocks read whole, across block ends; a line longer than any record is passed
// over without being held (not even a line with no end at all), and the records around it are kept.
TEST_F (ReportFile, IsReadInBlocksAndPassesOverLinesLongerThanAnyRecord)
{
    const std::string overlong (8 << 20, 'x');
    const auto longError = std::string (RunReport::kMaxLineBytes, 'e');
    juce::StringArray expected;
    {
        std::ofstream out (report.getFullPathName().toStdString(), std::ios::binary);
        for (int i = 0; i < 3000; ++i) // lines of every length mod the block size end in every place
        {
            const auto name = "take" + juce::String (i) + juce::String::repeatedString ("-", i % 97) + ".wav";
            out << lineFor (name) << (i % 2 == 0 ? "\n" : "\r\n");
            expected.add ("/in/" + name);
            if (i == 1000)
                out << overlong << "\n";
            if (i == 2000)
                out << RunReport::toJsonLine (recordFor ("too-long.wav", longError)) << "\n";
        }
        out << lineFor ("last.wav") << "\n" << overlong; // the last line has no end
        expected.add ("/in/last.wav");
    }

#if JUCE_LINUX
    const auto readsBefore = readCallsSoFar();
#endif
    std::vector<RunReport::Record> records;
    {
        const auto counting = allocationCountingAvailable();
        ScopedAllocationCount allocations;
        juce::String problem;
        records = RunReport::readAll (toStdPath (report), problem);
        EXPECT_TRUE (problem.isEmpty()) << problem;
        if (counting)
        {
            EXPECT_LT (allocations.largestBytes(), overlong.size() / 4) << "an overlong line was held";
        }
    }
#if JUCE_LINUX
    const auto readsAfter = readCallsSoFar();
    if (readsBefore && readsAfter) // about 270 blocks of 64 KiB; reading a byte at a time makes millions of calls
    {
        EXPECT_LT (*readsAfter - *readsBefore, 1000) << "read() calls for " << report.getSize() << " bytes";
    }
#endif
    EXPECT_EQ (inputsIn (records), expected);
}
