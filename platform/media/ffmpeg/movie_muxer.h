// A QuickTime muxer writing through a file gate: once the gate is shut, no
// byte reaches the file again, whatever the muxer still tries to write.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "base/fd.h"
#include "base/result.h"
#include "platform/media/ffmpeg/handles.h"

namespace platform::media::ffmpeg {

// The file types the muxer writes: QuickTime movie, MPEG-4, MPEG-4 audio (.m4a).
enum class Container { QuickTime, Mpeg4, Mpeg4Audio };

class MovieMuxer {
public:
    // Creates the file new: a file or link already at the name is replaced (a link is never
    // followed), and anything planted between that and the create fails it ("File exists").
    // The error is the system's text.
    static base::Result<std::unique_ptr<MovieMuxer>> create(const std::filesystem::path& path,
                                                            Container container = Container::QuickTime);
    // Writes into a file the caller made (open for reading and writing, empty). `discard`
    // empties it rather than deleting it: the caller named it and removes it.
    static base::Result<std::unique_ptr<MovieMuxer>> create_in(base::Fd file, Container container = Container::QuickTime);
    ~MovieMuxer();
    MovieMuxer(const MovieMuxer&) = delete;
    MovieMuxer& operator=(const MovieMuxer&) = delete;

    // A stream carrying what this encoder produces; its index, or the error.
    base::Result<int> add_stream(const AVCodecContext& encoder);
    // A stream carrying packets copied from another file.
    base::Result<int> add_stream(const AVCodecParameters& parameters, AVRational time_base);

    // Copies a source stream's side data (the display rotation among it) to an output stream.
    void copy_side_data(int stream, const AVStream& from);

    // Plain files: the movie's own time scale (that of its length and of the edit lists' spans)
    // becomes one in which every track's times are whole numbers, so an edit list says to the
    // sample where its track ends and a player plays neither more nor less. Call before start.
    void time_edits_exactly() { exact_edits_ = true; }

    // Writes the header. Fragmented: empty moov written with the first
    // fragment, a fragment per key frame (every 2 s of media for audio alone)
    // or wherever cut_fragment cuts one, each flushed to the file as it closes.
    // Fast start (plain files only): the finish moves the index to the front.
    base::Status start(bool fragmented, bool fast_start = false);
    bool has_video() const;
    // Writes one packet whose times are in `time_base`; the packet is consumed.
    base::Status write(AVPacket& packet, int stream, AVRational time_base);
    // Fragmented: closes the open fragment now and flushes it to the file (with the movie
    // header, when it is the first).
    base::Status cut_fragment();
    // Writes the trailer and closes the file.
    base::Status finish();
    // Closes the file as it is: complete fragments stay readable. A fragmented movie whose write
    // failed (a full disk) ends with the samples of its last fragment that were written whole.
    void close_without_trailer();
    // Shuts the gate for good; thread-safe, may run while another thread writes.
    void abandon();
    // Closes and deletes the file (empties it, when the caller made it).
    void discard();

    AVRational stream_time_base(int stream) const;

private:
    struct Gate;
    MovieMuxer(std::unique_ptr<Gate> gate, AVFormatContext* context);
    void release_context();
    void note_written();

    std::unique_ptr<Gate> gate_;
    AVFormatContext* context_ = nullptr;  // owned; freed with its custom I/O in release_context
    bool header_written_ = false;         // fragmented: a fragment was cut, the delayed header is out
    bool fragmented_ = false;
    bool exact_edits_ = false;
};

}  // namespace platform::media::ffmpeg
