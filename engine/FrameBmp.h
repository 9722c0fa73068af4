#pragma once
// Reads a frame BMP file back: echoes its pixels onto the echo window and, for 16-bit 5-6-5
// files, appends its words to the output stream.

namespace tessarin {

class ConversionHost;

// path: narrow, zero-terminated. True once the file has passed the "BM" check.
bool EmitFrameBmp(const char* path, ConversionHost& dialog);

}  // namespace tessarin
