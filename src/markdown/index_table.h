#pragma once

// A hash table of indexes into entries kept elsewhere (heading ids, reference
// definitions), by open addressing. Each slot holds the index and half of
// the hash, so a probe that passes another entry's slot reads neither that
// entry nor its text: with millions of entries each such read would be a
// cache miss. The table fills to three quarters at most; a probe past taken
// slots reads little more than the slots' own cache line.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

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

    // Adds `index`.
    void insert(uint64_t hash, uint32_t index) {
        if ((entryCount_ + 1) * 4 > slotCount_ * 3) grow();
        place(uint32_t(mix(hash) >> 32), index);
    }

    // Adds the indexes from `first` up to `end`, of hashes `hashOf(index)`,
    // as if each in turn were first looked for: when `same(found, index)`
    // holds for an index found along the way, `repeat(found, index)` is
    // called and the index is not added.
    //
    // With millions of entries, adding them one by one misses the cache and
    // the address cache at nearly every slot. A large batch is first put in
    // the order of the regions of the table its home slots lie in, each small
    // enough to stay in the cache while it is filled, so that the regions are
    // filled in turn. Indexes of the same hash keep their order, and linear
    // probing fills the same slots in any order of different hashes.
    template <class HashOf, class Same, class Repeat>
    void insertAll(uint32_t first, uint32_t end, HashOf hashOf, Same same, Repeat repeat) {
        size_t count = end - first;
        while ((entryCount_ + count) * 4 > slotCount_ * 3) grow();
        auto added = [&](uint32_t index) { return Slot{index + 1, uint32_t(mix(hashOf(index)) >> 32)}; };
        if (count < kSortedBatch) {
            for (uint32_t index = first; index < end; ++index) add(added(index), same, repeat);
            return;
        }
        // The top bits of a home slot, up to kRegionBits of them, name its
        // region. Each hash is worked out twice, to count and to place,
        // rather than kept.
        int regionShift = std::max(shift_, 32 - kRegionBits);
        std::vector<size_t> starts((size_t(1) << (32 - regionShift)) + 1);
        for (uint32_t index = first; index < end; ++index) ++starts[(added(index).high >> regionShift) + 1];
        for (size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
        std::vector<Slot> batch(count);
        for (uint32_t index = first; index < end; ++index) {
            Slot slot = added(index);
            batch[starts[slot.high >> regionShift]++] = slot;
        }
        for (const Slot& slot : batch) add(slot, same, repeat);
    }

private:
    struct Slot {
        // One more than the index; 0 for an empty slot.
        uint32_t entry;
        // The high half of the mixed hash, whose top bits are the home slot.
        uint32_t high;
    };
    // Smaller batches are cheaper to add in their own order.
    static constexpr size_t kSortedBatch = 4096;
    // At most 2^11 regions: the counts and the places being filled stay in
    // the cache, and a region of a table for millions of entries holds some
    // thousands of slots.
    static constexpr int kRegionBits = 11;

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
        ++entryCount_;
    }

    // Places `added`, unless an index found along its probe is the same.
    template <class Same, class Repeat>
    void add(const Slot& added, Same& same, Repeat& repeat) {
        size_t mask = slotCount_ - 1;
        size_t i = home(added.high);
        while (slots_[i].entry != 0 && !(slots_[i].high == added.high && same(slots_[i].entry - 1, added.entry - 1)))
            i = (i + 1) & mask;
        if (slots_[i].entry != 0) {
            repeat(slots_[i].entry - 1, added.entry - 1);
        } else {
            slots_[i] = added;
            ++entryCount_;
        }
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
        entryCount_ = 0;
        for (size_t i = 0; i < oldCount; ++i) {
            if (old[i].entry != 0) place(old[i].high, old[i].entry - 1);
        }
    }

    std::unique_ptr<Slot[], Free> slots_;
    size_t slotCount_ = 0;
    size_t entryCount_ = 0;
    // 32 less the number of bits that name a slot.
    int shift_ = 0;
};

}  // namespace md
