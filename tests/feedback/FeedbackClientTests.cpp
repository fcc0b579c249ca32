// The feedback client over real HTTPS on loopback, against the reference service and against
// servers that answer badly. Runs inside tests/feedback/with-test-ca.sh, which makes libcurl trust
// the test certificate authority (and nothing else changes on the machine).
#include "support/MessageLoop.h"
#include "tests/ui/UiTestSupport.h"
#include "feedback/FeedbackRequest.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
const juce::File kSourceDir (ZD9_SOURCE_DIR);
const juce::String kPython ("/usr/bin/python3"); // Debian's, as the service runs in production

juce::File pkiDirectory()
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("ZD9_TEST_PKI", {});
    return dir.isNotEmpty() ? juce::File (dir) : juce::File();
}

juce::String randomKey()
{
    juce::Random random;
    juce::String key;
    while (key.length() < FeedbackService::kKeyLength)
        key << juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8);
    return key.substring (0, FeedbackService::kKeyLength);
}

// Runs a command to its end and returns what it printed.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return output;
}

// A server process on 127.0.0.1 that tells its port through a file.
class ServerProcess
{
public:
    ServerProcess (juce::StringArray command, const juce::File& portFileToRead) : portFile (portFileToRead)
    {
        portFile.deleteFile();
        started = process.start (command, 0); // its output is not read: it must not fill a pipe
        // A guard against a server that never comes up, not a speed check.
        for (int waited = 0; started && port == 0 && waited < 30000; waited += 20)
        {
            juce::Thread::sleep (20);
            port = portFile.loadFileAsString().trim().getIntValue();
        }
    }
    ~ServerProcess() { process.kill(); }

    juce::String host() const { return "localhost:" + juce::String (port); }
    int port = 0;

private:
    juce::File portFile;
    juce::ChildProcess process;
    bool started = false;
};

struct FeedbackOverHttps : ::testing::Test
{
    juce::TemporaryFile workFolder;
    juce::File dir = workFolder.getFile();
    juce::File pki = pkiDirectory();
    juce::String key = randomKey();
    juce::SharedResourcePointer<FeedbackClientRegistry> registry;

    void SetUp() override
    {
        if (! pki.getChildFile ("test-ca.pem").existsAsFile())
            GTEST_SKIP() << "run through tests/feedback/with-test-ca.sh with ZD9_TEST_PKI set (CTest does)";
        ASSERT_TRUE (dir.createDirectory());
        ASSERT_TRUE (dir.getChildFile ("signing.key").replaceWithText (key));
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File config() const { return dir.getChildFile ("service.json"); }

    std::unique_ptr<ServerProcess> startService (int messagesPerWindow = 50, const char* certificate = "server")
    {
        auto* settings = new juce::DynamicObject();
        const juce::var document (settings);
        auto* limit = new juce::DynamicObject();
        limit->setProperty ("messages", messagesPerWindow);
        limit->setProperty ("per_seconds", 600);
        settings->setProperty ("bind", "127.0.0.1");
        settings->setProperty ("port", 0);
        settings->setProperty ("certificate", pki.getChildFile (juce::String (certificate) + ".pem").getFullPathName());
        settings->setProperty ("private_key", pki.getChildFile (juce::String (certificate) + ".key").getFullPathName());
        settings->setProperty ("signing_key_file", dir.getChildFile ("signing.key").getFullPathName());
        settings->setProperty ("database", dir.getChildFile ("feedback.db").getFullPathName());
        settings->setProperty ("rate_limit", juce::var (limit));
        config().replaceWithText (juce::JSON::toString (document));

        const auto portFile = dir.getChildFile ("service.port");
        return std::make_unique<ServerProcess> (
            juce::StringArray { kPython, kSourceDir.getChildFile ("feedback-service/zd9_feedback_service.py").getFullPathName(),
                                "serve", "--config", config().getFullPathName(), "--port-file", portFile.getFullPathName() },
            portFile);
    }

    std::unique_ptr<ServerProcess> startMisbehaving (const char* mode)
    {
        const auto portFile = dir.getChildFile (juce::String (mode) + ".port");
        return std::make_unique<ServerProcess> (
            juce::StringArray { kPython, kSourceDir.getChildFile ("tests/feedback/misbehaving_server.py").getFullPathName(),
                                "--mode", mode, "--cert", pki.getChildFile ("server.pem").getFullPathName(),
                                "--key", pki.getChildFile ("server.key").getFullPathName(),
                                "--port-file", portFile.getFullPathName(),
                                "--signing-key-file", dir.getChildFile ("signing.key").getFullPathName() },
            portFile);
    }

    FeedbackService serviceAt (const juce::String& host, int timeoutMs = 15000) const
    {
        FeedbackService service;
        service.host = host;
        service.signingKey = key;
        service.timeoutMs = timeoutMs;
        return service;
    }

    FeedbackResult send (const FeedbackService& service, const juce::String& message = "Hiss returns after bypass")
    {
        std::optional<FeedbackResult> result;
        registry->send (makeFeedbackRequestBody ("bug", message, "Linux", "Ardour"), service,
                        [&result] (FeedbackResult r) { result = r; });
        EXPECT_TRUE (runMessagesUntil ([&result] { return result.has_value(); }, 90000));
        EXPECT_EQ (registry->getNumRunning(), 0) << "the client is deleted after its result";
        return result.value_or (FeedbackResult { false, "no result" });
    }

    juce::var storedMessages() const
    {
        return juce::JSON::parse (run ({ kPython, kSourceDir.getChildFile ("feedback-service/zd9_feedback_service.py").getFullPathName(),
                                         "list", "--config", config().getFullPathName(), "--json" }));
    }
};
} // namespace

TEST_F (FeedbackOverHttps, AMessageIsStoredBeforeTheSignedOkArrives)
{
    const auto server = startService();
    ASSERT_NE (server->port, 0);

    const juce::String message (juce::CharPointer_UTF8 ("Crackle at 96 kHz \xe2\x80\x94 \"session\" \xf0\x9f\x8e\xa7\nsecond line"));
    const auto result = send (serviceAt (server->host()), message);
    EXPECT_TRUE (result.ok) << result.text;

    const auto rows = storedMessages();
    ASSERT_EQ (rows.size(), 1);
    EXPECT_EQ (rows[0]["message"].toString(), message);
    EXPECT_EQ (rows[0]["category"].toString(), "bug");
    EXPECT_EQ (rows[0]["plugin_version"].toString(), "1.0.3");
    EXPECT_EQ (rows[0]["daw_name"].toString(), "Ardour");
}

TEST_F (FeedbackOverHttps, TheServicesRefusalsArriveAsItsMessages)
{
    const auto server = startService (2);
    EXPECT_TRUE (send (serviceAt (server->host())).ok);
    EXPECT_TRUE (send (serviceAt (server->host())).ok);
    const auto limited = send (serviceAt (server->host()));
    EXPECT_FALSE (limited.ok);
    EXPECT_EQ (limited.text, "rate_limited");
    EXPECT_EQ (storedMessages().size(), 2);
}

TEST_F (FeedbackOverHttps, AStorageFailureIsReportedAndNothingClaimsSuccess)
{
    const auto server = startService();
    ASSERT_NE (server->port, 0);
    // The disk "fails": every insert is refused from now on.
    run ({ kPython, "-c",
           "import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
           "c.execute(\"CREATE TRIGGER fail BEFORE INSERT ON feedback BEGIN SELECT RAISE(ABORT, 'disk full'); END\"); c.commit()",
           dir.getChildFile ("feedback.db").getFullPathName() });

    const auto result = send (serviceAt (server->host()));
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.text, "db_error");
    EXPECT_EQ (describeFeedbackFailure (result.text), "server error");
}

TEST_F (FeedbackOverHttps, BadServersAreFailuresNeverSuccesses)
{
    struct Case
    {
        const char* mode;
        const char* text;
    };
    const Case cases[] = {
        { "html500", "bad_response" },              // an HTML error page
        { "redirect", "bad_response" },             // not followed: its own body is no reply
        { "oversize", "bad_response" },             // a signed ok padded past the size cap
        { "close", "network_unreachable" },         // closes without a reply
        { "silent", "timed_out" },                  // never answers: the deadline ends it
        { "unsigned_text", "http_403" },            // words for the user nobody signed: never shown
        { "unsigned_ok", "bad_signature" },         // an ok anyone in between could forge
        { "signed_500_db_error", "db_error" },
    };
    for (const auto& c : cases)
    {
        const auto server = startMisbehaving (c.mode);
        ASSERT_NE (server->port, 0) << c.mode;
        const auto result = send (serviceAt (server->host(), 2000));
        EXPECT_FALSE (result.ok) << c.mode;
        EXPECT_EQ (result.text, c.text) << c.mode;
    }
    EXPECT_FALSE (dir.getChildFile ("redirect.port.followed").exists()) << "the redirect was followed";
}

// A reply sent a few bytes at a time never stalls long enough for a stream's own time-out; the
// exchange as a whole still ends at its deadline (the shipped 15 s), and reads as a failure.
TEST_F (FeedbackOverHttps, ATrickledReplyEndsAtTheDeadline)
{
    const auto server = startMisbehaving ("trickle");
    ASSERT_NE (server->port, 0);
    const auto service = serviceAt (server->host(), FeedbackService().timeoutMs);
    ASSERT_EQ (service.timeoutMs, 15000);

    const auto start = juce::Time::getMillisecondCounter();
    const auto result = send (service);
    const auto tookMs = juce::Time::getMillisecondCounter() - start;
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.text, "timed_out");
    EXPECT_EQ (describeFeedbackFailure (result.text), "no reply in time");
    EXPECT_GE (tookMs, 14000u);
    EXPECT_LE (tookMs, 16000u) << "the whole reply would take 133 s";
}

TEST_F (FeedbackOverHttps, NoServerOrAnUntrustedCertificateIsNoConnection)
{
    // A port nobody listens on.
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const auto freePort = probe.getBoundPort();
    probe.close();
    EXPECT_EQ (send (serviceAt ("localhost:" + juce::String (freePort))).text, "network_unreachable");

    // The real service, but with a certificate from an authority nobody trusts.
    const auto server = startService (50, "other-server");
    ASSERT_NE (server->port, 0);
    const auto result = send (serviceAt (server->host()));
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.text, "network_unreachable");
    EXPECT_EQ (storedMessages().size(), 0) << "nothing was sent to it";
}

TEST_F (FeedbackOverHttps, UnloadingWhileARequestHangsCancelsIt)
{
    const auto server = startMisbehaving ("silent");
    ASSERT_NE (server->port, 0);

    bool called = false;
    juce::uint32 destroyedAfterMs = 0;
    {
        // A registry of its own, as the last plug-in instance holds it. The request's own time-out
        // is two minutes: only a cancel can end it sooner.
        auto lastInstance = std::make_unique<FeedbackClientRegistry>();
        lastInstance->send (makeFeedbackRequestBody ("other", "hang"), serviceAt (server->host(), 120000),
                            [&called] (FeedbackResult) { called = true; });
        juce::Thread::sleep (500); // connected, and waiting for a reply that never comes
        const auto start = juce::Time::getMillisecondCounter();
        lastInstance.reset(); // cancels the request and joins its thread
        destroyedAfterMs = juce::Time::getMillisecondCounter() - start;
    }
    EXPECT_LT (destroyedAfterMs, 60000u) << "the request was cancelled, not left to time out";
    runPendingMessages();
    EXPECT_FALSE (called) << "no result after the owner went";
}

// The whole path a user takes: "?" opens the dialog, Send posts to the service, the message lands
// in the database and the dialog thanks the user.
TEST_F (FeedbackOverHttps, FromTheEditorsDialogToTheDatabase)
{
    const auto server = startService();
    ASSERT_NE (server->port, 0);

    PluginProcessor processor;
    auto editor = std::make_unique<PluginEditor> (processor);
    editor->feedbackService = serviceAt (server->host());
    ui_test::child<EditorHeader> (*editor)->onFeedbackClick();
    auto* dialog = dynamic_cast<FeedbackDialog*> (editor->getOverlay());
    ASSERT_NE (dialog, nullptr);

    dialog->categoryBox.setSelectedId (1);
    dialog->messageEditor.setText ("  Please add a lower floor for archive tape.  ", true);
    runPendingMessages();
    ASSERT_TRUE (dialog->sendButton.isEnabled());
    dialog->sendButton.triggerClick();
    ASSERT_TRUE (runMessagesUntil ([dialog] { return dialog->sending; }));
    ASSERT_TRUE (runMessagesUntil ([dialog] { return ! dialog->sending; }, 90000));

    EXPECT_EQ (dialog->statusLabel.getText(), "Feedback sent. Thank you!");
    EXPECT_TRUE (dialog->messageEditor.isEmpty());
    const auto rows = storedMessages();
    ASSERT_EQ (rows.size(), 1);
    EXPECT_EQ (rows[0]["category"].toString(), "feature");
    EXPECT_EQ (rows[0]["message"].toString(), "Please add a lower floor for archive tape.");
    EXPECT_EQ (rows[0]["plugin_name"].toString(), "ZD-9");
    EXPECT_EQ (rows[0]["os_name"].toString(), juce::SystemStats::getOperatingSystemName());
    EXPECT_EQ (rows[0]["daw_name"].toString(), "Unknown");
}
