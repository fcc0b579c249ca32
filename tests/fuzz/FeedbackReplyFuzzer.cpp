// libFuzzer target: arbitrary bytes as the feedback service's reply, as the client interprets it
// (the first byte picks the HTTP status). Only a correctly signed ok on a 2xx may count as sent.
#include "feedback/FeedbackReply.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const int statuses[] = { 200, 201, 204, 302, 400, 429, 500, 503 };
    const auto status = statuses[data[0] % 8];
    // The reply's bytes, as the client hands them over; no key anything in the corpus was signed
    // with: nothing may count as sent.
    if (interpretFeedbackReply (status, data + 1, size - 1, juce::String::repeatedString ("f", 64)).ok)
        __builtin_trap();
    interpretFeedbackReply (status, data + 1, size - 1, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    return 0;
}
