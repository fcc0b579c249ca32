/*
 * Decodes FLAC through libFLAC's stream decoder, fed from a juce::InputStream by static callbacks
 * that forward to the reader passed as client data. open runs two decoders in turn: the first,
 * with MD5 checking, reads STREAMINFO, decodes every frame only to count samples, and checks the
 * count and signature; the second is started fresh for reading. read serves sample ranges from one
 * cached decoded frame, decoding the next frame when reading on and seeking otherwise. Problems
 * found inside callbacks are kept in decodeProblem, which each step checks after its libFLAC call.
 */
#include "tools/render/formats/FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <array>
#include <vector>

namespace AudioFormats
{
namespace
{
juce::String seconds (juce::int64 frames, double rate) { return juce::String ((double) frames / rate, 2) + " s"; }

class FlacReader final : public SampleReader
{
public:
    explicit FlacReader (std::unique_ptr<juce::InputStream> source) : stream (std::move (source)) {}

    ~FlacReader() override { closeDecoder(); }

    // Reads the metadata, decodes every frame to count and check them, then starts over for reading.
    bool open()
    {
        if (! startDecoder (true))
            return false;
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || decoderFailed())
            return fail (problemOr ("is not a readable FLAC file"));
        if (! streamInfoSeen)
            return fail ("is not a readable FLAC file: it has no STREAMINFO block");
        // read shifts by bitsPerSample - 1 into an unsigned value, so depths are held to 4..32; a
        // rate of zero would divide by zero in the messages and in the checks of each frame.
        if (streamInfo.bitsPerSample < 4 || streamInfo.bitsPerSample > 32 || streamInfo.numChannels < 1 || streamInfo.sampleRate <= 0.0)
            return fail ("has a STREAMINFO block that declares " + juce::String (streamInfo.bitsPerSample) + " bits, "
                         + juce::String (streamInfo.numChannels) + " channels at " + juce::String (streamInfo.sampleRate) + " Hz");

        // While counting is set, takeFrame only adds block sizes, so the whole stream is decoded
        // without copying any samples.
        counting = true;
        const auto decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
        counting = false;
        if (! decoded || decoderFailed())
            return fail (problemOr ("could not be decoded to its end"));

        const auto declared = (juce::int64) declaredTotal;
        // A zero total means STREAMINFO left the length unknown, so only a nonzero one is
        // compared: e.g. 48000 declared against 44100 decoded reports truncation, 44100 against
        // 48000 a damaged header.
        if (declared != 0 && declared > decodedTotal)
            return fail (describeTruncated (declared));
        if (declared != 0 && declared < decodedTotal)
            return fail ("holds " + juce::String (decodedTotal) + " samples where its STREAMINFO says " + juce::String (declared)
                         + ": its header is damaged");

        // finish returns false when the decoded audio did not match the signature; after it this
        // decoder is done, so reading needs the new one started below.
        const auto signatureMatches = FLAC__stream_decoder_finish (decoder) != 0;
        if (! signatureMatches)
            return fail ("is damaged: its audio does not match its MD5 signature");

        // The length is what the frames hold, which also gives a length to a stream whose total
        // was unknown. The second decoder is taken past the metadata so its first process_single
        // decodes frame 0; takeStreamInfo ignores the repeated STREAMINFO.
        streamInfo.length = decodedTotal;
        return startDecoder (false) && FLAC__stream_decoder_process_until_end_of_metadata (decoder) && ! decoderFailed();
    }

    bool read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 position, int numSamples) override
    {
        // Requests must lie inside the decoded length and the destination; a destination with more
        // channels than the stream keeps its extra channels untouched.
        if (position < 0 || numSamples < 0 || position + numSamples > streamInfo.length
            || dest.getNumChannels() < streamInfo.numChannels || destStart < 0 || destStart + numSamples > dest.getNumSamples())
            return fail ("was asked for samples it does not hold");

        // Full scale maps to ±1: for 16 bits the scale is 1/32768, so -32768 becomes -1.0 and
        // 32767 just under 1.0.
        const auto scale = 1.0f / (float) (1u << (streamInfo.bitsPerSample - 1));
        for (int done = 0; done < numSamples;)
        {
            const auto wanted = position + done;
            // A sample inside the cached frame reuses it, so reads that continue one another
            // decode nothing new until they cross a frame boundary.
            if (wanted < frameStart || wanted >= frameStart + frameLength)
                if (! decodeFrameAt (wanted))
                    return false;

            const auto offset = (int) (wanted - frameStart);
            // Copies up to the wanted count or the frame's end, whichever comes first: a
            // 4096-sample frame starting at 8192 with 10000 wanted gives offset 1808 and at most
            // 2288 samples.
            const auto count = juce::jmin (numSamples - done, frameLength - offset);
            for (int ch = 0; ch < streamInfo.numChannels; ++ch)
            {
                const auto* in = frame[(size_t) ch].data() + offset;
                auto* out = dest.getWritePointer (ch, destStart + done);
                for (int i = 0; i < count; ++i)
                    out[i] = (float) in[i] * scale;
            }
            done += count;
        }
        return true;
    }

private:
    bool startDecoder (bool checkSignature)
    {
        // Any previous decoder is deleted and the stream rewound, so each pass begins at the
        // file's first byte.
        closeDecoder();
        decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr || ! stream->setPosition (0))
            return fail ("could not be opened for decoding");
        FLAC__stream_decoder_set_md5_checking (decoder, checkSignature);
        // Clearing the cache keeps samples from the counting pass or an earlier decoder from being
        // mistaken for the current frame.
        frameStart = nextFrameStart = 0;
        frameLength = 0;
        const auto status = FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback,
                                                              eofCallback, writeCallback, metadataCallback, errorCallback, this);
        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return fail ("could not be opened for decoding");
        return true;
    }

    void closeDecoder()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
        decoder = nullptr;
    }

    bool decoderFailed() const
    {
        // An error callback does not stop libFLAC, so a call can return true after a callback has
        // recorded a problem; both sources are checked.
        return decodeProblem.isNotEmpty() || FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_ABORTED;
    }

    juce::String problemOr (const juce::String& otherwise) const { return decodeProblem.isNotEmpty() ? decodeProblem : otherwise; }

    juce::String describeTruncated (juce::int64 declared) const
    {
        return "is truncated: its STREAMINFO promises " + juce::String (declared) + " samples ("
             + seconds (declared, streamInfo.sampleRate) + ") but its frames hold " + juce::String (decodedTotal) + " ("
             + seconds (decodedTotal, streamInfo.sampleRate) + ")";
    }

    // Makes the frame holding `position` the current one: the next frame when reading on, a seek otherwise.
    bool decodeFrameAt (juce::int64 position)
    {
        // Reading on from the last frame needs no seek. Otherwise seekTarget tells takeFrame where
        // the frame produced by the seek starts, and keeps errorCallback quiet during the hunt.
        if (position != nextFrameStart)
        {
            seekTarget = position;
            const auto sought = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) position);
            seekTarget = -1;
            if (! sought || decoderFailed())
                return fail (problemOr ("could not be read: seeking to sample " + juce::String (position) + " failed"));
            // libFLAC hands the write callback the sought frame starting at the target sample,
            // which is why takeFrame records seekTarget as its start; the cache then already holds
            // position.
            if (position >= frameStart && position < frameStart + frameLength)
                return true;
        }

        // framesTaken shows whether process_single delivered audio at all, since at the end of the
        // stream it can succeed having decoded nothing.
        const auto before = framesTaken;
        if (! FLAC__stream_decoder_process_single (decoder) || decoderFailed())
            return fail (problemOr ("could not be read: a read error at sample " + juce::String (position)));
        if (framesTaken == before || position < frameStart || position >= frameStart + frameLength)
            return fail ("ends early: no frame holds sample " + juce::String (position));
        return true;
    }

    FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__Frame& header, const FLAC__int32* const buffer[])
    {
        const auto& h = header.header;
        // Every frame must match STREAMINFO, since read scales by its depth and copies its channel
        // count from each frame.
        if ((int) h.channels != streamInfo.numChannels || (int) h.bits_per_sample != streamInfo.bitsPerSample
            || (double) h.sample_rate != streamInfo.sampleRate)
        {
            decodeProblem = "has a frame of " + juce::String (h.channels) + " channels, " + juce::String (h.bits_per_sample) + " bits, "
                          + juce::String (h.sample_rate) + " Hz where its STREAMINFO declares " + juce::String (streamInfo.numChannels)
                          + " channels, " + juce::String (streamInfo.bitsPerSample) + " bits, "
                          + juce::String (streamInfo.sampleRate) + " Hz";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        if (counting)
        {
            decodedTotal += h.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        ++framesTaken;
        // After a seek the frame begins at the target sample; otherwise it follows on from the
        // previous frame.
        frameStart = seekTarget >= 0 ? seekTarget : nextFrameStart;
        frameLength = (int) h.blocksize;
        nextFrameStart = frameStart + frameLength;
        for (int ch = 0; ch < streamInfo.numChannels; ++ch)
            frame[(size_t) ch].assign (buffer[ch], buffer[ch] + frameLength);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void takeStreamInfo (const FLAC__StreamMetadata_StreamInfo& info)
    {
        if (streamInfoSeen)
            return;
        streamInfoSeen = true;
        declaredTotal = info.total_samples;
        streamInfo.formatName = "FLAC file";
        streamInfo.sampleRate = (double) info.sample_rate;
        streamInfo.numChannels = (int) info.channels;
        streamInfo.bitsPerSample = (int) info.bits_per_sample;
        // Reserving the largest block size up front lets each frame's assign reuse the same
        // storage.
        for (auto& channel : frame)
            channel.reserve (info.max_blocksize);
    }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& self = *static_cast<FlacReader*> (data);
        // Caps a request at 1 MiB so it fits the int that InputStream::read takes.
        const auto wanted = (int) juce::jmin<size_t> (*bytes, 1 << 20);
        const auto got = wanted > 0 ? self.stream->read (buffer, wanted) : 0;
        if (got > 0)
        {
            *bytes = (size_t) got;
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }
        *bytes = 0;
        // A read of nothing counts as the end only when the position has reached the total length.
        if (self.stream->getPosition() >= self.stream->getTotalLength())
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        // Nothing read short of the end: a read error, which must not pass for the end.
        self.decodeProblem = "could not be read: a read error at byte " + juce::String (self.stream->getPosition());
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        auto& self = *static_cast<FlacReader*> (data);
        return self.stream->setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) static_cast<FlacReader*> (data)->stream->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        *length = (FLAC__uint64) static_cast<FlacReader*> (data)->stream->getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* data)
    {
        auto& stream = *static_cast<FlacReader*> (data)->stream;
        return stream.getPosition() >= stream.getTotalLength();
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* data)
    {
        return static_cast<FlacReader*> (data)->takeFrame (*frame, buffer);
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            static_cast<FlacReader*> (data)->takeStreamInfo (metadata->data.stream_info);
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
    {
        auto& self = *static_cast<FlacReader*> (data);
        // A seek hunts for frame starts and may stumble on look-alikes; the stream as a whole was
        // already decoded without error when it was opened.
        if (self.decodeProblem.isEmpty() && self.seekTarget < 0)
            self.decodeProblem = "is damaged near byte " + juce::String (self.stream->getPosition()) + " ("
                               + juce::String (FLAC__StreamDecoderErrorStatusString[status]) + ")";
    }

    std::unique_ptr<juce::InputStream> stream;
    FLAC__StreamDecoder* decoder = nullptr;
    bool streamInfoSeen = false, counting = false;
    FLAC__uint64 declaredTotal = 0;
    juce::int64 decodedTotal = 0;
    juce::String decodeProblem;

    std::array<std::vector<FLAC__int32>, 8> frame; // FLAC carries at most 8 channels
    // seekTarget is -1 except while decodeFrameAt's seek runs.
    juce::int64 frameStart = 0, nextFrameStart = 0, seekTarget = -1;
    int frameLength = 0;
    juce::int64 framesTaken = 0;
};
} // namespace

std::unique_ptr<SampleReader> openFlacReader (std::unique_ptr<juce::InputStream> stream, juce::String& problem)
{
    auto reader = std::make_unique<FlacReader> (std::move (stream));
    // On failure the reader, with its decoder and stream, is destroyed on return; only its problem
    // text is passed out.
    if (! reader->open())
    {
        problem = reader->problem();
        return nullptr;
    }
    return reader;
}
} // namespace AudioFormats
