// Large release files fetched as four byte ranges at once into one staged copy, with a resume
// record that lets an interrupted download continue every range where it stopped.
#pragma once

#include <filesystem>

#include "core/release_list.h"
#include "transfer/layer.h"
#include "transfer/release_files.h"
#include "transfer/resume_record.h"
#include "transfer/transfer_context.h"

namespace vexa {

// Raised by a range job when the server answers a range request with the whole file. Not a
// standard exception on purpose: it travels through the worker pool's first-error slot and is
// caught only by PrepareParallel.
struct RangeIgnored {};

// Leaves a complete, verified staged copy and returns true, or returns false when the server
// ignores ranges: the staged copy is then cut to its finished prefix, the record removed, and
// the caller downloads the file as a single stream that resumes there.
// After any other failure (pause included) the staged copy is flushed and the record holds the
// positions reached, so the next call resumes every range. The transfer's buffer is used for the
// final verification (each range reads into one of its own); its progress gets (bytes done over
// all four ranges, bytes just written), called under the range lock. The ranges run on a pool of
// their own, whose stop flag takes the place of the transfer's. A periodic schedule also writes
// the record while the ranges run, each time after flushing the staged copy, so that a process
// that ends without warning leaves a record close to where it was.
bool PrepareParallel(const std::filesystem::path& stagedPath, const std::filesystem::path& recordPath,
                     const Entry& entry, const ReleaseFiles& files, const TransferContext& transfer,
                     RecordSchedule schedule = {});

}  // namespace vexa
