/*
 * Plans the composites of a frame and then paints them from a cache keyed by the box and by what
 * lies under it. plan_composites walks the recordings in paint order, looks each box up and
 * composes on the client those whose underlying pixels are known. paint_composite later handles
 * one plan at a time, reading the target back if no entry exists, uploading the words once and
 * copying the pixmap. Plans refer to entries by index, so release_kept must not run between
 * planning a frame and painting it.
 */
#include "toolkit/composites.h"

#include <algorithm>

#include "toolkit/hash.h"
#include "toolkit/rounded.h"

namespace {

constexpr uint64_t UNDER_SEED = 0x5bd1e9955bd1e995ULL;

// Both names must match: the same box over other content has other pixels. Gives -1 when nothing
// matches.
int find_entry(const KeptComposites& kept, uint64_t name, uint64_t under) {
    auto same = std::ranges::find_if(kept.entries, [&](const KeptComposite& e) {
        return e.name == name && e.under == under;
    });
    return same == kept.entries.end() ? -1 : static_cast<int>(same - kept.entries.begin());
}

// Entries are only appended, so indices given out earlier stay good until release_kept.
int add_entry(KeptComposites& kept, KeptComposite entry) {
    // Counted before the move below, which would leave words empty. A 100 by 20 box has 2000 words
    // and counts 16000 bytes, even before its pixmap exists.
    kept.bytes += 2 * entry.words.size() * sizeof(uint32_t);  // on the client and the server
    kept.entries.push_back(std::move(entry));
    return static_cast<int>(kept.entries.size() - 1);
}

// Calls each(command, ref) for every command of the frame before upto that reaches rect.
template <typename Each>
void each_under(const std::vector<const PaintRecording*>& steps, CommandRef upto,
                const PaintRect& rect, Each each) {
    for (std::size_t s = 0; s <= upto.step; ++s) {
        if (!overlaps(steps[s]->bounds, rect)) continue;
        const std::vector<PaintCommand>& commands = steps[s]->commands;
        // Earlier steps count whole, but the step holding upto stops just short of it, so a box is
        // not counted as lying under itself.
        const std::size_t end = s == upto.step ? upto.index : commands.size();
        for (std::size_t i = 0; i < end; ++i) {
            if (overlaps(commands[i].reach, rect)) each(commands[i], CommandRef{s, i});
        }
    }
}

// The plan of a composite planned already.
const PlannedComposite& plan_of(const std::vector<PlannedComposite>& plans, CommandRef ref) {
    // The command must be planned already, as the search result is used unchecked. Planning in
    // paint order ensures it, since each_under visits only earlier commands.
    return *std::ranges::find(plans, ref, &PlannedComposite::command);
}

// The words of part, in dst (the words of dst_rect), from src (the words of src_rect).
void paste(uint32_t* dst, const PaintRect& dst_rect, const PaintRect& part, const uint32_t* src,
           const PaintRect& src_rect) {
    const int dst_width = dst_rect.right - dst_rect.left;
    const int src_width = src_rect.right - src_rect.left;
    for (int y = part.top; y < part.bottom; ++y) {
        // Both offsets are relative to their own rectangle, so part must lie inside both. With
        // src_rect at left 10, top 20 and 30 wide, a part starting at 12, 21 begins at word 30 + 2
        // = 32.
        const uint32_t* in = src + static_cast<std::size_t>(y - src_rect.top) * src_width +
                             (part.left - src_rect.left);
        std::copy(in, in + (part.right - part.left),
                  dst + static_cast<std::size_t>(y - dst_rect.top) * dst_width +
                      (part.left - dst_rect.left));
    }
}

// The box's words from what lies under it, built on the client from the background and
// the fills, outlines and boxes before it.
KeptComposite compose_known(const KeptComposites& kept,
                            const std::vector<const PaintRecording*>& steps,
                            const std::vector<PlannedComposite>& plans, const PaintCommand& box,
                            CommandRef ref, uint64_t under, unsigned long background) {
    const PaintRect& touch = box.reach;
    KeptComposite entry{box.name, under, touch, {}, 0};
    // Starts as plain background, cut to the low 24 bits to fit the 0x00RRGGBB words.
    entry.words.assign(
        static_cast<std::size_t>(touch.right - touch.left) * (touch.bottom - touch.top),
        static_cast<uint32_t>(background & 0xFFFFFF));
    // Replayed in paint order, so later commands cover earlier ones as they do in the buffer.
    each_under(steps, ref, touch, [&](const PaintCommand& c, CommandRef at) {
        if (c.op != PaintOp::composite) {
            paint_words(c, entry.words.data(), touch);
            return;
        }
        // Not negative here: the caller composes only when each composite below has an entry.
        const int below_entry = plan_of(plans, at).entry;
        const KeptComposite& below = kept.entries[static_cast<std::size_t>(below_entry)];
        paste(entry.words.data(), touch, intersection(c.reach, touch), below.words.data(),
              below.touch);
    });
    // Blended in place: the words are both what lies under the box and the result.
    blend_shape(cached_shape(steps[ref.step]->shapes[box.at]), box.args[0], box.args[1], touch,
                entry.words.data(), entry.words.data());
    return entry;
}

}  // namespace

std::vector<PlannedComposite> plan_composites(Display* display, KeptComposites& kept,
                                              const std::vector<const PaintRecording*>& steps,
                                              unsigned long background, bool keeping) {
    // Tested once per frame, before any index is handed out. A frame may therefore pass the
    // bounds, and the next one starts from an empty cache.
    if (!keeping || kept.entries.size() > KEPT_COMPOSITE_LIMIT || kept.bytes > KEPT_COMPOSITE_BYTES)
        release_kept(display, kept);
    std::vector<PlannedComposite> plans;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        const std::vector<PaintCommand>& commands = steps[s]->commands;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const PaintCommand& box = commands[i];
            if (box.op != PaintOp::composite) continue;
            const CommandRef ref{s, i};
            // Seeded with the background, so the same box over another background colour gets
            // another entry.
            uint64_t under = fold_name(UNDER_SEED, background);
            bool known = keeping;
            each_under(steps, ref, box.reach, [&](const PaintCommand& c, CommandRef at) {
                under = fold_name(under, c.name);
                // One unknown command is enough to rule out composing. A box left at -1 therefore
                // makes uncached boxes above it read back too.
                known = known && (c.op == PaintOp::composite ? plan_of(plans, at).entry >= 0
                                                             : known_on_client(c));
            });
            PlannedComposite plan{ref, box.reach, under, find_entry(kept, box.name, under)};
            if (plan.entry < 0 && known) {
                plan.entry = add_entry(
                    kept, compose_known(kept, steps, plans, box, ref, under, background));
            }
            // Added even at -1: later boxes look it up, and the repaint takes one plan per
            // composite, in order.
            plans.push_back(plan);
        }
    }
    return plans;
}

void paint_composite(Display* display, Drawable target, GC gc, GC upload_gc,
                     KeptComposites& kept, PlannedComposite& plan,
                     const PaintRecording& recording, const PaintCommand& box) {
    const PaintRect& touch = box.reach;
    const int width = touch.right - touch.left, height = touch.bottom - touch.top;
    if (plan.entry < 0) {
        const CachedShape& shape = cached_shape(recording.shapes[box.at]);
        // Reads what target holds now, so the commands under the box must have been painted
        // already.
        std::vector<uint32_t> words =
            blend_over_read_back(display, target, shape, box.args[0], box.args[1], touch);
        if (words.empty()) return;
        // Stored under the planned name, so a later frame that finds the same content need not
        // read back.
        plan.entry = add_entry(kept, {box.name, plan.under, touch, std::move(words), 0});
    }
    // Taken after add_entry, whose push_back may move the entries.
    KeptComposite& entry = kept.entries[static_cast<std::size_t>(plan.entry)];
    // Sent on first painting, so a box that is planned but not painted costs no upload.
    if (!entry.pixmap) {
        const int depth = DefaultDepth(display, DefaultScreen(display));
        entry.pixmap = XCreatePixmap(display, target, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), static_cast<unsigned>(depth));
        if (!put_words(display, entry.pixmap, upload_gc, entry.words.data(), width, height, 0, 0)) {
            XFreePixmap(display, entry.pixmap);
            // Reset so that the next painting tries again and no one takes the freed pixmap for a
            // sent one.
            entry.pixmap = 0;
            return;
        }
    }
    set_copy_pen(display, gc);
    XCopyArea(display, entry.pixmap, target, gc, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height), touch.left, touch.top);
}

void release_kept(Display* display, KeptComposites& kept) {
    for (const KeptComposite& entry : kept.entries) {
        // Entries never painted have no pixmap to free.
        if (entry.pixmap) XFreePixmap(display, entry.pixmap);
    }
    kept.entries.clear();
    kept.bytes = 0;
}
