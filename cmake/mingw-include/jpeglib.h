// JUCE includes an external libjpeg inside its own namespace. Under MinGW, <windows.h> (through
// rpcndr.h) has already declared ::boolean, so libjpeg's jconfig.h skips its own typedef and the
// libjpeg declarations in that namespace cannot find 'boolean'. This puts the global one there.
#include_next <jpeglib.h>

#if defined(__MINGW32__) && defined(__cplusplus) && defined(__RPCNDR_H__)
typedef ::boolean boolean;
#endif
