/* speexdsp's adaptive noise suppressor as a filter, for bench/quality: 16-bit mono PCM at 48 kHz
 * in on standard input, the same out on standard output, in 10 ms frames. Denoising only (no
 * gain control, no voice detection, no dereverberation); the suppression depth is the first
 * argument in dB (negative). A last partial frame is padded with silence and cut again. */
#include <speex/speex_preprocess.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kRate = 48000, kFrame = 480 };

int main (int argc, char** argv)
{
    spx_int32_t suppress = argc > 1 ? atoi (argv[1]) : -15;
    spx_int32_t on = 1, off = 0;
    SpeexPreprocessState* state = speex_preprocess_state_init (kFrame, kRate);
    if (state == NULL)
        return 1;
    speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppress);
    speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_VAD, &off);
    speex_preprocess_ctl (state, SPEEX_PREPROCESS_SET_DEREVERB, &off);

    spx_int16_t frame[kFrame];
    size_t got;
    while ((got = fread (frame, sizeof frame[0], kFrame, stdin)) > 0)
    {
        if (got < kFrame)
            memset (frame + got, 0, (kFrame - got) * sizeof frame[0]);
        speex_preprocess_run (state, frame);
        if (fwrite (frame, sizeof frame[0], got, stdout) != got)
            return 1;
    }
    speex_preprocess_state_destroy (state);
    return ferror (stdin) ? 1 : 0;
}
