#include "host/audio_files/flac_stream.h"

#include "host/program/program_error.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kerrow::audio_files {

struct FlacStream::Decoder {
    int descriptor = -1;
    off_t offset = 0;
    FLAC__StreamDecoder* flac = nullptr;
    unsigned channels = 0;
    unsigned bits = 0;
    std::vector<int32_t> pending; // interleaved frames decoded and not yet read
    size_t taken = 0;             // of pending's samples
    int64_t nextFrame = 0;        // where the next good frame should start
    bool lastWasDamaged = false;  // the checksum of the frame about to be written failed
    bool afterError = false;      // no frame with sound since the last error
    std::vector<DamagedSpan> damage;

    void addSilence(int64_t first, int64_t frames) {
        pending.insert(pending.end(), static_cast<size_t>(frames) * channels, 0);
        if (!damage.empty() && damage.back().first + damage.back().frames == first) {
            damage.back().frames += frames;
        } else {
            damage.push_back({first, frames});
        }
    }
};

namespace {

using Decoder = FlacStream::Decoder;

FLAC__StreamDecoderReadStatus readBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        size_t* bytes, void* data) {
    auto& d = *static_cast<Decoder*>(data);
    for (;;) {
        const ssize_t got = pread(d.descriptor, buffer, *bytes, d.offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        *bytes = static_cast<size_t>(got);
        d.offset += got;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                        : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
}

FLAC__StreamDecoderSeekStatus seekTo(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
    static_cast<Decoder*>(data)->offset = static_cast<off_t>(offset);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tellWhere(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                        void* data) {
    *offset = static_cast<FLAC__uint64>(static_cast<Decoder*>(data)->offset);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus lengthOf(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                         void* data) {
    struct stat status {};
    if (fstat(static_cast<Decoder*>(data)->descriptor, &status) != 0) {
        return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
    }
    *length = static_cast<FLAC__uint64>(status.st_size);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool atEnd(const FLAC__StreamDecoder* flac, void* data) {
    FLAC__uint64 length = 0;
    return lengthOf(flac, &length, data) == FLAC__STREAM_DECODER_LENGTH_STATUS_OK &&
           static_cast<FLAC__uint64>(static_cast<Decoder*>(data)->offset) >= length;
}

FLAC__StreamDecoderWriteStatus writeFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data) {
    auto& d = *static_cast<Decoder*>(data);
    const FLAC__FrameHeader& header = frame->header;
    if (header.channels != d.channels || header.bits_per_sample != d.bits || d.bits == 0 ||
        d.bits > 32) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT; // not the stream its header names
    }
    const int64_t first = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                              ? static_cast<int64_t>(header.number.sample_number)
                              : static_cast<int64_t>(header.number.frame_number) * header.blocksize;
    // A span lost with the sync: silence up to this frame. A frame from before where the
    // stream stands is no frame of this stream's order and is left out.
    if (first < d.nextFrame) {
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    if (first > d.nextFrame) {
        d.addSilence(d.nextFrame, first - d.nextFrame);
    }
    // libFLAC 1.4 itself fills a span lost with the sync with silent frames of its own: the
    // silence that follows an error is the damage, up to the first frame that holds sound.
    bool silent = true;
    for (unsigned c = 0; c < d.channels && silent; ++c) {
        silent = std::all_of(buffer[c], buffer[c] + header.blocksize,
                             [](FLAC__int32 s) { return s == 0; });
    }
    if (d.lastWasDamaged || (d.afterError && silent)) {
        d.lastWasDamaged = false;
        d.addSilence(first, header.blocksize); // libFLAC has zeroed the frame's samples
    } else {
        d.afterError = false;
        const unsigned shift = 32 - d.bits;
        for (unsigned i = 0; i < header.blocksize; ++i) {
            for (unsigned c = 0; c < d.channels; ++c) {
                d.pending.push_back(
                    static_cast<int32_t>(static_cast<uint32_t>(buffer[c][i]) << shift));
            }
        }
    }
    d.nextFrame = first + header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void streamInfo(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO) {
        auto& d = *static_cast<Decoder*>(data);
        d.channels = metadata->data.stream_info.channels;
        d.bits = metadata->data.stream_info.bits_per_sample;
    }
}

void decodeError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    // A lost sync or a bad header shows as a gap before the next good frame, or as the
    // silent frames libFLAC puts there; a failed checksum is the frame that comes next.
    auto& d = *static_cast<Decoder*>(data);
    d.afterError = true;
    if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) {
        d.lastWasDamaged = true;
    }
}

} // namespace

FlacStream::FlacStream(int descriptor, const std::string& path)
    : decoder_(std::make_unique<Decoder>()) {
    Decoder& d = *decoder_;
    d.descriptor = descriptor;
    d.flac = FLAC__stream_decoder_new();
    if (d.flac == nullptr ||
        FLAC__stream_decoder_init_stream(d.flac, readBytes, seekTo, tellWhere, lengthOf, atEnd,
                                         writeFrame, streamInfo, decodeError,
                                         &d) != FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(d.flac) || d.channels == 0) {
        if (d.flac != nullptr) {
            FLAC__stream_decoder_delete(d.flac);
        }
        throw program::ProgramError("cannot read '" + path + "': its FLAC header is damaged");
    }
}

FlacStream::~FlacStream() {
    FLAC__stream_decoder_finish(decoder_->flac);
    FLAC__stream_decoder_delete(decoder_->flac);
}

size_t FlacStream::read(int32_t* out, size_t frames) {
    Decoder& d = *decoder_;
    const size_t wanted = frames * d.channels;
    while (d.pending.size() - d.taken < wanted) {
        if (d.taken > 0) {
            d.pending.erase(d.pending.begin(), d.pending.begin() + static_cast<ptrdiff_t>(d.taken));
            d.taken = 0;
        }
        const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d.flac);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED ||
            !FLAC__stream_decoder_process_single(d.flac)) {
            break;
        }
    }
    const size_t samples = std::min(wanted, d.pending.size() - d.taken);
    std::copy_n(d.pending.begin() + static_cast<ptrdiff_t>(d.taken), samples, out);
    d.taken += samples;
    return samples / d.channels;
}

std::vector<DamagedSpan> FlacStream::takeDamage() {
    return std::exchange(decoder_->damage, {});
}

} // namespace kerrow::audio_files
