/*
 * Packs one file into one object while the caller reads it, in one of two forms. A whole-file
 * packer streams its blocks through Update into output_ in memory; a chunked one gets finished
 * chunks through AddChunk and appends them, compressed or as they are, to a partial file. Finish
 * then decides whether the object pays, and only then gives it its content name. A whole-file
 * packer holds a frame open on the compressor it was lent from construction to Finish, so nothing
 * else may use that compressor meanwhile. Settings and compressor are held by reference and must
 * outlive the packer.
 */
#include "tools/publish/release/file_packing.h"

#include <zstd.h>

#include "core/errors.h"
#include "tools/publish/release/content_objects.h"
#include "tools/publish/release/frame_pool.h"

namespace vexa::publish {
namespace {

// zstd returns sizes and error codes in the same size_t, so a result has to pass through here
// before it is used as a size.
void CheckZstd(size_t result) {
  if (ZSTD_isError(result)) ThrowError(std::string("zstd could not compress a file: ") + ZSTD_getErrorName(result));
}

std::span<const std::byte> Bytes(const std::string& text) { return std::as_bytes(std::span(text.data(), text.size())); }

}  // namespace

ZstdCompressor::ZstdCompressor() : context_(ZSTD_createCCtx()) {
  if (context_ == nullptr) ThrowError("Unable to start the zstd compressor.");
}

ZstdCompressor::~ZstdCompressor() { ZSTD_freeCCtx(context_); }

// The reset comes first because it drops a frame that an earlier user left unfinished as well as
// its parameters, which is why the level and the checksum flag are set again for each frame. zstd
// fails the frame if its input does not add up to contentSize.
void ZstdCompressor::Start(int level, uint64_t contentSize) {
  CheckZstd(ZSTD_CCtx_reset(context_, ZSTD_reset_session_and_parameters));
  CheckZstd(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level));
  // The launcher checks every chunk's SHA-256: zstd's own checksum would only add bytes.
  CheckZstd(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 0));
  // A known length lets zstd size its window to the input, as the launcher's decoder requires.
  CheckZstd(ZSTD_CCtx_setPledgedSrcSize(context_, contentSize));
}

// Appends to out and keeps what it holds already. zstd may hold input back in its own buffers, so
// out can stay unchanged until a later call or until finish flushes it.
void ZstdCompressor::Continue(std::span<const std::byte> input, std::string& out, bool finish) {
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  for (;;) {
    if (out.size() == out.capacity() || out.capacity() - out.size() < ZSTD_CStreamOutSize()) {
      out.reserve(out.size() + ZSTD_CStreamOutSize() + ZSTD_compressBound(input.size() - in.pos));
    }
    const size_t used = out.size();
    // The spare capacity becomes zstd's output buffer; the resize after the call cuts out back to
    // the bytes really written.
    out.resize(out.capacity());
    ZSTD_outBuffer buffer{out.data() + used, out.size() - used, 0};
    const size_t left = ZSTD_compressStream2(context_, &buffer, &in, finish ? ZSTD_e_end : ZSTD_e_continue);
    out.resize(used + buffer.pos);
    CheckZstd(left);
    // When finishing, left is the number of bytes still to be flushed, so only 0 means that the
    // frame is complete; otherwise the call is done once the input is consumed. Errors are checked
    // first because left would then be a code, not a count.
    if (finish ? left == 0 : in.pos == in.size) return;
  }
}

void ZstdCompressor::Frame(int level, std::span<const std::byte> input, std::string& out) {
  Start(level, input.size());
  out.clear();
  // ZSTD_compressBound is the worst case for this input, so a single call fits its output.
  out.resize(ZSTD_compressBound(input.size()));
  const size_t size = ZSTD_compress2(context_, out.data(), out.size(), input.data(), input.size());
  CheckZstd(size);
  out.resize(size);
}

// Cross-multiplying avoids rounding: with a margin of 10, a 1000-byte file accepts 900 bytes
// (90000 against 90000) and refuses 901. Passing this test also means that packedSize is not above
// fileSize, so the subtraction below cannot wrap.
bool PackedObjectPays(uint64_t packedSize, uint64_t fileSize, PackForm form) {
  if (packedSize * 100 > fileSize * (100 - PackedObjectMarginPercent)) return false;
  return form != PackForm::Whole || fileSize - packedSize >= MinWholePackedSaving;
}

FilePacker::FilePacker(const PackingSettings& settings, ZstdCompressor& compressor, PackForm form, uint64_t fileSize)
    : settings_(settings), compressor_(compressor), form_(form), fileSize_(fileSize) {
  index_.parameters = DefaultChunkerParameters;  // the chunker's of every chunk index the build makes
  if (form_ == PackForm::Whole) {
    compressor_.Start(settings_.level, fileSize_);
  } else {
    // The object's final name is the hash of its bytes, unknown until the last one is written, so
    // it grows under a partial name.
    partial_ = PartialObject(settings_.objectFolder);
    file_ = CreateNewFile(partial_, 0644);
  }
}

// partial_ is empty for a whole-file packer and after a successful Finish, so only an abandoned
// object is removed. The file is closed first, and a failed removal is ignored because a
// destructor must not throw.
FilePacker::~FilePacker() {
  if (!partial_.empty()) {
    file_ = UniqueFd();
    std::error_code ignored;
    std::filesystem::remove(partial_, ignored);
  }
}

void FilePacker::Update(std::span<const std::byte> block) {
  // A file that grows while it is read is refused by the caller's check once it has been read;
  // zstd, told its length, is not handed more.
  if (block.size() > fileSize_ - fed_) {
    overrun_ = true;
    return;
  }
  // fed_ never passes fileSize_, which keeps the subtraction above from wrapping.
  fed_ += block.size();
  compressor_.Continue(block, output_, false);
}

// Every byte of a chunked object goes through here, so its hash and size are ready at the end
// without reading it again.
void FilePacker::Write(std::span<const std::byte> bytes) {
  WriteAll(file_, bytes, partial_);
  hash_.Update(bytes.data(), bytes.size());
  index_.packedSize += bytes.size();
}

void FilePacker::WriteChunk(std::span<const std::byte> chunk, const std::string& frame, const ChunkRecord& record) {
  // A frame must be shorter than its chunk by the margin; otherwise the chunk is stored as it is.
  const bool shrinks = frame.size() * 100 <= chunk.size() * (100 - PackedChunkMarginPercent);
  const std::span<const std::byte> stored = shrinks ? Bytes(frame) : chunk;
  Write(stored);
  // The digest recorded is that of the unpacked chunk, whichever way it is stored.
  index_.chunks.push_back(PackedChunk{record.length, static_cast<uint32_t>(stored.size()), record.sha256});
  index_.fileSize += record.length;
}

// Waits for the oldest frame even when later ones are ready, which keeps the object in file order.
// get() raises a compression failure here, on the reading thread.
void FilePacker::WriteOldest() {
  const CompressedChunk done = pending_.front().second.get();
  WriteChunk(done.chunk, done.frame, pending_.front().first);
  pending_.pop_front();
}

void FilePacker::AddChunk(std::span<const std::byte> chunk, const ChunkRecord& record) {
  if (settings_.pool == nullptr) {
    compressor_.Frame(settings_.level, chunk, output_);
    WriteChunk(chunk, output_, record);
    return;
  }
  // A few chunks per thread in flight keep the pool busy; the file's reading goes on meanwhile.
  while (pending_.size() >= 2 * settings_.pool->threads() + 2) WriteOldest();
  // The pool gets its own copy, so the caller may reuse its buffer at once. The limit above also
  // bounds memory: with 8 threads, 18 chunks may be pending, and the next one first waits for the
  // oldest.
  pending_.emplace_back(record, settings_.pool->Compress(std::vector<std::byte>(chunk.begin(), chunk.end())));
}

std::optional<PackedFile> FilePacker::Finish() {
  const std::filesystem::path& folder = settings_.objectFolder;
  if (form_ == PackForm::Whole) {
    // A file that came out longer or shorter than announced gets no object; ending its frame would
    // fail against the declared length.
    if (overrun_ || fed_ != fileSize_) return std::nullopt;
    compressor_.Continue({}, output_, true);
    if (!PackedObjectPays(output_.size(), fileSize_, form_)) return std::nullopt;
    const ChunkIndexName object = PlaceSmallObject(folder, output_);
    return PackedFile{object.sha256, object.size, std::nullopt};
  }
  while (!pending_.empty()) WriteOldest();
  const uint64_t indexBytes = PackedIndexHeaderBytes + index_.chunks.size() * PackedChunkRecordBytes;
  // Returning here leaves partial_ set, so the destructor removes the file.
  if (!PackedObjectPays(index_.packedSize, fileSize_, form_) || indexBytes > MaxPackedIndexBytes) return std::nullopt;
  CloseWritten(file_, partial_);
  PackedFile packed{hash_.Finish(), index_.packedSize, std::move(index_)};
  NameObject(partial_, folder / packed.sha256);
  // From here on the object is no longer the destructor's to remove.
  partial_.clear();
  return packed;
}

}  // namespace vexa::publish
