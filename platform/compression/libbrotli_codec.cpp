/*
 * Wraps the Brotli C library. Compression is one call into a buffer sized by the encoder's
 * worst-case bound, which is then trimmed to the bytes written. Decompression streams into a
 * buffer that grows but is capped at one byte past the limit, so going over the limit is caught
 * without allocating much more than it. A unique_ptr with a custom deleter owns the decoder state
 * and destroys it on every return path.
 */
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/compression/brotli.h"

namespace platform::compression {
namespace {

struct DecoderFree {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

base::Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes, int quality) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()));
    // The bound is zero only when the input is too large to bound; an empty input still needs a few bytes.
    if (out.empty()) out.resize(bytes.empty() ? 16 : 0);
    if (out.empty()) return base::fail("brotli: input too large");
    std::size_t size = out.size();
    // On entry size holds the buffer's capacity; on success the encoder sets it to the bytes
    // written, which the resize below keeps.
    if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(),
                               &size, out.data()))
        return base::fail("brotli: compression failed");
    out.resize(size);
    return out;
}

base::Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream,
                                                          std::size_t size_hint, std::size_t limit) {
    std::unique_ptr<BrotliDecoderState, DecoderFree> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state) return base::fail("brotli: out of memory");
    // The first buffer holds at least 64 bytes but never more than limit + 1; e.g. hint 1000 with
    // limit 500 gives 501, and the one byte past the limit is room to notice overflow.
    std::vector<std::uint8_t> out(std::min(std::max<std::size_t>(size_hint, 64), limit + 1));
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    std::size_t written = 0;
    for (;;) {
        std::uint8_t* next_out = out.data() + written;
        std::size_t available_out = out.size() - written;
        const auto result =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // available_out counts the space still free, so written covers everything produced across
        // all calls so far.
        written = out.size() - available_out;
        // E.g. with limit 500 and a 501-byte buffer, a stream that fills the buffer fails here.
        if (written > limit) return base::fail("brotli: output larger than ", std::to_string(limit), " bytes");
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The whole stream is passed in at once, so input left over after a finished
                // stream means trailing bytes.
                if (available_in != 0) return base::fail("brotli: bytes after the end of the stream");
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // Doubles the buffer up to limit + 1. Once the buffer is at the cap, filling it
                // already failed the check above, so it never grows past the cap.
                out.resize(std::min(out.size() * 2, limit + 1));
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // All the input has been consumed and the stream has not ended.
                return base::fail("brotli: truncated stream");
            default:
                return base::fail("brotli: ",
                                  BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
        }
    }
}

}  // namespace platform::compression
