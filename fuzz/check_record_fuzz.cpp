// The check record a fast check reads from the state folder (core/check_record.h), which anyone
// who can write into the folder may have written.
// Properties: an accepted record is within its limits (folder, paths lower-cased and allowed, in
// strictly ascending order, chunk map sizes of real indexes), each file is found by its path, and
// it writes back to exactly the bytes it was read from; a refused one carries its reason.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/check_record.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vexa;
  const ParsedCheckRecord parsed = ParseCheckRecord(std::as_bytes(std::span(data, size)));
  if (!parsed.record) {
    VEXA_CHECK(parsed.refusal != CheckRecordRefusal::None);
    return 0;
  }
  VEXA_CHECK(parsed.refusal == CheckRecordRefusal::None);
  const CheckRecord& record = *parsed.record;
  VEXA_CHECK(!record.folder.empty() && record.folder.size() <= MaxRecordedFolderBytes);
  VEXA_CHECK(record.folder.find('\0') == std::string::npos);
  for (size_t i = 0; i < record.files.size(); ++i) {
    const RecordedFile& file = record.files[i];
    VEXA_CHECK(IsAllowedReleasePath(file.path) && ToLowerAscii(file.path) == file.path);
    if (i > 0) VEXA_CHECK(record.files[i - 1].path < file.path);
    VEXA_CHECK(record.Find(file.path) == &file);
    if (file.chunkMap) {
      VEXA_CHECK(IsDigestText(file.chunkMap->sha256));
      VEXA_CHECK(file.chunkMap->size >= ChunkIndexHeaderBytes && file.chunkMap->size <= MaxChunkIndexBytes);
    }
  }
  VEXA_CHECK(FormatCheckRecord(record) == fuzz::AsText(data, size));
  return 0;
}
