#pragma once

// A hash table of indexes into entries kept elsewhere (heading ids, reference
// definitions), by open addressing. Each slot holds the index and half of
// the hash, so a probe that passes another entry's slot reads neither that
// entry nor its text: with millions of entries each such read would be a
// cache miss. The table fills to three quarters at most; a probe past taken
// slots reads little more than the slots' own cache line.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace md {

class IndexTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // The first index with this hash for which `matches(index)` holds, or
    // kNone.
    template <class Matches>
    uint32_t find(uint64_t hash, Matches matches) const {
        if (slotCount_ == 0) return kNone;
        uint32_t high = uint32_t(mix(hash) >> 32);
        size_t mask = slotCount_ - 1;
        for (size_t i = home(high);; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry == 0) return kNone;
            if (slot.high == high && matches(slot.entry - 1)) return slot.entry - 1;
        }
    }

    // Adds `index`, which must be the number of indexes added so far.
    void insert(uint64_t hash, uint32_t index) {
        if ((size_t(index) + 1) * 4 > slotCount_ * 3) grow();
        place(uint32_t(mix(hash) >> 32), index);
    }

private:
    struct Slot {
        // One more than the index; 0 for an empty slot.
        uint32_t entry;
        // The high half of the mixed hash, whose top bits are the home slot.
        uint32_t high;
    };
    struct Free {
        void operator()(Slot* slots) const { std::free(slots); }
    };

    // The callers' hashes need not spread their bits; this does.
    static uint64_t mix(uint64_t hash) {
        hash ^= hash >> 31;
        hash *= 0x9e3779b97f4a7c15u;
        return hash ^ (hash >> 29);
    }

    // The slot where probing for a hash starts: its top bits, so that slots
    // hold their hashes in ascending order, but for runs that wrap around.
    size_t home(uint32_t high) const { return size_t(high >> shift_); }

    void place(uint32_t high, uint32_t index) {
        size_t mask = slotCount_ - 1;
        size_t i = home(high);
        while (slots_[i].entry != 0) i = (i + 1) & mask;
        slots_[i] = {index + 1, high};
    }

    // Twice the slots, each index placed again from its slot alone. Slots
    // are read in order and their new homes ascend with them, so the table
    // is written nearly in order rather than at random, and no entry or
    // text is read.
    void grow() {
        // The slots' hash halves cannot tell more homes apart.
        if (slotCount_ >= (size_t(1) << 32)) throw std::bad_alloc();
        size_t count = slotCount_ == 0 ? 64 : slotCount_ * 2;
        // Zeroed memory fresh from the system. (Huge pages would spare the
        // address cache, but where memory is fragmented the kernel spends
        // more time assembling them than the probes save.)
        void* table = std::calloc(count, sizeof(Slot));
        if (table == nullptr) throw std::bad_alloc();
        std::unique_ptr<Slot[], Free> old(static_cast<Slot*>(table));
        old.swap(slots_);
        size_t oldCount = slotCount_;
        slotCount_ = count;
        shift_ = 32 - std::countr_zero(count);
        for (size_t i = 0; i < oldCount; ++i) {
            if (old[i].entry != 0) place(old[i].high, old[i].entry - 1);
        }
    }

    std::unique_ptr<Slot[], Free> slots_;
    size_t slotCount_ = 0;
    // 32 less the number of bits that name a slot.
    int shift_ = 0;
};

}  // namespace md
