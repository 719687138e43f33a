#include "markdown/appender.h"

#include <algorithm>

namespace md {

void Appender::makeRoom(size_t bytes) {
    // The string fills the room it is lengthened by. A string with
    // plenty of capacity is lengthened a short step at a time, which the
    // C library fills with a few wide stores (a longer fill takes a string
    // instruction that costs a step per byte); one without grows by the
    // string's own rule, which doubles it.
    static constexpr size_t kStep = 1024;
    size_t written = finish().size();
    size_t wanted = written + bytes;
    size_t capacity = text_->capacity();
    text_->resize(wanted > capacity ? wanted : std::min(capacity, written + std::max(bytes, kStep)));
    at_ = text_->data() + written;
    end_ = text_->data() + text_->size();
}

}  // namespace md
