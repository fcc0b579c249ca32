/*
 * Computes HMAC-SHA-256 on JUCE's SHA-256. The key is brought to one 64-byte block and XORed into
 * inner and outer pads. The message is hashed after the inner pad, and that hash is hashed again
 * after the outer pad. hmacSha256Hex applies this to the UTF-8 bytes of two strings.
 */
#include "feedback/HmacSha256.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
constexpr size_t kBlockSize = 64;

juce::MemoryBlock sha256 (const juce::MemoryBlock& data) { return juce::SHA256 (data).getRawData(); }

juce::MemoryBlock utf8Bytes (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }
} // namespace

juce::MemoryBlock hmacSha256 (const juce::MemoryBlock& key, const juce::MemoryBlock& message)
{
    // Keys longer than a block are hashed first; shorter ones are padded with zeros.
    juce::MemoryBlock blockKey (key.getSize() > kBlockSize ? sha256 (key) : key);
    // Passing true zero-fills the bytes added, so a 32-byte key gets 32 zero bytes after it.
    blockKey.setSize (kBlockSize, true);

    juce::MemoryBlock inner (kBlockSize), outer (kBlockSize);
    for (size_t i = 0; i < kBlockSize; ++i)
    {
        inner[i] = (char) (blockKey[i] ^ 0x36);
        outer[i] = (char) (blockKey[i] ^ 0x5c);
    }

    inner.append (message.getData(), message.getSize());
    const auto innerHash = sha256 (inner);
    outer.append (innerHash.getData(), innerHash.getSize());
    return sha256 (outer);
}

juce::String hmacSha256Hex (const juce::String& key, const juce::String& message)
{
    const auto digest = hmacSha256 (utf8Bytes (key), utf8Bytes (message));
    // A separator of 0 gives the 32-byte digest as 64 digits with no spaces; lowering the case
    // makes the output always lower-case.
    return juce::String::toHexString (digest.getData(), (int) digest.getSize(), 0).toLowerCase();
}
