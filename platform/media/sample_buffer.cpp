/*
 * Builds immutable sample buffers and answers timing queries on them; a retimed copy reuses the
 * same shared media data, format, sample count and readiness.
 */
#include "platform/media/sample_buffer.h"

namespace platform {

SampleBufferRef SampleBuffer::create(std::shared_ptr<const MediaData> data, FormatDescription format,
                                     SampleTimingInfo timing, std::int64_t numSamples, bool dataReady) {
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<SampleBuffer> buffer(new SampleBuffer());
  // A null data pointer becomes an empty MediaData, so data() on a buffer made here has something
  // to dereference.
  buffer->data_ = data ? std::move(data) : std::make_shared<const MediaData>();
  buffer->format_ = format;
  buffer->timing_ = timing;
  buffer->numSamples_ = numSamples;
  buffer->dataReady_ = dataReady;
  return buffer;
}

int SampleBuffer::getSampleTimingInfoArray(int entryCount, SampleTimingInfo* out, int* entriesNeeded) const {
  // Any negative status means "a required parameter is missing".
  constexpr int kParameterError = -1;
  // A caller may pass entryCount 0 and a null out to learn the count first; entriesNeeded is set
  // to 1 before any check.
  if (entriesNeeded != nullptr) *entriesNeeded = 1;
  if (entryCount > 0 && out == nullptr) return kParameterError;
  if (entryCount > 0) out[0] = timing_;
  return 0;
}

SampleBufferRef SampleBuffer::createCopyWithNewTiming(const SampleTimingInfo* timing, int count) const {
  if (timing == nullptr || count != 1) return nullptr;
  // The copy holds the same shared data_, not a copy of its bytes.
  return create(data_, format_, timing[0], numSamples_, dataReady_);
}

}  // namespace platform
