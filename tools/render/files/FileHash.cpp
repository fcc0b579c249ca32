/*
 * Hashes a regular file's bytes, or a text's UTF-8 bytes, with JUCE's SHA-256; a file that cannot
 * be read in full gives empty text rather than a partial hash.
 */
#include "tools/render/files/FileHash.h"

#include "common/RegularFile.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String sha256OfFile (const std::filesystem::path& file)
{
    juce::String ignored;
    auto stream = RegularFile::openStream (file, ignored);
    if (stream == nullptr)
        return {};
    const auto length = stream->getTotalLength();
    const juce::SHA256 hash (*stream, length);
    return stream->getPosition() == length ? hash.toHexString() : juce::String(); // a read error is no hash
}

juce::String sha256OfText (const juce::String& text) { return juce::SHA256 (text.toUTF8()).toHexString(); }
