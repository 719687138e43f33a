#pragma once

// Appending to a string with one room check per piece. Writing HTML is
// mostly short appends (tags, escapes, runs of text between them), and a
// string's own append checks its length, its capacity and its terminator
// and calls memcpy for each. The appender lengthens the string ahead of the
// bytes written, in steps, and copies into the room it made; finish() cuts
// the string back to the bytes written.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace md {

// A piece of at most eight bytes kept in eight, for Appender::appendShort:
// pieces picked from a table go out as one copy of a size known when
// compiling.
struct ShortPiece {
    char bytes[8] = {};
    size_t length = 0;

    constexpr ShortPiece() = default;
    template <size_t N>
    consteval ShortPiece(const char (&text)[N]) : length(N - 1) {
        static_assert(N - 1 <= sizeof(bytes));
        for (size_t i = 0; i + 1 < N; ++i) bytes[i] = text[i];
    }
};

class Appender {
public:
    explicit Appender(std::string& text) : text_(&text) { sync(); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    void append(std::string_view piece) {
        if (size_t(end_ - at_) < piece.size()) makeRoom(piece.size());
        // A piece known when compiling is copied in a few moves; an empty
        // one may have no bytes to copy from at all.
        if (!piece.empty()) std::memcpy(at_, piece.data(), piece.size());
        at_ += piece.size();
    }
    void push(char ch) {
        if (at_ == end_) makeRoom(1);
        *at_++ = ch;
    }
    // The bytes past the piece's length land in the room ahead, which later
    // pieces write over.
    void appendShort(const ShortPiece& piece) {
        if (size_t(end_ - at_) < sizeof(piece.bytes)) makeRoom(sizeof(piece.bytes));
        std::memcpy(at_, piece.bytes, sizeof(piece.bytes));
        at_ += piece.length;
    }
    Appender& operator+=(std::string_view piece) {
        append(piece);
        return *this;
    }
    Appender& operator+=(char ch) {
        push(ch);
        return *this;
    }

    // The bytes written so far, with those the string held before.
    size_t size() const { return size_t(at_ - text_->data()); }

    // Cuts the string back to the bytes written and returns it; appending
    // may go on after.
    std::string& finish() {
        text_->resize(size());
        sync();
        return *text_;
    }
    // Appends after whatever the string holds now, once it was changed
    // other than through the appender.
    void sync() { at_ = end_ = text_->data() + text_->size(); }

private:
    // Makes room for at least `bytes` more: within the capacity the string
    // has, in steps that bound how much is filled ahead of the writing.
    void makeRoom(size_t bytes);

    std::string* text_;
    char* at_;
    char* end_;
};

}  // namespace md
