#pragma once

// The element tree of one conversion and the state that lives for exactly one
// call of convertMarkdown. Blocks and inlines are nodes of one store and
// refer to each other by index, so the tree costs one allocation per chunk
// and no pointers need fixing when it grows.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "markdown/index_table.h"

namespace md {

enum class Kind : uint8_t {
    // blocks
    Document,
    Paragraph,
    Heading,
    Rule,
    CodeBlock,
    Quote,
    HtmlBlock,
    List,
    Item,
    Table,
    TableHead,
    TableBody,
    TableFoot,
    Row,
    Cell,
    Figure,
    Caption,
    // inlines
    Text,
    Emphasis,
    Strong,
    Deleted,
    CodeSpan,
    HardBreak,
    RawHtml,
    Link,
    Image,
};

enum class ListKind : uint8_t { Unordered, Ordered, Definition };
enum class ItemKind : uint8_t { Plain, Term, Definition };
enum class Align : uint8_t { None, Left, Right, Center };

constexpr int kNone = -1;

struct Node {
    Kind kind;
    // Heading: level 1 to 6.
    uint8_t level = 0;
    ListKind listKind = ListKind::Unordered;
    ItemKind itemKind = ItemKind::Plain;
    Align align = Align::None;
    // List: tight until an item is found to contain blocks.
    bool tight = true;
    // Cell, row: a header cell, a row of them.
    bool header = false;
    // Image: a title attribute is written (possibly empty).
    bool hasTitle = false;
    // Cell: the number of columns spanned, 0 for none. Heading, figure,
    // code block, link, image: where its attributes are kept
    // (Conversion::attributes), 0 for none.
    uint32_t span = 0;

    int parent = kNone;
    int firstChild = kNone;
    int lastChild = kNone;
    int prev = kNone;
    int next = kNone;

    // Paragraph, heading, cell, caption: the raw inline text. Item: that of
    // the paragraph it holds in itself, if any.
    // Row: the alignments (one Align a byte) of the empty cells that pad it.
    // Table: the alignments of its columns. Table head, body, foot: the lines
    // of its rows, split into cells only as each row is written.
    // Code block, HTML block: the literal. Text, code span, raw HTML: the bytes.
    // Image: the alt text.
    std::string_view text;
};

// What few nodes have, kept apart so that every node stays small.
struct Attributes {
    // Heading and figure: the id. Code block: the info text.
    // Link and image: the destination.
    std::string_view id;
    // Link and image: the title.
    std::string_view title;
};

// The nodes of one conversion, in chunks that never move: growing copies
// nothing and leaves less than a chunk unused. Shrinking keeps the chunks,
// so the memory follows the largest top-level block.
class NodeStore {
public:
    NodeStore() = default;
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;
    ~NodeStore() {
        for (Node* chunk : chunks_) std::allocator<Node>().deallocate(chunk, kChunk);
    }

    Node& operator[](int i) { return chunks_[size_t(i) >> kShift][size_t(i) & (kChunk - 1)]; }
    const Node& operator[](int i) const { return chunks_[size_t(i) >> kShift][size_t(i) & (kChunk - 1)]; }
    size_t size() const { return size_; }

    Node& emplace_back() {
        if (size_ == chunks_.size() * kChunk) chunks_.push_back(std::allocator<Node>().allocate(kChunk));
        Node* node = new (&chunks_[size_ >> kShift][size_ & (kChunk - 1)]) Node{};
        ++size_;
        return *node;
    }
    // Drops the nodes from `count` on.
    void shrink(size_t count) { size_ = count; }

private:
    static constexpr size_t kShift = 8;
    static constexpr size_t kChunk = size_t(1) << kShift;
    std::vector<Node*> chunks_;
    size_t size_ = 0;
};

// Limits on nesting: a parse that would be the seventeenth level drops its
// text. They bound recursion, so no input can exhaust the stack.
constexpr int kMaxBlockDepth = 16;
constexpr int kMaxInlineDepth = 16;

// The longest inline text (one paragraph, heading or cell) that can be
// indexed: its offsets are 32-bit, the largest value meaning "none".
constexpr size_t kMaxIndexedText = size_t(UINT32_MAX);

// The scanning index of the inline text being parsed (text_index.h).
struct TextIndex;

// The pass that finds reference definitions ahead of the blocks written
// (definitions.h).
struct LookAhead;

struct Reference {
    std::string_view destination;
    std::string_view title;
};

// A definition ready for use, under its lower-cased label: its destination
// already without backslashes. An empty destination completes no link,
// though it does replace any earlier definition of its label.
struct Definition {
    std::string_view key;
    std::string_view destination;
    std::string_view title;
};

// What block parsing has learnt about the rest of one span, so that searches
// running to the span's end (closing fences, closing HTML tags, comment ends)
// cost one pass per span, not one per line. Every suffix of a span shares the
// span's end, which is the key of the memo.
struct SpanMemo {
    // The earliest start of a block parse that ended here, where gathering
    // begins, so that questions in any order gather the span only once.
    const char* spanStart = nullptr;
    // Starts of the lines that can close a fence, ascending, by fence
    // character and run length; gathered from `fencesFrom` to the end. The
    // questions mostly come in the order of the text, so each list keeps
    // where its last answer stood.
    const char* fencesFrom = nullptr;
    struct ClosingLines {
        std::vector<const char*> starts;
        size_t lastAnswer = 0;
    };
    std::unordered_map<uint64_t, ClosingLines> closingFences;
    // The last search for a block's end, by what it looked for: where it
    // started and what it found (null for nothing).
    struct Search {
        const char* from = nullptr;
        const char* found = nullptr;
    };
    std::unordered_map<std::string_view, Search> blockEnds;
    // Whether any search filled it, so that an unused memo costs nothing to
    // reset.
    bool used = false;
};

// A block parse in progress, with the memo of its span.
struct SpanFrame {
    const char* start = nullptr;
    const char* end = nullptr;
    SpanMemo memo;
};

// Every heading id used so far, for making ids unique. Once an id's next
// numbered form is taken as well, a further use of the id moves on to the id
// with "-1" appended; `skip` then leads along those forms (to a later one, as
// the walk learns), so repeated ids cost no more than the ids written. Entries
// refer to each other by index, the table holds their indexes, and the names
// lie in chunks that never move, so an id costs a few dozen bytes.
//
// A numbered form given out gets no entry: an entry's counter says which of
// its forms are taken, and the form gets an entry only when it is used again.
// So an id repeated a million times costs no memory, and giving out its next
// form reads no table, unless an id of that form was written in the document.
struct HeadingIds {
    struct Entry {
        const char* name = nullptr;
        uint32_t length = 0;
        // The numbered forms given out so far.
        uint32_t counter = 0;
        // One more than the index of the entry further uses move on to, 0 for none.
        uint32_t skip = 0;
        // An id written in the document may have the name of one of this
        // entry's numbered forms, so a form must be looked up before it is
        // given out.
        bool formsWritten = false;
    };
    // In chunks that never move, so that growing copies nothing.
    static constexpr size_t kShift = 12;
    std::vector<std::unique_ptr<Entry[]>> entryChunks;
    uint32_t count = 0;
    // The entries' indexes by the hash of their names.
    IndexTable table;

    Entry& operator[](uint32_t id) { return entryChunks[id >> kShift][id & ((1u << kShift) - 1)]; }
    const Entry& operator[](uint32_t id) const { return entryChunks[id >> kShift][id & ((1u << kShift) - 1)]; }
    std::vector<std::unique_ptr<char[]>> chunks;
    char* free = nullptr;
    size_t freeBytes = 0;
    // Where a numbered form is put together before it is looked up.
    std::string scratch;
    // The hashes of the names that ids written in the document have as
    // numbered forms ("a" for "a-2"), so that an entry of that name made later
    // knows it. Two names with one hash only cost lookups that find nothing.
    std::vector<uint64_t> writtenFormPrefixes;
    IndexTable writtenFormPrefixTable;
    // A bit for each of those hashes, by its top bits.
    std::array<uint64_t, 64> writtenFormFilter{};
};

// Where the inline parse of a text hands each top-level inline once it is
// complete, instead of appending it to the text's node: the writer writes it
// at once and its nodes are dropped, so a long text never holds its whole
// tree.
struct InlineSink {
    void (*take)(void* context, int node);
    void (*takeText)(void* context, std::string_view text);
    void* context;
};

// Everything one conversion owns. Nothing of it outlives the call.
struct Conversion {
    NodeStore nodes;
    // By Node::span; the first entry stands for none.
    std::vector<Attributes> attributes{Attributes{}};
    // Texts the dialect gathers into buffers of their own (block quotes,
    // list items, code blocks, unescaped values). A deque never moves its
    // elements, so views into them stay valid until the top-level block
    // they belong to is written and they are dropped.
    std::deque<std::string> buffers;
    // Owned texts of the reference definitions, which live for the whole
    // conversion.
    std::deque<std::string> lastingBuffers;

    // The reference definitions, by the hash of the lower-cased label, which
    // lookups compute from the text without copying it; a later definition
    // replaces an earlier one of the same label. A deque never moves them.
    std::deque<Definition> definitions;
    IndexTable definitionsByHash;
    // The definitions before this one are in the table; the others are put
    // there all at once when a label is next looked up.
    size_t indexedDefinitions = 0;
    // The definition after the one last looked up, tried before the table:
    // labels are often used in the order they are defined, and it lies next
    // to the last one in memory, while a slot of a large table is a miss.
    size_t nextDefinition = 0;
    // Each definition's label lower-cased in turn, to see whether it is its
    // own key.
    std::string loweredLabel;
    HeadingIds headingIds;
    // One frame for each block parse in progress, at index blockDepth - 1.
    // A span is parsed by one block parse, so its memo lives exactly as long
    // as that parse and is reset, keeping its storage, for the next one.
    std::array<SpanFrame, kMaxBlockDepth> spanFrames;
    // Memos of spans that are no block parse in progress, by their end.
    std::unordered_map<const char*, SpanMemo> otherSpanMemos;

    // The whole input: texts of definitions that lie in it need no copy.
    std::string_view input;
    // A pass that only gathers the reference definitions, into the tables of
    // `definitionsOwner`: heading ids are not made unique and table rows are
    // not split into cells.
    bool gatheringDefinitions = false;
    Conversion* definitionsOwner = nullptr;
    // The definitions of the block being parsed were gathered by such a pass:
    // meeting one again only consumes it.
    bool definitionsGathered = false;
    // The definitions still ahead, when the input holds any "]:".
    LookAhead* lookAhead = nullptr;

    // The nodes and attributes that block parsing created; those of inlines
    // follow them.
    size_t blockCount = 0;
    size_t blockAttributeCount = 1;
    int blockDepth = 0;
    int inlineDepth = 0;
    bool insideLink = false;
    // Set while a top-level inline text is parsed as it is written.
    InlineSink* inlineSink = nullptr;
    // Reused by every inline text in turn, so that no search rescans a text
    // and each text keeps no tables of its own.
    std::unique_ptr<TextIndex> textIndex;

    // Defined where the index is a complete type (text_index.cpp).
    Conversion();
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
};

// Creates a node that belongs to no parent yet and returns its index, which
// stays valid as the store grows.
inline int newNode(Conversion& c, Kind kind) {
    int index = int(c.nodes.size());
    c.nodes.emplace_back().kind = kind;
    return index;
}

// Gives `node` its attributes.
inline void setAttributes(Conversion& c, int node, std::string_view id, std::string_view title = {}) {
    c.nodes[node].span = uint32_t(c.attributes.size());
    c.attributes.push_back({id, title});
}

inline const Attributes& attributesOf(const Conversion& c, const Node& node) { return c.attributes[node.span]; }

// Makes `child` the last child of `parent`.
inline void appendChild(Conversion& c, int parent, int child) {
    Node& p = c.nodes[parent];
    Node& node = c.nodes[child];
    node.parent = parent;
    if (p.lastChild == kNone) {
        p.firstChild = child;
    } else {
        c.nodes[p.lastChild].next = child;
        node.prev = p.lastChild;
    }
    p.lastChild = child;
}

// Appends a new node of `kind` as the last child of `parent`.
inline int addNode(Conversion& c, int parent, Kind kind) {
    int index = newNode(c, kind);
    appendChild(c, parent, index);
    return index;
}

// The memo of the span that ends at `spanEnd`: the frame of the innermost
// block parse of that span, or a memo of its own.
inline SpanMemo& spanMemo(Conversion& c, const char* spanEnd) {
    for (int depth = c.blockDepth; depth-- > 0;) {
        SpanFrame& frame = c.spanFrames[size_t(depth)];
        if (frame.end != spanEnd) continue;
        frame.memo.spanStart = frame.start;
        frame.memo.used = true;
        return frame.memo;
    }
    SpanMemo& memo = c.otherSpanMemos[spanEnd];
    memo.used = true;
    return memo;
}

// The memo that holds the closing fence lines of the span ending at
// `spanEnd`. A pass that gathers definitions shares those of the whole input
// with the conversion it serves, so they are gathered once.
inline SpanMemo& fenceMemo(Conversion& c, const char* spanEnd) {
    bool wholeInput = spanEnd == c.input.data() + c.input.size();
    return spanMemo(c.definitionsOwner != nullptr && wholeInput ? *c.definitionsOwner : c, spanEnd);
}

// Stores an owned text while its top-level block lives and returns a view of it.
inline std::string_view keep(Conversion& c, std::string text) { return c.buffers.emplace_back(std::move(text)); }

// Stores an owned text for the whole conversion and returns a view of it.
inline std::string_view keepLasting(Conversion& c, std::string_view text) {
    return c.lastingBuffers.emplace_back(text);
}

}  // namespace md
