// The transcoding file object. The converted text is kept as a window: the
// bytes from a little before the read position to as far as conversion has
// gone. Checkpoints (the source offset, the text offset and a copy of the
// converter, taken where a source piece ends) let a reposition before the
// window convert again from the nearest one instead of from the start.

#include "input/transcoding_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tfhost {

namespace {

const uint32_t kOriginEnd = 2;
// Source bytes converted in one step.
const size_t kSourcePiece = 64 * 1024;
// Checkpoints kept at most; past this every other one goes and the spacing doubles.
const size_t kMaxCheckpoints = 256;

}  // namespace

struct TranscodingFile::State {
    struct Checkpoint {
        uint64_t sourceOffset;
        uint64_t textOffset;
        std::unique_ptr<ByteConverter> converter;
    };

    HostFile *source;
    TranscodingLimits limits;
    std::vector<Checkpoint> checkpoints;  // by offset; the first is the start
    size_t checkpointEvery;

    std::unique_ptr<ByteConverter> converter;  // stands at sourceOffset
    uint64_t sourceOffset = 0;
    // The converter's reading where conversion has first gone furthest:
    // bytes converted again from a checkpoint are not counted again.
    ConverterReading furthest;
    bool endReached = false;  // furthest is the reading of the whole source
    bool sourceEnded = false;
    bool sourceFailed = false;

    std::string window;        // converted text from windowStart on
    uint64_t windowStart = 0;  // text offset of window[0]
    uint64_t position = 0;     // where the next read begins
    std::u16string units;      // scratch for one piece
    std::vector<char> piece;   // scratch for one piece of source bytes

    State(HostFile *file, std::unique_ptr<ByteConverter> start, const TranscodingLimits &l)
        : source(file), limits(l), checkpointEvery(std::max<size_t>(1, l.checkpointEvery)) {
        checkpoints.push_back({0, 0, start->clone()});
        converter = std::move(start);
        piece.resize(kSourcePiece);
    }

    uint64_t windowEnd() const { return windowStart + window.size(); }

    bool sourceSeek(uint64_t offset) {
        if (source->tell64 != nullptr) {
            int64_t at = -1;
            if (source->tell64(source, &at) == 0 && at == static_cast<int64_t>(offset)) return true;
            if (source->seek64 != nullptr)
                return source->seek64(source, 0, static_cast<int64_t>(offset)) == 0;
        }
        uint32_t at32 = 0;
        if (source->tell != nullptr && source->tell(source, &at32) == 0 && at32 == offset)
            return true;
        if (offset > INT32_MAX) return false;
        return source->seek(source, 0, static_cast<int32_t>(offset)) == 0;
    }

    // Go back to the last checkpoint at or before offset, with an empty window there.
    bool restart(uint64_t offset) {
        size_t i = checkpoints.size();
        while (i > 1 && checkpoints[i - 1].textOffset > offset)
            --i;
        const Checkpoint &cp = checkpoints[i - 1];
        std::unique_ptr<ByteConverter> copy = cp.converter ? cp.converter->clone() : nullptr;
        if (!copy || !sourceSeek(cp.sourceOffset)) return false;
        converter = std::move(copy);
        sourceOffset = cp.sourceOffset;
        sourceEnded = false;
        window.clear();
        windowStart = cp.textOffset;
        return true;
    }

    // Drop the text more than keepBehind before the read position.
    void trimWindow() {
        uint64_t keepFrom = position > limits.keepBehind ? position - limits.keepBehind : 0;
        if (keepFrom <= windowStart) return;
        size_t drop =
            static_cast<size_t>(std::min<uint64_t>(keepFrom - windowStart, window.size()));
        // Dropping little at a time would move the window for every piece.
        if (drop < window.size() / 2 && drop < kSourcePiece) return;
        window.erase(0, drop);
        windowStart += drop;
    }

    void noteCheckpoint() {
        if (windowEnd() - checkpoints.back().textOffset < checkpointEvery) return;
        std::unique_ptr<ByteConverter> copy = converter->clone();
        if (!copy) return;
        checkpoints.push_back({sourceOffset, windowEnd(), std::move(copy)});
        if (checkpoints.size() <= kMaxCheckpoints) return;
        std::vector<Checkpoint> kept;
        for (size_t i = 0; i < checkpoints.size(); i += 2)
            kept.push_back(std::move(checkpoints[i]));
        checkpoints = std::move(kept);
        checkpointEvery *= 2;
    }

    // Convert the next source piece onto the window; false at the end of the source.
    bool convertPiece() {
        if (sourceEnded) return false;
        uint32_t got = 0;
        if (source->read(source, reinterpret_cast<uint8_t *>(piece.data()),
                         static_cast<uint32_t>(piece.size()), &got) != 0) {
            sourceFailed = true;
            return false;
        }
        sourceOffset += got;
        sourceEnded = got == 0;
        trimWindow();
        converter->convert(piece.data(), got, sourceEnded, window);
        bool further = converter->reading().bytes > furthest.bytes;
        if (further || (sourceEnded && !endReached)) furthest = converter->reading();
        endReached = endReached || sourceEnded;
        if (!sourceEnded) noteCheckpoint();
        return true;
    }

    // Read up to want bytes at the position; the count, or -1 when the source failed.
    int64_t read(uint8_t *dst, uint32_t want) {
        sourceFailed = false;
        if (position < windowStart && !restart(position)) return -1;
        uint32_t done = 0;
        while (done < want) {
            if (position < windowEnd()) {
                size_t at = static_cast<size_t>(position - windowStart);
                size_t n = std::min<size_t>(want - done, window.size() - at);
                std::memcpy(dst + done, window.data() + at, n);
                done += static_cast<uint32_t>(n);
                position += n;
                continue;
            }
            // What is converted goes to the reader without waiting for more
            // source (a pipe may have none yet): a short read is not the end.
            if (done > 0 || !convertPiece()) break;
        }
        if (sourceFailed && done == 0) return -1;
        return done;
    }

    // The length of the whole text: everything converted once.
    bool textLength(uint64_t *length) {
        uint64_t keep = position;
        position = std::max(position, windowEnd());  // nothing before it need be kept
        if (position < windowStart && !restart(position)) return false;
        while (convertPiece())
            position = windowEnd();
        *length = windowEnd();
        position = keep;
        return !sourceFailed;
    }

    int32_t seek(uint32_t origin, int64_t offset) {
        int64_t base = 0;
        if (origin == kOriginEnd) {
            uint64_t length = 0;
            if (!textLength(&length)) return 1;
            base = static_cast<int64_t>(length);
        }
        if (base + offset < 0) return 1;
        position = static_cast<uint64_t>(base + offset);
        return 0;
    }
};

namespace {

TranscodingFile::State &stateOf(HostFile *f) {
    return *reinterpret_cast<TranscodingFile *>(f)->state;
}

int32_t transcodingRead(HostFile *f, uint8_t *dst, uint32_t want, uint32_t *got) {
    int64_t n = stateOf(f).read(dst, want);
    if (n < 0) return 1;
    *got = static_cast<uint32_t>(n);
    return 0;
}

int32_t transcodingSeek(HostFile *f, uint32_t origin, int32_t offset) {
    // The filter passes offsets as unsigned 32-bit values through the signed slot.
    int64_t wide = origin == kOriginEnd ? offset : static_cast<uint32_t>(offset);
    return stateOf(f).seek(origin, wide);
}

int32_t transcodingSeek64(HostFile *f, uint32_t origin, int64_t offset) {
    return stateOf(f).seek(origin, offset);
}

int32_t transcodingTell(HostFile *f, uint32_t *offset) {
    *offset = static_cast<uint32_t>(stateOf(f).position);
    return 0;
}

int32_t transcodingTell64(HostFile *f, int64_t *offset) {
    *offset = static_cast<int64_t>(stateOf(f).position);
    return 0;
}

// Only 64-bit positioning is offered.
int32_t transcodingGetInfo(HostFile *, uint32_t id, void *) {
    return id == FI_USE_SEEK64 ? 0 : 1;
}

const HostFile kTranscodingOps = {nullptr,         transcodingRead,   nullptr,
                                  transcodingSeek, transcodingTell,   transcodingGetInfo,
                                  nullptr,         transcodingSeek64, transcodingTell64};

}  // namespace

TranscodingFile::TranscodingFile(HostFile *source, std::unique_ptr<ByteConverter> converter,
                                 const TranscodingLimits &limits)
    : state(new State(source, std::move(converter), limits)) {
    ops = kTranscodingOps;
}

TranscodingFile::~TranscodingFile() {
    delete state;
}

ConverterReading TranscodingFile::reading() const {
    return state->furthest;
}

}  // namespace tfhost
