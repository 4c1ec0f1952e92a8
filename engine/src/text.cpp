#include "text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "lexer.h"

#include "unicode.h"

namespace brinvel {
namespace {

// Items within this height of a line's first item belong to that line.
constexpr double kLineTolerance = 1.5;
// Heights are compared after rounding to a tenth of a unit.
constexpr double kHeightScale = 10.0;
// A character is taken to be half an em wide unless its advance says more.
constexpr double kHalfWidth = 0.5;
constexpr double kWordGapFactor = 0.25;
constexpr double kLetterSpacedGapFactor = 1.1;
// More than this many one-character cells, at least half the line, means
// letter-spaced text rather than a row of separate entries.
constexpr std::size_t kLetterSpacedMinCells = 4;

double rounded_height(double y) { return std::round(y * kHeightScale) / kHeightScale; }

// Numbers before not-a-number, so both sorts stay strict weak orders.
bool higher(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

bool further_left(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

double end_of(const TextItem& item) {
    const double half = kHalfWidth * item.size;
    // An unknown (zero) advance keeps the plain half-em estimate.
    if (item.advance > 0.0 && item.advance > half) return item.x + item.advance;
    return item.x + half;
}

bool is_single_character(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    next_code_point(text, pos);
    return pos == text.size();
}

void close_cell(std::vector<Cell>& cells, const std::string& text, double x) {
    const std::string_view trimmed = trim_white(text);
    if (!trimmed.empty()) cells.push_back(Cell{std::string(trimmed), x});
}

}  // namespace

std::vector<Cell> split_cells(std::span<const TextItem* const> items, double factor) {
    std::vector<Cell> cells;
    if (items.empty()) return cells;
    std::string text;
    double start_x = items[0]->x;
    const TextItem* prev = nullptr;
    for (const TextItem* item : items) {
        if (prev != nullptr) {
            const double gap = item->x - end_of(*prev);
            if (gap > item->size * factor) {
                close_cell(cells, text, start_x);
                text.clear();
                start_x = item->x;
            }
        }
        text += item->text;
        prev = item;
    }
    close_cell(cells, text, start_x);
    return cells;
}

std::vector<Cell> split_cells(std::span<const TextItem> items, double factor) {
    std::vector<const TextItem*> refs;
    refs.reserve(items.size());
    for (const TextItem& item : items) refs.push_back(&item);
    return split_cells(std::span<const TextItem* const>(refs), factor);
}

std::vector<Line> build_lines(std::span<const TextItem> items, std::uint64_t page) {
    std::vector<const TextItem*> order;
    order.reserve(items.size());
    for (const TextItem& item : items) order.push_back(&item);
    // Content mostly runs in reading order already; a stable sort leaves a
    // sorted list as it is, so only an unsorted one is sorted.
    const auto by_height = [](const TextItem* a, const TextItem* b) { return higher(a->y, b->y); };
    if (!std::is_sorted(order.begin(), order.end(), by_height)) std::stable_sort(order.begin(), order.end(), by_height);

    // An item joins the last group or starts the next, so each group is a
    // run of the ordered items.
    struct Group {
        double height;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const double r = rounded_height(order[i]->y);
        // Only the last group is considered; a NaN difference starts a new one.
        if (!groups.empty() && std::fabs(groups.back().height - r) < kLineTolerance) {
            groups.back().end = i + 1;
        } else {
            groups.push_back(Group{r, i, i + 1});
        }
    }

    std::vector<Line> lines;
    for (const Group& group : groups) {
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(group.begin);
        const auto last = order.begin() + static_cast<std::ptrdiff_t>(group.end);
        const auto by_x = [](const TextItem* a, const TextItem* b) { return further_left(a->x, b->x); };
        if (!std::is_sorted(first, last, by_x)) std::stable_sort(first, last, by_x);
        const std::span<const TextItem* const> line_items(&*first, group.end - group.begin);
        std::vector<Cell> cells = split_cells(line_items, kWordGapFactor);
        if (cells.empty()) continue;
        const auto singles = static_cast<std::size_t>(std::count_if(
            cells.begin(), cells.end(), [](const Cell& c) { return is_single_character(c.text); }));
        if (singles > kLetterSpacedMinCells && 2 * singles >= cells.size()) {
            cells = split_cells(line_items, kLetterSpacedGapFactor);
            if (cells.empty()) continue;
        }
        lines.push_back(Line{std::move(cells), page, group.height});
    }
    return lines;
}

// ---------------------------------------------------------------------------
// Page text.

namespace {

constexpr double kWidthUnit = 1000.0;
constexpr std::uint32_t kSpaceCode = 32;
constexpr const char* kReplacement = "\xEF\xBF\xBD";
// Page tree levels searched for inherited resources.
constexpr int kMaxInheritDepth = 64;
// Nested q beyond this is counted, not saved: real content nests a few levels.
constexpr std::size_t kMaxSavedStates = 4096;
// The content bytes per shown code that the item list first makes room
// for (real producers spend 7 to 10), and a bound on that room.
constexpr std::size_t kContentBytesPerItem = 4;
constexpr std::size_t kMaxReservedItems = std::size_t{1} << 16;
// Decoded content kept for reuse across the pages of one document.
constexpr std::uint64_t kMaxCachedContentBytes = std::uint64_t{256} << 20;
// Font dictionary names whose bytes are not UTF-8 are looked up one by one;
// this bounds that slower path.
constexpr int kMaxLossyFontNames = 64;

// A /Resources or /Font value: a reference to an existing object gives its
// text, any other value (a missing reference included) its own text.
std::string_view resolve(const Document& doc, RawValue value) {
    if (const auto n = parse_reference(value)) {
        if (const auto text = object_bytes(doc, *n)) return *text;
    }
    return value;
}

std::string_view resources_text(const Document& doc, std::string_view page) {
    if (const auto v = own_dict_value(page, "/Resources")) return resolve(doc, *v);
    // Inherited from the nearest page tree node that has them.
    std::unordered_set<std::uint32_t> seen;
    std::string_view node = page;
    for (int depth = 0; depth < kMaxInheritDepth; ++depth) {
        const auto parent_ref = own_dict_value(node, "/Parent");
        if (!parent_ref) break;
        const auto parent = parse_reference(*parent_ref);
        if (!parent || !seen.insert(*parent).second) break;
        const auto text = object_bytes(doc, *parent);
        if (!text) break;
        node = *text;
        if (const auto v = own_dict_value(node, "/Resources")) return resolve(doc, *v);
    }
    return page;
}

bool accepts_value(std::uint8_t b) { return is_pdf_white(b) || b == '(' || b == '/' || b == '<' || b == '['; }

// Resource name -> font object number. Each distinct name is resolved at its
// first occurrence that the key lookup would accept, which is where
// dict_value would find it, so the scan stays linear.
std::unordered_map<std::string, std::uint32_t> font_map(std::string_view fonts) {
    std::unordered_map<std::string, std::uint32_t> map;
    std::unordered_set<std::string_view> done;
    int lossy_left = kMaxLossyFontNames;
    std::size_t i = 0;
    while (i < fonts.size()) {
        if (fonts[i] != '/') {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < fonts.size() && !is_pdf_delimiter(static_cast<std::uint8_t>(fonts[end]))) ++end;
        const std::string_view raw = fonts.substr(i + 1, end - i - 1);
        const std::size_t start = i;
        i = end;
        if (done.count(raw)) continue;
        if (!is_valid_utf8(raw)) {
            if (lossy_left-- <= 0) continue;
            done.insert(raw);
            const std::string name = utf8_lossy(raw);
            if (const auto v = dict_value(fonts, "/" + name)) {
                if (const auto n = parse_reference(*v)) map[name] = *n;
            }
            continue;
        }
        if (end >= fonts.size() || !accepts_value(static_cast<std::uint8_t>(fonts[end]))) continue;
        done.insert(raw);
        std::size_t v = end;
        while (v < fonts.size() && is_pdf_white(static_cast<std::uint8_t>(fonts[v]))) ++v;
        if (v >= fonts.size()) continue;
        const char first = fonts[v];
        if (first == '(' || first == '[' || first == '<' || first == '/') continue;  // never a reference
        const std::string key = "/" + std::string(raw);
        if (const auto value = dict_value(fonts.substr(start), key)) {
            if (const auto n = parse_reference(*value)) map[std::string(raw)] = *n;
        }
    }
    return map;
}

// The /Contents of a page: a reference to a stream, an array of them, or a
// reference to such an array.
struct ContentRefs {
    std::vector<RawValue> elements;  // of an array
    std::optional<std::uint32_t> stream;
    bool array = false;
};

ContentRefs content_refs(const Document& doc, std::string_view page) {
    ContentRefs refs;
    const auto contents = own_dict_value(page, "/Contents");
    if (!contents || contents->empty()) return refs;
    if ((*contents)[0] == '[') {
        refs.elements = array_items(*contents);
        refs.array = true;
        return refs;
    }
    const auto n = parse_reference(*contents);
    if (!n) return refs;
    // A reference may name an array of streams rather than a stream.
    if (const auto text = object_bytes(doc, *n)) {
        const std::string_view value = trim_pdf_white(*text);
        if (!value.empty() && value[0] == '[') {
            refs.elements = array_items(value);
            refs.array = true;
            return refs;
        }
    }
    refs.stream = n;
    return refs;
}

// The content streams that more than one object names in its /Contents:
// only these are worth keeping once decoded.
std::unordered_set<std::uint32_t> shared_content_streams(const Document& doc) {
    std::unordered_map<std::uint32_t, std::uint32_t> uses;
    for (const auto& [number, text] : doc.objects) {
        const ContentRefs refs = content_refs(doc, text);
        if (refs.stream) ++uses[*refs.stream];
        for (const RawValue element : refs.elements) {
            if (const auto n = parse_reference(element)) ++uses[*n];
        }
    }
    std::unordered_set<std::uint32_t> shared;
    for (const auto& [number, count] : uses)
        if (count > 1) shared.insert(number);
    return shared;
}

// The decoded data of a content stream (null when unreadable). A stream that
// several pages share is decoded once per document; any other is decoded for
// its page and dropped with it.
std::shared_ptr<const Bytes> content_stream(const Document& doc, FontCache& cache, std::uint32_t number) {
    const auto it = cache.content_streams.find(number);
    if (it != cache.content_streams.end()) return it->second;
    std::optional<Bytes> data = stream_bytes(doc, number);
    std::shared_ptr<const Bytes> shared = data ? std::make_shared<const Bytes>(std::move(*data)) : nullptr;
    if (!cache.shared_contents) cache.shared_contents = shared_content_streams(doc);
    if (!cache.shared_contents->count(number)) return shared;
    const std::uint64_t size = shared ? shared->size() : 0;
    // Beyond the budget a stream is used once and not kept.
    if (cache.content_stream_bytes + size <= kMaxCachedContentBytes) {
        cache.content_stream_bytes += size;
        cache.content_streams.emplace(number, shared);
    }
    return shared;
}

Bytes joined_streams(const Document& doc, FontCache& cache, std::span<const RawValue> elements) {
    Bytes out;
    for (const RawValue element : elements) {
        if (out.size() >= kMaxStreamBytes) break;
        const auto n = parse_reference(element);
        if (!n) continue;
        const auto data = content_stream(doc, cache, *n);
        if (!data) continue;
        // The joined content of one page never exceeds the stream limit.
        const std::size_t take = std::min(kMaxStreamBytes - out.size(), data->size());
        out.insert(out.end(), data->begin(), data->begin() + static_cast<std::ptrdiff_t>(take));
        if (out.size() < kMaxStreamBytes) out.push_back('\n');
    }
    return out;
}

// The content of a page: one stream's data used where it lies, or the
// streams of an array joined.
struct PageContent {
    std::shared_ptr<const Bytes> stream;
    Bytes joined;

    std::string_view bytes() const {
        if (!stream) return {reinterpret_cast<const char*>(joined.data()), joined.size()};
        return {reinterpret_cast<const char*>(stream->data()), std::min(stream->size(), kMaxStreamBytes)};
    }
};

PageContent page_content(const Document& doc, FontCache& cache, std::string_view page) {
    const ContentRefs refs = content_refs(doc, page);
    PageContent content;
    if (refs.array) {
        content.joined = joined_streams(doc, cache, refs.elements);
    } else if (refs.stream) {
        content.stream = content_stream(doc, cache, *refs.stream);
    }
    return content;
}

// Bytes kept for operands whose text the tokenizer decoded into its own
// buffer. Chunks never move, so the views handed out stay valid until clear().
class TextStore {
public:
    std::string_view keep(std::string_view text) {
        if (text.empty()) return {};
        if (chunk_ == chunks_.size() || chunks_[chunk_].size() - used_ < text.size()) {
            // A new chunk, large enough for a long text; the full one stays.
            if (chunk_ < chunks_.size()) ++chunk_;
            chunks_.emplace_back(std::max(kChunkBytes, text.size()), '\0');
            used_ = 0;
        }
        char* at = chunks_[chunk_].data() + used_;
        std::memcpy(at, text.data(), text.size());
        used_ += text.size();
        return {at, text.size()};
    }
    void clear() {
        // Only the first chunk is reused; a burst of long strings is not kept.
        if (chunks_.size() > 1) chunks_.resize(1);
        if (!chunks_.empty() && chunks_[0].size() > kChunkBytes) chunks_.clear();
        chunk_ = 0;
        used_ = 0;
    }

private:
    static constexpr std::size_t kChunkBytes = 4096;
    std::vector<std::string> chunks_;
    std::size_t chunk_ = 0;  // the chunk being filled
    std::size_t used_ = 0;   // bytes used in it
};

// One operand waiting for its operator.
struct Operand {
    TokenKind kind = TokenKind::Keyword;
    double number = 0.0;
    std::string_view text;  // Name: its text; Str: its bytes
};

bool views_into(std::string_view outer, std::string_view inner) {
    const std::less_equal<const char*> before;
    return before(outer.data(), inner.data()) && before(inner.data() + inner.size(), outer.data() + outer.size());
}

// The operands since the last operator. Texts that view the content bytes
// are kept as views; those the tokenizer decoded are copied. Content that
// piles up operands without an operator keeps the nearest kMaxOperands or
// more of them: all that any operator reads, unless a TJ array is longer.
class OperandStack {
public:
    explicit OperandStack(std::string_view content) : content_(content) {}

    void push(const TokenView& t) {
        if (operands_.size() >= 2 * kMaxOperands) drop_oldest();
        Operand& o = operands_.emplace_back();
        o.kind = t.kind;
        o.number = t.number;
        if (t.kind == TokenKind::Name || t.kind == TokenKind::Str) o.text = kept(t.text, store_);
    }
    void clear() {
        operands_.clear();
        store_.clear();
    }
    std::span<const Operand> all() const { return operands_; }

private:
    static constexpr std::size_t kMaxOperands = std::size_t{1} << 16;

    std::string_view kept(std::string_view text, TextStore& store) const {
        return views_into(content_, text) ? text : store.keep(text);
    }

    void drop_oldest() {
        operands_.erase(operands_.begin(), operands_.end() - static_cast<std::ptrdiff_t>(kMaxOperands));
        // The remaining copies move to a fresh store, freeing the dropped ones.
        TextStore fresh;
        for (Operand& o : operands_) o.text = kept(o.text, fresh);
        store_ = std::move(fresh);
    }

    std::string_view content_;
    std::vector<Operand> operands_;
    TextStore store_;
};

// The operators the interpreter acts on; every other keyword only ends the
// operands before it.
enum class Op : std::uint8_t {
    None,
    Save,          // q
    Restore,       // Q
    Concat,        // cm
    BeginText,     // BT
    Font,          // Tf
    TextMatrix,    // Tm
    Move,          // Td
    MoveLeading,   // TD
    NextLine,      // T*
    Leading,       // TL
    CharSpacing,   // Tc
    WordSpacing,   // Tw
    Scale,         // Tz
    Rise,          // Ts
    Show,          // Tj
    NextShow,      // '
    SpacedShow,    // "
    ShowArray,     // TJ
};

constexpr std::uint16_t pair(char a, char b) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(a) << 8 | static_cast<std::uint8_t>(b));
}

// Only keywords of one or two bytes are operators.
Op operator_of(std::string_view k) {
    if (k.size() == 1) {
        switch (k[0]) {
            case 'q': return Op::Save;
            case 'Q': return Op::Restore;
            case '\'': return Op::NextShow;
            case '"': return Op::SpacedShow;
            default: return Op::None;
        }
    }
    if (k.size() != 2) return Op::None;
    switch (pair(k[0], k[1])) {
        case pair('c', 'm'): return Op::Concat;
        case pair('B', 'T'): return Op::BeginText;
        case pair('T', 'f'): return Op::Font;
        case pair('T', 'm'): return Op::TextMatrix;
        case pair('T', 'd'): return Op::Move;
        case pair('T', 'D'): return Op::MoveLeading;
        case pair('T', '*'): return Op::NextLine;
        case pair('T', 'L'): return Op::Leading;
        case pair('T', 'c'): return Op::CharSpacing;
        case pair('T', 'w'): return Op::WordSpacing;
        case pair('T', 'z'): return Op::Scale;
        case pair('T', 's'): return Op::Rise;
        case pair('T', 'j'): return Op::Show;
        case pair('T', 'J'): return Op::ShowArray;
        default: return Op::None;
    }
}

double operand_number(const Operand& o) { return o.kind == TokenKind::Number ? o.number : 0.0; }

class Interpreter {
public:
    Interpreter(const Document& doc, FontCache& cache, PageText& page,
                std::unordered_map<std::string, std::uint32_t> fonts)
        : doc_(doc), cache_(cache), page_(page), fonts_(std::move(fonts)) {}

    // Takes the tokens as they come: operands wait on the stack, and each
    // keyword runs its operator on them and then empties the stack.
    void run(std::string_view content) {
        Lexer lexer(content);
        OperandStack stack(content);
        TokenView t;
        while (lexer.next(t)) {
            if (t.kind != TokenKind::Keyword) {
                stack.push(t);
                continue;
            }
            operands_ = stack.all();
            execute(operator_of(t.text));
            stack.clear();
        }
    }

private:
    const Operand& last(std::size_t k) const { return operands_[operands_.size() - k]; }
    double num(std::size_t k) const { return operand_number(last(k)); }
    bool has(std::size_t k) const { return operands_.size() >= k; }

    void show(const Operand& o) {
        if (o.kind != TokenKind::Str) return;
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(o.text.data()),
                                                  o.text.size());
        show_text(doc_, page_, cache_, s_.font_set, s_.font, bytes, s_.text_matrix, s_.ctm, s_.font_size,
                  s_.char_spacing, s_.word_spacing, s_.horizontal_scale, s_.rise);
    }

    void next_line() {
        s_.line_matrix = multiply(Matrix{1, 0, 0, 1, 0, -s_.leading}, s_.line_matrix);
        s_.text_matrix = s_.line_matrix;
    }

    void move(double tx, double ty) {
        s_.line_matrix = multiply(Matrix{1, 0, 0, 1, tx, ty}, s_.line_matrix);
        s_.text_matrix = s_.line_matrix;
    }

    Matrix six() const { return Matrix{num(6), num(5), num(4), num(3), num(2), num(1)}; }

    void execute(Op op) {
        switch (op) {
            case Op::None: return;
            case Op::Save: return save();
            case Op::Restore: return restore();
            case Op::Concat:
                if (has(6)) s_.ctm = multiply(six(), s_.ctm);
                return;
            case Op::BeginText:
                s_.text_matrix = Matrix{};
                s_.line_matrix = Matrix{};
                return;
            case Op::Font: return select_font();
            case Op::TextMatrix:
                if (!has(6)) return;
                s_.text_matrix = six();
                s_.line_matrix = s_.text_matrix;
                return;
            case Op::Move:
                if (has(2)) move(num(2), num(1));
                return;
            case Op::MoveLeading:
                if (!has(2)) return;
                s_.leading = -num(1);
                move(num(2), num(1));
                return;
            case Op::NextLine: return next_line();
            case Op::Leading:
                if (has(1)) s_.leading = num(1);
                return;
            case Op::CharSpacing:
                if (has(1)) s_.char_spacing = num(1);
                return;
            case Op::WordSpacing:
                if (has(1)) s_.word_spacing = num(1);
                return;
            case Op::Scale:
                if (has(1)) s_.horizontal_scale = num(1) / 100.0;
                return;
            case Op::Rise:
                if (has(1)) s_.rise = num(1);
                return;
            case Op::Show:
                if (has(1)) show(last(1));
                return;
            case Op::NextShow:
                if (!has(1)) return;
                next_line();
                show(last(1));
                return;
            case Op::SpacedShow:
                if (!has(3)) return;
                s_.word_spacing = num(3);
                s_.char_spacing = num(2);
                next_line();
                show(last(1));
                return;
            case Op::ShowArray: return show_array();
        }
    }

    void save() {
        if (s_.saved.size() >= kMaxSavedStates) {
            ++unsaved_;
            return;
        }
        std::vector<TextState> stack = std::move(s_.saved);
        TextState copy = s_;  // without the stack
        s_.saved = std::move(stack);
        s_.saved.push_back(std::move(copy));
    }

    void restore() {
        if (unsaved_ > 0) {
            --unsaved_;
            return;
        }
        if (s_.saved.empty()) return;
        TextState top = std::move(s_.saved.back());
        s_.saved.pop_back();
        // The text and line matrices are not part of the saved state.
        top.text_matrix = s_.text_matrix;
        top.line_matrix = s_.line_matrix;
        top.saved = std::move(s_.saved);
        s_ = std::move(top);
    }

    void select_font() {
        if (!has(2)) return;
        const Operand& name = last(2);
        if (name.kind == TokenKind::Name) {
            const auto it = fonts_.find(std::string(name.text));
            if (it != fonts_.end()) {
                s_.font = it->second;
                s_.font_set = true;
            } else {
                page_.warnings.push_back("font /" + std::string(name.text) + " not in the page's resources");
                s_.font_set = false;
            }
        }
        s_.font_size = num(1);
    }

    void show_array() {
        std::size_t from = 0;
        for (std::size_t j = operands_.size(); j > 0; --j) {
            if (operands_[j - 1].kind == TokenKind::ArrayOpen) {
                from = j;
                break;
            }
        }
        for (std::size_t j = from; j < operands_.size(); ++j) {
            const Operand& o = operands_[j];
            if (o.kind == TokenKind::Number) {
                const double tx = (o.number / -1000.0) * s_.font_size * s_.horizontal_scale;
                s_.text_matrix = multiply(Matrix{1, 0, 0, 1, tx, 0}, s_.text_matrix);
            } else if (o.kind == TokenKind::Str) {
                show(o);
            }
        }
    }

    const Document& doc_;
    FontCache& cache_;
    PageText& page_;
    std::unordered_map<std::string, std::uint32_t> fonts_;
    TextState s_;
    std::size_t unsaved_ = 0;
    std::span<const Operand> operands_;  // of the operator being run
};

}  // namespace

std::vector<std::uint32_t> two_byte_codes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint32_t> codes;
    codes.reserve((bytes.size() + 1) / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t lo = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        codes.push_back(std::uint32_t{bytes[i]} * 256 + lo);
    }
    return codes;
}

void show_text(const Document& doc, PageText& page, FontCache& cache, bool font_set, std::uint32_t font,
               std::span<const std::uint8_t> string, Matrix& tm, const Matrix& ctm, double font_size,
               double char_spacing, double word_spacing, double horizontal_scale, double rise) {
    if (!font_set) return;
    const FontRecord& rec = cached_font(doc, cache, font);
    const auto show_code = [&](std::uint32_t code) {
        TextItem& item = page.items.emplace_back();
        if (const auto it = rec.to_text.find(code); it != rec.to_text.end()) {
            item.text = it->second;
        } else {
            item.text = kReplacement;
            page.unmapped.push_back(UnmappedGlyph{rec.name, code});
        }
        const Matrix r = multiply(tm, ctm);
        item.x = 0 * r.a + rise * r.c + r.e;
        item.y = 0 * r.b + rise * r.d + r.f;
        const double s = 0 * r.b + font_size * r.d;
        item.size = (s != 0 && !std::isnan(s)) ? std::fabs(s) : font_size;
        const auto wit = rec.widths.find(code);
        const double w = wit != rec.widths.end() ? wit->second : rec.default_width;
        item.advance = std::fabs((w / kWidthUnit) * font_size * horizontal_scale * r.a);
        const double word = (!rec.two_byte && code == kSpaceCode) ? word_spacing : 0.0;
        const double tx = ((w / kWidthUnit) * font_size + char_spacing + word) * horizontal_scale;
        tm = multiply(Matrix{1, 0, 0, 1, tx, 0}, tm);
    };
    if (rec.two_byte) {
        // The codes of two_byte_codes, read in place.
        for (std::size_t i = 0; i < string.size(); i += 2) {
            const std::uint32_t lo = i + 1 < string.size() ? string[i + 1] : 0;
            show_code(std::uint32_t{string[i]} * 256 + lo);
        }
    } else {
        for (const std::uint8_t code : string) show_code(code);
    }
}

Bytes content_stream_bytes(const Document& doc, std::span<const RawValue> elements) {
    FontCache scratch;
    return joined_streams(doc, scratch, elements);
}

PageText page_text(const Document& doc, std::uint32_t page_number, FontCache& cache) {
    PageText page;
    page_text(doc, page_number, cache, page);
    return page;
}

void page_text(const Document& doc, std::uint32_t page_number, FontCache& cache, PageText& page) {
    page.items.clear();
    page.unmapped.clear();
    page.warnings.clear();
    const auto object = object_bytes(doc, page_number);
    if (!object) return;
    const std::string_view resources = resources_text(doc, *object);
    std::string_view fonts;
    if (const auto v = own_dict_value(resources, "/Font")) fonts = resolve(doc, *v);
    auto map = font_map(fonts);
    const PageContent content = page_content(doc, cache, *object);
    if (content.bytes().empty()) {
        page.warnings.push_back("page " + std::to_string(page_number) +
                                ": no readable content stream (unsupported filter or none)");
        return;
    }
    // Real content spends several bytes on each shown code; room for that
    // many items up front spares a new list its regrowth. A reused list
    // keeps the room it has.
    if (page.items.capacity() == 0)
        page.items.reserve(std::min(content.bytes().size() / kContentBytesPerItem, kMaxReservedItems));
    Interpreter interpreter(doc, cache, page, std::move(map));
    interpreter.run(content.bytes());
}

}  // namespace brinvel
