/*
 * Keeps a hash name for the content of each partial pixel in the recorded places of a drawable, so
 * that equal names stand for equal paint histories. place_record finds or makes a record,
 * note_paint folds later paints into the names they touch, and note_composite marks a record's
 * pixels as showing its own output. The buffers, the records and the extent painted so far are
 * process-wide lists without locks, so calls have to stay on one thread. Dropping a record also
 * frees its X resources.
 */
#include "toolkit/known_content.h"

#include <algorithm>
#include <memory>

#include "toolkit/hash.h"

namespace {

struct BackBuffer {
    Drawable drawable = 0;
    int width = 0;
    int height = 0;
};

std::vector<BackBuffer>& back_buffers() {
    static std::vector<BackBuffer> buffers;
    return buffers;
}

// Records by place; few enough (a window's rounded boxes) that a list is the quickest.
std::vector<std::unique_ptr<PlaceRecord>>& records() {
    static std::vector<std::unique_ptr<PlaceRecord>> all;
    return all;
}

PaintRect& paint_extent() {
    static PaintRect extent;
    return extent;
}

std::size_t client_bytes(const PlaceRecord& r) {
    return r.runs.size() * sizeof(PartialRun) + r.under.size() * (3 * sizeof(uint32_t)) +
           r.seen_name.size() * (2 * sizeof(uint64_t)) + r.mask_bits.size() + sizeof r;
}

// An estimate of 4 bytes a pixel for the output and one bit for the mask: 32 by 16 with both
// counts 2048 + 64 bytes. Widening before the multiplication keeps the product out of int.
std::size_t server_bytes(const PlaceRecord& r) {
    const std::size_t pixels = static_cast<std::size_t>(r.place.width) * r.place.height;
    return (r.output ? 4 * pixels : 0) + (r.mask ? pixels / 8 : 0);
}

// Leaves the handles in the record, so it has to be erased right after; a second call would free
// them twice.
void release(PlaceRecord& r) {
    if (r.copy_gc) XFreeGC(r.display, r.copy_gc);
    if (r.output) XFreePixmap(r.display, r.output);
    if (r.mask) XFreePixmap(r.display, r.mask);
}

template <typename Drop>
void drop_records(Drop drop) {
    auto& all = records();
    // stable_partition keeps the dropped records whole at the tail, where release needs them;
    // remove_if could leave null pointers there.
    auto keep = std::stable_partition(all.begin(), all.end(),
                                      [&](const auto& r) { return !drop(*r); });
    for (auto it = keep; it != all.end(); ++it) release(**it);
    all.erase(keep, all.end());
}

// Calls each(k, from, to) for every run k of r with partial pixels [from, to) inside rect,
// in place columns; stops at the first call that returns true, and says so.
template <typename Each>
bool runs_inside(const PlaceRecord& r, const PaintRect& rect, Each each) {
    const PaintRect local = intersection(rect, r.place.rect());
    if (local.empty()) return false;
    const int first_row = local.top - r.place.top, end_row = local.bottom - r.place.top;
    // The search relies on the runs being sorted by row.
    auto run = std::lower_bound(r.runs.begin(), r.runs.end(), first_row,
                                [](const PartialRun& run, int row) { return run.row < row; });
    for (; run != r.runs.end() && run->row < end_row; ++run) {
        const int from = std::max(run->begin, local.left - r.place.left);
        const int to = std::min(run->end, local.right - r.place.left);
        if (from < to && each(static_cast<std::size_t>(run - r.runs.begin()), from, to))
            return true;
    }
    return false;
}

// Folds name into the names of r's partial pixels inside rect, or replaces them.
void rename_pixels(PlaceRecord& r, const PaintRect& rect, uint64_t name, bool covers) {
    // Starts from 0 and not from the old name, so the same covering paint gives the same name
    // whatever lay beneath.
    const uint64_t covered = fold_name(0, name);
    runs_inside(r, rect, [&](std::size_t k, int from, int to) {
        const PartialRun& run = r.runs[k];
        // Shifted so that content is indexed by place column; the run's names start at run.first.
        uint64_t* content = r.content_name.data() + run.first - run.begin;
        if (r.shows_output[k]) {
            // A flagged run has had no names written since note_composite. They are filled in for
            // the whole run, even beyond rect, because the flag cleared next spoke for all of it.
            std::fill(content + run.begin, content + run.end, r.output_name);
            r.shows_output[k] = 0;
        }
        if (covers) {
            std::fill(content + from, content + to, covered);
        } else {
            for (int x = from; x < to; ++x) content[x] = fold_name(content[x], name);
        }
        return false;
    });
}

}  // namespace

void add_back_buffer(Drawable drawable, int width, int height) {
    // Registering a drawable again replaces its size and drops the records made for it.
    remove_back_buffer(drawable);
    back_buffers().push_back({drawable, width, height});
}

void remove_back_buffer(Drawable drawable) {
    auto& buffers = back_buffers();
    auto same = [drawable](const BackBuffer& b) { return b.drawable == drawable; };
    buffers.erase(std::remove_if(buffers.begin(), buffers.end(), same), buffers.end());
    drop_records([drawable](const PlaceRecord& r) { return r.place.drawable == drawable; });
}

bool is_back_buffer(Drawable drawable) {
    int width, height;
    return back_buffer_size(drawable, width, height);
}

bool back_buffer_size(Drawable drawable, int& width, int& height) {
    for (const BackBuffer& b : back_buffers()) {
        if (b.drawable != drawable) continue;
        width = b.width;
        height = b.height;
        return true;
    }
    return false;
}

void note_paint(Drawable drawable, const PaintRect& rect, uint64_t name, bool covers) {
    if (rect.empty()) return;
    note_reach(rect);
    for (auto& r : records()) {
        if (r->place.drawable == drawable) rename_pixels(*r, rect, name, covers);
    }
}

// True when note_paint would rename at least one pixel for the same rect; the search ends at the
// first.
bool names_matter(Drawable drawable, const PaintRect& rect) {
    if (rect.empty()) return false;
    for (const auto& r : records()) {
        if (r->place.drawable == drawable &&
            runs_inside(*r, rect, [](std::size_t, int, int) { return true; }))
            return true;
    }
    return false;
}

void note_reach(const PaintRect& rect) {
    if (!rect.empty()) paint_extent() = bounding(paint_extent(), rect);
}

PaintRect take_paint_extent() {
    PaintRect extent = paint_extent();
    paint_extent() = {};
    return extent;
}

uint64_t fresh_name() {
    static uint64_t counter = 0;
    Fnv64 name;
    name.add_bytes("fresh", 5);
    name.add(++counter);
    return name.value;
}

PlaceRecord& place_record(Display* display, const Place& place) {
    auto& all = records();
    for (auto& r : all) {
        if (r->place == place) return *r;
    }
    if (all.size() >= PLACE_LIMIT || place_record_bytes() >= PLACE_RECORD_BYTES ||
        place_server_bytes() >= PLACE_SERVER_BYTES) {
        // Reaching any one limit drops every record, so references returned by earlier calls do
        // not outlive this one. The totals are tested before the new record is added.
        drop_records([](const PlaceRecord&) { return true; });
    }
    auto record = std::make_unique<PlaceRecord>();
    record->display = display;
    record->place = place;
    all.push_back(std::move(record));
    return *all.back();
}

void forget_place(const Place& place) {
    drop_records([&place](const PlaceRecord& r) { return r.place == place; });
}

void note_composite(PlaceRecord& record) {
    const PaintRect& rect = record.touch;
    paint_extent() = bounding(paint_extent(), rect);
    for (auto& r : records()) {
        if (r.get() != &record && r->place.drawable == record.place.drawable)
            rename_pixels(*r, rect, record.output_name, false);
    }
    // The record's own names are not written now: the flags stand for output_name until
    // rename_pixels has to spell it out.
    std::fill(record.shows_output.begin(), record.shows_output.end(), 1);
}

std::size_t place_record_bytes() {
    std::size_t bytes = 0;
    for (const auto& r : records()) bytes += client_bytes(*r);
    return bytes;
}

std::size_t place_server_bytes() {
    std::size_t bytes = 0;
    for (const auto& r : records()) bytes += server_bytes(*r);
    return bytes;
}

std::size_t place_record_count() { return records().size(); }
