// The feedback message on the wire: HMAC-SHA-256, the request document, what a reply means and
// what the dialog says about it, and which service settings count as configured.
#include "feedback/ExchangeDeadline.h"
#include "feedback/FeedbackReply.h"
#include "feedback/FeedbackRequest.h"
#include "feedback/FeedbackService.h"
#include "feedback/HmacSha256.h"

#include <gtest/gtest.h>

namespace
{
// Builds count bytes that all equal byte, for the vectors whose key or data is one repeated byte.
juce::MemoryBlock repeated (int byte, size_t count)
{
    juce::MemoryBlock block (count);
    block.fillWith ((juce::uint8) byte);
    return block;
}

// Copies the characters without the terminating zero, so the HMAC sees exactly the text.
juce::MemoryBlock bytesOf (const char* text) { return { text, strlen (text) }; }

// The 0 argument means no separators, which gives plain lower-case hex in the same form as the
// expected digests.
juce::String hexOf (const juce::MemoryBlock& block)
{
    return juce::String::toHexString (block.getData(), (int) block.getSize(), 0).toLowerCase();
}

// Sixty-four characters is the key length FeedbackService::isConfigured accepts; the reply tests
// sign and verify with this key.
const juce::String kKey ("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Signs status, message and user joined with | and pastes all four into a JSON object without
// escaping, so callers pass only text that needs none. upperCase checks that verification ignores
// the case of the hex digits.
juce::String signedReply (const juce::String& status, const juce::String& message, const juce::String& user,
                          const juce::String& key = kKey, bool upperCase = false)
{
    auto signature = hmacSha256Hex (key, status + "|" + message + "|" + user);
    if (upperCase)
        signature = signature.toUpperCase();
    return "{\"status\":\"" + status + "\",\"message\":\"" + message + "\",\"user\":\"" + user + "\",\"signature\":\"" + signature + "\"}";
}
} // namespace

// RFC 4231, test cases 1 to 7 (case 5 compares the first 128 bits, as the RFC does).
TEST (HmacSha256, MatchesTheRfc4231TestVectors)
{
    // Key made of the bytes 1 to 25, one byte appended per loop step.
    juce::MemoryBlock key4;
    for (int i = 1; i <= 25; ++i)
        key4.append (&i, 1);

    struct Case
    {
        juce::MemoryBlock key, data;
        const char* expected;
    };
    const Case cases[] = {
        { repeated (0x0b, 20), bytesOf ("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7" },
        { bytesOf ("Jefe"), bytesOf ("what do ya want for nothing?"), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843" },
        { repeated (0xaa, 20), repeated (0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe" },
        { key4, repeated (0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b" },
        { repeated (0x0c, 20), bytesOf ("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b" },
        { repeated (0xaa, 131), bytesOf ("Test Using Larger Than Block-Size Key - Hash Key First"),
          "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54" },
        { repeated (0xaa, 131),
          bytesOf ("This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
                   "hashed before being used by the HMAC algorithm."),
          "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2" },
    };

    // startsWith lets the 128-bit truncated expectation match the full 256-bit result, while the
    // other cases must match every digit.
    for (const auto& c : cases)
        EXPECT_TRUE (hexOf (hmacSha256 (c.key, c.data)).startsWith (c.expected)) << c.expected;
}

TEST (HmacSha256, HexFormIsLowerCaseOverUtf8Bytes)
{
    EXPECT_EQ (hmacSha256Hex ("Jefe", "what do ya want for nothing?"),
               "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // Non-ASCII text is signed as its UTF-8 bytes.
    const juce::String text (juce::CharPointer_UTF8 ("ok|gr\xc3\xbc\xc3\x9f" "e|"));
    // Signing the String must equal signing its UTF-8 bytes, so non-ASCII characters count as
    // their multi-byte encoding.
    EXPECT_EQ (hmacSha256Hex (kKey, text), hexOf (hmacSha256 (bytesOf (kKey.toRawUTF8()), bytesOf (text.toRawUTF8()))));
}

TEST (FeedbackReply, OnlyASignedSuccessfulOkCountsAsSent)
{
    // The message is changed after signing, so the signature no longer covers the body.
    const juce::String tampered = signedReply ("ok", "stored", "r1").replace ("stored", "stolen");
    struct Case
    {
        const char* what;
        int httpStatus;
        juce::String body;
        bool ok;
        juce::String text;
    };
    // In these cases a reply is sent only with a 2xx status, a status of exactly ok or success,
    // and a valid signature. A signed non-ok reply shows its message, or http_ plus the status
    // when the message is empty. Otherwise an ok status or any signature field gives
    // bad_signature, and other unsigned errors give http_ plus the status. Text that is not a JSON
    // object gives bad_response, as do nesting 20 levels deep, a 25-digit number or a 10-digit
    // exponent. An 18-digit integer passes, and brackets inside strings do not count as nesting.
    const Case cases[] = {
        { "signed ok", 200, signedReply ("ok", "stored", "r1"), true, "stored" },
        { "signed success", 201, signedReply ("success", "thanks", ""), true, "thanks" },
        { "signature in upper-case hex", 200, signedReply ("ok", "stored", "r1", kKey, true), true, "stored" },
        { "unsigned ok (a portal or a proxy)", 200, "{\"status\":\"ok\",\"message\":\"stored\",\"user\":\"\"}", false, "bad_signature" },
        { "tampered message", 200, tampered, false, "bad_signature" },
        { "signed with another key", 200, signedReply ("ok", "stored", "r1", kKey.replace ("0", "1")), false, "bad_signature" },
        { "user changed after signing", 200, signedReply ("ok", "stored", "r1").replace ("\"r1\"", "\"r2\""), false, "bad_signature" },
        { "signed ok with a redirect status", 302, signedReply ("ok", "stored", "r1"), false, "http_302" },
        { "signed ok with a server error status", 500, signedReply ("ok", "stored", "r1"), false, "http_500" },
        { "OK in upper case, signed, with a message", 200, signedReply ("OK", "stored", ""), false, "stored" },
        { "OK in upper case, signed, no message", 200, signedReply ("OK", "", ""), false, "http_200" },
        { "OK in upper case, unsigned", 200, "{\"status\":\"OK\",\"message\":\"stored\"}", false, "http_200" },
        { "signed db_error on a 500", 500, signedReply ("error", "db_error", ""), false, "db_error" },
        // Whatever sits between us and the service can write an unsigned reply: its words are never
        // the reason shown, only its HTTP status.
        { "unsigned rate_limited", 429, "{\"status\":\"error\",\"message\":\"rate_limited\"}", false, "http_429" },
        { "unsigned text for the user", 403,
          "{\"status\":\"error\",\"message\":\"Your licence has expired:\\nvisit http://x.example \\u202egnp.exe\"}", false, "http_403" },
        { "error without a message", 503, "{\"status\":\"error\"}", false, "http_503" },
        { "bad signature on an error", 500, "{\"status\":\"error\",\"message\":\"db_error\",\"signature\":\"00\"}", false, "bad_signature" },
        { "HTML error page", 500, "<html><body>Internal Server Error</body></html>", false, "bad_response" },
        { "empty body", 200, "", false, "bad_response" },
        { "JSON array", 200, "[\"ok\"]", false, "bad_response" },
        { "JSON string", 200, "\"ok\"", false, "bad_response" },
        // JUCE's JSON parser recurses once per level: a deep reply would end the host with the client thread.
        { "65,536 nested arrays", 200, juce::String::repeatedString ("[", 65536), false, "bad_response" },
        { "deep value inside a signed ok", 200,
          signedReply ("ok", "stored", "r1").replace ("{", "{\"x\":" + juce::String::repeatedString ("[", 20) + "0"
                                                      + juce::String::repeatedString ("]", 20) + ",", false), false, "bad_response" },
        // Found by the reply fuzzer: malformed UTF-8 walked past the end of the text, and a long
        // number overflows JUCE's integer parsing.
        { "malformed UTF-8", 200, juce::String::fromUTF8 ("{\"st\x05{\xff\xff\xff\xff\xff\"status\":\"error\"}"), false, "bad_response" },
        { "a 25-digit number", 200, "{\"status\":\"error\",\"message\":\"db_error\",\"n\":7666666666666666666666666}", false, "bad_response" },
        { "a 10-digit exponent", 200, "{\"status\":\"error\",\"message\":\"db_error\",\"n\":0e7100000381}", false, "bad_response" },
        { "a long number after a single-quoted string", 200, "{'status\"':7666666666666666666666666}", false, "bad_response" },
        { "a minus sign and then the end", 200, "{\"status\":\"error\",\"n\":-", false, "bad_response" },
        { "ordinary numbers", 500, "{\"status\":\"error\",\"message\":\"db_error\",\"n\":[-12.5e3, 123456789012345678]}", false, "http_500" },
        { "brackets inside strings are text", 200, signedReply ("ok", juce::String::repeatedString ("[{", 40), "r1"), true,
          juce::String::repeatedString ("[{", 40) },
    };

    for (const auto& c : cases)
    {
        // ok and text are checked together, so a right verdict given with a wrong reason still
        // fails.
        const auto result = interpretFeedbackReply (c.httpStatus, c.body, kKey);
        EXPECT_EQ (result.ok, c.ok) << c.what;
        EXPECT_EQ (result.text, c.text) << c.what;
    }
}

// An unsigned error's words go to the log only, made inert there: no line breaks, no controls or
// reordering characters, and not 50 KB of them.
TEST (FeedbackReply, AnUnsignedErrorsTextIsKeptForTheLogOnly)
{
    // The unsigned message moves to unsignedText while text holds only the HTTP code; a signed
    // error's message is its text, so unsignedText stays empty.
    const auto result = interpretFeedbackReply (403, "{\"status\":\"error\",\"message\":\"Your licence has expired\"}", kKey);
    EXPECT_EQ (result.text, "http_403");
    EXPECT_EQ (result.unsignedText, "Your licence has expired");
    EXPECT_TRUE (interpretFeedbackReply (500, signedReply ("error", "db_error", ""), kKey).unsignedText.isEmpty());

    const std::pair<juce::String, juce::String> cases[] = {
        { "plain words: kept", "plain words: kept" },
        { "two\nlines\r", "two\\u000alines\\u000d" },
        { juce::String::fromUTF8 ("abc \xe2\x80\xae cba"), "abc \\u202e cba" },
        { "back\\slash", "back\\u005cslash" },
        { juce::String::repeatedString ("x", 50000), juce::String::repeatedString ("x", 200) + "...(cut)" },
        { juce::String::repeatedString ("x", 200), juce::String::repeatedString ("x", 200) },
    };
    for (const auto& [text, logged] : cases)
        EXPECT_EQ (loggableReplyText (text), logged) << text.substring (0, 40);
}

// The client hands over the reply's bytes: a zero byte inside (after which a text would end for
// any check, but not for JUCE's parser) makes it a bad reply (found by the reply fuzzer).
TEST (FeedbackReply, ABodyWithAZeroByteIsABadReply)
{
    // The length is passed explicitly because std::string's const char* constructor would stop at
    // the zero byte after the minus sign.
    const std::string body ("{\"status\":-\0\xb9\xb9\xb9\xb9\"}", 19);
    EXPECT_EQ (interpretFeedbackReply (200, body.data(), body.size(), kKey).text, "bad_response");
    const auto good = signedReply ("ok", "stored", "r1");
    // The pointer-and-length form still accepts a good reply, given its UTF-8 byte count rather
    // than its character count.
    EXPECT_TRUE (interpretFeedbackReply (200, good.toRawUTF8(), good.getNumBytesAsUTF8(), kKey).ok);
}

TEST (FeedbackReply, FailuresReadAsTheDialogShowsThem)
{
    // Known codes map to fixed phrases, and http_ followed by anything, even nothing, becomes
    // server error with that suffix. Other codes pass through unchanged, and only the empty text
    // reads as unknown error.
    const std::pair<const char*, const char*> cases[] = {
        { "network_unreachable", "no connection" },
        { "connect_failed", "no connection" },
        { "timed_out", "no reply in time" },
        { "invalid_signature", "verification failed" },
        { "bad_signature", "verification failed" },
        { "bad_response", "bad server reply" },
        { "db_error", "server error" },
        { "rate_limited", "rate limited, try later" },
        { "http_500", "server error (HTTP 500)" },
        { "http_", "server error (HTTP )" },
        { "message_too_long", "message_too_long" },
        { "Rate_Limited", "Rate_Limited" }, // exact and case-sensitive
        { "", "unknown error" },
    };
    for (const auto& [text, reason] : cases)
        EXPECT_EQ (describeFeedbackFailure (text), reason) << text;
}

TEST (ExchangeDeadline, FiresOnceWhenTheTimeIsUpAndNeverAfterFinish)
{
    std::atomic<int> fired { 0 };
    {
        // A 20 ms deadline is polled every 5 ms for up to 10 seconds; leaving the block destroys
        // it, so the count below is read after it is done.
        ExchangeDeadline deadline (20, [&fired] { ++fired; });
        for (int waited = 0; ! deadline.hasExpired() && waited < 10000; waited += 5)
            juce::Thread::sleep (5);
        EXPECT_TRUE (deadline.hasExpired());
    }
    EXPECT_EQ (fired.load(), 1);

    {
        // With a minute-long deadline, finish() must stop it early: no expiry, no callback, and
        // destruction returns at once.
        ExchangeDeadline deadline (60000, [&fired] { ++fired; });
        deadline.finish();
        EXPECT_FALSE (deadline.hasExpired());
    } // joins at once, without waiting out the minute
    EXPECT_EQ (fired.load(), 1);
}

TEST (FeedbackRequest, CarriesItsMembersInOrderAsMultiLineJson)
{
    // The quote and the line break in the message check that escaping survives a parse round trip.
    const auto body = makeFeedbackRequestBody ("bug", "It \"crackles\"\nat 96 kHz", "Linux", "Ardour");
    EXPECT_TRUE (body.contains ("\n")) << "JSON::toString's default layout";

    const auto document = juce::JSON::parse (body);
    auto* object = document.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& members = object->getProperties();
    // getProperties keeps insertion order, so comparing names by index checks the order in which
    // the body writes its members.
    const juce::StringArray expectedKeys { "category", "message", "plugin_name", "plugin_version", "os_name", "daw_name" };
    ASSERT_EQ (members.size(), expectedKeys.size());
    for (int i = 0; i < members.size(); ++i)
    {
        EXPECT_EQ (members.getName (i).toString(), expectedKeys[i]);
        EXPECT_TRUE (members.getValueAt (i).isString()) << expectedKeys[i];
    }
    EXPECT_EQ (document["category"].toString(), "bug");
    EXPECT_EQ (document["message"].toString(), "It \"crackles\"\nat 96 kHz");
    EXPECT_EQ (document["plugin_name"].toString(), "ZD-9");
    EXPECT_EQ (document["plugin_version"].toString(), "1.0.3");
    EXPECT_EQ (document["os_name"].toString(), "Linux");
    EXPECT_EQ (document["daw_name"].toString(), "Ardour");
}

TEST (FeedbackRequest, KeepsAtMost4000CharactersAndNamesAnUnknownHost)
{
    // 5000 two-byte characters leave 4000, not 2000, so the limit counts characters rather than
    // bytes; the empty host name becomes Unknown.
    const auto body = makeFeedbackRequestBody ("other", juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 5000), "Linux", "");
    const auto document = juce::JSON::parse (body);
    EXPECT_EQ (document["message"].toString().length(), 4000);
    EXPECT_EQ (document["daw_name"].toString(), "Unknown");

    // Run outside any host, the plug-in's own detection finds none.
    EXPECT_EQ (juce::JSON::parse (makeFeedbackRequestBody ("other", "hi"))["daw_name"].toString(), "Unknown");
}

TEST (FeedbackService, OnlyAPlainHostAndA64CharacterKeyCountAsConfigured)
{
    struct Case
    {
        const char* host;
        juce::String key;
        bool configured;
    };
    // Only a name or address with an optional port from 1 to 65535, together with a key of exactly
    // 64 characters, counts as configured. User info, a path, a query, a fragment, a space, an
    // empty or zero port, or a leading hyphen each fail.
    const Case cases[] = {
        { "feedback.orvel.audio", kKey, true },
        { "localhost:8443", kKey, true },
        { "127.0.0.1:65535", kKey, true },
        { "", kKey, false },
        { "feedback.orvel.audio", "", false },
        { "feedback.orvel.audio", kKey.dropLastCharacters (1), false },
        { "feedback.orvel.audio", kKey + "0", false },
        { "evil.example/path?x=", kKey, false },   // a host must not add a path or a query
        { "user@evil.example", kKey, false },
        { "evil.example#frag", kKey, false },
        { "two words", kKey, false },
        { "localhost:0", kKey, false },
        { "localhost:70000", kKey, false },
        { "localhost:", kKey, false },
        { "-leading.example", kKey, false },
    };
    for (const auto& c : cases)
    {
        FeedbackService service;
        service.host = c.host;
        service.signingKey = c.key;
        EXPECT_EQ (service.isConfigured(), c.configured) << c.host << " / key length " << c.key.length();
    }

    FeedbackService service;
    service.host = "localhost:8443";
    // The endpoint is the host followed by a fixed path, always over https.
    EXPECT_EQ (service.endpoint().toString (false), "https://localhost:8443/v1/zd9/feedback");
}
